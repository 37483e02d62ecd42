#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::tracolin {

// Text seen as a sequence of characters in the user's sense: extended grapheme clusters. "\r\n" is one
// character, equal to neither "\r" nor "\n". Indexes count clusters; the UTF-16 form is kept for regular
// expressions, and offsets convert between the two.
class GraphemeText {
public:
    explicit GraphemeText(std::string_view utf8);

    std::size_t size() const { return m_bounds.size() - 1; }
    const std::u16string& utf16() const { return m_utf16; }

    // Character i as UTF-16 code units.
    std::u16string_view at(std::size_t i) const;
    // True when character i is exactly the single code unit c.
    bool is(std::size_t i, char16_t c) const;
    // True when character i is "\r", "\n" or the pair "\r\n".
    bool isLineEnd(std::size_t i) const;
    // True when characters [i, i + literal.size()) are exactly the single-unit characters of literal.
    bool startsWithAt(std::size_t i, std::u16string_view literal) const;

    // The UTF-16 offset where character i starts (i may be size()).
    std::size_t utf16Offset(std::size_t i) const { return m_bounds[i]; }
    // The index of the first character that starts at or after a UTF-16 offset.
    std::size_t indexAtUtf16(std::size_t offset) const;

    // Characters [from, to) as UTF-8.
    std::string slice(std::size_t from, std::size_t to) const;

private:
    std::u16string m_utf16;
    std::vector<std::size_t> m_bounds; // start of each character, then the end of the text
};

// The number of characters (extended grapheme clusters) of a UTF-8 text.
std::size_t characterCount(std::string_view utf8);

// Cuts a UTF-8 text longer than limit characters (limit + 1 or more) to its first keep characters followed by
// suffix; shorter texts come back unchanged.
std::string cutText(const std::string& utf8, std::size_t limit, std::size_t keep, std::string_view suffix);

// The canonical composition (NFC) of a UTF-8 text.
std::string toNfc(std::string_view utf8);

// Removes from both ends the code points for which the predicate holds.
enum class TrimSet {
    Newlines, // U+000A to U+000D, U+0085, U+2028, U+2029
    WhitespaceAndNewlines, // those, the tab and every space separator
};
std::string trimmed(std::string_view utf8, TrimSet set);

// Reads ASCII decimal digits as a signed 64-bit integer into value; false for any other text or on overflow.
bool parseAsciiInteger(std::string_view text, long long& value);

} // namespace qv::tracolin
