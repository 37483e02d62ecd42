/*
 * Checks how UTF8String presents UTF-8 bytes as a sequence of UTF-16 units, with QString results
 * or hand-counted offsets as the reference. Most cases build a string from kMixed, whose
 * characters take one, two and four bytes, then convert offsets or ranges and read units back.
 * Conversions rest on the offset map, which the entries helper exposes for direct comparison.
 * Other cases cover shared storage, equality and hashing, repair of ill-formed bytes, and first
 * use of one string's map by several threads.
 */
#include "foundation/mutable_utf8_string.h"
#include "foundation/utf8_string.h"

#include <QHash>

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace qv {
namespace {

// a, é, U+1F600, b: 5 UTF-16 units, 8 bytes.
const QString kMixed = QStringLiteral("a\u00E9") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");

// Copies the map into a vector, so that two maps compare by content and a failed check can print
// them.
std::vector<Index> entries(const UTF8String& s)
{
    auto map = s.offsetMap();
    return { map.begin(), map.end() };
}

TEST(UTF8String, CountsUnitsAndBytes)
{
    const UTF8String s(kMixed);
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(s.utf8Length(), 8);
    EXPECT_EQ(s.bytes()[8], '\0');
    // The map has one entry for each byte beyond the unit count, holding the unit that byte
    // belongs to. Here 8 - 5 gives three: one for the accented letter at unit 1 and one for each
    // half of the pair at units 2 and 3. The euro sign has two spare bytes in a single unit, hence
    // 1 twice.
    EXPECT_EQ(entries(s), (std::vector<Index> { 1, 2, 3 }));
    EXPECT_EQ(entries(UTF8String(QStringLiteral("x\u20ACy"))), (std::vector<Index> { 1, 1 }));
    EXPECT_EQ(s.toQString(), kMixed);
}

TEST(UTF8String, ConvertsEveryOffsetBothWays)
{
    const UTF8String s(kMixed);
    // A byte offset is the unit offset plus the number of map entries below it. For unit 3,
    // entries 1 and 2 are below, so 3 + 2 = 5, which is the middle of the four-byte character.
    const Index bytesOfUnit[] = { 0, 1, 3, 5, 7, 8 };
    for (Index u = 0; u <= 5; ++u) {
        EXPECT_EQ(s.utf8Offset(u), bytesOfUnit[u]) << "unit " << u;
        EXPECT_EQ(s.UTF8RangeFromNSRange({ u, 0 }), Range(bytesOfUnit[u], 0));
    }
    // A byte inside a character rounds down to its unit, and the four-byte character counts as two
    // bytes per surrogate half: bytes 3 and 4 give unit 2, bytes 5 and 6 give unit 3.
    const Index unitOfByte[] = { 0, 1, 1, 2, 2, 3, 3, 4, 5 };
    for (Index b = 0; b <= 8; ++b) {
        EXPECT_EQ(s.utf16Offset(b), unitOfByte[b]) << "byte " << b;
        EXPECT_EQ(s.NSRangeFromUTF8Range({ b, 0 }), Range(unitOfByte[b], 0));
    }
    const UTF8String euro(QStringLiteral("x\u20ACy"));
    const Index euroBytes[] = { 0, 1, 4, 5 };
    for (Index u = 0; u <= 3; ++u)
        EXPECT_EQ(euro.utf8Offset(u), euroBytes[u]);

    EXPECT_EQ(s.UTF8RangeFromNSRange({ 1, 3 }), Range(1, 6));
    EXPECT_EQ(s.NSRangeFromUTF8Range({ 4, 0 }), Range(2, 0));
    // Both ends are converted separately and round down, so a range of one byte can become empty:
    // bytes 5 and 6 both fall in unit 3.
    EXPECT_EQ(s.NSRangeFromUTF8Range({ 5, 1 }), Range(3, 0));
    EXPECT_EQ(s.NSRangeFromUTF8Range({ 1, 7 }), Range(1, 4));
    EXPECT_EQ(s.UTF8RangeFromNSRange({ 5, 0 }), Range(8, 0));
}

TEST(UTF8String, RangesOutsideTheTextThrowAndNotFoundPassesThrough)
{
    // Location 5 is the end of the text and valid with length 0; it is the one unit past it that
    // makes the range fail.
    const UTF8String s(kMixed);
    try {
        (void)s.UTF8RangeFromNSRange({ 5, 1 });
        FAIL() << "no exception";
    } catch (const RangeException& e) {
        EXPECT_STREQ(e.what(), "Range {5, 1} out of bounds, length 5");
    }
    EXPECT_THROW((void)s.NSRangeFromUTF8Range({ 8, 1 }), RangeException);
    EXPECT_THROW((void)s.characterAt(5), RangeException);
    EXPECT_THROW((void)s.substringWithRange({ 4, 2 }), RangeException);
    EXPECT_EQ(s.UTF8RangeFromNSRange(Range::invalid()), Range::invalid());
    EXPECT_EQ(s.NSRangeFromUTF8Range(Range::invalid()), Range::invalid());
}

TEST(UTF8String, ReadsUnitsIncludingHalvesOfSurrogatePairs)
{
    const UTF8String s(kMixed);
    for (Index i = 0; i < s.length(); ++i)
        EXPECT_EQ(s.characterAt(i), kMixed.at(i).unicode()) << i;
    char16_t pair[2];
    s.getCharacters(pair, { 2, 2 });
    EXPECT_EQ(pair[0], 0xD83D);
    EXPECT_EQ(pair[1], 0xDE00);
    EXPECT_EQ(s.toQString({ 1, 3 }), kMixed.mid(1, 3));
}

TEST(UTF8String, SubstringInheritsItsSliceOfTheMap)
{
    const UTF8String s(kMixed);
    s.makeMap();
    // The cut falls between the surrogate halves, at byte 5, leaving two bytes of the character
    // plus "b". Entry 3 of the full map, less the start at unit 3, becomes 0.
    const UTF8String tail = s.substringWithRange({ 3, 2 });
    EXPECT_EQ(tail.length(), 2);
    EXPECT_EQ(tail.utf8Length(), 3);
    EXPECT_EQ(tail.characterAt(0), 0xDE00);
    EXPECT_EQ(tail.characterAt(1), u'b');
    EXPECT_EQ(entries(tail), (std::vector<Index> { 0 }));

    const UTF8String middle = s.substringWithRange({ 1, 3 });
    EXPECT_EQ(middle.toQString(), kMixed.mid(1, 3));
    EXPECT_EQ(entries(middle), entries(UTF8String(kMixed.mid(1, 3))));
    // The whole range hands back the same storage, and an empty range the common empty one, so
    // neither copies text.
    EXPECT_TRUE(s.substringWithRange({ 0, 5 }).isSharedWith(s));
    EXPECT_TRUE(s.substringWithRange({ 2, 0 }).isSharedWith(UTF8String()));
}

TEST(UTF8String, EmptyStringsShareOneStorage)
{
    EXPECT_TRUE(UTF8String().isSharedWith(UTF8String()));
    EXPECT_TRUE(UTF8String(QString()).isSharedWith(UTF8String()));
    EXPECT_TRUE(UTF8String(kMixed, { 2, 0 }).isSharedWith(UTF8String()));
    EXPECT_TRUE(UTF8String::fromUtf8(QByteArrayView()).isSharedWith(UTF8String()));
    EXPECT_EQ(UTF8String().bytes()[0], '\0');
}

TEST(UTF8String, AsciiNeverAllocatesAMap)
{
    const UTF8String s(QStringLiteral("plain ascii text"));
    EXPECT_TRUE(s.isAscii());
    EXPECT_EQ(s.UTF8RangeFromNSRange({ 3, 4 }), Range(3, 4));
    EXPECT_EQ(s.NSRangeFromUTF8Range({ 6, 2 }), Range(6, 2));
    // Checked after the conversions above, since those are what could have caused a map to be
    // made.
    EXPECT_TRUE(s.offsetMap().empty());
    EXPECT_EQ(s.offsetMap().data(), nullptr);
}

TEST(UTF8String, EqualityAndHashAgreeWithQString)
{
    // Some non-ASCII texts that Qt 6.4 compares wrongly between UTF-8 and UTF-16.
    const QString texts[] = { QString(), QStringLiteral("abc"), kMixed, QStringLiteral("\u00FCber"),
        QStringLiteral("nul\0inside"), QStringLiteral("S\u00C3O PAULO E MINAS GERAIS"),
        QStringLiteral("\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3 long enough for vectors"),
        QStringLiteral("emoji \U0001F600 and \u4E2D\u6587 text") };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const UTF8String s(text);
        EXPECT_TRUE(s == text);
        EXPECT_TRUE(text == s);
        // Equal hashes under the same seed must accompany the equality with QString tested above.
        EXPECT_EQ(qHash(s, 7), qHash(text, 7));
        EXPECT_EQ(qHash(s), qHash(text));
        EXPECT_EQ(s, UTF8String::fromUtf8(text.toUtf8()));
    }
    EXPECT_FALSE(UTF8String(QStringLiteral("abc")) == QStringView(u"abd"));
    EXPECT_FALSE(UTF8String(QStringLiteral("\u00E9")) == QStringView(u"e"));
    // These two letters share their first UTF-8 byte, 0xC3, and differ in the second; the pair
    // below shares its high surrogate and differs only in the low one.
    EXPECT_FALSE(UTF8String(QStringLiteral("S\u00C3O")) == QStringView(u"S\u00C4O"));
    EXPECT_FALSE(UTF8String(QStringLiteral("a\U0001F600")) == QStringView(u"a\U0001F601"));

    QHash<UTF8String, int> byName;
    byName.insert(UTF8String(kMixed), 1);
    EXPECT_EQ(byName.value(UTF8String(kMixed)), 1);
}

TEST(UTF8String, RepairsIllFormedBytes)
{
    // Three kinds of damage: a lead byte followed by "(" instead of a continuation, an encoded
    // surrogate, and a four-byte sequence cut off by the end. QString::fromUtf8 sets the expected
    // replacements.
    const char bad[] = "a\xC3(\xED\xA0\x80z\xF0\x9F";
    const UTF8String s = UTF8String::fromUtf8(QByteArrayView(bad, sizeof bad - 1));
    EXPECT_EQ(s.toQString(), QString::fromUtf8(bad));
    EXPECT_EQ(s.utf8Offset(s.length()), s.utf8Length());
    for (Index i = 0; i < s.length(); ++i)
        EXPECT_EQ(s.characterAt(i), s.toQString().at(i).unicode());
}

TEST(UTF8String, ArbitraryBytesAlwaysGiveAConsistentString)
{
    std::mt19937 random(99);
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes;
        // About two thirds of the bytes are 0x80 or above, so broken sequences are frequent; the
        // fixed seed makes a failure repeatable.
        for (int n = int(random() % 24); n > 0; --n)
            bytes.append(char(random() % 3 == 0 ? random() % 0x80 : 0x80 + random() % 0x80));
        const UTF8String s = UTF8String::fromUtf8(bytes);
        const QString text = s.toQString();
        ASSERT_EQ(s.length(), text.size());
        ASSERT_TRUE(s == text);
        Index previous = 0;
        for (Index u = 0; u <= s.length(); ++u) {
            const Index b = s.utf8Offset(u);
            ASSERT_GE(b, previous);
            // The way back to the same unit is required at character starts and at the end, while
            // low surrogates only have to keep the offsets from decreasing.
            if (u == s.length() || !text.at(u).isLowSurrogate())
                ASSERT_EQ(s.utf16Offset(b), u);
            previous = b;
        }
    }
}

TEST(UTF8String, WrapsRawBytesWithoutCopying)
{
    static const char text[] = "source.c++";
    const UTF8String s = UTF8String::fromRawData(text, sizeof text - 1);
    // Equal pointers prove that the bytes were not copied, so the array must outlive the string;
    // being static, it does.
    EXPECT_EQ(s.bytes(), text);
    EXPECT_EQ(s.length(), 10);
}

TEST(UTF8String, JoinsWithSeparator)
{
    const UTF8String parts[] = { UTF8String(QStringLiteral("a\u00E9")), UTF8String(), UTF8String(kMixed) };
    const UTF8String joined = UTF8String::joined(parts, ", ");
    // An empty part still gets its separators, which leaves two in a row.
    EXPECT_EQ(joined.toQString(), QStringLiteral("a\u00E9, , ") + kMixed);
    EXPECT_EQ(joined.length(), joined.toQString().size());
}

TEST(UTF8String, MapIsBuiltOnceWhenManyThreadsAsk)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("x\u00E9\u4E2D") + QString::fromUcs4(U"\U0001F600");
    const UTF8String s(text);
    const UTF8String expected(text);
    // Made on this thread beforehand as the reference, whereas the threads start on s without
    // makeMap having been called for it.
    expected.makeMap();
    std::vector<std::thread> threads;
    std::vector<Index> results(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            Index sum = 0;
            for (Index u = t; u < s.length(); u += 997)
                sum += s.utf8Offset(u) + s.utf16Offset(s.utf8Offset(u));
            // Each thread writes only its own element of a vector that is already full size, so no
            // lock is needed; the results are read after every join.
            results[t] = sum;
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t) {
        Index sum = 0;
        for (Index u = t; u < s.length(); u += 997)
            sum += expected.utf8Offset(u) + u;
        EXPECT_EQ(results[t], sum);
    }
    EXPECT_EQ(entries(s), entries(expected));
}

} // namespace
} // namespace qv
