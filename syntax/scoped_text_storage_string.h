#pragma once

#include "foundation/mutable_utf8_string.h"
#include "platform/text/text_string.h"

#include <QObject>
#include <QPointer>

#include <array>

namespace qv {

// The string operations that a scoped text storage's string can route to another object.
enum class StringProxySelector { CharacterAtIndex, GetParagraphStart, RangeOfComposedCharacterSequenceAtIndex };

// An object that answers routed string operations in place of the string (the storage between a character
// edit and its processing, the editor for composed characters and paragraphs over hidden text). Targets
// are QObjects, held weakly by the string; a target implements the operations it is mapped for.
class StringProxyTarget {
public:
    virtual ~StringProxyTarget() = default;
    virtual char16_t characterAtIndex(Index index) const;
    virtual void getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const;
    virtual Range rangeOfComposedCharacterSequenceAtIndex(Index index) const;
};

// The text of a scoped text storage: a MutableUTF8String that the text system reads as a TextString.
// Three of its read operations can be routed to a proxy target (addTarget); a target that calls the same
// operation on the string from inside the routed call reaches the string's own implementation. Main thread.
class ScopedTextStorageString : public MutableUTF8String, public TextString {
public:
    ScopedTextStorageString() = default;
    explicit ScopedTextStorageString(const UTF8String& text)
        : MutableUTF8String(text)
    {
    }
    // Takes the string as it is, without readying it for sharing.
    explicit ScopedTextStorageString(MutableUTF8String&& text)
        : MutableUTF8String(std::move(text))
    {
    }

    // The text as a UTF8String value (for copies and byte access).
    const MutableUTF8String& utf8String() const { return *this; }

    Index length() const override { return UTF8String::length(); }
    void getCharacters(char16_t* buffer, Range range) const override { UTF8String::getCharacters(buffer, range); }
    QString substringWithRange(Range range) const override;
    // The line bounds found in the UTF-8 bytes, as UTF8String::getLineStart() finds them (it remembers a
    // long line's bounds across edits); TextString's own reads the text back as UTF-16 pieces, a cost the
    // edited line would pay on every key and a console's long line on every piece of output.
    void getLineStart(Index* start, Index* end, Index* contentsEnd, Range range) const override;
    Range lineRangeForRange(Range range) const;
    using UTF8String::isEmpty;
    using UTF8String::toQString;

    char16_t characterAtIndex(Index index) const override;
    void getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const override;
    Range rangeOfComposedCharacterSequenceAtIndex(Index index) const override;

    // Maps the operation to the target (a QObject that is a StringProxyTarget), replacing an earlier one.
    void addTarget(QObject* target, StringProxySelector selector);
    // Removes the mapping only when `target` is the mapped object.
    void removeTarget(QObject* target, StringProxySelector selector);

private:
    const StringProxyTarget* targetFor(StringProxySelector selector) const;

    // The mapped objects (which may go away) and their target sides, cast once when mapped.
    std::array<QPointer<QObject>, 3> m_targets;
    std::array<const StringProxyTarget*, 3> m_targetSides {};
    bool m_hasTargets = false;
    mutable std::optional<StringProxySelector> m_invoking;
};

} // namespace qv
