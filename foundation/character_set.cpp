/*
 * Builds sets of code points as predicates wrapped in std::function, so membership is a call and
 * not a table look-up. Derived sets capture copies of the predicates they combine and stay valid
 * after their sources are gone. The ready-made sets are function-local statics, built on first
 * use.
 */
#include "foundation/character_set.h"

#include <QChar>
#include <QList>
#include <algorithm>
#include <vector>

namespace qv {

// A real predicate that answers false, since contains() calls it without checking for an empty
// function.
CharacterSet::CharacterSet()
    : m_contains([](char32_t) { return false; })
{
}

CharacterSet::CharacterSet(std::function<bool(char32_t)> contains)
    : m_contains(std::move(contains))
{
}

CharacterSet CharacterSet::fromCharacters(QStringView characters)
{
    // Converting to UCS-4 joins surrogate pairs into one member; the sorting is what binary_search
    // relies on, and duplicates do no harm.
    std::vector<char32_t> members;
    for (char32_t c : characters.toUcs4())
        members.push_back(c);
    std::sort(members.begin(), members.end());
    return CharacterSet(
        [members = std::move(members)](char32_t c) { return std::binary_search(members.begin(), members.end(), c); });
}

const CharacterSet& CharacterSet::alphanumericCharacterSet()
{
    static const CharacterSet set([](char32_t c) { return QChar::isLetterOrNumber(c) || QChar::isMark(c); });
    return set;
}

const CharacterSet& CharacterSet::wordCharacterSet()
{
    static const CharacterSet set(
        [](char32_t c) { return c == U'_' || QChar::isLetterOrNumber(c) || QChar::isMark(c); });
    return set;
}

const CharacterSet& CharacterSet::nonWordCharacterSet()
{
    static const CharacterSet set = wordCharacterSet().inverted();
    return set;
}

const CharacterSet& CharacterSet::whitespaceCharacterSet()
{
    static const CharacterSet set(
        [](char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; });
    return set;
}

const CharacterSet& CharacterSet::newlineCharacterSet()
{
    static const CharacterSet set(
        [](char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; });
    return set;
}

CharacterSet CharacterSet::inverted() const
{
    // Only the predicate is carried over, not the first-only characters; united() does the same.
    return CharacterSet([test = m_contains](char32_t c) { return !test(c); });
}

CharacterSet CharacterSet::united(const CharacterSet& other) const
{
    return CharacterSet([a = m_contains, b = other.m_contains](char32_t c) { return a(c) || b(c); });
}

void CharacterSet::setCharactersOnlyAllowedAsFirstInMatchedRanges(const CharacterSet* firstOnly)
{
    // Stores a copy, so the caller's set may go away; null removes the restriction.
    m_firstOnly = firstOnly ? std::make_shared<const CharacterSet>(*firstOnly) : nullptr;
}

} // namespace qv
