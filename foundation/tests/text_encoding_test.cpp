/*
 * Checks conversion between bytes and text in encodings found by name or by stored number. Strict
 * decoding and encoding return an empty optional when something doesn't fit, while lossy encoding
 * puts in substitutes. Small tables cover single encodings, and one large text covers UTF-8
 * decoding in bulk.
 */
#include "foundation/text_encoding.h"
#include "testsupport/qt_printers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Looks up an encoding and throws for an unknown name, so a misspelt row fails with that name
// instead of reading an empty optional.
TextEncoding encodingNamed(const char* name)
{
    auto encoding = TextEncoding::named(QString::fromLatin1(name));
    if (!encoding)
        throw std::invalid_argument(name);
    return *encoding;
}

TEST(TextEncoding, DecodesStrictlyAndDropsTheByteOrderMark)
{
    struct Case {
        const char* name;
        const char* encoding;
        QByteArray bytes;
        std::optional<QString> text;
    };
    // The same bytes appear under several encodings: a final E9 is "é" in ISO-8859-1 but an
    // unfinished sequence in UTF-8 and out of range in ASCII. The UTF-16 row gives its length
    // because the literal contains a zero byte, at which the array would otherwise end; three
    // bytes can't form whole units.
    const Case cases[] = {
        { "utf8", "UTF-8", "caf\xc3\xa9", QStringLiteral("café") },
        { "utf8 bom", "UTF-8", "\xef\xbb\xbfx", QStringLiteral("x") },
        { "utf8 invalid", "UTF-8", "caf\xe9", std::nullopt },
        { "latin1", "ISO-8859-1", "caf\xe9", QStringLiteral("café") },
        { "mac roman", "macintosh", "caf\x8e", QStringLiteral("café") },
        { "mac roman takes all", "macintosh", "\xff\x80", QString::fromUtf8("\xcb\x87\xc3\x84") },
        { "ascii", "US-ASCII", "abc", QStringLiteral("abc") },
        { "ascii invalid", "US-ASCII", "ab\xe9", std::nullopt },
        { "shift_jis", "Shift_JIS", "\x82\xa0", QString::fromUtf8("\xe3\x81\x82") },
        { "utf16 odd", "UTF-16LE", QByteArray("a\0b", 3), std::nullopt },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodingNamed(row.encoding).decode(row.bytes), row.text);
    }
}

// Big UTF-8 is decoded in pieces: sequences at piece boundaries, a mark inside the text and an error
// near the end must come out as in one piece.
TEST(TextEncoding, DecodesLongUtf8AcrossPieces)
{
    QByteArray bytes;
    QString expected;
    // One character of each UTF-8 length, then a byte order mark: 13 bytes a round. As 13 is odd,
    // offsets at powers of two fall at varying places within the sequences.
    const QByteArray pieces[] = { "a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xef\xbb\xbf" };
    for (int i = 0; bytes.size() < 3 * 1024 * 1024 + 7; ++i) {
        bytes += pieces[i % 5];
        // The expected mark is built directly because QString::fromUtf8 drops one at the start of
        // its input. Inside the text it must survive decoding.
        expected += i % 5 == 4 ? QString(QChar(0xfeff)) : QString::fromUtf8(pieces[i % 5]);
    }
    const auto decoded = TextEncoding::utf8().decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == expected); // (not EXPECT_EQ: a failure would print megabytes)
    EXPECT_EQ(TextEncoding::utf8().decode(bytes + "\xe2\x82"), std::nullopt); // cut short at the end
    QByteArray broken = bytes;
    // FF occurs nowhere in valid UTF-8, so this one byte, 2 MiB in, must make the whole decode
    // fail rather than return the text before it.
    broken[2 * 1024 * 1024] = '\xff';
    EXPECT_EQ(TextEncoding::utf8().decode(broken), std::nullopt);
}

TEST(TextEncoding, EncodesStrictlyOrWithSubstitutes)
{
    const QString text = QStringLiteral("café");
    EXPECT_EQ(encodingNamed("ISO-8859-1").encode(text), QByteArray("caf\xe9"));
    EXPECT_EQ(encodingNamed("macintosh").encode(text), QByteArray("caf\x8e"));
    EXPECT_EQ(encodingNamed("US-ASCII").encode(text), std::nullopt);
    EXPECT_FALSE(encodingNamed("ISO-8859-1").canEncode(QString::fromUtf8("\xe2\x82\xac")));
    EXPECT_FALSE(encodingNamed("macintosh").canEncode(QString::fromUtf8("\xe3\x81\x82")));
    EXPECT_TRUE(TextEncoding::utf8().canEncode(QString::fromUtf8("\xe3\x81\x82")));
    // Only the size is checked, not which substitute is used: four characters must give four
    // bytes, so "é" is replaced by one byte and not dropped.
    EXPECT_EQ(encodingNamed("US-ASCII").encodeLossy(text).size(), 4);
    EXPECT_EQ(encodingNamed("ISO-8859-1").encodeLossy(QString(text + QString::fromUtf8("\xe2\x82\xac"))).size(), 5);
}

TEST(TextEncoding, StoredNumbersAndNames)
{
    EXPECT_EQ(TextEncoding::numberedEncoding(4), TextEncoding::utf8());
    EXPECT_EQ(TextEncoding::numberedEncoding(30), TextEncoding::macRoman());
    // Unknown numbers give an empty optional and no default encoding, so the caller has to choose
    // a fallback.
    EXPECT_EQ(TextEncoding::numberedEncoding(0), std::nullopt);
    EXPECT_EQ(TextEncoding::numberedEncoding(77777), std::nullopt);
    EXPECT_EQ(TextEncoding::macRoman().stringEncodingNumber(), 30u);
    // ISO-8859-1 and windows-1252 keep separate numbers, so one must not be treated as an alias of
    // the other.
    EXPECT_EQ(encodingNamed("latin1").stringEncodingNumber(), 5u);
    EXPECT_EQ(encodingNamed("windows-1252").stringEncodingNumber(), 12u);
    EXPECT_EQ(encodingNamed("ISO-8859-1").name(), QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(TextEncoding::macRoman().name(), QStringLiteral("macintosh"));
    // Lookup accepts an alias, but name() returns the standard name, not the spelling that was
    // asked for.
    EXPECT_EQ(encodingNamed("sjis").name(), QStringLiteral("Shift_JIS"));
}

} // namespace
} // namespace qv
