/*
 * Answers word and character-set questions over text held as UTF-16 or UTF-8. UTF-16 goes straight
 * to the foundation functions; for UTF-8 a short window is decoded first, the range is moved into
 * it, and a found range is moved back.
 */
#include "syntax/word_rule_text.h"

#include "foundation/string_words.h"
#include "foundation/utf8_string.h"

#include <algorithm>

namespace qv {

namespace {

Range shifted(Range range, Index by)
{
    // An invalid range stands for "nothing found" and must stay invalid, so it is not moved.
    return range.isValid() ? Range(range.location + by, range.length) : range;
}

} // namespace

Index WordRuleText::length() const
{
    return m_utf8 ? m_utf8->length() : m_units.size();
}

std::pair<QString, Index> WordRuleText::window(Range range) const
{
    checkRange(range, length());
    // Range (5, 3) in 20 units gives from 3 and to 10: 7 units are decoded, and the callers ask
    // about (2, 3) in them.
    const Index from = std::max<Index>(0, range.location - 2);
    const Index to = std::min(length(), range.end() + 2);
    return { m_utf8->toQString({ from, to - from }), from };
}

bool WordRuleText::isWord(Range range) const
{
    if (!m_utf8)
        return qv::isWord(m_units, range);
    const auto [units, offset] = window(range);
    return qv::isWord(units, shifted(range, -offset));
}

Range WordRuleText::rangeOfCharactersFromSet(const CharacterSet& set, Range range) const
{
    if (!m_utf8)
        return qv::rangeOfCharactersFromSet(m_units, set, {}, range);
    const auto [units, offset] = window(range);
    return shifted(qv::rangeOfCharactersFromSet(units, set, {}, shifted(range, -offset)), offset);
}

Range WordRuleText::rangeOfCharacterFromSet(const CharacterSet& set, Range range) const
{
    if (!m_utf8)
        return qv::rangeOfCharacterFromSet(m_units, set, {}, range);
    const auto [units, offset] = window(range);
    return shifted(qv::rangeOfCharacterFromSet(units, set, {}, shifted(range, -offset)), offset);
}

} // namespace qv
