#include "tools/hedrix/comment_stripper.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <unicode/regex.h>

namespace qv::tools::hedrix {

namespace {

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isEscaped(const icu::UnicodeString& text, int32_t position)
{
    int32_t backslashes = 0;
    while (position - backslashes > 0 && text.charAt(position - backslashes - 1) == u'\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

struct Span {
    int32_t start;
    int32_t end;
};

} // namespace

icu::UnicodeString stripComments(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    static const std::unique_ptr<icu::RegexPattern> openerOrQuote(
        icu::RegexPattern::compile(icu::UnicodeString(u"/\\*|//|\"|'"), 0, status));
    if (U_FAILURE(status))
        throw std::logic_error("comment pattern does not compile");
    std::unique_ptr<icu::RegexMatcher> matcher(openerOrQuote->matcher(text, status));

    char16_t openQuote = 0; // the quote of the literal the scan is in, or 0
    std::vector<Span> comments;
    int32_t position = 0;
    while (position < text.length() && matcher->find(position, status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const char16_t first = text.charAt(start);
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
        int32_t end = text.length();
        if (text.charAt(start + 1) == u'*') {
            const int32_t close = text.indexOf(u"*/", 2, start + 2);
            if (close >= 0)
                end = close + 2;
        } else {
            end = start + 2;
            while (end < text.length() && !isLineBreak(text.charAt(end)))
                ++end;
        }
        if (!comments.empty() && start <= comments.back().end)
            comments.back().end = end;
        else
            comments.push_back({ start, end });
        position = end;
    }
    if (comments.empty())
        return text;

    icu::UnicodeString stripped(text);
    for (auto it = comments.rbegin(); it != comments.rend(); ++it)
        stripped.replace(it->start, it->end - it->start, u' ');
    return stripped;
}

} // namespace qv::tools::hedrix
