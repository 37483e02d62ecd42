#include "find/finder/text_finder.h"
#include "find/finder/text_finder_client.h"
#include "find/finder/text_finder_patterns.h"


#include <gtest/gtest.h>

#include <stop_token>

using namespace qv;
using T = TextFinderMatchingType;

namespace {

const QList<T> AllTypes { T::Contains, T::StartsWith, T::FullWord, T::EndsWith, T::RegularExpression,
    T::FlexibleWhitespace };

struct Found {
    QList<Range> ranges;
    bool complete = true;
};

// One search over the whole text as one string range.
Found find(const QString& text, const QString& search, T type, bool ignoreCase = false, qsizetype limit = 0,
    bool backwards = false, std::optional<RangeArray> ranges = std::nullopt, bool askComplete = false)
{
    Found found;
    found.complete = askComplete;
    const RangeArray searchRanges = ranges.value_or(RangeArray { Range(0, text.size()) });
    found.ranges = TextFinder::matchesInRanges(searchRanges, text, RangeArray { Range(0, text.size()) }, search, type,
        ignoreCase, limit, backwards, &found.complete, nullptr, nullptr)
                       .ranges();
    return found;
}

} // namespace

TEST(TextFinderMatching, EachTypeTurnsTheSearchTextIntoItsOwnSearch)
{
    const QString surrogate = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        QString text;
        QString search;
        T type;
        bool ignoreCase;
        QList<Range> expected;
    };
    const QList<Case> cases {
        // Contains: the characters themselves, "." included.
        { "a.c abc a.c", "a.c", T::Contains, false, { { 0, 3 }, { 8, 3 } } },
        { "fooBar FOOBAR", "foobar", T::Contains, true, { { 0, 6 }, { 7, 6 } } },
        { "fooBar FOOBAR", "foobar", T::Contains, false, {} },
        { "\u00e9T\u00c9 \u00e9t\u00e9", "\u00e9t\u00e9", T::Contains, true, { { 0, 3 }, { 4, 3 } } },
        // Starts with: at a word start only.
        { "a.cdef xa.c", "a.c", T::StartsWith, false, { { 0, 3 } } },
        { "(x (x", "(x", T::StartsWith, false, { { 0, 2 }, { 3, 2 } } },
        // Full word; a lone "+" gets no "\b", so it is found between blanks too.
        { "cat concat cat. cats", "cat", T::FullWord, false, { { 0, 3 }, { 11, 3 } } },
        { "a+b + c", "+", T::FullWord, false, { { 1, 1 }, { 4, 1 } } },
        { surrogate + " word words", "word", T::FullWord, false, { { 3, 4 } } },
        // Ends with.
        { "concat cats", "cat", T::EndsWith, false, { { 3, 3 } } },
        // Regular expression, with the ignore-case option.
        { "x1 y22", "\\d+", T::RegularExpression, false, { { 1, 1 }, { 4, 2 } } },
        { "ABC abc", "abc", T::RegularExpression, true, { { 0, 3 }, { 4, 3 } } },
        { "ABC abc", "abc", T::RegularExpression, false, { { 4, 3 } } },
        // Flexible white space: two words need white space between them, punctuation needs none.
        { "foo   bar foo\nbar foobar", "foo bar", T::FlexibleWhitespace, false, { { 0, 9 }, { 10, 7 } } },
        { "a = b a=b", "a=b", T::FlexibleWhitespace, false, { { 0, 5 }, { 6, 3 } } },
        { "foo ( bar )", "foo(bar)", T::FlexibleWhitespace, false, { { 0, 11 } } },
        // Nothing to search for, or a type without a name.
        { "abc", "", T::Contains, false, {} },
        { "abc", "", T::RegularExpression, false, {} },
        { "a b", "   ", T::FlexibleWhitespace, false, {} },
        { "abc", "b", T(9), false, {} },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find(c.text, c.search, c.type, c.ignoreCase).ranges, c.expected)
            << "type " << qint64(c.type) << " search \"" << c.search.toStdString() << "\" in \""
            << c.text.toStdString() << "\" ignore case " << c.ignoreCase;
    }
}

TEST(TextFinderMatching, PatternsOfTheMatchingTypes)
{
    EXPECT_EQ(flexibleWhitespacePattern("foo(bar)"), QStringLiteral("foo\\s*\\(\\s*bar\\s*\\)"));
    EXPECT_EQ(flexibleWhitespacePattern("int  x = 5"), QStringLiteral("int\\s+x\\s*=\\s*5"));
    EXPECT_EQ(textFinderPattern("+", T::FullWord), QStringLiteral("\\+"));
    EXPECT_EQ(textFinderPattern("a.c", T::StartsWith), QStringLiteral("\\ba\\.c"));
    EXPECT_EQ(textFinderPattern("a.c", T::FullWord), QStringLiteral("\\ba\\.c\\b"));
    EXPECT_EQ(textFinderPattern("a.c", T::Contains), std::nullopt);
}

TEST(TextFinderMatching, RegexErrorOnlyForARegularExpressionThatDoesNotCompile)
{
    EXPECT_TRUE(find("(a)", "(", T::RegularExpression).ranges.isEmpty());
    EXPECT_FALSE(TextFinder::regexError("(", T::RegularExpression, false).isEmpty());
    EXPECT_TRUE(TextFinder::regexError("(a)", T::RegularExpression, true).isNull());
    for (const QString& text : { QStringLiteral("("), QStringLiteral("[z-a]"), QString() })
        EXPECT_TRUE(TextFinder::regexError(text, T::Contains, false).isNull());

    TextFinder finder;
    finder.setSearchString("a(");
    EXPECT_TRUE(finder.regexError().isNull());
    finder.setMatchingType(T::RegularExpression);
    EXPECT_FALSE(finder.regexError().isEmpty());
}

TEST(TextFinderMatching, LimitsAndDirection)
{
    // Matches at 5 and 40, on two lines and on one.
    QString twoLines(50, u'.');
    twoLines.replace(5, 3, "foo");
    twoLines.replace(40, 3, "foo");
    twoLines[20] = u'\n';
    QString oneLine = twoLines;
    oneLine[20] = u'.';

    for (T type : AllTypes) {
        SCOPED_TRACE(qint64(type));
        EXPECT_EQ(find(twoLines, "foo", type, false, 1, true).ranges, QList<Range>({ { 40, 3 } }));
        // On one line a pattern type gathers the last line with matches whole.
        const QList<Range> oneLineBackwards = find(oneLine, "foo", type, false, 1, true).ranges;
        if (type == T::Contains)
            EXPECT_EQ(oneLineBackwards, QList<Range>({ { 40, 3 } }));
        else
            EXPECT_EQ(oneLineBackwards, QList<Range>({ { 5, 3 }, { 40, 3 } }));

        const Found forward = find(twoLines, "foo", type, false, 1, false, std::nullopt, true);
        EXPECT_EQ(forward.ranges, QList<Range>({ { 5, 3 } }));
        EXPECT_FALSE(forward.complete);

        const Found all = find(twoLines, "foo", type, false, 0, false, std::nullopt, true);
        EXPECT_EQ(all.ranges, QList<Range>({ { 5, 3 }, { 40, 3 } }));
        EXPECT_TRUE(all.complete);
        const Found none = find(twoLines, "zzz", type, false, 0, false, std::nullopt, true);
        EXPECT_TRUE(none.ranges.isEmpty());
        EXPECT_TRUE(none.complete);
    }
}

TEST(TextFinderMatching, BackwardsOverSeveralBlocksStopsAtTheLimit)
{
    // Two search ranges on lines of their own: a previous-match search (limit 1) takes the later one only.
    const QString text = QStringLiteral("foo x\nbar\nfoo foo\n");
    for (T type : { T::Contains, T::RegularExpression }) {
        const RangeArray ranges { Range(0, 5), Range(10, 7) };
        EXPECT_EQ(find(text, "foo", type, false, 1, true, ranges).ranges.last(), Range(14, 3));
        EXPECT_LE(find(text, "foo", type, false, 1, true, ranges).ranges.size(), 2);
        EXPECT_EQ(find(text, "foo", type, false, 0, true, ranges).ranges,
            QList<Range>({ { 0, 3 }, { 10, 3 }, { 14, 3 } }));
    }
}

TEST(TextFinderMatching, MatchesStayInsideSearchAndStringRanges)
{
    // A match never spans two string ranges.
    const QString text = QStringLiteral("abcdefghijkl");
    const RangeArray pieces { Range(0, 6), Range(6, 6) };
    for (T type : { T::Contains, T::RegularExpression }) {
        for (bool complete : { false, true }) {
            bool flag = complete;
            EXPECT_TRUE(TextFinder::matchesInRanges(
                RangeArray { Range(0, 12) }, text, pieces, "efgh", type, false, 0, false, &flag, nullptr, nullptr)
                            .isEmpty());
            EXPECT_EQ(TextFinder::matchesInRanges(
                          RangeArray { Range(0, 12) }, text, pieces, "gh", type, false, 0, false, &flag, nullptr, nullptr)
                          .ranges(),
                QList<Range>({ { 6, 2 } }));
        }
    }

    // "^" sees the whole line: a search range that starts in the middle of a line is no line start.
    const QString lines = QStringLiteral("abc def\ndef");
    EXPECT_EQ(find(lines, "^def", T::RegularExpression, false, 0, false, RangeArray { Range(4, 7) }).ranges,
        QList<Range>({ { 8, 3 } }));
    EXPECT_EQ(find(lines, "\\bdef", T::RegularExpression, false, 0, false, RangeArray { Range(4, 7) }).ranges,
        QList<Range>({ { 4, 3 }, { 8, 3 } }));

    // An empty match at the end of a search range counts, line by line and a whole range at a time ("\s"
    // may match a line feed).
    const QString twoLines = QStringLiteral("abc\ndef");
    EXPECT_EQ(find(twoLines, "$", T::RegularExpression, false, 0, false, RangeArray { Range(0, 3) }).ranges,
        QList<Range>({ { 3, 0 } }));
    EXPECT_EQ(find(twoLines, "\\s*$", T::RegularExpression, false, 0, false, RangeArray { Range(0, 3) }).ranges,
        QList<Range>({ { 3, 0 } }));
}

namespace {

// Accepts matches until the stop-th, where it sets the stop flag.
class StoppingClient : public TextFinderClient {
public:
    explicit StoppingClient(int stopAt, Index rejected = -1)
        : m_stopAt(stopAt)
        , m_rejected(rejected)
    {
    }
    std::optional<bool> validateTextFinderMatch(Range match, const QString&, const RangeArray&, const QString&,
        const RangeArray&, TextFinderMatchingType, bool, bool& stop) const override
    {
        if (++m_offered == m_stopAt) {
            stop = true;
            return true;
        }
        return match.location != m_rejected;
    }

private:
    int m_stopAt;
    Index m_rejected;
    mutable int m_offered = 0;
};

} // namespace

TEST(TextFinderMatching, TheClientValidatesEveryMatch)
{
    const QString text = QStringLiteral("ab ab ab ab ab");
    for (T type : AllTypes) {
        SCOPED_TRACE(qint64(type));
        for (bool backwards : { false, true }) {
            const StoppingClient client(3);
            bool complete = true;
            const RangeArray found = TextFinder::matchesInRanges(RangeArray { Range(0, text.size()) }, text,
                RangeArray { Range(0, text.size()) }, "ab", type, false, 0, backwards, &complete, nullptr, &client);
            EXPECT_EQ(found.count(), 2);
            EXPECT_FALSE(complete);
        }
        const StoppingClient rejecting(-1, 6);
        QList<OnigResult> results;
        const RangeArray kept = TextFinder::matchesInRanges(RangeArray { Range(0, text.size()) }, text,
            RangeArray { Range(0, text.size()) }, "ab", type, false, 0, false, nullptr, &results, &rejecting);
        EXPECT_EQ(kept.ranges(), QList<Range>({ { 0, 2 }, { 3, 2 }, { 9, 2 }, { 12, 2 } }));
        EXPECT_EQ(results.size(), type == T::Contains ? 0 : 4);
    }
}

TEST(TextFinderMatching, RegexResultsRunParallelToTheMatches)
{
    const QString text = QStringLiteral("k1=v1\n\u00e9=v2\nk3=v3");
    QList<OnigResult> results;
    const RangeArray found = TextFinder::matchesInRanges(RangeArray { Range(0, text.size()) }, text,
        RangeArray { Range(0, text.size()) }, "(\\w+)=(\\w+)", T::RegularExpression, false, 2, true, nullptr, &results,
        nullptr);
    ASSERT_EQ(found.count(), results.size());
    for (qsizetype i = 0; i < found.count(); ++i)
        EXPECT_EQ(results.at(i).bodyRange(), found.at(i));
    EXPECT_EQ(found.at(found.count() - 1), Range(11, 5));
    EXPECT_EQ(results.last().stringAt(1), QStringLiteral("k3"));

    // Matched over part of the text, still reported in positions of the whole text.
    const RangeArray later = TextFinder::matchesInRanges(RangeArray { Range(6, 4) }, text,
        RangeArray { Range(0, text.size()) }, "(\\w+)=(\\w+)", T::RegularExpression, false, 0, false, nullptr,
        &results, nullptr);
    EXPECT_EQ(later.ranges(), QList<Range>({ { 6, 4 } }));
    EXPECT_EQ(results.first().stringAt(1), QStringLiteral("\u00e9"));
}

TEST(TextFinderMatching, ARequestedStopEndsTheSearch)
{
    const QString text = QString("ab\n").repeated(1000);
    std::stop_source stopSource;
    stopSource.request_stop();
    for (T type : { T::Contains, T::RegularExpression }) {
        bool complete = true;
        const RangeArray found = TextFinder::matchesInRanges(RangeArray { Range(0, text.size()) }, text,
            RangeArray { Range(0, text.size()) }, "ab", type, false, 0, false, &complete, nullptr, nullptr,
            stopSource.get_token());
        EXPECT_LE(found.count(), 1);
        EXPECT_FALSE(complete);
    }
}

TEST(TextFinderMatching, ACatastrophicPatternOverFiftyMegabytesEndsWithoutMatches)
{
    // Lines of 31 "a" without the "b" the pattern needs: each start position backtracks exponentially.
    const QString text = QString(QString(31, u'a') + u'\n').repeated(50'000'000 / 32);
    const std::pair<bool, bool> modes[] { { false, false }, { false, true }, { true, false } };
    for (auto [everyMatch, backwards] : modes) {
        SCOPED_TRACE(everyMatch ? "a whole string range at a time" : backwards ? "lines, backwards" : "lines");
        bool complete = everyMatch;
        const RangeArray found = TextFinder::matchesInRanges(RangeArray { Range(0, text.size()) }, text,
            RangeArray { Range(0, text.size()) }, "(a|aa)+b", T::RegularExpression, false, everyMatch ? 0 : 1, backwards,
            &complete, nullptr, nullptr);
        EXPECT_TRUE(found.isEmpty());
        EXPECT_FALSE(complete) << "given up at the retry limit";
    }

    // A look-ahead keeps the search to one line at a time, where each line stays under the retry limit (how
    // long these searches take is measured by the text finder's benchmarks).
    bool complete = false;
    const RangeArray found = TextFinder::matchesInRanges(RangeArray { Range(0, text.size()) }, text,
        RangeArray { Range(0, text.size()) }, "(?=a)(a|aa)+b", T::RegularExpression, false, 1, false, &complete,
        nullptr, nullptr);
    EXPECT_TRUE(found.isEmpty());
    EXPECT_FALSE(complete);
}

TEST(TextFinderMatching, LineByLineAndWholeRangesFindTheSameMatchesInALargeText)
{
    // Long enough for line mode to search many chunks of lines; lines of differing lengths, a few
    // non-ASCII characters, matches at line starts and ends.
    QString text;
    for (int i = 0; text.size() < 3'000'000; ++i)
        text += QStringLiteral("key%1 = v\u00e9%2;%3\n").arg(i % 97).arg(i).arg(QString(i % 13, u' '));
    const RangeArray whole { Range(0, text.size()) };
    const RangeArray part { Range(12'345, 2'000'000) };
    for (const QString& pattern : { QStringLiteral("^key9\\d"), QStringLiteral("\\d+;\\s*$"), QStringLiteral("\u00e9\\d{3}\\b") }) {
        SCOPED_TRACE(pattern.toStdString());
        bool complete = true;
        const RangeArray all = TextFinder::matchesInRanges(
            whole, text, whole, pattern, T::RegularExpression, false, 0, false, &complete, nullptr, nullptr);
        ASSERT_TRUE(complete);
        ASSERT_GT(all.count(), 100);
        for (bool backwards : { false, true }) {
            const RangeArray byLines = TextFinder::matchesInRanges(
                whole, text, whole, pattern, T::RegularExpression, false, 0, backwards, nullptr, nullptr, nullptr);
            EXPECT_EQ(byLines, all) << "backwards " << backwards;
        }
        // Inside a part of the text, and the nearest match at either end of it.
        QList<Range> inPart;
        for (Range r : all)
            if (part.at(0).contains(r))
                inPart.append(r);
        EXPECT_EQ(TextFinder::matchesInRanges(part, text, whole, pattern, T::RegularExpression, false, 0, false,
                      nullptr, nullptr, nullptr)
                      .ranges(),
            inPart);
        EXPECT_EQ(TextFinder::matchesInRanges(part, text, whole, pattern, T::RegularExpression, false, 1, false,
                      nullptr, nullptr, nullptr)
                      .ranges(),
            QList<Range>({ inPart.first() }));
        EXPECT_EQ(TextFinder::matchesInRanges(part, text, whole, pattern, T::RegularExpression, false, 1, true,
                      nullptr, nullptr, nullptr)
                      .ranges()
                      .last(),
            inPart.last());
    }
}

TEST(TextFinderMatching, LineByLineEachLineIsATextOfItsOwn)
{
    // Line mode matches a line at a time, so "\A" anchors at every line start searched; the whole-range
    // search for every match sees one text.
    const QString text = QStringLiteral("foo\nfoo\n");
    EXPECT_EQ(find(text, "\\Afoo", T::RegularExpression, false, 1, true).ranges, QList<Range>({ { 4, 3 } }));
    EXPECT_EQ(find(text, "\\Afoo", T::RegularExpression, false, 0, false, std::nullopt, true).ranges,
        QList<Range>({ { 0, 3 } }));
}
