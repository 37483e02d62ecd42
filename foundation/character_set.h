#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace qv {

// A set of Unicode code points, as a shared immutable predicate. A set may carry a second set of
// characters that may only begin a matched run (a sigil such as "$" that starts a variable name but does
// not continue it); the run searches of string_words.h honour it.
class CharacterSet {
public:
    // The empty set.
    CharacterSet();
    explicit CharacterSet(std::function<bool(char32_t)> contains);
    static CharacterSet fromCharacters(QStringView characters);

    // Unicode letters, marks and numbers, and "_". Shared, built once.
    static const CharacterSet& wordCharacterSet();
    static const CharacterSet& nonWordCharacterSet();
    // Unicode letters, marks and numbers.
    static const CharacterSet& alphanumericCharacterSet();
    // Space separators and tab.
    static const CharacterSet& whitespaceCharacterSet();
    // U+000A to U+000D, U+0085, U+2028, U+2029.
    static const CharacterSet& newlineCharacterSet();

    bool contains(char32_t c) const { return m_contains(c); }
    CharacterSet inverted() const;
    CharacterSet united(const CharacterSet& other) const;

    // Characters that may stand only first in a matched run; normally also members of this set.
    void setCharactersOnlyAllowedAsFirstInMatchedRanges(const CharacterSet* firstOnly);
    const CharacterSet* charactersOnlyAllowedAsFirstInMatchedRanges() const { return m_firstOnly.get(); }

private:
    std::function<bool(char32_t)> m_contains;
    std::shared_ptr<const CharacterSet> m_firstOnly;
};

} // namespace qv
