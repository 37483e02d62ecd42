/*
 * Splits text into user-perceived characters with ICU and offers helpers to cut, normalise, trim
 * and read numbers. The constructor converts to UTF-16 and records where each character starts,
 * and the other members only look things up in that table. Character i covers the units from
 * m_bounds[i] up to m_bounds[i + 1], so the closing entry must be there for the last character to
 * have an end.
 */
#include "tools/tracolin/grapheme_text.h"

#include "tools/common/text_encoding.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace qv::tracolin {

GraphemeText::GraphemeText(std::string_view utf8)
    : m_utf16(tools::toUtf16(utf8))
{
    // Present even for empty text, so that size(), one less than the number of entries, gives 0.
    // "a\r\nb" gives 0, 1, 3, 4 and thus three characters.
    m_bounds.push_back(0);
    if (m_utf16.empty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", m_utf16.data(), static_cast<int32_t>(m_utf16.size()), &status), &ubrk_close);
    if (U_FAILURE(status)) {
        // Without break rules, fall back to one character per code unit; never expected on a working ICU.
        for (std::size_t i = 1; i <= m_utf16.size(); ++i)
            m_bounds.push_back(i);
        return;
    }
    ubrk_first(breaks.get());
    // Each step returns the end of one character; the last is the length of the text and becomes
    // the closing entry.
    for (int32_t b = ubrk_next(breaks.get()); b != UBRK_DONE; b = ubrk_next(breaks.get()))
        m_bounds.push_back(static_cast<std::size_t>(b));
}

// Needs i < size(), which is not checked here.
std::u16string_view GraphemeText::at(std::size_t i) const
{
    return std::u16string_view(m_utf16).substr(m_bounds[i], m_bounds[i + 1] - m_bounds[i]);
}

// False past the end, so callers may look ahead freely. A letter or quote followed by a combining
// mark has more than one unit and does not match.
bool GraphemeText::is(std::size_t i, char16_t c) const
{
    return i < size() && m_bounds[i + 1] - m_bounds[i] == 1 && m_utf16[m_bounds[i]] == c;
}

bool GraphemeText::isLineEnd(std::size_t i) const
{
    return is(i, u'\r') || is(i, u'\n') || (i < size() && at(i) == u"\r\n");
}

bool GraphemeText::startsWithAt(std::size_t i, std::u16string_view literal) const
{
    if (i + literal.size() > size())
        return false;
    for (std::size_t k = 0; k < literal.size(); ++k) {
        if (!is(i + k, literal[k]))
            return false;
    }
    return true;
}

std::size_t GraphemeText::indexAtUtf16(std::size_t offset) const
{
    // An offset inside a character moves on to the next one: with bounds 0, 1, 3, 4 the offset 2
    // gives index 2. Offsets past the text give size().
    auto it = std::lower_bound(m_bounds.begin(), m_bounds.end(), offset);
    if (it == m_bounds.end())
        return size();
    return static_cast<std::size_t>(it - m_bounds.begin());
}

std::string GraphemeText::slice(std::size_t from, std::size_t to) const
{
    // Clamping comes first, so a start beyond the end also gives an empty string and never indexes
    // outside the table.
    if (to > size())
        to = size();
    if (from >= to)
        return {};
    return tools::toUtf8(std::u16string_view(m_utf16).substr(m_bounds[from], m_bounds[to] - m_bounds[from]));
}

std::size_t characterCount(std::string_view utf8)
{
    return GraphemeText(utf8).size();
}

std::string cutText(const std::string& utf8, std::size_t limit, std::size_t keep, std::string_view suffix)
{
    // Every character takes at least one byte: a short text needs no segmentation.
    if (utf8.size() <= limit)
        return utf8;
    GraphemeText text(utf8);
    if (text.size() <= limit)
        return utf8;
    // The suffix counts towards neither number: "abcdef" with limit 5, keep 3 and suffix "..."
    // becomes "abc...".
    return text.slice(0, keep) + std::string(suffix);
}

std::string toNfc(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return std::string(utf8);
    const std::u16string source = tools::toUtf16(utf8);
    // NFC grows UTF-16 text at most threefold, so one pass is enough; the extra unit keeps the
    // buffer non-empty for empty text. If ICU fails, the input comes back unchanged.
    std::u16string result(source.size() * 3 + 1, u'\0');
    const int32_t length = unorm2_normalize(nfc, source.data(), static_cast<int32_t>(source.size()), result.data(),
        static_cast<int32_t>(result.size()), &status);
    if (U_FAILURE(status))
        return std::string(utf8);
    result.resize(static_cast<std::size_t>(length));
    return tools::toUtf8(result);
}

namespace {

bool isNewline(UChar32 c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool inSet(UChar32 c, TrimSet set)
{
    if (isNewline(c))
        return true;
    if (set == TrimSet::Newlines)
        return false;
    // Goes by category, so the no-break space U+00A0 is trimmed, but the zero width space U+200B,
    // a format character, is not.
    const auto category = u_charType(c);
    return c == 0x09 || category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR
        || category == U_PARAGRAPH_SEPARATOR;
}

} // namespace

std::string trimmed(std::string_view utf8, TrimSet set)
{
    // The result is cut from this cleaned copy, so the offsets below refer to it and not to the
    // input.
    const std::string text = tools::sanitizeUtf8(utf8);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!inSet(c, set))
            break;
        start = next;
    }
    int32_t end = length;
    // Stopping at start gives an empty result when the whole text is trimmed.
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, previous, c);
        if (!inSet(c, set))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool parseAsciiInteger(std::string_view text, long long& value)
{
    if (text.empty())
        return false;
    // from_chars alone would accept a leading minus sign, so "-5" has to be refused here.
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // 9223372036854775808 is one too large and gives false; value is then left untouched.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace qv::tracolin
