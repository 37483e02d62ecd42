/*
 * Converts between byte counts in an encoding and UTF-16 positions by walking the text character
 * by character and adding up the encoded sizes. A byte range is first clamped to what the text
 * could take, then one walk finds its start and another its end, and the result is made relative
 * to the caller's range. The opposite direction runs the same walk without a byte limit. A
 * UTF8String asked about UTF-8 uses its own offset conversion instead. Line and column lookup
 * steps over whole lines first and leaves columns that are not plain UTF-16 units to the byte
 * walk.
 */
#include "foundation/string_encoded_positions.h"

#include "foundation/string_lines.h"
#include "foundation/utf8_string.h"

#include <algorithm>
#include <memory>
#include <unicode/ucnv.h>

namespace qv {

namespace {

using Encoding = QStringConverter::Encoding;

// The most bytes one UTF-16 unit can take in the encoding.
Index maximumBytesPerUnit(const TextEncoding& encoding)
{
    switch (encoding.builtIn().value_or(Encoding::System)) {
    case Encoding::Utf8:
        // Three bytes cover U+0800 to U+FFFF; a surrogate pair takes four bytes but spreads them
        // over two units.
        return 3;
    case Encoding::Utf16:
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return 2;
    case Encoding::Latin1:
        return 1;
    case Encoding::Utf32:
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
        return 4;
    default:
        return 8; // room for the shift sequences of stateful encodings
    }
}

// A lone surrogate counts as one unit, which CharacterSizer then rejects.
Index characterWidth(QStringView text, Index i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

// Bytes that successive characters take in the encoding. Characters go through one converter in order,
// so that an encoding with shift states counts each as it stands in the text.
class CharacterSizer {
public:
    explicit CharacterSizer(const TextEncoding& encoding)
        : m_encoding(encoding.builtIn())
    {
        // These encodings are sized by arithmetic in size(), so no converter is opened for them.
        if (m_encoding && *m_encoding != Encoding::System)
            return;
        UErrorCode status = U_ZERO_ERROR;
        // A null name opens ICU's default converter, used here for System.
        m_converter.reset(ucnv_open(m_encoding ? nullptr : encoding.icuName().constData(), &status));
        if (U_FAILURE(status))
            m_converter.reset();
        // By default ICU writes a substitution character, which would give an unrepresentable
        // character a size instead of an error.
        if (m_converter)
            ucnv_setFromUCallBack(m_converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }

    // Bytes of the next character, or -1 when the encoding cannot represent it.
    Index size(QStringView character)
    {
        const QChar first = character.front();
        if (first.isSurrogate() && character.size() != 2)
            return -1;
        const char32_t c = character.size() == 2 ? QChar::surrogateToUcs4(first, character[1]) : first.unicode();
        switch (m_encoding.value_or(Encoding::System)) {
        case Encoding::Utf8:
            return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        case Encoding::Utf16:
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            return c < 0x10000 ? 2 : 4;
        case Encoding::Utf32:
        case Encoding::Utf32LE:
        case Encoding::Utf32BE:
            return 4;
        case Encoding::Latin1:
            return c <= 0xFF ? 1 : -1;
        default:
            return converted(character);
        }
    }

private:
    Index converted(QStringView character)
    {
        if (!m_converter)
            return -1;
        char buffer[32];
        char* target = buffer;
        const auto* source = reinterpret_cast<const UChar*>(character.utf16());
        UErrorCode status = U_ZERO_ERROR;
        // Flush is false so that the shift state carries over to the next character; shift
        // sequences written here count towards the size.
        ucnv_fromUnicode(m_converter.get(), &target, buffer + sizeof buffer, &source, source + character.size(),
            nullptr, false, &status);
        if (U_FAILURE(status)) {
            // Back to the initial state, so that the rejected character leaves nothing pending.
            ucnv_resetFromUnicode(m_converter.get());
            return -1;
        }
        return target - buffer;
    }

    struct Closer {
        void operator()(UConverter* converter) const { ucnv_close(converter); }
    };
    std::optional<Encoding> m_encoding;
    std::unique_ptr<UConverter, Closer> m_converter;
};

// From `from`, the position after the whole characters whose bytes fit in `bytes`, stopping at `limit` and
// at a character the encoding cannot represent. Sets `used` to the bytes they take.
Index advanceOverBytes(
    QStringView text, Index from, Index limit, Index bytes, const TextEncoding& encoding, Index* used = nullptr)
{
    CharacterSizer sizer(encoding);
    Index total = 0;
    Index i = from;
    while (i < limit) {
        const Index width = characterWidth(text, i);
        const Index size = sizer.size(text.mid(i, width));
        // A character that fits only in part is not taken: "aé" in UTF-8 with 2 bytes stops before
        // the é, as 1 + 2 > 2, and `used` becomes 1.
        if (size < 0 || total + size > bytes)
            break;
        total += size;
        i += width;
    }
    if (used)
        *used = total;
    return i;
}

// (location, length) kept within [0, maximum] without overflow.
Range clampedByteRange(Range byteRange, Index maximum)
{
    const Index location = std::clamp<Index>(byteRange.location, 0, maximum);
    // With a maximum of 10, (8, 5) becomes (8, 2).
    const Index length = std::clamp<Index>(byteRange.length, 0, maximum - location);
    return { location, length };
}

// Turns a range counted from the start of the text into one counted from range.location, cut at
// the range's end. For the range (10, 5), (12, 6) becomes (2, 3), and anything starting at 16
// becomes (5, 0).
Range relativeTo(Range found, Range range)
{
    if (found.location > range.end())
        return { range.length, 0 };
    if (found.end() <= range.end())
        return { found.location - range.location, found.length };
    return { found.location - range.location, range.end() - found.location };
}

Index saturatingMultiply(Index value, Index factor)
{
    // Compared by division because the product itself could overflow; the factor must not be zero.
    return value > NotFound / factor ? NotFound : value * factor;
}

} // namespace

Range rangeOfByteRange(QStringView text, Range byteRange, const TextEncoding& encoding, Range range)
{
    checkRange(range, text.size());
    // Bounded by what the whole rest of the text could take: a position from a tool cannot push the
    // walk (or anything sized from it) past the text.
    const Range bytes
        = clampedByteRange(byteRange, saturatingMultiply(text.size() - range.location, maximumBytesPerUnit(encoding)));
    const Index start = bytes.location ? advanceOverBytes(text, range.location, range.end(), bytes.location, encoding)
                                       : range.location;
    // The end is sought beyond the range if need be, and relativeTo() cuts it back. Bytes (2, 2)
    // of "aéb" in UTF-8 begin inside the é, so start falls back to 1, two bytes from there cover
    // the é, and the result is (1, 1).
    const Index end = bytes.length ? advanceOverBytes(text, start, text.size(), bytes.length, encoding) : start;
    return relativeTo({ start, end - start }, range);
}

Range rangeOfByteRange(QStringView text, Range byteRange, const TextEncoding& encoding)
{
    return rangeOfByteRange(text, byteRange, encoding, { 0, text.size() });
}

Range rangeOfByteRange(const UTF8String& text, Range byteRange, const TextEncoding& encoding, Range range)
{
    if (encoding.builtIn() != Encoding::Utf8)
        return rangeOfByteRange(text.toQString(), byteRange, encoding, range);
    checkRange(range, text.length());
    // The byte range counts from the start of `range`, while the string's map counts from the
    // start of the text, so the bytes before the range are added.
    const Index offset = range.location ? text.utf8Offset(range.location) : 0;
    Range bytes = clampedByteRange(byteRange, text.utf8Length());
    // The first clamp keeps this addition from overflowing; the second is needed because the sum
    // can lie past the end again.
    bytes = clampedByteRange({ bytes.location + offset, bytes.length }, text.utf8Length());
    return relativeTo(text.NSRangeFromUTF8Range(bytes), range);
}

Range byteRangeOfRange(QStringView text, Range range, const TextEncoding& encoding)
{
    checkRange(range, text.size());
    Index offset = 0, count = 0;
    // NotFound serves as no byte limit: the walk ends at the given position or at a character the
    // encoding cannot represent.
    advanceOverBytes(text, 0, range.location, NotFound, encoding, &offset);
    advanceOverBytes(text, range.location, range.end(), NotFound, encoding, &count);
    return { offset, count };
}

Range byteRangeOfRange(const UTF8String& text, Range range, const TextEncoding& encoding)
{
    if (encoding.builtIn() == Encoding::Utf8)
        return text.UTF8RangeFromNSRange(range);
    return byteRangeOfRange(text.toQString(), range, encoding);
}

Index locationForLine(QStringView text, Index line, Index column, std::optional<TextEncoding> encoding,
    bool columnSpecifiedInBytes, Range range)
{
    const Range r = safeRange(text, range);
    if (r.length == 0)
        return r.location;
    Index p = r.location;
    // Line ends are looked up in the whole text, so p can pass the end of the range; the test
    // after the loop catches that.
    for (Index i = 0; i < line && p < r.end(); ++i)
        p = lineEndForLocation(text, p);
    if (p >= r.end())
        return r.end();
    if (column == 0)
        return p;
    if (!encoding && !columnSpecifiedInBytes)
        return p + column;
    Index bytes = column;
    if (encoding && !columnSpecifiedInBytes) {
        // Scales code units to bytes, so column 3 becomes 6 bytes in UTF-16 and 12 in UTF-32. For
        // other encodings the number is used as it stands.
        switch (encoding->builtIn().value_or(Encoding::System)) {
        case Encoding::Utf16:
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            bytes = saturatingMultiply(column, 2);
            break;
        case Encoding::Utf32:
        case Encoding::Utf32LE:
        case Encoding::Utf32BE:
            bytes = saturatingMultiply(column, 4);
            break;
        default:
            break;
        }
    }
    // Without an encoding, bytes are counted as UTF-8. The length found is the number of units the
    // column covers from p; it is bounded by the end of the range, not of the line.
    return p
        + rangeOfByteRange(text, { 0, bytes }, encoding.value_or(TextEncoding(Encoding::Utf8)), { p, r.end() - p })
              .length;
}

} // namespace qv
