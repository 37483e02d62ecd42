#pragma once

#include "foundation/utf8_string.h"

namespace qv {

// The editable UTF8String: the text of editors and consoles. Edits change the UTF-8 bytes in place and
// patch the offset map instead of rebuilding it.
//
// Copies are cheap: a copy (or a UTF8String made from this one) shares the bytes and the map until one
// side writes; the writer then takes private storage and every other holder keeps the old text. So a
// snapshot of a large text can be handed to a background job without copying it. One thread edits a
// given object; copies handed to other threads are only read by them.
class MutableUTF8String : public UTF8String {
public:
    MutableUTF8String() = default;
    explicit MutableUTF8String(QStringView text)
        : UTF8String(text)
    {
    }
    explicit MutableUTF8String(const QString& text)
        : UTF8String(QStringView(text))
    {
    }
    // Shares the storage of `text` until one of them changes.
    explicit MutableUTF8String(const UTF8String& text)
        : UTF8String(text)
    {
    }
    MutableUTF8String(const MutableUTF8String& other) = default;
    MutableUTF8String& operator=(const MutableUTF8String& other) = default;
    // Moving keeps the text's gap (copies and plain UTF8Strings never have one inside).
    MutableUTF8String(MutableUTF8String&& other) noexcept;
    MutableUTF8String& operator=(MutableUTF8String&& other) noexcept;

    // Replaces the UTF-16 range; throws RangeException for a range outside the text.
    void replaceCharactersInRange(Range range, const UTF8String& replacement);
    void replaceCharactersInRange(Range range, QStringView replacement);
    void insertString(const UTF8String& string, Index index) { replaceCharactersInRange({ index, 0 }, string); }
    void insertString(QStringView string, Index index) { replaceCharactersInRange({ index, 0 }, string); }
    void deleteCharactersInRange(Range range) { replaceCharactersInRange(range, UTF8String()); }
    void appendString(const UTF8String& string) { replaceCharactersInRange({ length(), 0 }, string); }
    void appendString(QStringView string) { replaceCharactersInRange({ length(), 0 }, string); }
    void setString(const UTF8String& string) { replaceCharactersInRange({ 0, length() }, string); }
    void setString(QStringView string) { replaceCharactersInRange({ 0, length() }, string); }

    // Overwrites every UTF-16 unit of the range with the ASCII byte `c`, keeping every UTF-16 offset
    // (used to blank out text for parsers and linters). `reusablePrecalculatedExtraLength`, when given,
    // receives a hint for later conversions. Throws std::invalid_argument for a non-ASCII byte.
    void replaceCharactersInRange(Range range, char c, Index* reusablePrecalculatedExtraLength = nullptr);
    // Replaces every literal occurrence of `target` inside `range`.
    void replaceOccurrencesOfString(const UTF8String& target, const UTF8String& replacement, Range range);
    // Replaces every ASCII byte `from` inside the range by the ASCII byte `to`.
    void replaceCharacter(char from, char to, Range range);

private:
    friend class UTF8String;
    // The storage, private to this object and with its memos dropped.
    detail::UTF8StringData& detachForWrite();
};

} // namespace qv
