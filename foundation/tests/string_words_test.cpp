/*
 * Checks character sets and the searches built on them: word boundaries, runs of members, whole
 * words, nested brackets and wildcards. Positions and lengths count UTF-16 units, while set
 * membership is decided per code point. The searches take an explicit range and report a miss as
 * Range::invalid(), which differs from an empty range at a real position.
 */
#include "foundation/string_words.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Builds word characters plus a dollar sign that may only begin a run. A second dollar therefore
// ends one run and starts the next, which the run tests rely on.
CharacterSet variableSet()
{
    const CharacterSet dollar = CharacterSet::fromCharacters(u"$");
    CharacterSet set = CharacterSet::wordCharacterSet().united(dollar);
    set.setCharactersOnlyAllowedAsFirstInMatchedRanges(&dollar);
    return set;
}

TEST(StringWords, WordCharacters)
{
    const CharacterSet& word = CharacterSet::wordCharacterSet();
    // Code points are char32_t so that a letter beyond the BMP is one value. Digits of other
    // scripts, the underscore and combining marks count as word characters too.
    for (char32_t c : { U'a', U'Z', U'\u00E9', U'\u4E2D', U'\u0416', U'7', U'\u0661', U'_', U'\u0301', U'\U0001D400' })
        EXPECT_TRUE(word.contains(c)) << std::hex << unsigned(c);
    for (char32_t c : { U'-', U'$', U'.', U' ', U'\n', U'\U0001F600' })
        EXPECT_FALSE(word.contains(c)) << std::hex << unsigned(c);
    EXPECT_TRUE(CharacterSet::nonWordCharacterSet().contains(U'-'));
    EXPECT_FALSE(CharacterSet::nonWordCharacterSet().contains(U'x'));
}

TEST(StringWords, BoundariesWordsAndPrefixes)
{
    const QString fooBar = QStringLiteral("foo bar");
    // Both sides of the space are boundaries: 3 ends "foo" and 4 starts "bar". The end of the text
    // counts as well, but an empty text has no boundary, not even at 0.
    const std::pair<Index, bool> boundaries[] = { { 0, true }, { 1, false }, { 3, true }, { 4, true }, { 7, true } };
    for (auto [index, expected] : boundaries)
        EXPECT_EQ(isWordBoundaryAtIndex(fooBar, index), expected) << index;
    EXPECT_FALSE(isWordBoundaryAtIndex(QString(), 0));

    // Both ends must fall on boundaries: {0, 2} stops inside "foo" and {2, 3} starts inside it. An
    // empty range is no word.
    const std::pair<Range, bool> words[]
        = { { { 0, 3 }, true }, { { 0, 2 }, false }, { { 4, 3 }, true }, { { 2, 3 }, false }, { { 1, 0 }, false } };
    for (auto [range, expected] : words)
        EXPECT_EQ(isWord(fooBar, range), expected) << range;

    // The character after the prefix decides: an underscore or an accented letter continues the
    // word, while a dot or the end of the text closes it. An empty prefix is refused.
    EXPECT_FALSE(hasWordPrefix(u"foo_bar", u"foo"));
    EXPECT_TRUE(hasWordPrefix(u"foo.bar", u"foo"));
    EXPECT_TRUE(hasWordPrefix(u"foo", u"foo"));
    EXPECT_FALSE(hasWordPrefix(u"foo", u""));
    EXPECT_FALSE(hasWordPrefix(u"foo\u00E9", u"foo"));
}

TEST(StringWords, RunsWithFirstOnlyCharacters)
{
    const QString text = QStringLiteral("$foo$bar");
    const CharacterSet set = variableSet();
    EXPECT_EQ(rangeOfCharactersFromSet(text, set, {}, { 0, 8 }), Range(0, 4));
    EXPECT_EQ(rangeOfCharactersFromSet(text, set, StringSearchOption::Backwards, { 0, 8 }), Range(4, 4));
    // The empty range at 5 grows left to take the dollar at 4 and stops there, since nothing may
    // precede a first-only character in its run.
    EXPECT_EQ(expandRange(text, { 5, 0 }, set, { 0, 8 }), Range(4, 4));
    EXPECT_EQ(expandRange(text, { 0, 1 }, set, { 0, 8 }), Range(0, 4));
    EXPECT_EQ(expandRange(u"ab cd", { 1, 0 }, CharacterSet::wordCharacterSet(), { 0, 5 }), Range(0, 2));
    EXPECT_EQ(rangeOfCharactersFromSet(u"  ", CharacterSet::wordCharacterSet(), {}, { 0, 2 }), Range::invalid());

    const CharacterSet& blank = CharacterSet::whitespaceCharacterSet();
    EXPECT_EQ(contractRange(u"  word \t", { 0, 8 }, blank), Range(2, 4));
    // When everything in the range is blank, what remains is an empty range at its end, 1 + 3 = 4,
    // and not an invalid one.
    EXPECT_EQ(contractRange(u"x   y", { 1, 3 }, blank), Range(4, 0));
    // A character beyond the BMP is one member, two units long.
    const QString math = QString::fromUcs4(U"-\U0001D400\U0001D401-");
    EXPECT_EQ(rangeOfCharactersFromSet(math, CharacterSet::wordCharacterSet(), {}, { 0, 6 }), Range(1, 4));
}

TEST(StringWords, WholeWordSearch)
{
    const CharacterSet& word = CharacterSet::wordCharacterSet();
    // A hit inside a longer word does not end the search: the "foo" at 0 runs on into "bar", so
    // the one at 7 is returned. An anchored search has only one place to try and gives up there.
    EXPECT_EQ(rangeOfWord(u"foobar foo", u"foo", word, {}, { 0, 10 }), Range(7, 3));
    EXPECT_EQ(rangeOfWord(u"foobar", u"foo", word, {}, { 0, 6 }), Range::invalid());
    EXPECT_EQ(rangeOfWord(u"foo foobar", u"foo", word, StringSearchOption::Backwards, { 0, 10 }), Range(0, 3));
    EXPECT_EQ(rangeOfWord(u"foox foo", u"foo", word, StringSearchOption::Anchored, { 0, 8 }), Range::invalid());
    // Widening looks only inside the searched range.
    EXPECT_EQ(rangeOfWord(u"xfoo foo", u"foo", word, StringSearchOption::Anchored, { 1, 7 }), Range(1, 3));
}

TEST(StringWords, NestingAndWildcards)
{
    // The odd starting value shows whether a call wrote to the result.
    Range result(7, 7);
    EXPECT_TRUE(parseNestedCharacters(u"(a(b)c) d", u'(', u')', &result, { 0, 9 }));
    EXPECT_EQ(result, Range(0, 7));
    result = Range(7, 7);
    EXPECT_FALSE(parseNestedCharacters(u"a) (b", u'(', u')', &result, { 0, 5 }));
    EXPECT_FALSE(parseNestedCharacters(u"(a(b)", u'(', u')', &result, { 0, 5 }));
    EXPECT_EQ(result, Range(7, 7)) << "untouched on failure";
    // Success means balanced, not found: text without brackets returns true and sets the result to
    // invalid.
    EXPECT_TRUE(parseNestedCharacters(u"abc", u'(', u')', &result, { 0, 3 }));
    EXPECT_EQ(result, Range::invalid());
    const CharacterSet letters = CharacterSet::fromCharacters(u"ab");
    // The optional set limits what may stand between the brackets, and the space and "c" are
    // outside it. A null result pointer is accepted.
    EXPECT_FALSE(parseNestedCharacters(u"(a c)", u'(', u')', nullptr, { 0, 5 }, &letters));

    // A pattern must cover the whole text, and a star may match nothing. In the last row "ab" has
    // one "b", which can't serve both the part before the star and the part after it.
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        bool matches;
    } cases[] = {
        { u"a*c", u"abc", true },
        { u"a*c", u"ac", true },
        { u"a*c", u"abd", false },
        { u"*", u"anything", true },
        { u"*", u"", true },
        { u"abc", u"abc", true },
        { u"abc", u"abcd", false },
        { u"", u"", true },
        { u"", u"a", false },
        { u"a*b*c", u"axxbyyc", true },
        { u"*.txt", u"notes.txt", true },
        { u"a*", u"abc", true },
        { u"ab*b", u"ab", false },
    };
    for (const Case& c : cases) {
        const QStringView text(c.text);
        EXPECT_EQ(matchesWildcardPattern(text, c.pattern, { 0, text.size() }), c.matches)
            << QStringView(c.pattern).toString().toStdString() << " / " << text.toString().toStdString();
    }
}

} // namespace
} // namespace qv
