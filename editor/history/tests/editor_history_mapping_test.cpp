/*
 * Checks how ranges, changed places, texts and line numbers are carried between history indexes,
 * with a fake editor whose type call replaces text and adds a step to the history. Most tests make
 * a few edits and compare the outcome with values worked out by hand. One runs random edit scripts
 * against a separate model that keeps a cell for each character. Each test builds its own editors,
 * so the indexes it uses count from its own first edit.
 */
#include "editor/history/tests/fake_editor.h"

#include <gtest/gtest.h>

#include <random>

using namespace qv;
using qv::test::FakeEditor;

namespace {

const QString Sample = QStringLiteral("hello world and more");

// The range 'world' mapped through one replacement of the sample text.
std::optional<Range> mapped(Range range, Range replaced, const QString& by, std::uint16_t policy)
{
    // A fresh editor for each call makes the replacement the one step between indexes 0 and 1.
    FakeEditor editor(Sample);
    editor.type(replaced.location, by, replaced.length);
    const QList<Range> out = editor.history.mutatedRanges({ range }, RangeMutationPolicy::fromInt(policy), 0, 1);
    return out.isEmpty() ? std::nullopt : std::optional<Range>(out.first());
}

} // namespace

TEST(EditorHistoryMapping, WorkedExamples)
{
    const Range world(6, 5);
    const std::optional<Range> dropped;
    struct Case {
        Range range;
        Range replaced;
        const char* by;
        std::uint16_t policy;
        std::optional<Range> expected;
    };
    // The word covers 6 to 11. Deleting 3 to 7 leaves its last four letters at 3, hence (3, 4)
    // where the range is trimmed and (3, 5) where its length is kept. Replacing 4 to 13 by one
    // letter swallows the word, and policy 0 then gives a caret behind the new letter, at 5.
    const std::vector<Case> cases = {
        { world, { 3, 0 }, "X", 0, Range(7, 5) },
        { world, { 3, 0 }, "X", 0xFFFF, Range(7, 5) },
        // Start overlap: a shifted start never lands before the change.
        { world, { 3, 4 }, "", 0x1, Range(3, 4) },
        { world, { 3, 4 }, "", 0x2, Range(3, 4) },
        { world, { 3, 4 }, "", 0x4, Range(3, 5) },
        { world, { 3, 4 }, "", 0, dropped },
        { world, { 8, 4 }, "", 0x1, Range(6, 2) },
        { world, { 8, 4 }, "", 0x2, Range(6, 2) },
        { world, { 8, 4 }, "", 0x4, Range(6, 5) },
        { { 6, 0 }, { 6, 0 }, "ab", 0x10, Range(8, 0) },
        { { 6, 0 }, { 6, 0 }, "ab", 0x20, Range(6, 2) },
        { { 6, 0 }, { 6, 0 }, "ab", 0x40, dropped },
        { { 6, 0 }, { 6, 0 }, "ab", 0, Range(6, 0) },
        { world, { 4, 9 }, "Z", 0x8000, dropped },
        { world, { 4, 9 }, "Z", 0x80, dropped },
        { world, { 4, 9 }, "Z", 0x800, Range(4, 1) },
        { world, { 4, 9 }, "Z", 0x100, Range(6, 5) },
        { world, { 4, 9 }, "Z", 0x200, Range(4, 0) },
        { world, { 4, 9 }, "Z", 0, Range(5, 0) },
        { world, { 6, 5 }, "Z", 0x1000, Range(6, 1) },
        { world, { 6, 0 }, "ab", 0x2000, Range(6, 7) },
        { world, { 6, 0 }, "ab", 0, Range(8, 5) },
        { world, { 11, 0 }, "ab", 0x4000, Range(6, 7) },
        { world, { 11, 0 }, "ab", 0, Range(6, 5) },
        { world, { 7, 2 }, "", 0, Range(6, 3) },
        { world, { 7, 2 }, "", 0x8000, dropped },
    };
    // EXPECT does not stop the loop, so one run reports all failing cases; the message names the
    // range, the replacement and the policy in hex.
    for (const Case& c : cases)
        EXPECT_EQ(mapped(c.range, c.replaced, c.by, c.policy), c.expected)
            << c.range.location << "," << c.range.length << " by (" << c.replaced.location << "," << c.replaced.length
            << ")->'" << c.by << "' policy " << std::hex << c.policy;
}

// Shifting 5 back by the 8 deleted characters would give -3, so the start is held at 0. The length
// stays 10 although only 8 characters are left: the mapping does not cut ranges to the text.
TEST(EditorHistoryMapping, ShiftedStartIsNeverNegative)
{
    FakeEditor editor("0123456789abcdef");
    editor.type(0, "", 8);
    EXPECT_EQ(
        editor.history.mutatedRanges({ Range(5, 10) }, RangeMutation::Shift, 0, 1), QList<Range>({ Range(0, 10) }));
}

// With equal indexes nothing is mapped, yet the invalid entry is still dropped, so the result can
// be shorter than the input. Across the insertion of two characters, 6 becomes 8 and going back
// gives 6 again.
TEST(EditorHistoryMapping, IdentityBackAndForth)
{
    FakeEditor editor(Sample);
    editor.type(0, "XY");
    const QList<Range> input = { Range(6, 5), Range::invalid(), Range(0, 0) };
    EXPECT_EQ(
        editor.history.mutatedRanges(input, RangeMutation::Trim, 1, 1), QList<Range>({ Range(6, 5), Range(0, 0) }));
    const QList<Range> forward = editor.history.mutatedRanges({ Range(6, 5) }, RangeMutation::Trim, 0, 1);
    EXPECT_EQ(forward, QList<Range>({ Range(8, 5) }));
    EXPECT_EQ(editor.history.mutatedRanges(forward, RangeMutation::Trim, 1, 0), QList<Range>({ Range(6, 5) }));
}

TEST(EditorHistoryMapping, AccumulatedChangedRangeMatchesModel)
{
    // The model: every character knows whether a change wrote it, and deletions leave a mark between
    // characters. The changed range spans the first and last written character or mark.
    std::mt19937 random(36);
    // The fixed seed above makes the scripts the same on each run, so a reported script number can
    // be reproduced.
    for (int script = 0; script < 200; ++script) {
        FakeEditor editor(QString(30, '.'));
        std::vector<int> cells(30, 0); // 0 untouched, 1 written, 2 deletion mark (zero width)
        const int edits = 1 + int(random() % 6);
        Index expectedDelta = 0;
        for (int n = 0; n < edits; ++n) {
            const Index length = editor.text().size();
            const Index at = random() % (length + 1);
            // Limited to the text behind the position, which also keeps the cell loop below inside
            // the vector.
            const Index replaced = std::min<Index>(random() % 4, length - at);
            const Index inserted = random() % 3;
            // Nothing would change, so neither the editor nor the model gets a step.
            if (replaced == 0 && inserted == 0)
                continue;
            editor.type(at, QString(inserted, 'x'), replaced);
            expectedDelta += inserted - replaced;
            // Cell index of character position `at`, skipping marks.
            auto cellOf = [&](Index position) {
                // Stops at the character itself, so marks just before it stay outside the replaced
                // part. For the position at the end of the text it returns the size of the vector.
                std::size_t cell = 0;
                for (Index seen = 0; cell < cells.size(); ++cell) {
                    if (cells[cell] == 2)
                        continue;
                    if (seen++ == position)
                        break;
                }
                return cell;
            };
            const std::size_t first = cellOf(at);
            // Moves on until enough characters are counted; marks between them are passed without
            // being counted, while marks behind the last one are left out.
            std::size_t last = first;
            for (Index removed = 0; removed < replaced; ++last)
                if (cells[last] != 2)
                    ++removed;
            // Marks inside the replaced text go with it; the change leaves its own.
            cells.erase(cells.begin() + first, cells.begin() + last);
            std::vector<int> added(inserted, 1);
            if (inserted == 0)
                added.push_back(2);
            cells.insert(cells.begin() + first, added.begin(), added.end());
        }
        // Positions count characters of the final text, and marks take no room. Two untouched
        // characters followed by a mark give begin 2 and end 2, an empty range at 2.
        Index position = 0, begin = NotFound, end = 0;
        for (int cell : cells) {
            if (cell != 0) {
                if (begin == NotFound)
                    begin = position;
                end = position + (cell == 1 ? 1 : 0);
            }
            if (cell != 2)
                ++position;
        }
        Index delta = 0;
        const Range accumulated = editor.history.accumulatedChangedRange(0, editor.history.historyIndex(), &delta);
        // Each edit leaves a written cell or a mark, and only a later edit that leaves its own can
        // remove it. So this is reached only if all edits of the script were skipped.
        if (begin == NotFound) {
            EXPECT_EQ(accumulated, Range::invalid());
            continue;
        }
        EXPECT_EQ(accumulated, Range(begin, end - begin)) << "script " << script;
        EXPECT_EQ(delta, expectedDelta) << "script " << script;
    }
}

// Three insertions side by side are reported as one place, (2, 3). The deletion at 10 leaves an
// empty range there, which stays separate because it does not touch the first.
TEST(EditorHistoryMapping, ChangedRangesMergeTouchingPlaces)
{
    FakeEditor editor("0123456789");
    editor.type(2, "a");
    editor.type(3, "b");
    editor.type(4, "c");
    EXPECT_EQ(editor.history.changedRanges(0, 3), QList<Range>({ Range(2, 3) }));
    editor.type(10, "", 1);
    EXPECT_EQ(editor.history.changedRanges(3, 4), QList<Range>({ Range(10, 0) }));
    EXPECT_EQ(editor.history.changedRanges(0, 4), QList<Range>({ Range(2, 3), Range(10, 0) }));
    // An ignored change is not reported but moves the later places.
    editor.type(0, "ZZ", 0, "Auto-Indent");
    // The two ignored characters at the start push 2 to 4 and 10 to 12 without being listed
    // themselves.
    EXPECT_EQ(editor.history.changedRanges(0, 5, { "Auto-Indent" }), QList<Range>({ Range(4, 3), Range(12, 0) }));
    EXPECT_TRUE(editor.history.isTextChanged(0, 1));
    EXPECT_FALSE(editor.history.isTextChanged(1, 1));
}

// Each step appends one digit, so the text at index n is the start text followed by n digits,
// which makes any index easy to check.
TEST(EditorHistoryMapping, StringsAtHistoryIndexesAreRebuiltAndCached)
{
    FakeEditor editor("start");
    for (int n = 0; n < 14; ++n)
        editor.type(editor.text().size(), QString::number(n % 10));
    EXPECT_EQ(editor.history.stringAtHistoryIndex(0), "start");
    EXPECT_EQ(editor.history.stringAtHistoryIndex(3), "start012");
    EXPECT_EQ(editor.history.stringAtHistoryIndex(14), editor.text());
    for (Index n = 1; n <= 12; ++n)
        editor.history.stringAtHistoryIndex(n);
    // Twelve distinct requests: the highest cached index gave way each time the cache was full.
    const std::vector<Index> cached = editor.history.cachedStringIndexes();
    // ASSERT ends the test on a wrong size, before front and back are called on a vector that
    // might be empty.
    ASSERT_EQ(cached.size(), std::size_t(EditorHistory::MaxCachedStrings));
    EXPECT_EQ(cached.front(), 0);
    EXPECT_EQ(cached.back(), 12);
    // When 12 was requested, 11 was the highest index in the full cache and had to go. 12 stays
    // because nothing was requested after it.
    EXPECT_EQ(std::count(cached.begin(), cached.end(), 11), 0);
}

TEST(EditorHistoryMapping, LineIndexesFollowTheirLines)
{
    // {text, change location, replaced length, replacement, line, force, expected line}
    struct Case {
        const char* text;
        Index at, replaced;
        const char* replacement;
        Index line;
        bool force;
        Index expected;
    };
    const Case cases[] = {
        { "a\nb\nc\nd", 0, 4, "", 3, false, 1 }, // after a deleted block: up by the deleted lines
        { "a\nb\nc\nd", 2, 2, "", 1, false, NotFound }, // deleted with its terminator
        { "a\nb\nc\nd", 2, 2, "", 1, true, 1 }, // with force: the line where the deletion happened
        { "a\nbb\nc", 2, 2, "", 1, false, 1 }, // only the contents deleted: keeps its number
        { "a\n\nc", 2, 0, "X\n", 1, false, 2 }, // insertion at the start of an empty line moves it down
        { "a\nb", 0, 0, "z", 7, false, 1 }, // past the last line: clamped
    };
    for (const Case& c : cases) {
        FakeEditor editor(c.text);
        editor.type(c.at, c.replacement, c.replaced);
        EXPECT_EQ(editor.history.lineIndexAdjusted(c.line, 0, 1, c.force), c.expected) << c.text << " line " << c.line;
    }
    FakeEditor editor("a\nb\nc");
    editor.type(0, "x\ny\n");
    EXPECT_EQ(editor.history.lineIndexAdjusted(2, 0, 1, true), 4);
    EXPECT_EQ(editor.history.lineIndexAdjusted(4, 1, 0, true), 2);
    EXPECT_EQ(editor.history.lineIndexAdjusted(9, 1, 1, false), 4);
}
