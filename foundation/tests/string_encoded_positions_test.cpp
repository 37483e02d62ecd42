/*
 * Compares conversions between UTF-16 positions and byte offsets in a given encoding with what
 * iconv produces. The first test walks the prefixes of sample texts and holds byteRangeOfRange,
 * rangeOfByteRange and locationForLine to the byte count iconv reports. The other tests use fixed
 * numbers for offsets inside characters, limited ranges, out-of-range input and line and column
 * lookup. Lines count from zero. With a limiting range, rangeOfByteRange answers relative to the
 * start of that range, while locationForLine gives a position in the whole text.
 */
#include "foundation/string_encoded_positions.h"
#include "foundation/utf8_string.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace qv {
namespace {

using Encoding = QStringConverter::Encoding;

// Bytes iconv produces for the UTF-16 text in the named encoding, or -1 when it refuses a character.
Index iconvLength(QStringView text, const char* encoding)
{
    // iconv_open takes the target encoding first. Naming the byte order of the source fits
    // QString's units on a little-endian host.
    iconv_t cd = iconv_open(encoding, "UTF-16LE");
    // A separate -2 tells an encoding iconv does not know from a refused character, although the
    // caller treats both as refused.
    if (cd == iconv_t(-1))
        return -2;
    QByteArray in(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // Four bytes per UTF-16 unit cover the widest case used here, UTF-32 for a one-unit character.
    // The 16 spare bytes give an empty text a buffer too.
    QByteArray out(int(text.size() * 4 + 16), '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = size_t(in.size()), outLeft = size_t(out.size());
    const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // iconv returns a count of inexact conversions, not a length, so the length is the buffer size
    // less the space left over.
    return result == size_t(-1) ? -1 : Index(out.size() - Index(outLeft));
}

TEST(StringEncodedPositions, AgreeWithIconv)
{
    // Ten units: six up to and including the line feed, then a surrogate pair at 6 and 7, then two
    // more characters. Latin-1 holds the first six only.
    const QString text
        = QStringLiteral("a\u00E9\u00FF b\n") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("\u4E2Dz");
    const QString japanese = QStringLiteral("a\uFF71\u3042\u6F22 b\n\u30AB\u00E9z");
    const QString western = QStringLiteral("a\u20AC\u00E9 \u201C b\n\u0160\u4E2Dz");
    const struct {
        const char* iconvName;
        TextEncoding encoding;
        QString text;
    } encodings[] = { { "UTF-8", Encoding::Utf8, text }, { "UTF-16LE", Encoding::Utf16LE, text },
        { "UTF-16BE", Encoding::Utf16BE, text }, { "UTF-32LE", Encoding::Utf32LE, text },
        { "ISO-8859-1", Encoding::Latin1, text },
        // Encodings that only ICU converts, named as files and tools name them.
        { "SHIFT_JIS", *TextEncoding::named(QStringLiteral("Shift_JIS")), japanese },
        { "WINDOWS-1252", *TextEncoding::named(QStringLiteral("windows-1252")), western },
        { "GB18030", *TextEncoding::named(QStringLiteral("GB18030")), text + japanese } };
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.iconvName);
        const QString& text = e.text;
        const UTF8String utf8(text);
        bool refused = false;
        // Remembers the longest prefix that could be converted: location is its length in units,
        // length its size in bytes.
        Range held;
        for (Index i = 0; i <= text.size(); ++i) {
            // A prefix ending between two surrogates is incomplete input for iconv. It would fail
            // there and wrongly mark the rest of the text as refused.
            if (i > 0 && i < text.size() && text.at(i).isLowSurrogate())
                continue;
            // Once a character was refused, each longer prefix contains it as well, so iconv is
            // not asked again.
            const Index bytes = refused ? -1 : iconvLength(QStringView(text).left(i), e.iconvName);
            if (bytes < 0) {
                // The encoding cannot hold the rest: counting stops before the first such character.
                refused = true;
                // For Latin-1 held stays at (6, 6), so from i = 8 on both directions must keep
                // answering Range(0, 6), even for a request of 1000 bytes.
                EXPECT_EQ(byteRangeOfRange(text, { 0, i }, e.encoding), Range(0, held.length)) << i;
                EXPECT_EQ(rangeOfByteRange(text, { 0, 1000 }, e.encoding), Range(0, held.location)) << i;
                continue;
            }
            held = Range(i, bytes);
            EXPECT_EQ(byteRangeOfRange(text, { 0, i }, e.encoding), Range(0, bytes)) << i;
            EXPECT_EQ(rangeOfByteRange(text, { 0, bytes }, e.encoding), Range(0, i)) << i;
            // An empty byte range must still map to its position, not to 0.
            EXPECT_EQ(rangeOfByteRange(text, { bytes, 0 }, e.encoding), Range(i, 0)) << i;
            // The same position as a column on the second line, counted in bytes.
            const Index lineStart = text.indexOf(u'\n') + 1;
            // Before the second line starts, the subtraction below would give a negative column.
            if (i >= lineStart) {
                // In UTF-8 the first line takes 8 bytes and the prefix of 8 units takes 12, so the
                // column just behind the surrogate pair is 4.
                const Index column = bytes - iconvLength(QStringView(text).left(lineStart), e.iconvName);
                EXPECT_EQ(locationForLine(text, 1, column, e.encoding, true, { 0, text.size() }), i) << i;
            }
            // A string stored as UTF-8 must give the same answers, with its ranges still counted
            // in UTF-16 units.
            if (e.encoding == Encoding::Utf8) {
                EXPECT_EQ(byteRangeOfRange(utf8, { 0, i }, e.encoding), Range(0, bytes)) << i;
                EXPECT_EQ(rangeOfByteRange(utf8, { 0, bytes }, e.encoding, { 0, text.size() }), Range(0, i)) << i;
            }
        }
        // The texts of the encodings that cannot hold every character end with one they cannot hold.
        EXPECT_EQ(refused,
            e.encoding == Encoding::Latin1 || QByteArrayView(e.iconvName) == "SHIFT_JIS"
                || QByteArrayView(e.iconvName) == "WINDOWS-1252");
    }
    // Unknown and null names yield no encoding. A lower-case name of a built-in encoding equals
    // the value made from the enum.
    EXPECT_FALSE(TextEncoding::named(QStringLiteral("no-such-encoding")));
    EXPECT_FALSE(TextEncoding::named(QString()));
    EXPECT_EQ(TextEncoding::named(QStringLiteral("utf-8")), TextEncoding(Encoding::Utf8));
}

TEST(StringEncodedPositions, ByteOffsetsInsideCharactersAndRanges)
{
    const QString aeb = QStringLiteral("a\u00E9b");
    EXPECT_EQ(rangeOfByteRange(aeb, { 1, 2 }, Encoding::Utf8), Range(1, 1));
    EXPECT_EQ(rangeOfByteRange(aeb, { 2, 1 }, Encoding::Utf8), Range(1, 0));
    EXPECT_EQ(rangeOfByteRange(aeb, { 0, 100 }, Encoding::Utf8), Range(0, 3));

    const QString text = QStringLiteral("0123456789abcdef");
    // The limit {10, 4} selects "abcd" and byte offsets count from its start. {2, 5} is cut to the
    // two units left, and {9, 1} becomes an empty range at the end, 4.
    EXPECT_EQ(rangeOfByteRange(text, { 0, 0 }, Encoding::Utf8, { 10, 4 }), Range(0, 0));
    EXPECT_EQ(rangeOfByteRange(text, { 2, 1 }, Encoding::Utf8, { 10, 4 }), Range(2, 1));
    EXPECT_EQ(rangeOfByteRange(text, { 2, 5 }, Encoding::Utf8, { 10, 4 }), Range(2, 2));
    EXPECT_EQ(rangeOfByteRange(text, { 9, 1 }, Encoding::Utf8, { 10, 4 }), Range(4, 0));
    const UTF8String utf8(text);
    EXPECT_EQ(rangeOfByteRange(utf8, { 2, 5 }, Encoding::Utf8, { 10, 4 }), Range(2, 2));
    EXPECT_EQ(rangeOfByteRange(utf8, { 9, 1 }, Encoding::Utf8, { 10, 4 }), Range(4, 0));
}

TEST(StringEncodedPositions, PositionsFromToolsAreClamped)
{
    const QString text = QStringLiteral("a\u00E9b");
    const UTF8String utf8(text);
    // Tools may report positions that do not exist, so the ranges here combine NotFound and
    // negative numbers. The loop checks only that results stay within bounds, not which position
    // they name.
    for (Range hostile : { Range(NotFound, NotFound), Range(0, NotFound), Range(NotFound - 1, 5), Range(-7, -3) }) {
        SCOPED_TRACE(hostile.toString().toStdString());
        for (Encoding e : { Encoding::Utf8, Encoding::Utf16LE, Encoding::Latin1, Encoding::Utf32 }) {
            const Range r = rangeOfByteRange(text, hostile, e);
            EXPECT_GE(r.location, 0);
            EXPECT_LE(r.end(), 3);
        }
        // Results are relative to the limit {1, 2}, so the largest end allowed is its length, 2,
        // and not the text length, 3.
        const Range r = rangeOfByteRange(utf8, hostile, Encoding::Utf8, { 1, 2 });
        EXPECT_GE(r.location, 0);
        EXPECT_LE(r.end(), 2);
    }
    // A line or a column beyond the text leads to the end of the range.
    EXPECT_EQ(locationForLine(text, NotFound, 1, Encoding::Utf8, true, { 0, 3 }), 3);
    EXPECT_EQ(locationForLine(text, 0, NotFound, Encoding::Utf32, false, { 0, 3 }), 3);
}

TEST(StringEncodedPositions, LineAndColumn)
{
    const QString text = QStringLiteral("ab\ncde");
    const Range all(0, 6);
    EXPECT_EQ(locationForLine(text, 1, 2, Encoding::Utf8, true, all), 5);
    EXPECT_EQ(locationForLine(text, 1, 10, Encoding::Utf8, true, all), 6);
    EXPECT_EQ(locationForLine(text, 5, 0, Encoding::Utf8, true, all), 6);
    EXPECT_EQ(locationForLine(text, 0, 0, Encoding::Utf8, true, all), 0);
    // With false the column is not counted in bytes: one byte would be half a UTF-16 unit, yet the
    // answer is 3 + 1 = 4.
    EXPECT_EQ(locationForLine(text, 1, 1, Encoding::Utf16LE, false, all), 4);
    EXPECT_EQ(locationForLine(text, 1, 2, std::nullopt, false, all), 5);
    EXPECT_EQ(locationForLine(text, 1, 1, Encoding::Utf8, true, { 4, 0 }), 4);
    // A column in bytes stops at a character start.
    EXPECT_EQ(locationForLine(QStringLiteral("\u00E9\u00E9"), 0, 3, Encoding::Utf8, true, { 0, 2 }), 1);
}

} // namespace
} // namespace qv
