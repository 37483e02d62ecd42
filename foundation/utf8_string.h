#pragma once

#include "foundation/string_search_options.h"
#include "platform/range.h"

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QString>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>

namespace qv {

namespace detail {
struct UTF8StringData;
}

class MutableUTF8String;
class UTF8StringSnapshot;

// The program's immutable string: UTF-8 bytes, NUL-terminated, with a lazily built map between UTF-16
// offsets and byte offsets.
//
// The grammar engine and the regular expressions run over the bytes (bytes(), utf8Length()); everything
// else addresses the text in UTF-16 units, as QString does. Positions and lengths are UTF-16 units unless
// a name says UTF8/utf8, in which case they count bytes.
//
// A value over shared storage: copying is a reference-count increment, and any number of threads may read
// one string at once. The offset map is built on the first conversion that needs it (one linear pass,
// once, whichever threads ask), after which each conversion is a binary search; ASCII text converts by
// identity and never allocates a map. Equality and qHash() agree with a QString of the same characters.
//
// Out-of-range positions are misuse and throw RangeException ("Range {5, 1} out of bounds, length 3").
class UTF8String {
public:
    // The empty string; all empty strings made this way share one storage.
    UTF8String();
    UTF8String(const UTF8String& other);
    UTF8String(UTF8String&& other) noexcept;
    UTF8String& operator=(const UTF8String& other);
    UTF8String& operator=(UTF8String&& other) noexcept;
    ~UTF8String();
    explicit UTF8String(QStringView text);
    explicit UTF8String(const QString& text)
        : UTF8String(QStringView(text))
    {
    }
    // The characters of `range` of `text`.
    UTF8String(QStringView text, Range range);

    // Bytes that may come from anywhere: ill-formed UTF-8 is repaired (each bad sequence becomes
    // U+FFFD) so that the string is always consistent.
    static UTF8String fromUtf8(QByteArrayView bytes);
    // Bytes the caller vouches for: well-formed UTF-8 of exactly `utf16Length` units.
    static UTF8String fromUtf8(QByteArray bytes, Index utf16Length);
    // Wraps NUL-terminated bytes without copying them; the caller keeps them alive and unchanged for the
    // life of the string and its copies. Ill-formed bytes are copied and repaired as by fromUtf8().
    static UTF8String fromRawData(const char* bytes, Index utf8Length);
    // The strings joined with an ASCII separator between neighbours, built in one buffer.
    static UTF8String joined(std::span<const UTF8String> strings, QByteArrayView asciiSeparator);

    Index length() const;
    Index utf8Length() const;
    bool isEmpty() const { return length() == 0; }
    bool isAscii() const { return utf8Length() == length(); }

    // The UTF-8 bytes, followed by a NUL that utf8Length() does not count. Valid and unchanged for as
    // long as this string (for a MutableUTF8String: until its next edit).
    const char* bytes() const;
    QByteArrayView utf8() const { return { bytes(), utf8Length() }; }
    // For reading one stretch of the bytes: a pointer p with p[i] the byte at offset i for every i in
    // `utf8Range` (which need not be followed by a NUL). Unlike bytes(), an edited MutableUTF8String
    // moves no more of its text than it must for that stretch; the pointer is valid until the next
    // edit or the next call of bytes() or bytesForUTF8Range() on the string. Throws for a range outside
    // the text.
    const char* bytesForUTF8Range(Range utf8Range) const;
    // The bytes, sharing the storage where possible.
    QByteArray toUtf8() const;

    QString toQString() const;
    QString toQString(Range range) const;

    // The UTF-16 unit at `index`; throws for index >= length().
    char16_t characterAt(Index index) const;
    // Writes range.length units. The range may start or end between the surrogates of a pair.
    void getCharacters(char16_t* buffer, Range range) const;

    // Offset conversions. A byte offset inside a 2- or 3-byte character maps to the character's start;
    // inside a 4-byte character at byte b and unit u, b + 1 maps to u and b + 2, b + 3 to u + 1 (between
    // the surrogates). Round trips are exact at character boundaries. Offsets beyond the end throw.
    Index utf8Offset(Index utf16Offset) const;
    Index utf16Offset(Index utf8Offset) const;
    // Range conversions: Range::invalid() converts to itself; a range outside the text throws; the
    // whole text converts without building the map.
    Range UTF8RangeFromNSRange(Range utf16Range) const;
    Range NSRangeFromUTF8Range(Range utf8Range) const;

    // Builds the offset map now instead of on first need.
    void makeMap() const;
    // The map's entries (building it): for the k-th extra byte of the text (counting the bytes beyond
    // the first of each character), the UTF-16 index of the unit that owns it. Empty for ASCII text.
    std::span<const Index> offsetMap() const;

    // Substrings inherit a slice of this string's map when it is built, instead of walking their bytes
    // again. The whole range gives this string itself (shared).
    UTF8String substringWithRange(Range range) const;
    // Both ranges known to describe the same text.
    UTF8String substringWithRangeUTF8Range(Range range, Range utf8Range) const;
    MutableUTF8String mutableUTF8SubstringWithRange(Range range) const;
    // An editable copy that shares the bytes until one side changes them.
    MutableUTF8String mutableUTF8StringCopy() const;

    // ---- Lines and byte search ----

    // Line bounds of `range` (UTF-16). start: the start of the line holding range.location; end: past
    // the terminator of the line holding the range's last unit (or range.location when empty);
    // contentsEnd: where that terminator begins. Any pointer may be null. Throws for a range outside
    // the text.
    void getLineStart(Index* start, Index* end, Index* contentsEnd, Range range) const;
    // getLineStart() with the paragraph terminators alone (LF, CR, CR LF, U+2029), as
    // TextString::getParagraphStart() finds them.
    void getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const;
    // The end alone, answered from the bytes and remembered for long lines (across edits that add or
    // remove no line end in them).
    Index lineEnd(Range range) const;
    // getLineStart() in bytes.
    void getUtf8LineStart(Index* start, Index* end, Index* contentsEnd, Range utf8Range) const;
    Range utf8LineRangeForRange(Range utf8Range) const;
    // The ranges of the lines of `range`, as the free getLinesWithRange() gives them; remembered for
    // strings longer than 512 units.
    QList<Range> getLinesWithRange(Range range, bool includeExtraEmptyLine = true) const;
    // The same items handed to `line` one at a time, neither listed nor remembered: for a caller that
    // keeps the lines in a form of its own (a line table), which a remembered list would only duplicate.
    void enumerateLinesInRange(Range range, bool includeExtraEmptyLine, const std::function<void(Range line)>& line) const;

    // Byte search for `needle` within `utf8Range`. Honours CaseInsensitive (ASCII letters fold),
    // Backwards and Anchored. Returns the byte range of the match or Range::invalid().
    Range rangeOfUTF8String(const UTF8String& needle, StringSearchOptions options, Range utf8Range) const;
    // The pieces between literal occurrences of the separator.
    QList<UTF8String> componentsSeparatedByString(const UTF8String& separator) const;
    // A copy with every literal occurrence of `target` in `range` replaced; nullopt when there is none
    // (or the target or the range is empty).
    std::optional<MutableUTF8String> mutableUTF8StringByReplacingOccurrencesOfString(
        const UTF8String& target, const UTF8String& replacement, Range range) const;

    // Whether both share one storage.
    bool isSharedWith(const UTF8String& other) const { return d == other.d; }

    std::size_t hash(std::size_t seed = 0) const;

    friend bool operator==(const UTF8String& a, const UTF8String& b);
    friend bool operator==(const UTF8String& a, QStringView b);

protected:
    friend class MutableUTF8String;
    friend class UTF8StringSnapshot;
    explicit UTF8String(detail::UTF8StringData* data);
    // The storage cut to `range` / `utf8Range`, with a derived map where this one's map is built.
    detail::UTF8StringData* sliceData(Range range, Range utf8Range) const;

private:
    // getLineStart() and getParagraphStart(): `lines` adds U+0085 and U+2028 to the terminators.
    void getBounds(bool lines, Index* start, Index* end, Index* contentsEnd, Range range) const;
    Index boundsEnd(bool lines, Range range) const;
    // The byte offset past the end of the line holding byte `from`, and the start of the line holding
    // byte `first`, answered from the line memo where it knows them; long lines found are remembered.
    Index lineEndByte(Index from) const;
    Index lineStartByte(Index first) const;

    QExplicitlySharedDataPointer<detail::UTF8StringData> d;
};

std::size_t qHash(const UTF8String& string, std::size_t seed = 0);

std::ostream& operator<<(std::ostream& os, const UTF8String& string);
void PrintTo(const UTF8String& string, std::ostream* os);

} // namespace qv

class QDebug;
QDebug operator<<(QDebug dbg, const qv::UTF8String& string);

template <> struct std::hash<qv::UTF8String> {
    std::size_t operator()(const qv::UTF8String& s) const noexcept { return s.hash(); }
};
