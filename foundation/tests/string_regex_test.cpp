/*
 * Checks regular expression matching on both kinds of string, which RegexText wraps, with ranges
 * counted in UTF-16 units for either. The tests cover groups, progress past empty matches,
 * callbacks that stop the walk or edit the text, searching from the end, and splitting. Several
 * use a transparent range: text the pattern may look at, around the smaller range in which matches
 * must lie. A pattern that does not compile finds nothing, whereas a range that does not fit
 * raises an exception.
 */
#include "foundation/mutable_utf8_string.h"
#include "foundation/string_regex.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

QList<Range> rangesOf(const QList<OnigResult>& matches)
{
    QList<Range> ranges;
    for (const OnigResult& match : matches)
        ranges.append(match.bodyRange());
    return ranges;
}

// Gathers the matches that lie in range while look-around may read all of transparent. Both are
// positions in the whole text, and range must lie inside transparent.
QList<Range> transparentMatches(const RegexText& text, const RegexPattern& pattern, Range range, Range transparent)
{
    QList<Range> ranges;
    enumerateMatchesOfRegexEnclosingTransparentRange(
        text, pattern, range, transparent, [&](const OnigResult& match, bool&) { ranges.append(match.bodyRange()); });
    return ranges;
}

} // namespace

TEST(StringRegex, RangeAndTextOfGroups)
{
    const QString text = QStringLiteral("key = \u00e9t\u00e9; other = x");
    const UTF8String utf8(text);
    // The same expectations run for both kinds of string. In UTF-8 the second group takes five
    // bytes, so a byte offset leaking into the results would show up as a length of 5 instead of
    // 3.
    for (const RegexText& subject : { RegexText(text), RegexText(utf8) }) {
        const RegexPattern pattern("(?<key>\\w+) = (?<value>\\w+)");
        EXPECT_EQ(rangeOfRegex(subject, pattern), Range(0, 9));
        EXPECT_EQ(rangeOfRegex(subject, pattern, 2), Range(6, 3));
        EXPECT_EQ(rangeOfRegex(subject, pattern, "key"), Range(0, 3));
        // An unknown group name gives the invalid range, the same answer as no match.
        EXPECT_EQ(rangeOfRegex(subject, pattern, "missing"), Range::invalid());
        // From 5 on, the first pair can no longer match, so the match is "other = x" and its
        // second group is the unit at 19. The result counts from the start of the text, not from
        // 5.
        EXPECT_EQ(rangeOfRegex(subject, pattern, 2, Range(5, 15)), Range(19, 1));
        EXPECT_EQ(substringOfRegex(subject, pattern, 2), QStringLiteral("\u00e9t\u00e9"));
        EXPECT_EQ(substringOfRegex(subject, "nothing"), std::nullopt);
        // No pattern, or one that does not compile, finds nothing and reports nothing.
        EXPECT_EQ(rangeOfRegex(subject, RegexPattern()), Range::invalid());
        EXPECT_EQ(rangeOfRegex(subject, "bad("), Range::invalid());
        EXPECT_TRUE(matchesOfRegex(subject, "bad(").isEmpty());
        // The text has 20 units. Starting at its end is not the problem here; the range ends at
        // 25.
        EXPECT_THROW(rangeOfRegex(subject, pattern, {}, Range(20, 5)), RangeException);
    }
}

TEST(StringRegex, EmptyMatchesAdvanceOneUnitAndStopBeforeTheEnd)
{
    const QString text = QStringLiteral("abc");
    // "x*" matches emptily at each unit, but no match is reported at 3, the end of the text.
    const QList<Range> expected = { Range(0, 0), Range(1, 0), Range(2, 0) };
    EXPECT_EQ(rangesOf(matchesOfRegex(text, "x*")), expected);
    EXPECT_EQ(rangesOf(matchesOfRegex(UTF8String(text), "x*")), expected);
    // A searched part of a QString reports positions of the whole string.
    EXPECT_EQ(rangesOf(matchesOfRegex(QStringLiteral("__abc__"), "[a-c]", Range(2, 5))),
        QList<Range>({ Range(2, 1), Range(3, 1), Range(4, 1) }));
    // An empty match before a character outside the Basic Multilingual Plane steps over the whole pair.
    EXPECT_EQ(
        rangesOf(matchesOfRegex(QStringLiteral("\U0001F600a"), "x*")), QList<Range>({ Range(0, 0), Range(2, 0) }));
}

TEST(StringRegex, StartOfMatchRange)
{
    QList<Range> found;
    // "ab" occurs at 0, 3 and 6. The second range, units 1 to 4, limits where a match may start,
    // so only the one at 3 is reported.
    enumerateMatchesOfRegexStartOfMatchRange(QStringLiteral("ab ab ab"), "ab\\b", Range(0, 8), Range(1, 4),
        [&](const OnigResult& match, bool&) { found.append(match.bodyRange()); });
    EXPECT_EQ(found, QList<Range>({ Range(3, 2) }));
    // The start range {1, 1} ends at 2, outside the searched range {0, 1}.
    EXPECT_THROW(enumerateMatchesOfRegexStartOfMatchRange(
                     QStringLiteral("ab"), "a", Range(0, 1), Range(1, 1), [](const OnigResult&, bool&) {}),
        std::invalid_argument);
}

TEST(StringRegex, HandlerThatEditsTheTextSeesLaterMatchesWhereTheyAreNow)
{
    // The b's stand at 1, 3 and 6 and each edit adds four units, so the second is seen at 3 + 4 =
    // 7 and the third at 6 + 8 = 14.
    const QList<Range> expected = { Range(1, 1), Range(7, 1), Range(14, 1) };
    {
        QString text = QStringLiteral("abcbd b");
        QList<Range> seen;
        enumerateMatchesOfRegex(text, "b", Range(0, text.size()), [&](const OnigResult& match, bool&) {
            seen.append(match.bodyRange());
            // Works only if the reported location already accounts for the earlier edits;
            // otherwise it would overwrite text inserted before.
            text.replace(match.bodyRange().location, 1, QStringLiteral("12345"));
        });
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(text, QStringLiteral("a12345c12345d 12345"));
    }
    {
        MutableUTF8String text(QStringLiteral("\u00e9bcbd b"));
        // The enumeration reads through a const reference to the very object that the handler
        // changes, so it has to notice edits made behind its back.
        const UTF8String& receiver = text;
        QList<Range> seen;
        QStringList bodies;
        enumerateMatchesOfRegex(receiver, "b", Range(0, text.length()), [&](const OnigResult& match, bool&) {
            seen.append(match.bodyRange());
            // The body is read before the edit. It must be the matched text even though the string
            // has shifted since the enumeration began.
            bodies.append(match.body());
            text.replaceCharactersInRange(match.bodyRange(), QStringLiteral("12345"));
        });
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(bodies, QStringList({ "b", "b", "b" }));
        EXPECT_EQ(text.toQString(), QStringLiteral("\u00e912345c12345d 12345"));
    }
}

TEST(StringRegex, StopEndsTheEnumeration)
{
    int calls = 0;
    enumerateMatchesOfRegex(
        QStringLiteral("aaaa"), "a", Range(0, 4), [&](const OnigResult&, bool& stop) { stop = ++calls == 2; });
    EXPECT_EQ(calls, 2);

    QStringList reversed;
    // Matches come last first, and stopping works the same way: "a1" is not reached.
    enumerateAllMatchesOfRegexInReverse(
        QStringLiteral("a1 a2 a3"), "a\\d", Range(0, 8), [&](const OnigResult& match, bool& stop) {
            reversed.append(match.body());
            stop = reversed.size() == 2;
        });
    EXPECT_EQ(reversed, QStringList({ "a3", "a2" }));
}

TEST(StringRegex, TransparentRangeIsSeenButMatchesStayInside)
{
    const QString text = QStringLiteral("0123456789");
    // Matches must lie in units 2 to 4, while the pattern may read all ten digits.
    const Range range(2, 3);
    const Range transparent(0, 10);
    // "3456" would end at 7, past the end of the range at 5, and being fixed in length it cannot
    // be shortened to fit.
    EXPECT_TRUE(transparentMatches(text, "3456", range, transparent).isEmpty());
    // The "01" that look-behind needs lies before the range, in the transparent part. In the next
    // line, look-ahead and $ likewise read on to the end of the transparent range.
    EXPECT_EQ(transparentMatches(text, "(?<=01)2", range, transparent), QList<Range>({ Range(2, 1) }));
    EXPECT_EQ(transparentMatches(text, "4(?=56789$)", range, transparent), QList<Range>({ Range(4, 1) }));
    // A greedy match is cut back to end inside the range instead of being lost.
    EXPECT_EQ(transparentMatches(text, "3\\d*", range, transparent), QList<Range>({ Range(3, 2) }));
    EXPECT_EQ(transparentMatches(UTF8String(text), "\\d", range, transparent),
        QList<Range>({ Range(2, 1), Range(3, 1), Range(4, 1) }));
    EXPECT_EQ(firstMatchOfRegex(text, "\\d\\d", range, transparent)->bodyRange(), Range(2, 2));
    // The transparent range starts at 3 and so does not contain the range, which starts at 2.
    EXPECT_THROW(transparentMatches(text, "\\d", Range(2, 5), Range(3, 7)), std::invalid_argument);

    // A transparent range inside a longer text; look-behind stops at its start.
    const QString longer = QStringLiteral("0101234567");
    // The 2 stands at unit 4, and the "01" before it fills units 2 and 3, just inside the
    // transparent range.
    EXPECT_EQ(transparentMatches(longer, "(?<=01)2", Range(4, 3), Range(2, 8)), QList<Range>({ Range(4, 1) }));
    EXPECT_TRUE(transparentMatches(longer, "(?<=1010)2", Range(4, 3), Range(2, 8)).isEmpty());
    // A pattern whose own trailing comment would swallow the bounding callout still stays inside.
    EXPECT_EQ(transparentMatches(text, "(?x) 3 \\d* # digits", range, transparent), QList<Range>({ Range(3, 2) }));
    // ... and still sees the text behind the range.
    EXPECT_EQ(transparentMatches(QStringLiteral("abc"), "(?x) b (?= c ) # note", Range(0, 2), Range(0, 3)),
        QList<Range>({ Range(1, 1) }));
    // A line feed added for the comment never becomes a literal where extended mode is off again.
    EXPECT_EQ(transparentMatches(QStringLiteral("abc"), "(?x) (?-x:b)(?=c)", Range(0, 2), Range(0, 3)),
        QList<Range>({ Range(1, 1) }));
}

TEST(StringRegex, TransparentRangeSeesALongTail)
{
    // The text goes on for 150001 units behind the three-unit range. The matches below are right
    // only if look-ahead can run through all of it.
    const QString text = QStringLiteral("xab") + QString(150'000, u'c') + u'z';
    const Range range(0, 3);
    const Range transparent(0, text.size());
    EXPECT_EQ(transparentMatches(text, "b(?=c+z)", range, transparent), QList<Range>({ Range(2, 1) }));
    // The greedy \\O* could take the whole tail, yet the match must be cut back to end at 3,
    // giving {1, 2}.
    EXPECT_EQ(transparentMatches(UTF8String(text), "ab\\O*", range, transparent), QList<Range>({ Range(1, 2) }));
    EXPECT_TRUE(transparentMatches(text, "b(?=c+y)", range, transparent).isEmpty());
}

TEST(StringRegex, LastMatch)
{
    // Line by line from the end: the last line that holds a match decides.
    const QString lines = QStringLiteral("a1 a2\na3 a4\nzz");
    // The last line, "zz", has no match, so the line before it decides, and of its two matches the
    // last is returned.
    EXPECT_EQ(
        lastMatchOfRegex(lines, "a\\d", Range(0, lines.size()), Range(0, lines.size()))->body(), QStringLiteral("a4"));
    // The range ends at 8, just behind "a3", so "a4" is out of reach.
    EXPECT_EQ(
        lastMatchOfRegex(UTF8String(lines), "a\\d", Range(0, 8), Range(0, lines.size()))->body(), QStringLiteral("a3"));
    EXPECT_FALSE(lastMatchOfRegex(lines, "q", Range(0, lines.size()), Range(0, lines.size())));

    // Matches that may span lines are sought in growing windows from the end.
    QString long_ = QStringLiteral("start\n1");
    long_ += QString(5000, u'.') + QStringLiteral("\n2") + QString(700, u'.');
    const UTF8String longUtf8(long_);
    for (const RegexText& subject : { RegexText(long_), RegexText(longUtf8) }) {
        const auto last = lastMatchOfRegex(subject, "\\n\\d", Range(0, long_.size()), Range(0, long_.size()));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->bodyRange(), Range(5007, 2));
        // With the range cut at 5000 the only match left is at 5, so the search has to reach back
        // almost to the start of the text.
        const auto first = lastMatchOfRegex(subject, "\\n\\d", Range(0, 5000), Range(0, long_.size()));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->bodyRange(), Range(5, 2));
    }
    // An empty match at the end of the range is found first; the line feed behind it lies outside.
    EXPECT_EQ(lastMatchOfRegex(lines, "\\s*", Range(0, 5), Range(0, lines.size()))->bodyRange(), Range(5, 0));
}

TEST(StringRegex, Split)
{
    // Without a limit, trailing empty pieces are dropped; a negative limit keeps them. A positive
    // limit is the largest number of pieces, the last taking the unsplit rest: with 2, "a,b,,"
    // gives "a" and "b,,". Empty text has no pieces, even with limit 1.
    struct Case {
        const char* name;
        QString text;
        RegexPattern pattern;
        std::optional<int> limit;
        QStringList pieces;
    };
    // A pattern of one space is special: it splits at runs of any white space and ignores leading
    // white space, whereas ",a" split at "," keeps its empty first piece. A pattern that does not
    // compile returns the text whole.
    const Case cases[] = {
        { "trailing empties dropped", "a,b,,", ",", std::nullopt, { "a", "b" } },
        { "negative limit keeps them", "a,b,,", ",", -1, { "a", "b", "", "" } },
        { "limit 2", "a,b,,", ",", 2, { "a", "b,," } },
        { "limit 1", "a,b", ",", 1, { "a,b" } },
        { "limit 1 of empty text", "", ",", 1, {} },
        { "empty pattern", "abc", "", std::nullopt, { "a", "b", "c" } },
        { "empty pattern keeps pairs", "a\U0001F600", "", std::nullopt, { "a", "\U0001F600" } },
        // White space before a line end inside the text is a separator, not the end of the text.
        { "white space", "  one two\t\nthree  ", " ", std::nullopt, { "one", "two", "three" } },
        { "leading empty piece", ",a", ",", std::nullopt, { "", "a" } },
        { "no match", "abc", ";", std::nullopt, { "abc" } },
        { "bad pattern", "a(b", "(", std::nullopt, { "a(b" } },
        { "empty text", "", ",", std::nullopt, {} },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(split(row.text, row.pattern, row.limit), row.pieces);
    }
    // Without a pattern, split works as it does for a single space.
    EXPECT_EQ(split(UTF8String(QStringLiteral(" x  y "))), QStringList({ "x", "y" }));
    EXPECT_EQ(splitByRegex(QStringLiteral("1;2"), ";"), QStringList({ "1", "2" }));
}
