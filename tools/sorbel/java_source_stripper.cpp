/*
 * Blanks out comments and literals in a single pass over the text, so that later searches see only
 * code. The loop is a small state machine: plain characters are copied until an opener starts a
 * region, and nothing is written again until that region's end replaces it by a blank and its line
 * breaks. The output doubles as state, because its last character tells whether a "/" is waiting
 * to become a comment opener.
 */
#include "tools/sorbel/java_source_stripper.h"

namespace qv::tools::sorbel {

namespace {

enum class Region { None, LineComment, BlockComment, CharLiteral, StringLiteral };

// Counts the run of backslashes just before position. An even run escapes only itself: in \\" the
// quote is not escaped, in \\\" it is.
bool isEscaped(std::u16string_view text, std::size_t position)
{
    std::size_t backslashes = 0;
    while (position > backslashes && text[position - backslashes - 1] == u'\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

} // namespace

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::u16string stripJavaSource(std::u16string_view text)
{
    std::u16string stripped;
    // One reservation is enough: a region's opener holds at least one character that is no line
    // break, and the blank takes its place.
    stripped.reserve(text.size());
    Region region = Region::None;
    std::size_t regionStart = 0;
    const auto replaceRegion = [&](std::size_t last) {
        stripped += u' ';
        for (std::size_t k = regionStart; k <= last && k < text.size(); ++k) {
            if (isLineBreak(text[k]))
                stripped += text[k];
        }
        region = Region::None;
    };
    const auto openRegion = [&](Region opened, std::size_t start) {
        region = opened;
        regionStart = start;
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (region) {
        case Region::LineComment:
            // With CR LF the region ends at the CR; the LF is then copied as plain code, so both
            // survive.
            if (c == u'\n' || c == u'\r')
                replaceRegion(i);
            break;
        case Region::BlockComment:
            // The "*" of the opening "/*" counts, so "/*/" is a whole comment.
            if (c == u'/' && text[i - 1] == u'*' && i - 1 > regionStart)
                replaceRegion(i);
            break;
        case Region::CharLiteral:
        case Region::StringLiteral:
            if (c == (region == Region::CharLiteral ? u'\'' : u'"') && !isEscaped(text, i))
                replaceRegion(i);
            break;
        case Region::None:
            // The character before c is the last one kept: after a replaced region it is a blank or a line
            // break, so a comment opener never joins across a removed literal.
            if ((c == u'/' || c == u'*') && !stripped.empty() && stripped.back() == u'/') {
                // The "/" was copied as code one step earlier, before its meaning was known. It is
                // taken back here, and the region starts at its index, i - 1.
                stripped.pop_back();
                openRegion(c == u'/' ? Region::LineComment : Region::BlockComment, i - 1);
            } else if ((c == u'\'' || c == u'"') && !isEscaped(text, i)) {
                openRegion(c == u'\'' ? Region::CharLiteral : Region::StringLiteral, i);
            } else {
                stripped += c;
            }
            break;
        }
    }
    // A region can only be open if the text has a character, so size() - 1 cannot wrap around.
    if (region != Region::None)
        replaceRegion(text.size() - 1);
    return stripped;
}

} // namespace qv::tools::sorbel
