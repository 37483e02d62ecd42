/*
 * Exposes the text editor widget to Qt's accessibility layer as editable text, so assistive tools
 * can read it, move the caret and change selections. A factory wraps each editor object in an
 * adapter that holds no text or selection of its own: each call asks the editor afresh. Reads by
 * character, word or line all go through one helper that finds the unit around an offset, and its
 * bounds are then used to fetch the text. Selection changes copy the editor's ranges, edit the
 * copy and hand the whole list back.
 */
#include "editor/view/editor_accessible.h"

#include "editor/view/editor.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace qv {

namespace {

// How far a line or word is looked for around an offset.
constexpr int UnitReach = 4096;

// Qt passes objects of many kinds here; a null result lets it try other factories. Qt's
// accessibility cache owns the returned adapter.
QAccessibleInterface* editorFactory(const QString&, QObject* object)
{
    if (auto* editor = qobject_cast<Editor*>(object))
        return new EditorAccessible(editor);
    return nullptr;
}

} // namespace

EditorAccessible::EditorAccessible(Editor* editor)
    : QAccessibleWidget(editor, QAccessible::EditableText)
{
}

void EditorAccessible::install()
{
    // The static initialiser runs once per process, so repeated calls do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(editorFactory);
        return true;
    }();
    (void)installed;
}

Editor* EditorAccessible::editor() const
{
    // The cast relies on the constructor, which accepts nothing but an Editor as the widget.
    return static_cast<Editor*>(widget());
}

void* EditorAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The result travels as void*, so the cast to the text interface must happen here to give the
    // address of that base subobject.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void EditorAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const QList<Range> ranges = editor()->selectedRanges();
    // An index outside the list yields 0 to 0 instead of reading past the end.
    const Range r = selectionIndex >= 0 && selectionIndex < ranges.size() ? ranges[selectionIndex] : Range(0, 0);
    *startOffset = int(r.location);
    *endOffset = int(r.end());
}

int EditorAccessible::selectionCount() const
{
    const QList<Range> ranges = editor()->selectedRanges();
    // Zero-length ranges are carets and are not counted, so a lone caret reports 0 selections.
    return int(std::count_if(ranges.cbegin(), ranges.cend(), [](Range r) { return r.length > 0; }));
}

void EditorAccessible::addSelection(int startOffset, int endOffset)
{
    QList<Range> ranges = editor()->selectedRanges();
    // Offsets may come in either order: 9 and 4 give location 4, length 5.
    ranges.append(Range(std::min(startOffset, endOffset), std::abs(endOffset - startOffset)));
    editor()->setSelectedRanges(ranges);
}

void EditorAccessible::removeSelection(int selectionIndex)
{
    QList<Range> ranges = editor()->selectedRanges();
    if (selectionIndex < 0 || selectionIndex >= ranges.size())
        return;
    // The last range is collapsed to a caret at its start, so the editor is never handed an empty
    // list from here.
    if (ranges.size() == 1) {
        editor()->setSelectedRange(Range(ranges.first().location, 0));
        return;
    }
    ranges.removeAt(selectionIndex);
    editor()->setSelectedRanges(ranges);
}

void EditorAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    QList<Range> ranges = editor()->selectedRanges();
    const Range wanted(std::min(startOffset, endOffset), std::abs(endOffset - startOffset));
    // An index that matches no range replaces the whole selection with the wanted one.
    if (selectionIndex < 0 || selectionIndex >= ranges.size())
        ranges = { wanted };
    else
        ranges[selectionIndex] = wanted;
    editor()->setSelectedRanges(ranges);
}

int EditorAccessible::cursorPosition() const
{
    const Range latest = editor()->latestSelectedRange();
    return int(latest.end());
}

void EditorAccessible::setCursorPosition(int position)
{
    editor()->setSelectedRange(Range(std::clamp<Index>(position, 0, editor()->textLength()), 0));
}

QString EditorAccessible::text(int startOffset, int endOffset) const
{
    const Index length = editor()->textLength();
    const Index start = std::clamp<Index>(startOffset, 0, length);
    // A negative end means the end of the text. An end before the start is raised to it, giving an
    // empty string.
    const Index end = endOffset < 0 ? length : std::clamp<Index>(endOffset, start, length);
    return editor()->textInRange(Range(start, end - start));
}

// Gives the half-open bounds of the unit holding the offset, after clamping it to the text.
// Reading a window around it keeps the cost bounded in huge documents, but a line or word reaching
// beyond the window is cut at its edge.
void EditorAccessible::unitAt(int offset, QAccessible::TextBoundaryType boundaryType, int* start, int* end) const
{
    const Index length = editor()->textLength();
    const Index at = std::clamp<Index>(offset, 0, length);
    if (boundaryType == QAccessible::NoBoundary) {
        *start = 0;
        *end = int(length);
        return;
    }
    if (boundaryType == QAccessible::CharBoundary) {
        *start = int(at);
        *end = int(std::min(at + 1, length));
        return;
    }
    // Lines (and sentences and paragraphs, which a code editor's lines stand for) and words: read around.
    const Index from = std::max<Index>(0, at - UnitReach);
    const QString around = editor()->textInRange(Range(from, std::min(length, at + UnitReach) - from));
    const qsizetype local = at - from;
    if (boundaryType == QAccessible::WordBoundary) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, around);
        finder.setPosition(local);
        const qsizetype wordStart = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
        // The backward search may have moved the finder, so it is put back before looking forward.
        finder.setPosition(local);
        const qsizetype wordEnd = finder.toNextBoundary();
        *start = int(from + std::max<qsizetype>(wordStart, 0));
        *end = int(from + (wordEnd < 0 ? around.size() : wordEnd));
        return;
    }
    // Searching from local - 1 keeps a newline at the offset itself in the line it ends. The guard
    // matters because Qt reads a start of -1 as the last character.
    const qsizetype lineStart = local > 0 ? around.lastIndexOf(u'\n', local - 1) + 1 : 0;
    qsizetype lineEnd = around.indexOf(u'\n', local);
    // The newline belongs to its line: in "ab\ncd", offset 1 gives 0 to 3 and offset 4 gives 3 to
    // 5.
    lineEnd = lineEnd < 0 ? around.size() : lineEnd + 1;
    *start = int(from + lineStart);
    *end = int(from + lineEnd);
}

QString EditorAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    unitAt(offset, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString EditorAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    int start = 0;
    int end = 0;
    unitAt(offset, boundaryType, &start, &end);
    if (start <= 0) {
        *startOffset = *endOffset = 0;
        return {};
    }
    // Units touch, so the character just before this one lies in the previous unit.
    unitAt(start - 1, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString EditorAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    int start = 0;
    int end = 0;
    unitAt(offset, boundaryType, &start, &end);
    if (end >= characterCount()) {
        *startOffset = *endOffset = characterCount();
        return {};
    }
    // The end is exclusive, so it is already the first offset of the next unit.
    unitAt(end, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

int EditorAccessible::characterCount() const
{
    return int(editor()->textLength());
}

QRect EditorAccessible::characterRect(int offset) const
{
    // In screen coordinates, as the interface asks.
    return editor()->firstRectForCharacterRange(Range(offset, 1), nullptr).toAlignedRect();
}

int EditorAccessible::offsetAtPoint(const QPoint& point) const
{
    return int(editor()->characterIndexForPoint(QPointF(point)));
}

void EditorAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // A reversed pair becomes an empty range at the start index.
    editor()->scrollRangeToVisible(Range(startIndex, std::max(0, endIndex - startIndex)));
}

QString EditorAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    // No formatting is reported: the string is empty and the range has no length.
    return {};
}

} // namespace qv
