/*
 * Checks the quick look at a file's raw bytes that decides whether the file is worth decoding. A
 * search is first turned into a filter, which exists only if some plain ASCII text must stand in
 * every match; the filter then answers "may match" for given bytes. A wrong yes costs only time, a
 * wrong no loses results, so the doubtful cases here expect yes. The literal drawn from a pattern
 * and the scan for non-ASCII bytes are also checked on their own.
 */
#include "find/project/project_search_prefilter.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TextFinderSearch searchFor(const QString& text, TextFinderMatchingType type, bool ignoreCase)
{
    TextFinderSearch search;
    search.searchString = text;
    search.matchingType = type;
    search.ignoreCase = ignoreCase;
    return search;
}

TEST(ProjectSearchPrefilter, OnlyPlainAsciiLiteralsGiveAFilter)
{
    using Type = TextFinderMatchingType;
    EXPECT_TRUE(ProjectSearchPrefilter::forSearch(searchFor(QStringLiteral("size_t"), Type::Contains, false)));
    EXPECT_TRUE(ProjectSearchPrefilter::forSearch(searchFor(QStringLiteral("a b"), Type::FullWord, true)));
    EXPECT_TRUE(ProjectSearchPrefilter::forSearch(searchFor(QStringLiteral("x"), Type::StartsWith, false)));
    EXPECT_TRUE(ProjectSearchPrefilter::forSearch(searchFor(QStringLiteral("x"), Type::EndsWith, false)));
    EXPECT_TRUE(ProjectSearchPrefilter::forSearch(searchFor(QStringLiteral("\\bstd::\\w+"), Type::RegularExpression, false)));
    // The fixed pieces of this pattern are single letters, which give no filter, though a
    // one-letter literal search above does.
    EXPECT_FALSE(ProjectSearchPrefilter::forSearch(searchFor(QStringLiteral("a.b"), Type::RegularExpression, false)));
    EXPECT_FALSE(ProjectSearchPrefilter::forSearch(searchFor(QStringLiteral("a b"), Type::FlexibleWhitespace, false)));
    EXPECT_FALSE(ProjectSearchPrefilter::forSearch(searchFor(QString(), Type::Contains, false)));
    EXPECT_FALSE(ProjectSearchPrefilter::forSearch(searchFor(QStringLiteral("café"), Type::Contains, false)));
    // A line break is ASCII too, yet text that holds one gets no filter.
    EXPECT_FALSE(ProjectSearchPrefilter::forSearch(searchFor(QStringLiteral("a\nb"), Type::Contains, false)));
}

// Whether a file of these bytes is decoded and matched: "may" must hold wherever the decoded text can
// contain the search text.
TEST(ProjectSearchPrefilter, RulesOutOnlyFilesThatCannotMatch)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* needle;
        bool ignoreCase;
        bool mayMatch;
    };
    // The two flags are ignoreCase and the expected answer. Valid UTF-8 can be ruled out when case
    // counts, because ASCII bytes do not occur inside its multi-byte characters. The UTF-16 bytes
    // are given with their length, as the literal would otherwise end at its first zero byte.
    const Case cases[] = {
        { "found", "int size_t x;", "size_t", false, true },
        { "absent from ASCII", "int x;\n", "size_t", false, false },
        { "different case, case kept", "SIZE_T", "size_t", false, false },
        { "different case, case ignored", "SIZE_T", "size_t", true, true },
        { "upper-case search, case ignored", "a Size_T b", "SIZE_T", true, true },
        { "absent, case ignored, ASCII", "int x;", "size_t", true, false },
        { "at the very end", "xxsize_t", "size_t", false, true },
        { "cut short at the end", "xxsize_", "size_t", false, false },
        { "valid UTF-8 without it", "caf\xC3\xA9 au lait", "size_t", false, false },
        // A Latin-1 file is decoded by a fallback encoding.
        { "not UTF-8", "caf\xE9", "size_t", false, true },
        // The Kelvin sign folds onto "k".
        { "non-ASCII, case ignored", "\xE2\x84\xAA", "k", true, true },
        { "UTF-16", QByteArray("s\0i\0z\0e\0", 8), "size", false, true },
        { "empty file", "", "x", false, false },
    };
    for (const Case& c : cases) {
        const auto filter = ProjectSearchPrefilter::forSearch(
            searchFor(QString::fromLatin1(c.needle), TextFinderMatchingType::Contains, c.ignoreCase));
        // Stops here without a filter, since the next line dereferences it.
        ASSERT_TRUE(filter) << c.name;
        EXPECT_EQ(filter->mayMatch(c.bytes), c.mayMatch) << c.name;
    }
}

// Every match of the pattern must hold the literal: nothing optional, repeated or alternative is in it.
TEST(ProjectSearchPrefilter, FindsWhatEveryMatchOfAPatternHolds)
{
    // The longest fixed run wins, and the first among equals. "ab*cd" leaves "a" and "cd", so "cd"
    // is expected; "abc?de" leaves "ab" and "de", so "ab". In "abc+de" one "c" is certain, which
    // keeps "abc", but further ones may follow, so the run ends before "de". An empty literal
    // means the pattern was read and holds no fixed text, as in "\w+", while nullopt means no
    // answer is given for it.
    const struct {
        const char* pattern;
        std::optional<QByteArray> literal;
    } cases[] = {
        { "\\bstd::\\w+_t\\b", "std::" },
        { "size_t", "size_t" },
        { "ab*cd", "cd" },
        { "abc?de", "ab" },
        { "abc+de", "abc" },
        { "abc+?de", "abc" },
        { "abc++de", "abc" },
        { "abc+*de", "ab" },
        { "abc{2}de", "abc" },
        { "abc{0,2}de", "ab" },
        { "abc{,2}de", "ab" },
        // An interval made optional, as this syntax reads "{n}?".
        { "abc{2}?de", "ab" },
        { "abc{x}", std::nullopt },
        { "x\\.y\\(z", "x.y(z" },
        { "ab.cd", "ab" },
        { "^abc$", "abc" },
        { "a[bc]de", "de" },
        { "a[^]x]yz", std::nullopt },
        { "ab[[:alpha:]\\]]cde", "cde" },
        { "ab(?:c|d)+efg", "efg" },
        { "ab(c(d)e)?fg", "ab" },
        { "(?<=ab)cde", "cde" },
        { "ab|cd", std::nullopt },
        { "(?i)abc", std::nullopt },
        { "ab(?i:c)de", std::nullopt },
        { "ab(?i)cd", std::nullopt },
        { "ab(?#x(y)cd", std::nullopt },
        { "\\x41bc", std::nullopt },
        { "\\p{Alpha}bc", std::nullopt },
        { "\\Qa.b\\E", std::nullopt },
        { "\\1ab", std::nullopt },
        { "a\\", std::nullopt },
        { "caf\u00e9s", "caf" },
        { "\\w+", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(requiredLiteralOfPattern(QString::fromUtf8(c.pattern)), c.literal) << c.pattern;
}

TEST(ProjectSearchPrefilter, ANonAsciiByteIsSeenWhereverItStands)
{
    // Around the edges of the looks' steps (8, 32, 64 and 128 bytes), and in the tail after them.
    for (const qsizetype length : { 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 127, 128, 129, 130, 200, 300 }) {
        // The plain run must give no first, or a scan that finds something everywhere would pass
        // the loop below.
        const QByteArray ascii(length, 'a');
        EXPECT_FALSE(hasNonAsciiBytes(ascii)) << length;
        for (qsizetype at = 0; at < length; ++at) {
            QByteArray bytes = ascii;
            // 0x80 is the lowest byte outside ASCII: only its top bit is set.
            bytes[at] = char(0x80);
            EXPECT_TRUE(hasNonAsciiBytes(bytes)) << length << " " << at;
        }
    }
    EXPECT_FALSE(hasNonAsciiBytes({}));
}

} // namespace
} // namespace qv
