// The selection label of the document editor's bar: where the caret is, or how many lines, characters and
// selections are selected, whether the selections hold the same text, and how many lie out of view.
#include "editor/document/document_editor.h"

#include "editor/document/label_editor_bar_item.h"
#include "platform/user_defaults.h"

#include <QStringList>

namespace qv {

namespace {

const QString UsesColumnsKey = QStringLiteral("SelectionLabelUsesColumns");

bool allIdentical(Editor& editor, const QList<Range>& ranges)
{
    const Range first = ranges.first();
    QString firstText;
    bool firstRead = false;
    for (qsizetype i = 1; i < ranges.size(); ++i) {
        if (ranges[i].length != first.length)
            return false;
    }
    if (first.length == 0)
        return true;
    for (qsizetype i = 1; i < ranges.size(); ++i) {
        if (!firstRead) {
            firstText = editor.textInRange(first);
            firstRead = true;
        }
        if (editor.textInRange(ranges[i]) != firstText)
            return false;
    }
    return true;
}

// The number of lines that hold a selection, in one forward sweep over the sorted selections. A range
// that ends exactly at a line start does not reach that line.
Index selectedLineCount(Editor& editor, const QList<Range>& ranges)
{
    Index count = 0;
    Index lastCounted = -1;
    for (const Range& range : ranges) {
        const Index first = editor.lineIndexForCharacterIndex(range.location);
        const Index last = range.length > 0 ? editor.lineIndexForCharacterIndex(range.location + range.length - 1) : first;
        const Index from = std::max(first, lastCounted + 1);
        if (last >= from) {
            count += last - from + 1;
            lastCounted = last;
        }
    }
    return count;
}

} // namespace

QString DocumentEditor::selectionLabelStringForEditor(Editor& editor)
{
    if (!editor.scopedTextStorage())
        return {};
    const QList<Range> ranges = editor.selectedRanges();
    if (ranges.isEmpty())
        return {};
    QStringList parts;
    if (ranges.size() >= 2) {
        parts << tr("%1 Selection%2").arg(ranges.size()).arg(ranges.size() == 1 ? QString() : QStringLiteral("s"));
        if (allIdentical(editor, ranges))
            parts << tr("Identical");
        if (auto* document = qobject_cast<DocumentEditor*>(&editor)) {
            QList<qsizetype> above;
            QList<qsizetype> below;
            const RangeArray visible = document->visibleRangesForDrawing(true);
            selectionIndexesOutsideVisibleRanges(ranges, visible.ranges(), editor.textLength(), &above, &below);
            if (!above.isEmpty() && !below.isEmpty())
                parts << tr("%1 Above, %2 Below Visible Area").arg(above.size()).arg(below.size());
            else if (!above.isEmpty())
                parts << tr("%1 Above Visible Area").arg(above.size());
            else if (!below.isEmpty())
                parts << tr("%1 Below Visible Area").arg(below.size());
        }
    }
    const Index lines = selectedLineCount(editor, ranges);
    Index characters = 0;
    for (const Range& range : ranges)
        characters += range.length;
    if (lines >= 2)
        parts << tr("%1 Lines").arg(lines);
    if (lines >= 2 || characters != 0)
        parts << tr("%1 Character%2").arg(characters).arg(characters == 1 ? QString() : QStringLiteral("s"));
    if (ranges.size() == 1 && ranges.first().length == 0) {
        const Index location = ranges.first().location;
        const Index lineIndex = editor.lineIndexForCharacterIndex(location);
        const Index lineStart = editor.lineRangeForLineIndex(lineIndex).location;
        const Index offset = location - lineStart;
        if (UserDefaults::standard().boolForKey(UsesColumnsKey)) {
            // Every tab counts as a whole tab width, wherever it stands.
            const Index tabs = editor.textInRange({ lineStart, offset }).count(QLatin1Char('\t'));
            const Index width = Index(editor.tabMode().width);
            parts << tr("Line %1, Column %2").arg(lineIndex + 1).arg(offset + 1 + tabs * (width - 1));
        } else {
            parts << tr("Line %1, Character %2").arg(lineIndex + 1).arg(offset + 1);
        }
    }
    return parts.join(QStringLiteral(", "));
}

void DocumentEditor::updateSelectionLabel()
{
    if (m_selectionItem && !isTornDown())
        m_selectionItem->setString(selectionLabelString());
}

// The text outside the visible ranges falls into pieces; a selection that lies wholly inside a piece is
// above the visible area when the piece ends before the first visible range starts, below otherwise.
// A selection that straddles an edge of the visible area counts in neither set.
void DocumentEditor::selectionIndexesOutsideVisibleRanges(const QList<Range>& selections, const QList<Range>& visible,
    Index textLength, QList<qsizetype>* above, QList<qsizetype>* below)
{
    if (visible.isEmpty())
        return;
    QList<Range> pieces;
    Index cursor = 0;
    for (const Range& range : visible) {
        if (range.location > cursor)
            pieces.append({ cursor, range.location - cursor });
        cursor = std::max(cursor, range.location + range.length);
    }
    if (cursor < textLength)
        pieces.append({ cursor, textLength - cursor });
    const Index firstVisible = visible.first().location;
    qsizetype next = 0; // selections before it were placed or skipped
    for (const Range& piece : pieces) {
        const Index pieceEnd = piece.location + piece.length;
        while (next < selections.size() && selections[next].location < piece.location)
            ++next;
        for (qsizetype i = next; i < selections.size(); ++i) {
            const Range selection = selections[i];
            const Index end = selection.location + selection.length;
            if (selection.location > pieceEnd)
                break;
            // A caret at the piece's end stands at the next visible character, unless the text ends there.
            const bool inside = selection.length > 0
                ? end <= pieceEnd
                : selection.location < pieceEnd || pieceEnd == textLength;
            if (!inside)
                continue;
            (pieceEnd > firstVisible ? below : above)->append(i);
            next = i + 1;
        }
    }
}

} // namespace qv
