/*
 * Checks LineTable by changing a string, handing the table the same edit and comparing its lines
 * with those of a new table split from the final text. The small cases also compare with ranges
 * written out by hand, which pins down the split itself, since naiveLines uses LineTable too.
 * Other tests watch the log through logCount and stamp. Because lineRanges brings each line up to
 * date, stamps have to be read before it is called. The string is changed first and the table told
 * afterwards, as updateLinesForEdit reads the text as the edit left it.
 */
#include "editor/lines/line_table.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

namespace qv {
namespace {

QList<Range> naiveLines(const QString& text)
{
    LineTable table;
    table.reset(StringViewLineTableText(text));
    return table.lineRanges(StringViewLineTableText(text));
}

// Each line ends with a newline, so a count of 1000 gives 1001 lines, the last one empty.
QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

// Edits collected between two queries, as the history reports them: the union of the changed places
// in the final text and the summed change of length.
struct AccumulatedEdit {
    Range range = Range::invalid();
    Index delta = 0;

    // `location` is a place in the text as the earlier edits left it, so the range held so far
    // must be carried over into the text after this edit. With {10, 3} and a delta of 3 held,
    // deleting 2 units at 5 moves the end from 13 to 11 and the start to 5: {5, 6}, delta 1.
    void add(Index location, Index oldLength, Index newLength)
    {
        const Index change = newLength - oldLength;
        if (!range.isValid()) {
            range = { location, newLength };
        } else {
            const Index oldEnd = location + oldLength;
            Index end = range.end();
            // An edit ending at or before the held end shifts that end by the change; one that
            // cuts across it puts the end at the end of the replacement; one wholly past it leaves
            // it alone. Holding {10, 3}, replacing 4 units at 12 by 1 cuts across (13 < 16, 13 >
            // 12), so the end is 12 + 1 = 13.
            end = end >= oldEnd ? end + change : (end > location ? location + newLength : end);
            const Index start = std::min(range.location, location);
            end = std::max(end, location + newLength);
            range = { start, end - start };
        }
        delta += change;
    }
};

TEST(LineTable, SmallTextsHaveTheDocumentedLines)
{
    struct Case {
        const char* name;
        QString text;
        QList<Range> lines;
        QList<std::pair<Index, Index>> characterToLine;
    };
    // A carriage return followed by a newline is one terminator, and a lone carriage return ends a
    // line too, so the last text has lines starting at 0, 3 and 5.
    const Case cases[] = {
        { "empty", "", { { 0, 0 } }, { { 0, 0 }, { 5, 0 } } },
        { "letter newline", "a\n", { { 0, 2 }, { 2, 0 } }, { { 0, 0 }, { 1, 0 }, { 2, 1 } } },
        { "letter newline letter", "a\nb", { { 0, 2 }, { 2, 1 } }, { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 99, 1 } } },
        { "crlf", "a\r\nb\rc", { { 0, 3 }, { 3, 2 }, { 5, 1 } }, { { 2, 0 }, { 3, 1 }, { 5, 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StringViewLineTableText text(c.text);
        LineTable table;
        // A new table holds the one line of an empty text, so the whole text goes in as an
        // insertion at 0 with its full length as the delta.
        table.updateLinesForEdit(text, { 0, c.text.size() }, c.text.size());
        EXPECT_EQ(table.lineRanges(text), c.lines);
        for (const auto& [character, line] : c.characterToLine)
            EXPECT_EQ(table.lineIndexForCharacterIndex(text, character), line) << "character " << character;
        const Index past = table.numberOfLines() + 3;
        EXPECT_EQ(table.lineLocation(past), c.lines.last().location);
        EXPECT_EQ(table.lineRange(text, past), c.lines.last());
    }
}

TEST(LineTable, TypingInOneLineResplitsOnlyThatLine)
{
    QString s = numberedLines(1000);
    LineTable table;
    table.reset(StringViewLineTableText(s));
    const Index line5 = table.lineLocation(5);
    const Index line900 = table.lineLocation(900);

    s.insert(line5 + 2, u'x');
    table.updateLinesForEdit(StringViewLineTableText(s), { line5 + 2, 1 }, 1);

    EXPECT_EQ(table.numberOfLines(), 1001);
    EXPECT_EQ(table.logCount(), 1u);
    for (Index i = 0; i < table.numberOfLines(); ++i)
        EXPECT_EQ(table.stamp(i), i == 5 ? 1u : 0u) << "line " << i;
    EXPECT_EQ(table.lineLocation(900), line900 + 1);
    EXPECT_EQ(table.stamp(900), 1u);
    EXPECT_EQ(table.lineRanges(StringViewLineTableText(s)), naiveLines(s));
}

TEST(LineTable, OutputAppendedAtTheEndLeavesTheLogEmptyAndEarlierEditsStillApply)
{
    // A flood of appended output must not fill the log (each full log folds every line the appends
    // made); an edit further up logs as before, and both kinds mix.
    QString s = numberedLines(10);
    LineTable table(4);
    table.reset(StringViewLineTableText(s));
    for (int i = 0; i < 20; ++i) {
        // Every third chunk has no newline, so the append after it continues an unfinished last
        // line instead of starting in an empty one.
        const QString chunk = i % 3 == 2 ? QStringLiteral("partial ") : QStringLiteral("out %1\nmore\n").arg(i);
        const Index at = s.size();
        s += chunk;
        table.updateLinesForEdit(StringViewLineTableText(s), { at, chunk.size() }, chunk.size());
        ASSERT_EQ(table.logCount(), 0u) << "append " << i;
    }
    s.insert(3, QStringLiteral("x\ny"));
    table.updateLinesForEdit(StringViewLineTableText(s), { 3, 3 }, 3);
    EXPECT_EQ(table.logCount(), 1u);
    s += QStringLiteral("tail\n");
    table.updateLinesForEdit(StringViewLineTableText(s), { s.size() - 5, 5 }, 5);
    EXPECT_EQ(table.logCount(), 1u);
    EXPECT_EQ(table.lineRanges(StringViewLineTableText(s)), naiveLines(s));
}

TEST(LineTable, NewlinesSplitAndJoinLines)
{
    struct Case {
        const char* name;
        QString before;
        Index location;
        Index oldLength;
        QString replacement;
    };
    // The two carriage return cases reach back over a line start: the first line ends at 2, and
    // the edit at 2 puts a newline right behind its carriage return, so the line before the edited
    // place must be split again. Deleting everything must still leave one empty line.
    const Case cases[] = {
        { "newline splits", "abc\ndef\n", 5, 0, "\n" },
        { "deleting a terminator joins", "abc\ndef\nghi", 3, 1, "" },
        { "deleting a whole line", "a\nb\nc\nd", 2, 2, "" },
        { "newline at the end", "abc", 3, 0, "\n" },
        { "carriage return meets newline", "a\rx\nb", 2, 1, "" },
        { "newline after carriage return", "a\rb", 2, 0, "\n" },
        { "everything deleted", "a\nb\n", 0, 4, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineTable table;
        table.reset(StringViewLineTableText(c.before));
        QString after = c.before;
        after.replace(c.location, c.oldLength, c.replacement);
        table.updateLinesForEdit(
            StringViewLineTableText(after), { c.location, c.replacement.size() }, c.replacement.size() - c.oldLength);
        EXPECT_EQ(table.lineRanges(StringViewLineTableText(after)), naiveLines(after));
    }
}

// Random edits on a text of short lines with all line terminators, absorbed one or several at a time,
// checked against a fresh split after every absorption.
void checkRandomEdits(std::size_t logCapacity, int rounds, quint32 seed)
{
    QRandomGenerator random(seed);
    // Five of the eight characters are terminators, so edits often make or break a carriage return
    // and newline pair.
    const QString alphabet = QStringLiteral("ab \n\n\r\r\n");
    const auto randomText = [&](int length) {
        QString s;
        for (int i = 0; i < length; ++i)
            s += alphabet[random.bounded(alphabet.size())];
        return s;
    };
    QString s = randomText(200);
    LineTable table(logCapacity);
    table.reset(StringViewLineTableText(s));
    for (int round = 0; round < rounds; ++round) {
        AccumulatedEdit accumulated;
        const int edits = 1 + random.bounded(3);
        for (int e = 0; e < edits; ++e) {
            // The bound is exclusive: adding 1 lets an edit land at the very end and keeps the
            // bound above 0 for an empty text.
            const Index location = random.bounded(int(s.size()) + 1);
            const Index oldLength = std::min<Index>(random.bounded(4), s.size() - location);
            const QString replacement = randomText(random.bounded(4));
            s.replace(location, oldLength, replacement);
            accumulated.add(location, oldLength, replacement.size());
        }
        table.updateLinesForEdit(StringViewLineTableText(s), accumulated.range, accumulated.delta);
        ASSERT_EQ(table.lineRanges(StringViewLineTableText(s)), naiveLines(s)) << "round " << round;
        const Index probe = random.bounded(int(s.size()) + 1);
        const QList<Range> lines = naiveLines(s);
        // A probe at the text's length lies in no half-open range, so it keeps this preset last
        // line.
        Index expected = lines.size() - 1;
        for (Index i = 0; i < lines.size(); ++i) {
            if (probe >= lines[i].location && probe < lines[i].end()) {
                expected = i;
                break;
            }
        }
        ASSERT_EQ(table.lineIndexForCharacterIndex(StringViewLineTableText(s), probe), expected);
    }
}

// A whole text put in (opening a file, reverting) makes every line anew; edits logged before it and
// edits after it still give the lines of a fresh split.
TEST(LineTable, ReplacingTheWholeTextKeepsLaterEditsRight)
{
    QString s = numberedLines(40);
    LineTable table;
    table.reset(StringViewLineTableText(s));
    s.insert(10, QStringLiteral("x\ny"));
    table.updateLinesForEdit(StringViewLineTableText(s), { 10, 3 }, 3);
    ASSERT_GT(table.logCount(), 0u);
    for (const QString& whole : { numberedLines(300), QString(), QStringLiteral("one line"), numberedLines(5) }) {
        const Index oldLength = s.size();
        s = whole;
        table.updateLinesForEdit(StringViewLineTableText(s), { 0, s.size() }, s.size() - oldLength);
        ASSERT_EQ(table.lineRanges(StringViewLineTableText(s)), naiveLines(s)) << whole.size();
        const Index middle = s.size() / 2;
        s.insert(middle, QStringLiteral("\r\nz"));
        table.updateLinesForEdit(StringViewLineTableText(s), { middle, 3 }, 3);
        ASSERT_EQ(table.lineRanges(StringViewLineTableText(s)), naiveLines(s)) << whole.size();
        ASSERT_EQ(table.lineIndexForCharacterIndex(StringViewLineTableText(s), s.size()), naiveLines(s).size() - 1);
    }
}

TEST(LineTable, RandomEditSeriesMatchesAFreshSplit)
{
    // The 400 rounds make one update each and cannot fill 1024 entries, so this run tests lazily
    // applied shifts; the capacity of 5 makes the next run fold again and again.
    checkRandomEdits(LineTable::DefaultLogCapacity, 400, 31);
    checkRandomEdits(5, 400, 32);
}

TEST(LineTable, FoldingTheFullLogKeepsEveryAnswer)
{
    QString s = numberedLines(50);
    LineTable table;
    table.reset(StringViewLineTableText(s));
    QList<Range> beforeFold;
    for (std::size_t i = 0; i < LineTable::DefaultLogCapacity; ++i) {
        // Stays below the text's length, so no insertion is an append, which would leave the log
        // as it is and spoil the count.
        const Index at = (Index(i) * 37) % s.size();
        s.insert(at, u'z');
        table.updateLinesForEdit(StringViewLineTableText(s), { at, 1 }, 1);
        if (i + 2 == LineTable::DefaultLogCapacity)
            EXPECT_EQ(table.logCount(), LineTable::DefaultLogCapacity - 1);
    }
    EXPECT_EQ(table.logCount(), 0u);
    for (Index i = 0; i < table.numberOfLines(); ++i)
        EXPECT_EQ(table.stamp(i), 0u);
    EXPECT_EQ(table.lineRanges(StringViewLineTableText(s)), naiveLines(s));
}

// A line's stamp has 16 bits: a larger log would wrap it before the log folds.
TEST(LineTable, TheLogCapacityIsBoundedByTheStampsWidth)
{
    EXPECT_EQ(LineTable(std::size_t(1) << 20).logCapacity(), LineTable::MaximumLogCapacity);
    EXPECT_EQ(LineTable(0).logCapacity(), 1u);
}

} // namespace
} // namespace qv
