/*
 * Binds selector names to selection and insertion actions and carries them out through an Editor
 * and its EditorTextOperations. registerCommands puts one group in the caller's table and the
 * other in the action registry; the stored functions look up the command object from the
 * operations they are run with, so no binding is tied to one editor. The methods read the current
 * selections, work out ranges or text, and hand the result back to the editor. Selections, moving
 * edges and history stay in the editor, so nothing is cached here between calls.
 */
#include "editor/view/editor_selection_commands.h"

#include "editor/editing/editor_indentation.h"
#include "editor/editing/editor_indentation_commands.h"
#include "editor/history/editor_selection_fixing.h"
#include "editor/view/editor.h"
#include "editor/view/editor_editing.h"
#include "editor/view/editor_movement.h"
#include "foundation/range_array.h"
#include "foundation/string_lines.h"
#include "platform/action_registry.h"

#include <QApplication>
#include <QRegularExpression>

namespace qv {

// Both references are borrowed, so the operations object and its editor must outlive this one.
EditorSelectionCommands::EditorSelectionCommands(EditorTextOperations& operations)
    : m_operations(operations)
    , m_editor(operations.editor())
{
}

void EditorSelectionCommands::registerCommands(
    QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry)
{
    using Ops = EditorTextOperations;
    // The function is captured by value because the table outlives this call. Adding a selector
    // that own already holds replaces its entry.
    auto add = [&own](const char* selector, std::function<void(EditorSelectionCommands&, QObject*)> f) {
        own.insert(QString::fromLatin1(selector), [f](Ops& o, QObject* s) { f(o.selectionCommands(), s); });
    };
    add("showFindIndicator:", [](EditorSelectionCommands& c, QObject*) {
        for (Range r : c.m_editor.selectedRanges())
            c.m_editor.showFindIndicatorForRange(r);
    });
    add("showFindIndicatorForBalancedCharacter:",
        [](EditorSelectionCommands& c, QObject*) { c.showFindIndicatorForBalancedCharacter(); });
    add("insertTextAndSelect:", [](EditorSelectionCommands& c, QObject*) {
        // Only a real string is accepted, without conversion: a number given as the argument
        // inserts nothing.
        const QVariant argument = c.m_operations.commandArgument();
        if (argument.typeId() == QMetaType::QString)
            c.insertTextAndSelect(argument.toString());
    });
    add("insertIndentation:", [](EditorSelectionCommands& c, QObject*) {
        EditorEditing host(c.m_editor);
        EditorIndentation indentation(host);
        EditorIndentationCommands(host, indentation).insertIndentation();
    });
    add("insertTabCharacter:",
        [](EditorSelectionCommands& c, QObject*) { c.m_editor.insertText(QStringLiteral("\t"), Range::invalid()); });
    add("insertNewlineCharacter:",
        [](EditorSelectionCommands& c, QObject*) { c.m_editor.insertText(QStringLiteral("\n"), Range::invalid()); });
    add("insertSelectionNumber:", [](EditorSelectionCommands& c, QObject*) { c.insertSelectionNumber(1); });
    add("insertZeroIndexedSelectionNumber:", [](EditorSelectionCommands& c, QObject*) { c.insertSelectionNumber(0); });
    add("insertNewlineBelow:", [](EditorSelectionCommands& c, QObject*) { c.insertNewlineBelow(); });

    // These go to the registry instead of own, and their functions take no sender because none of
    // them needs one.
    auto command = [&registry](const char* selector, std::function<void(EditorSelectionCommands&)> f) {
        Ops::registerEditorCommand(
            registry, QString::fromLatin1(selector), [f](Ops& o, QObject*) { f(o.selectionCommands()); });
    };
    command("singleSelection:", [](EditorSelectionCommands& c) { c.singleSelection(); });
    command("collapseSelectionToStart:", [](EditorSelectionCommands& c) { c.collapseSelection(-1); });
    command("collapseSelectionToEnd:", [](EditorSelectionCommands& c) { c.collapseSelection(1); });
    command("collapseSelection:", [](EditorSelectionCommands& c) { c.collapseSelection(0); });
    command("setSelectionMovingEdgeToStart:", [](EditorSelectionCommands& c) { c.setSelectionMovingEdge(-1); });
    command("setSelectionMovingEdgeToEnd:", [](EditorSelectionCommands& c) { c.setSelectionMovingEdge(1); });
    command("insertSnippet:", [](EditorSelectionCommands& c) {
        const QVariant argument = c.m_operations.commandArgument();
        if (argument.typeId() == QMetaType::QString)
            c.insertSnippet(argument.toString());
    });
    command("breakUndoCoalescing:", [](EditorSelectionCommands& c) { c.breakUndoCoalescing(); });
    command("pasteAndSelect:", [](EditorSelectionCommands& c) { c.pasteAndSelect(); });
    command("scrollSelectionToTop:", [](EditorSelectionCommands& c) { c.scrollSelection(-1); });
    command("scrollSelectionToCenter:", [](EditorSelectionCommands& c) { c.scrollSelection(0); });
    command("scrollSelectionToBottom:", [](EditorSelectionCommands& c) { c.scrollSelection(1); });
    command("insertNewlineBelowAndSelect:", [](EditorSelectionCommands& c) { c.insertNewlineBelowAndSelect(); });
    command("goToLine:", [](EditorSelectionCommands& c) { c.goToLine(); });
    // A key binding gives the line number as its argument.
    command("goToLineNumber:", [](EditorSelectionCommands& c) {
        // A missing or non-numeric argument leaves ok false and the command does nothing, instead
        // of going on with the 0 that a failed conversion returns.
        bool ok = false;
        const Index number = c.m_operations.commandArgument().toLongLong(&ok);
        if (ok)
            c.goToLineNumber(number);
    });
    command("highlightSelection:", [](EditorSelectionCommands& c) { c.highlightSelection(); });
    command("beep:", [](EditorSelectionCommands&) { QApplication::beep(); });
}

void EditorSelectionCommands::highlightSelection()
{
    // Starting from the existing highlights makes repeated calls add up; without any, the union
    // starts empty.
    RangeArray ranges(m_editor.highlightedRanges().value_or(QList<Range>()));
    for (Range r : m_editor.selectedRanges()) {
        if (r.length > 0)
            ranges = ranges.unionRange(r);
    }
    // With only carets selected and no earlier highlights there is nothing to set, so the editor
    // is left alone.
    if (!ranges.ranges().isEmpty())
        m_editor.setHighlightedRanges(ranges.ranges());
}

void EditorSelectionCommands::singleSelection()
{
    // While a command is being run for one selection after another, dropping the others would
    // disturb that run. The reduction is put off until after the event, under one name so that the
    // repeated requests collapse into a single call, which then takes the direct path below.
    if (m_editor.performingMultipleSelectionsState().isRunningOverSeveralSelections()) {
        m_editor.performBlockAfterEvent(QStringLiteral("singleSelection"),
            EditorEventGroupingActivity::SelectionAndState, [this] { singleSelection(); });
        m_editor.scrollSelectionToVisible();
        return;
    }
    // The latest selection survives, not the first. The clamp covers an index that no longer fits:
    // with 3 ranges and a latest index of 5, range 2 is kept.
    const QList<Range> ranges = m_editor.selectedRanges();
    if (ranges.size() > 1)
        m_editor.setSelectedRanges(
            { ranges.value(std::clamp<Index>(m_editor.latestSelection(), 0, ranges.size() - 1)) });
    m_editor.scrollSelectionToVisible();
}

void EditorSelectionCommands::collapseSelection(int to)
{
    const QList<Range> ranges = m_editor.selectedRanges();
    const QList<int> edges = m_editor.keyboardSelectionMovingEdges();
    QList<Range> carets;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        // With 0, each selection follows its own moving edge. Range {10, 5} becomes a caret at 10
        // if its edge is -1 and at 15 otherwise; a selection without a recorded edge also
        // collapses to its end.
        const bool start = to == -1 || (to == 0 && edges.value(i, 0) == -1);
        carets.append({ start ? ranges[i].location : ranges[i].end(), 0 });
    }
    m_editor.setSelectedRanges(carets);
}

void EditorSelectionCommands::setSelectionMovingEdge(int edge)
{
    // The list needs one entry for each selection, since collapseSelection and scrollSelection
    // look edges up by selection index.
    m_editor.setKeyboardSelectionMovingEdges(QList<int>(m_editor.selectedRanges().size(), edge));
    m_editor.updateInsertionPointStateAndRestartTimer(true);
}

void EditorSelectionCommands::insertSnippet(const QString& snippet)
{
    // The range is the one handed to the block for this turn, because an earlier insertion may
    // have moved the later selections.
    m_editor.performBlockPerSelectedRange(
        0, [&](const QList<Range>& ranges) { m_editor.insertSnippet(snippet, ranges.first()); });
}

void EditorSelectionCommands::insertTextAndSelect(const QString& string)
{
    // Only the first selection decides whether there is anything to do.
    const Range s = m_editor.selectedRanges().value(0);
    if (s.length == 0 && string.isEmpty())
        return;
    // Text that is already there is not inserted again: with "foobar" selected, "foo" changes
    // nothing. An empty string is a prefix of everything, so it never deletes a selection.
    if (s.length > 0 && substringWithRangeSafe(m_editor.text(), s).startsWith(string))
        return;
    m_operations.doTextChangesAndSelect([&] { m_editor.insertText(string, Range::invalid()); });
}

void EditorSelectionCommands::pasteAndSelect()
{
    m_operations.doTextChangesAndSelect(
        [this] { ActionRegistry::shared().perform(&m_editor, QStringLiteral("paste:"), &m_editor); });
}

void EditorSelectionCommands::insertSelectionNumber(Index base)
{
    // The base shifts the index of the selection being handled: index 2 gives "3" with base 1 and
    // "2" with base 0.
    const Index index = m_editor.performingMultipleSelectionsState().currentSelectionIndex();
    m_editor.insertText(QString::number(index + base), Range::invalid());
}

void EditorSelectionCommands::scrollSelection(int where)
{
    const QList<Range> ranges = m_editor.selectedRanges();
    const QList<int> edges = m_editor.keyboardSelectionMovingEdges();
    // Requires at least one selection, as the upper bound is the size minus one.
    const Index latest = std::clamp<Index>(m_editor.latestSelection(), 0, ranges.size() - 1);
    const Range r = ranges.value(latest);
    // The target is an empty range at the moving edge, so a selection taller than the view shows
    // the end being moved.
    const Range at { edges.value(latest, 0) == -1 ? r.location : r.end(), 0 };
    if (where == 0)
        m_editor.scrollRangeToCenterVertically(at);
    else
        m_editor.scrollRangeToVisible(at);
}

void EditorSelectionCommands::insertNewline()
{
    // Runs the registered action instead of inserting "\n" itself, which is what sets it apart
    // from insertNewlineCharacter:.
    ActionRegistry::shared().perform(&m_editor, QStringLiteral("insertNewline:"), &m_editor);
}

void EditorSelectionCommands::insertNewlineBelow()
{
    // Moving to the paragraph's end first keeps the new line from splitting the text at the caret.
    m_operations.superPerformSelector(QStringLiteral("moveToEndOfParagraph:"), nullptr);
    insertNewline();
}

void EditorSelectionCommands::insertNewlineBelowAndSelect()
{
    // Works from the last selection and needs at least one. In "ab\ncd", a caret at 1 moves to 2
    // and gets a new line, with nothing kept; a caret already at 2 is kept beside the new one.
    // Several selections are kept in both cases.
    const QList<Range> ranges = m_editor.selectedRanges();
    const Range last = ranges.last();
    Index contentsEnd = 0;
    m_operations.movement().getParagraphBounds(nullptr, nullptr, &contentsEnd, last);
    QList<Range> kept;
    if (last.location == contentsEnd) {
        // Reduced to one selection so that the new line is inserted once, not at each of them.
        if (ranges.size() >= 2)
            m_editor.setSelectedRanges({ last });
        kept = ranges;
    } else {
        if (ranges.size() >= 2)
            kept = ranges;
        m_editor.setSelectedRanges({ Range(contentsEnd, 0) });
    }
    // Must be read before the insertion: it marks the point from which the kept ranges are carried
    // over the edit, as their old positions may no longer fit the text.
    const Index before = m_editor.history().historyIndex();
    insertNewline();
    if (!kept.isEmpty()) {
        kept = EditorSelectionFixing(m_editor.history()).fixedLiveSelection(kept, before, true);
        m_editor.setSelectedRanges(kept + m_editor.selectedRanges());
    }
}

void EditorSelectionCommands::goToLine()
{
    EditorEditing host(m_editor);
    // The answer comes back through goToLineWithText; the callback captures this object and not
    // the local host.
    host.promptForString(QStringLiteral("Line Number"), QStringLiteral("Go to Line"),
        [this](const QString& text) { goToLineWithText(text); });
}

void EditorSelectionCommands::goToLineWithText(const QString& text)
{
    if (text.isEmpty())
        return;
    if (text.startsWith(u'{')) {
        // The first two integers count and the rest are ignored: "{10, 5}" gives location 10 and
        // length 5. A missing or negative number becomes 0, and safeRange fits the result to the
        // text.
        static const QRegularExpression numbers(QStringLiteral("-?\\d+"));
        QList<Index> values;
        for (const QRegularExpressionMatch& m : numbers.globalMatch(text))
            values.append(m.captured().toLongLong());
        const Range range
            = safeRange(m_editor.text(), { std::max<Index>(values.value(0), 0), std::max<Index>(values.value(1), 0) });
        m_editor.jumpToRange(range, false, true, false);
        return;
    }
    const Index lines = m_editor.numberOfLines();
    // Out-of-range answers go to the nearest line: in 40 lines, "999" goes to 40, and "abc", which
    // converts to 0, goes to 1. The inner max keeps the clamp's bounds in order when there are no
    // lines.
    goToLineNumber(std::clamp<Index>(text.trimmed().toLongLong(), 1, std::max<Index>(lines, 1)));
}

void EditorSelectionCommands::goToLineNumber(Index number)
{
    if (number == 0)
        return;
    // Line numbers start at 1 and indexes at 0. In 40 lines, 40 selects index 39, while 41 gives
    // an empty range at the end of the text.
    const Range range = number - 1 < m_editor.numberOfLines() ? m_editor.lineRangeForLineIndex(number - 1)
                                                              : Range(m_editor.text().size(), 0);
    m_editor.jumpToRange(range, false, true, false);
}

void EditorSelectionCommands::breakUndoCoalescing()
{
    // The current properties are handed over before the break, ready for the item that the next
    // edit starts.
    m_editor.history().setHistoryPropertiesForNextHistoryItem(m_editor.historyProperties());
    m_editor.history().breakUndoCoalescing();
}

void EditorSelectionCommands::showFindIndicatorForBalancedCharacter()
{
    // Looks only at the start of the first selection; without a partner bracket no indicator is
    // shown.
    const Index at = m_editor.selectedRanges().value(0).location;
    const Index partner = m_operations.closingBracketIndexForBracketAtIndex(at);
    if (partner != NotFound)
        m_editor.showFindIndicatorForRange({ partner, 1 });
}

} // namespace qv
