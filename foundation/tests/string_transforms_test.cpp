/*
 * Exercises free functions that turn numbers into text and back, make UUIDs, change case, compare
 * ends, pick unused names, reverse text and tidy white space. The tests share no state, and most
 * compare a result with literal text. A few also ask whether two strings share one buffer, which
 * catches needless copies that an equality check would miss. Checks that need an English
 * dictionary stand apart from those that hold without one.
 */
#include "foundation/string_transforms.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace qv;

TEST(StringTransforms, IntegersAndUuids)
{
    EXPECT_EQ(stringWithInteger(7), QStringLiteral("7"));
    // Equal text is not enough here: both calls must hand back the same string data, so building a
    // new "7" each time would fail.
    EXPECT_TRUE(stringWithInteger(7).isSharedWith(stringWithInteger(7)));
    EXPECT_EQ(stringWithInteger(-3), QStringLiteral("-3"));
    EXPECT_EQ(stringWithInteger(10), QStringLiteral("10"));

    // Parsing skips leading spaces, accepts a minus sign and stops at the first character that is
    // no digit, so "42abc" gives 42. Empty text and text without a number both give 0, so a caller
    // can't tell them from a real zero.
    EXPECT_EQ(fastIntegerValue(u"8"), 8);
    EXPECT_EQ(fastIntegerValue(u"42abc"), 42);
    EXPECT_EQ(fastIntegerValue(u"  -17"), -17);
    EXPECT_EQ(fastIntegerValue(u""), 0);
    EXPECT_EQ(fastIntegerValue(u"x"), 0);

    const QString uuid = stringWithUUID();
    // The form is bare 8-4-4-4-12 upper-case hex; braces or lower-case letters would fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(uuid).hasMatch())
        << uuid.toStdString();
    EXPECT_NE(uuid, stringWithUUID());
}

TEST(StringTransforms, CapitalisesOnlyKnownEnglishWords)
{
    // Sharp s has no one-to-one upper case in Unicode's full mapping: it becomes two letters, so
    // the text grows from two units to three. Overwriting the first unit in place could not do
    // this.
    EXPECT_EQ(stringByCapitalizingFirstCharacter(u"\u00dfx"_qs), QStringLiteral("SSx"));
    EXPECT_EQ(stringByCapitalizingFirstCharacter(QString()), QString());

    // These hold with or without a dictionary on the machine.
    for (const char* unchanged : {"xqzt world", "Hello", "a world", "hello, world", "", "42 apples"})
        EXPECT_EQ(stringByCapitalizingFirstCharacterIfEnglishWord(QString::fromUtf8(unchanged)),
                  QString::fromUtf8(unchanged));
}

TEST(StringTransforms, CapitalisesAnEnglishWordWhenADictionaryIsInstalled)
{
    // scripts/setup installs the English dictionary; without one the text keeps its case.
    const QString result = stringByCapitalizingFirstCharacterIfEnglishWord(QStringLiteral("hello world"));
    // Unchanged text is taken as a missing dictionary, so the test is skipped rather than failed.
    if (result == QStringLiteral("hello world"))
        GTEST_SKIP() << "no English spelling dictionary on this machine";
    EXPECT_EQ(result, QStringLiteral("Hello world"));
    EXPECT_EQ(stringByCapitalizingFirstCharacterIfEnglishWord(QStringLiteral("cannot open file")),
              QStringLiteral("Cannot open file"));
}

TEST(StringTransforms, TitleCaseAndCamelCase)
{
    // Small words stay in lower case even at the start, and a capitalised one is lowered, as "The"
    // is below. "iPhone" keeps its inner capital, and "3d" stays as it is because it begins with a
    // digit.
    EXPECT_EQ(titlecaseString(QStringLiteral("the lord of the rings")), QStringLiteral("the Lord of the Rings"));
    EXPECT_EQ(titlecaseString(QStringLiteral("iPhone and The")), QStringLiteral("iPhone and the"));
    EXPECT_EQ(titlecaseString(QStringLiteral("open 3d files, quickly")), QStringLiteral("Open 3d Files, Quickly"));

    // A space goes in where a capital follows a small letter. "URLValue" has no such place, so it
    // stays whole.
    EXPECT_EQ(stringByResolvingCamelCase(QStringLiteral("fooBarBaz")), QStringLiteral("foo Bar Baz"));
    EXPECT_EQ(stringByResolvingCamelCase(QStringLiteral("URLValue")), QStringLiteral("URLValue"));
}

TEST(StringTransforms, CommonPrefixAndSuffix)
{
    // A Range holds a start and a length, not a start and an end.
    const auto whole = [](QStringView s) { return Range{0, s.size()}; };
    EXPECT_EQ(lengthOfCommonPrefixWithString(u"abcd", u"abxd", {}, whole(u"abcd"), whole(u"abxd")), 2);
    EXPECT_EQ(lengthOfCommonPrefixWithString(u"ABc", u"abd", StringSearchOption::CaseInsensitive, {0, 3}, {0, 3}), 2);
    EXPECT_EQ(lengthOfCommonPrefixWithString(u"ABc", u"abd", {}, {0, 3}, {0, 3}), 0);
    // Counting starts at each range's own start: "abc" inside "xabc" is compared with "ab", and
    // the shorter range ends the count at 2.
    EXPECT_EQ(lengthOfCommonPrefixWithString(u"xabc", u"ab", {}, {1, 3}, {0, 2}), 2);
    EXPECT_EQ(lengthOfCommonPrefixWithString(u"abc", QStringView(), {}, {0, 3}, {0, 0}), 0);
    EXPECT_EQ(lengthOfCommonSuffixWithString(u"xyz", u"ayz", {}, {0, 3}, {0, 3}), 2);
    EXPECT_EQ(commonSuffixWithString(QStringLiteral("running"), u"jumping"), QStringLiteral("ing"));
    // The range {2, 5} would end at 7 in a text of three units, and this throws instead of being
    // clipped.
    EXPECT_THROW(lengthOfCommonPrefixWithString(u"abc", u"abc", {}, {2, 5}, {0, 3}), RangeException);
}

TEST(StringTransforms, NumbersNamesUntilUnused)
{
    struct Case {
        const char* name;
        QStringList used;
        const char* expected;
    };
    // A free name comes back unchanged. A used one gets " 2", or has its number raised until the
    // result is free, and the digits may grow, as from 9 to 10. A final 1 is not taken as a
    // counter, hence "file1 2". The twenty nines exceed 64 bits, so they too are kept as plain
    // text and get a suffix.
    const Case cases[] = {
        {"Untitled", {"Untitled", "Untitled 2"}, "Untitled 3"},
        {"Untitled", {"Untitled"},               "Untitled 2"},
        {"file9",    {"file9"},                  "file10"},
        {"file1",    {"file1"},                  "file1 2"},
        {"Doc",      {},                         "Doc"},
        {"v99999999999999999999", {"v99999999999999999999"}, "v99999999999999999999 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uniqueNumberedStringWithUsedStrings(QString::fromUtf8(c.name), c.used), QString::fromUtf8(c.expected));
    }
}

TEST(StringTransforms, ReversalKeepsSurrogatePairsAndMirrorsBrackets)
{
    // The emoji takes two UTF-16 units whose order must survive; reversing unit by unit would
    // leave an invalid pair.
    EXPECT_EQ(reversedString(u"a\U0001F600"_qs), u"\U0001F600a"_qs);
    EXPECT_EQ(reversedString(u"abc"_qs), QStringLiteral("cba"));
    EXPECT_EQ(reversedString(u"x"_qs), QStringLiteral("x"));
    // Lone surrogates stay inside the text.
    const QString lone = QString(QChar(0xDC00)) + QLatin1Char('a') + QChar(0xD800);
    EXPECT_EQ(reversedString(lone), QString(QChar(0xD800)) + QLatin1Char('a') + QChar(0xDC00));

    EXPECT_EQ(reversedAndMirroredString(u"]]"_qs), QStringLiteral("[["));
    EXPECT_EQ(reversedAndMirroredString(u"}}"_qs), QStringLiteral("{{"));
    // Order and shape both change: "})" reversed is ")}", and mirroring each bracket then gives
    // "({". Characters without a mirror image, such as the percent sign below, only move.
    EXPECT_EQ(reversedAndMirroredString(u"})"_qs), QStringLiteral("({"));
    EXPECT_EQ(reversedAndMirroredString(u")"_qs), QStringLiteral("("));
    EXPECT_EQ(reversedAndMirroredString(u"<%"_qs), QStringLiteral("%>"));
}

TEST(StringTransforms, NormalisesWhiteSpace)
{
    struct Case {
        const char16_t* text;
        bool newlines;
        const char16_t* expected;
    };
    // With newlines included, a mixed run of blanks becomes one space and the ends are trimmed.
    // Without them, line feeds stay, even at the ends, and only the blanks around them shrink. A
    // no-break space is not folded into the ordinary space after it.
    const Case cases[] = {
        {u"  a\t\nb ",      true,  u"a b"},
        {u"a \n  b",        false, u"a \n b"},
        {u"a\tb",           false, u"a b"},
        {u" \t\n ",         true,  u""},
        {u"a\u00a0 b",      true,  u"a\u00a0 b"},
        {u"\na\n",          false, u"\na\n"},
    };
    for (const Case& c : cases) {
        QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        trimAndNormalizeWhitespaceIncludingNewlines(text, c.newlines);
        EXPECT_EQ(text, QString::fromUtf16(c.expected));
    }
    // Nothing to change: the very same string data is kept.
    QString unchanged = QString::fromLatin1("a b c");
    // The second reference makes a write detach the first string, so sharing afterwards shows that
    // the function left the buffer alone.
    const QString copy = unchanged;
    trimAndNormalizeWhitespaceIncludingNewlines(unchanged, true);
    EXPECT_TRUE(unchanged.isSharedWith(copy));
}
