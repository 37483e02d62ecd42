/*
 * Checks how breakpoints and the highlighted line keep their place while the text changes. The
 * first tests call the line calculation directly, with lines counted from 1 and 0 as the answer
 * for a deleted line. The others drive a whole Editor: they set a list, edit through a helper,
 * then compare the sorted lines and the notifications that two observers collect. The last ones
 * cover the highlighted line, its annotation and the mapping between recorded and current lines.
 */
#include "editor/annotations/editor_annotation_line_marker.h"
#include "editor/view/editor.h"
#include "editor/view/editor_breakpoints.h"
#include "foundation/string_lines.h"
#include "platform/notification_center.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// "line1\n" .. "lineN\n" with the given number of lines.
QString numberedLines(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("line%1\n").arg(i);
    return text;
}

quint64 moved(const QString& text, quint64 line, Range changed, const QString& replacement)
{
    // The lines are measured in the text before the change, since the calculation gets the edit as
    // a range and a replacement, not the edited text.
    const QList<Range> lines = getLinesWithRange(text, { 0, text.size() });
    return calculateLineNumberChange(
        line, text, lines.size(), [&](Index i) { return lines.at(i); }, changed, replacement, false);
}

TEST(EditorBreakpoints, LinesFollowEditsOrAreDeleted)
{
    // Lines: 1 "a(", 2 "  b", 3 "  c", 4 ")", 5 "" (the empty last line).
    const QString text = QStringLiteral("a(\n  b\n  c\n)\n");
    struct Case {
        const char* name;
        quint64 line;
        Range changed;
        QString replacement;
        quint64 expected;
    } cases[] = {
        { "newline at the line's start", 2, { 3, 0 }, QStringLiteral("\n"), 3 },
        { "newline inside the indentation", 2, { 4, 0 }, QStringLiteral("\n"), 3 },
        { "newline after the content", 2, { 6, 0 }, QStringLiteral("\n"), 2 },
        { "edit in an earlier line", 3, { 0, 1 }, QStringLiteral("x\ny"), 4 },
        { "edit in a later line", 2, { 8, 1 }, QStringLiteral("\n\n"), 2 },
        { "the whole line deleted", 2, { 3, 4 }, QString(), 0 },
        { "lines 2 and 3 deleted", 3, { 3, 8 }, QString(), 0 },
        { "line after a deletion moves up", 4, { 3, 8 }, QString(), 2 },
        { "joined to the line before", 3, { 6, 1 }, QString(), 2 },
        { "content replaced past the end", 2, { 4, 4 }, QStringLiteral("z"), 0 },
        { "line past the end", 9, { 0, 0 }, QStringLiteral("x"), 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(moved(text, c.line, c.changed, c.replacement), c.expected) << c.name;
}

TEST(EditorBreakpoints, JoiningSeveralLinesMovesUpByEveryRemovedLineBreak)
{
    // Lines 4 "foo(", 5 "bar", 6 ")": removing "\nbar\n" joins ")" to line 4.
    const QString text = QStringLiteral("1\n2\n3\nfoo(\nbar\n)\n7\n");
    // start is 10, the break after "foo(", so the five characters hold two line breaks: 6 becomes
    // 4 and 7 becomes 5.
    const Index start = text.indexOf(QLatin1String("foo(")) + 4;
    EXPECT_EQ(moved(text, 6, { start, 5 }, QString()), 4u);
    EXPECT_EQ(moved(text, 7, { start, 5 }, QString()), 5u);
}

class BreakpointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor.setString(numberedLines(9));
        editor.endEditorEventGrouping();
        removals = NotificationCenter::defaultCenter().addObserver(EditorDidRemoveBreakpointNotification, &editor,
            [this](const Notification& n) { removed.append(n.userInfo); });
        additions = NotificationCenter::defaultCenter().addObserver(
            EditorDidAddBreakpointNotification, &editor, [this](const Notification& n) { added.append(n.userInfo); });
    }
    void edit(Range range, const QString& replacement)
    {
        editor.performTextChangeInRange(range, replacement);
        // The grouping ends before the tests look at the breakpoints or undo; a single undo() then
        // takes back the whole edit.
        editor.endEditorEventGrouping();
    }
    QList<quint64> lines() const
    {
        // An unset list and an empty one look the same here, so tests that care about the
        // difference ask breakpoints().has_value(). Sorting keeps the comparison independent of
        // the list's own order.
        QList<quint64> result;
        for (const Breakpoint& b : editor.breakpoints().value_or(QList<Breakpoint>()))
            result.append(b.line);
        std::sort(result.begin(), result.end());
        return result;
    }
    // Breakpoint lines count from 1, the editor's line indexes from 0.
    Index lineStart(quint64 line) { return editor.lineLocationForLineIndex(Index(line) - 1); }

    Editor editor;
    ObserverToken removals;
    ObserverToken additions;
    QList<QVariantMap> removed;
    QList<QVariantMap> added;
};

TEST_F(BreakpointsTest, ANewlineAtTheStartMovesTheBreakpointDownOneInTheMiddleLeavesIt)
{
    editor.setBreakpoints(QList<Breakpoint> { Breakpoint::withLine(5), Breakpoint::withLine(7) });
    EXPECT_EQ(added.size(), 2);
    edit({ lineStart(5), 0 }, QStringLiteral("\n"));
    EXPECT_EQ(lines(), QList<quint64>({ 6, 8 }));
    edit({ lineStart(6) + 2, 0 }, QStringLiteral("\n"));
    EXPECT_EQ(lines(), QList<quint64>({ 6, 9 }));
    EXPECT_TRUE(removed.isEmpty());
}

TEST_F(BreakpointsTest, DeletingLinesRemovesTheirBreakpointsInOneNotificationAndUndoBringsThemBack)
{
    editor.setBreakpoints(QList<Breakpoint> {
        Breakpoint::withLine(4), Breakpoint::withLine(5), Breakpoint::withLine(6), Breakpoint::withLine(8) });
    edit({ lineStart(4), lineStart(7) - lineStart(4) }, QString());
    EXPECT_EQ(lines(), QList<quint64>({ 5 }));
    ASSERT_EQ(removed.size(), 1);
    const QVariantList entries = removed.first().value(QStringLiteral("array")).toList();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.first().toMap().value(QStringLiteral("breakpoint")).value<Breakpoint>().line, 4u);

    editor.history().undo();
    editor.endEditorEventGrouping();
    EXPECT_EQ(lines(), QList<quint64>({ 4, 5, 6, 8 }));
    // Redoing removes the three again and leaves the one that moved onto line 5.
    editor.history().redo();
    editor.endEditorEventGrouping();
    EXPECT_EQ(lines(), QList<quint64>({ 5 }));
    EXPECT_EQ(removed.size(), 2);
}

TEST_F(BreakpointsTest, AJoinedLineKeepsItsBreakpointUnlessTheLineAboveHasOne)
{
    editor.setBreakpoints(QList<Breakpoint> { Breakpoint::withLine(5) });
    edit({ lineStart(5) - 1, 1 }, QString());
    EXPECT_EQ(lines(), QList<quint64>({ 4 }));
    editor.setBreakpoints(QList<Breakpoint> { Breakpoint::withLine(4), Breakpoint::withLine(5) });
    edit({ lineStart(5) - 1, 1 }, QString());
    EXPECT_EQ(lines(), QList<quint64>({ 4 }));
}

TEST_F(BreakpointsTest, AListMustBeSetBeforeBreakpointsAreAddedAndLinesPastTheEndAreDropped)
{
    // Without a list the add is dropped and breakpoints() stays nullopt. Once a list is set,
    // adding the same line twice keeps one entry.
    editor.breakpointList().addBreakpoint(Breakpoint::withLine(2));
    EXPECT_FALSE(editor.breakpoints().has_value());
    editor.setBreakpoints(QList<Breakpoint> { Breakpoint::withLine(3), Breakpoint::withLine(99) });
    EXPECT_EQ(lines(), QList<quint64>({ 3 }));
    editor.breakpointList().addBreakpoint(Breakpoint::withLine(2));
    editor.breakpointList().addBreakpoint(Breakpoint::withLine(2));
    EXPECT_EQ(lines(), QList<quint64>({ 2, 3 }));
    editor.setBreakpoints(std::nullopt);
    EXPECT_FALSE(editor.breakpoints().has_value());
}

TEST_F(BreakpointsTest, TogglingWithSeveralSelectionsAddsToAllOrRemovesFromAll)
{
    editor.setBreakpoints(QList<Breakpoint> { Breakpoint::withLine(2) });
    editor.setSelectedRanges({ Range(lineStart(2), 0), Range(lineStart(4), 0) });
    editor.toggleBreakpoint(nullptr);
    EXPECT_EQ(lines(), QList<quint64>({ 2, 4 }));
    editor.toggleBreakpoint(nullptr);
    EXPECT_TRUE(lines().isEmpty());
    editor.setSelectedRange({ lineStart(3) + 1, 0 });
    editor.toggleBreakpoint(nullptr);
    EXPECT_EQ(lines(), QList<quint64>({ 3 }));
}

TEST_F(BreakpointsTest, TheHighlightedLineFollowsEditsAndReachingItRemovesATemporaryBreakpoint)
{
    EditorBreakpoints& list = editor.breakpointList();
    editor.setBreakpoints(QList<Breakpoint> {});
    list.addTemporaryBreakpointAtLine(3);
    list.setHighlightedLine(3, false, false);
    EXPECT_EQ(list.highlightedLine(), 3u);
    EXPECT_TRUE(lines().isEmpty());
    edit({ 0, 0 }, QStringLiteral("new\n"));
    EXPECT_EQ(list.highlightedLine(), 4u);
    EXPECT_EQ(list.highlightedLineRange(), editor.lineRangeForLineIndex(3));
    // A line past the end is ignored and the highlight stays on 4, whereas 0 takes it away and
    // leaves its range at NotFound.
    list.setHighlightedLine(500, false, false);
    EXPECT_EQ(list.highlightedLine(), 4u);
    list.setHighlightedLine(0, false, false);
    EXPECT_EQ(list.highlightedLine(), 0u);
    EXPECT_EQ(list.highlightedLineRange().location, NotFound);
}

TEST_F(BreakpointsTest, TheHighlightedLineIsTheEditorsAnnotationAndTheDebuggersReasonReplacesIt)
{
    EditorBreakpoints& list = editor.breakpointList();
    list.setHighlightedLine(2, false, false);
    const EditorAnnotationPtr paused = editor.highlightedLineAnnotation();
    ASSERT_TRUE(paused);
    EXPECT_EQ(editor.annotations(), QList<EditorAnnotationPtr> { paused });
    EXPECT_EQ(paused->persistence(), EditorAnnotationPersistence::NeverRemoved);

    // The debugger's message takes the place of "Paused"; deleting its line keeps it on the text.
    auto error = std::make_shared<EditorAnnotationLineMarker>(EditorAnnotation::annotationWithString(
        QStringLiteral("Segmentation fault"), EditorAnnotationType::DebuggerRuntimeError));
    list.setHighlightedLine(5, false, false, false, error);
    EXPECT_EQ(editor.highlightedLineAnnotation(), error->annotation());
    // The replaced annotation may still be listed but marked for removal, or already be gone;
    // either will do.
    EXPECT_TRUE(paused->isMarkedForRemoval() || !editor.annotations().contains(paused));
    EXPECT_EQ(list.highlightedLine(), 5u);
    edit({ lineStart(4), lineStart(6) - lineStart(4) }, QString());
    EXPECT_EQ(list.highlightedLine(), 4u);
    EXPECT_EQ(error->annotation()->persistence(), EditorAnnotationPersistence::NeverRemoved);

    // Removed by others (all annotations cleared), it no longer names a line.
    editor.removeAllAnnotations();
    EXPECT_EQ(list.highlightedLine(), 0u);
}

TEST_F(BreakpointsTest, LinesMapBetweenTheRecordingStartAndNow)
{
    EditorBreakpoints& list = editor.breakpointList();
    list.beginRecordingLineAdjustmentTextChanges();
    edit({ 0, 0 }, QStringLiteral("a\nb\n"));
    EXPECT_EQ(list.adjustOriginalLineToCurrent(3), 5u);
    EXPECT_EQ(list.adjustCurrentLineToOriginal(5), 3u);
    // With true as the second argument, 3 is read as a line from when recording began, so the
    // highlight lands on 5.
    list.setHighlightedLine(3, true, false);
    EXPECT_EQ(list.highlightedLine(), 5u);
    list.endRecordingLineAdjustmentTextChanges();
    // Once recording has ended the line comes back unchanged, though the two inserted lines are
    // still in the text.
    EXPECT_EQ(list.adjustOriginalLineToCurrent(3), 3u);
}

} // namespace
} // namespace qv
