/*
 * Builds column selections out of recorded vertical moves and splits existing selections into
 * lines or words. For a column step, selectColumn restores the starting ranges, replays the moves,
 * adds or drops one, and hands the starting and moved ranges to rangesInRectangle, whose answer
 * becomes the selection. The starting ranges and moves stay in m_state between key presses, and
 * selectionDidChange clears them unless m_working is set. The split commands keep no state: they
 * read the current ranges and replace them.
 */
#include "editor/view/editor_column_selection.h"

#include "editor/view/editor.h"
#include "editor/view/editor_selection_commands.h"
#include "foundation/character_set.h"
#include "foundation/range_array.h"
#include "foundation/string_lines.h"
#include "platform/text/layout_manager.h"

#include <QApplication>

namespace qv {

EditorColumnSelection::EditorColumnSelection(EditorTextOperations& operations)
    : m_operations(operations)
    , m_editor(operations.editor())
{
}

// The lambdas capture nothing and reach this object through o.columnSelection() when they run, so
// one registration serves whichever operations object is passed in.
void EditorColumnSelection::registerCommands(QHash<QString, EditorTextOperations::Command>&, ActionRegistry& registry)
{
    using Ops = EditorTextOperations;
    Ops::registerEditorCommand(
        registry, QStringLiteral("selectColumnUp:"), [](Ops& o, QObject*) { o.columnSelection().selectColumn(true); });
    Ops::registerEditorCommand(registry, QStringLiteral("selectColumnDown:"),
        [](Ops& o, QObject*) { o.columnSelection().selectColumn(false); });
    Ops::registerEditorCommand(registry, QStringLiteral("splitSelectionByLines:"),
        [](Ops& o, QObject*) { o.columnSelection().splitSelectionByLines(); });
    Ops::registerEditorCommand(registry, QStringLiteral("splitSelectionByWords:"),
        [](Ops& o, QObject*) { o.columnSelection().splitSelectionByWords(); });
}

void EditorColumnSelection::selectColumn(bool up)
{
    const QString move = up ? QStringLiteral("moveUp:") : QStringLiteral("moveDown:");
    const QString opposite = up ? QStringLiteral("moveDown:") : QStringLiteral("moveUp:");
    std::optional<State> state = m_state;
    // The steps below change the selection several times; while this flag is set,
    // selectionDidChange leaves m_state alone.
    m_working = true;
    bool shrank = false;
    if (state) {
        // A step against the last recorded move takes that move back. With moves down, down
        // recorded, pressing up leaves one down to replay, so the block loses its lowest line
        // instead of growing upwards.
        if (!state->moves.isEmpty() && state->moves.last() == opposite) {
            state->moves.removeLast();
            shrank = true;
        }
        m_editor.setSelectedRanges(state->initial, state->affinity, false);
        for (const QString& recorded : std::as_const(state->moves))
            m_editor.doCommandBySelector(recorded);
    } else {
        state = State { m_editor.selectedRanges(), m_editor.selectionAffinity(), {} };
    }
    bool moved = false;
    // After a shrink the replay alone has produced the wanted caret, so no new move is made.
    if (!shrank) {
        const QList<Range> ranges = m_editor.selectedRanges();
        // With several ranges the move starts from the outermost one in its direction, which
        // extends the block from its edge.
        if (ranges.size() > 1)
            m_editor.setSelectedRanges({ up ? ranges.first() : ranges.last() });
        const QList<Range> before = m_editor.selectedRanges();
        m_editor.doCommandBySelector(move);
        // A move without effect, as may happen at an edge of the text, is not recorded. Otherwise
        // a later opposite step would use itself up removing it and the block would not shrink.
        if (m_editor.selectedRanges() != before) {
            state->moves.append(move);
            moved = true;
        }
    }
    QList<Range> result = rangesInRectangle(state->initial + m_editor.selectedRanges());
    const bool anyNonEmpty = std::any_of(result.cbegin(), result.cend(), [](Range r) { return r.length > 0; });
    // Once some line has selected text, carets at the end of in-between lines are dropped, such as
    // those on lines too short to reach the block. The first and last results stay even when
    // empty. With lengths 3, 0, 4 and the middle caret at its line end, two ranges remain.
    if (anyNonEmpty && result.size() > 2) {
        const QString text = m_editor.text();
        QList<Range> kept { result.first() };
        for (qsizetype i = 1; i + 1 < result.size(); ++i) {
            Index contentsEnd = 0;
            getLineStart(text, nullptr, nullptr, &contentsEnd, { result[i].location, 0 });
            if (!(result[i].length == 0 && result[i].location == contentsEnd))
                kept.append(result[i]);
        }
        kept.append(result.last());
        result = kept;
    }
    if (!result.isEmpty())
        m_editor.setSelectedRanges(result);
    // The range on the side of the move becomes the latest one: index 0 going up, the last index
    // going down.
    if (moved)
        m_editor.setLatestSelection(up ? 0 : m_editor.selectedRanges().size() - 1);
    m_working = false;
    m_state = state;
}

// Unites the rectangles of the given ranges and answers one range per line fragment that the union
// crosses, so a wrapped line can give several. Without a layout manager or container the input
// comes back unchanged.
QList<Range> EditorColumnSelection::rangesInRectangle(const QList<Range>& spanning) const
{
    LayoutManager* lm = m_editor.layoutManager();
    TextContainer* container = m_editor.textContainer();
    const Index length = m_editor.text().size();
    if (!lm || !container)
        return spanning;
    QRectF bounds;
    bool first = true;
    for (Range r : spanning) {
        const Range glyphs = r.length > 0 ? r : (r.location < length ? Range(r.location, 1) : Range(length, 0));
        QVector<QRectF> rects;
        if (r.length == 0) {
            // A caret stands for the point before its character.
            const QRectF caret = lm->boundingRectForGlyphRange({ r.location, 0 }, container);
            // The hairline width of 0.001 keeps a caret's rectangle from having zero width.
            rects.append(QRectF(caret.left(), caret.top(), 0.001, caret.height()));
        } else {
            rects = lm->rectArrayForGlyphRange(glyphs, glyphs, container);
        }
        for (QRectF rect : std::as_const(rects)) {
            rect.setWidth(std::max(rect.width(), 0.001));
            bounds = first ? rect : bounds.united(rect);
            first = false;
        }
    }
    QList<Range> ranges;
    const Range glyphs = lm->glyphRangeForBoundingRect(bounds, container);
    const double epsilon = 0.0005;
    lm->enumerateLineFragmentsForGlyphRange(glyphs, [&](QRectF rect, QRectF, TextContainer*, Range fragment, bool*) {
        // Fragments that merely touch the bounds are skipped. With a lower bound of 40, a fragment
        // whose top is 40 fails the test against 39.9995.
        if (rect.bottom() <= bounds.top() + epsilon || rect.top() >= bounds.bottom() - epsilon)
            return;
        QVector<double> positions;
        QVector<Index> indexes;
        const Index n = lm->getLineFragmentInsertionPointsForCharacterAtIndex(
            std::min(fragment.location, std::max<Index>(length - 1, 0)), false, false, &positions, &indexes);
        if (n == 0) {
            ranges.append({ fragment.location, 0 });
            return;
        }
        // Both ends begin at the last insertion point, so a line that stops short of the left edge
        // yields a caret at its end.
        Index start = indexes[n - 1], end = indexes[n - 1];
        for (Index i = 0; i < n; ++i) {
            if (positions[i] >= bounds.left() - epsilon) {
                start = indexes[i];
                break;
            }
        }
        for (Index i = n - 1; i >= 0; --i) {
            if (positions[i] <= bounds.right() + epsilon) {
                // The range runs from the first point past the left edge to the last before the
                // right one. With points at 0, 10, 20, 30 and bounds 8 to 22 it spans 10 to 20. If
                // the bounds fall between two points, max() keeps the length at 0 rather than
                // negative.
                end = std::max(indexes[i], start);
                break;
            }
        }
        ranges.append({ start, end - start });
    });
    // An empty last line after a final line break is a line of its own.
    const QRectF extra = lm->extraLineFragmentRect();
    if (extra.width() != 0 && extra.top() < bounds.bottom() - epsilon && extra.bottom() > bounds.top() + epsilon)
        ranges.append({ length, 0 });
    return RangeArray(ranges).validRangeArrayForSelection(length).ranges();
}

void EditorColumnSelection::splitSelectionByLines()
{
    const QList<Range> ranges = m_editor.selectedRanges();
    // With nothing but carets there is nothing to split, so the command opens a line instead.
    if (std::all_of(ranges.cbegin(), ranges.cend(), [](Range r) { return r.length == 0; })) {
        m_operations.selectionCommands().insertNewlineBelowAndSelect();
        return;
    }
    const QString text = m_editor.text();
    QList<Range> result;
    for (Range r : ranges) {
        if (r.length == 0) {
            result.append(r);
            continue;
        }
        enumerateLines(text, r, [&](Range contents, Range, bool&) { result.append(contents); });
    }
    m_editor.setSelectedRanges(result);
}

// Collects the runs of word characters inside the selected ranges. Selecting the whole of "foo,
// bar" gives {0, 3} and {5, 3}; a word selected in part contributes just that part.
void EditorColumnSelection::splitSelectionByWords()
{
    const QString text = m_editor.text();
    const CharacterSet& word = CharacterSet::wordCharacterSet();
    QList<Range> runs;
    for (Range r : m_editor.selectedRanges()) {
        Index k = r.location;
        while (k < r.end()) {
            while (k < r.end() && !word.contains(char32_t(text[k].unicode())))
                ++k;
            const Index start = k;
            while (k < r.end() && word.contains(char32_t(text[k].unicode())))
                ++k;
            // Trailing separators bring k to the end with start equal to it, which must not add an
            // empty range.
            if (k > start)
                runs.append({ start, k - start });
        }
    }
    // Carets never enter the loop, so carets alone, like selections without word characters, end
    // in a beep and leave the selection as it was.
    if (runs.isEmpty()) {
        QApplication::beep();
        return;
    }
    m_editor.setSelectedRanges(runs);
}

} // namespace qv
