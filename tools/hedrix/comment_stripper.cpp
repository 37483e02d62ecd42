/*
 * Finds comments in one forward scan and cuts them out afterwards. The scan stops at quotes and
 * comment openers: an unescaped quote may open or close a literal, and an opener counts only while
 * no literal is open. The spans are kept in text order and replaced from last to first, so that
 * offsets taken from the unchanged input stay valid.
 */
#include "tools/hedrix/comment_stripper.h"

#include "tools/common/icu_regex.h"

#include <vector>

namespace qv::tools::hedrix {

namespace {

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isEscaped(std::u16string_view text, std::size_t position)
{
    // Backslashes pair up from the left: after two of them a quote is free, after three the last
    // one escapes it.
    std::size_t backslashes = 0;
    while (position > backslashes && text[position - backslashes - 1] == u'\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

struct Span {
    std::size_t start;
    std::size_t end;
};

} // namespace

std::u16string stripComments(std::u16string_view text)
{
    static const IcuRegex openerOrQuote = IcuRegex::compileBuiltIn(u"/\\*|//|\"|'");

    char16_t openQuote = 0; // the quote of the literal the scan is in, or 0
    std::vector<Span> comments;
    std::size_t position = 0;
    while (const auto match = openerOrQuote.find(text, position)) {
        const auto start = std::size_t(match->start());
        const char16_t first = text[start];
        if (first == u'"' || first == u'\'') {
            position = start + 1;
            if (isEscaped(text, start))
                continue;
            if (openQuote == 0)
                openQuote = first;
            else if (openQuote == first)
                openQuote = 0;
            continue;
        }
        position = start + 2;
        if (openQuote != 0)
            continue;
        std::size_t end = text.size();
        if (text[start + 1] == u'*') {
            if (const std::size_t close = text.find(u"*/", start + 2); close != text.npos)
                end = close + 2;
        } else {
            end = start + 2;
            while (end < text.size() && !isLineBreak(text[end]))
                ++end;
        }
        if (!comments.empty() && start <= comments.back().end)
            comments.back().end = end;
        else
            comments.push_back({ start, end });
        position = end;
    }
    std::u16string stripped(text);
    for (auto it = comments.rbegin(); it != comments.rend(); ++it)
        stripped.replace(it->start, it->end - it->start, 1, u' ');
    return stripped;
}

} // namespace qv::tools::hedrix
