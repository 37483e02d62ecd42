#pragma once

#include "platform/range.h"

#include <QString>
#include <QStringView>

#include <type_traits>
#include <utility>

namespace qv {

class CharacterSet;
class UTF8String;

// The text that the word rule of manual word scopes reads while a re-parse is patched in: UTF-16 text
// at hand, or a storage's UTF-8 text of which only a few units around each range asked about are
// decoded (so that no UTF-16 copy of a large text has to follow every keystroke). The text must outlive
// this object and stay unchanged while it is read.
class WordRuleText {
public:
    WordRuleText() = default;
    template <typename S>
        requires std::is_constructible_v<QStringView, const S&>
    WordRuleText(const S& text)
        : m_units(text)
    {
    }
    explicit WordRuleText(const UTF8String& text)
        : m_utf8(&text)
    {
    }

    Index length() const;
    // As foundation's isWord() and character-set searches (no options) over the text.
    bool isWord(Range range) const;
    Range rangeOfCharactersFromSet(const CharacterSet& set, Range range) const;
    Range rangeOfCharacterFromSet(const CharacterSet& set, Range range) const;

private:
    // The units around `range` (two more on each side, where a neighbouring character or the other half
    // of a surrogate pair is read) and the text offset of the first of them.
    std::pair<QString, Index> window(Range range) const;

    QStringView m_units;
    const UTF8String* m_utf8 = nullptr;
};

} // namespace qv
