/*
 * Moves the caret, or extends the selection, up and down by line fragment or paragraph while
 * keeping its horizontal position. Both ways in go through one function, which fetches an x, picks
 * the target fragment, finds the insertion point nearest x in it, and stores x under the place
 * reached. A later step can thus leave a short line with the x it came with instead of that line's
 * end. Stored positions share one table for line and paragraph moves, and a text change recorded
 * in the history clears it.
 */
#include "editor/view/editor_vertical_movement.h"

#include "editor/view/editor.h"
#include "editor/view/editor_movement.h"
#include "foundation/string_lines.h"
#include "platform/text/layout_manager.h"

namespace qv {

EditorVerticalMovement::EditorVerticalMovement(EditorTextOperations& operations)
    : m_operations(operations)
    , m_editor(operations.editor())
{
}

void EditorVerticalMovement::registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry&)
{
    struct Entry {
        const char* selector;
        bool up, byParagraph, extend;
    };
    static const Entry entries[] = {
        { "moveUp:", true, false, false },
        { "moveDown:", false, false, false },
        { "moveParagraphUp:", true, true, false },
        { "moveParagraphDown:", false, true, false },
        { "moveUpAndModifySelection:", true, false, true },
        { "moveDownAndModifySelection:", false, false, true },
        { "moveParagraphUpAndModifySelection:", true, true, true },
        { "moveParagraphDownAndModifySelection:", false, true, true },
    };
    for (const Entry& e : entries) {
        const bool up = e.up, byParagraph = e.byParagraph, extend = e.extend;
        // The flags are captured by value, and the movement object is reached through the
        // operations passed in at the call, so a command holds no pointer to this object.
        own.insert(QString::fromLatin1(e.selector), [up, byParagraph, extend](EditorTextOperations& o, QObject*) {
            if (extend)
                o.verticalMovement().extend(up, byParagraph);
            else
                o.verticalMovement().move(up, byParagraph);
        });
    }
}

// Says whether a caret's own x may serve as the anchor. It may not at the end of the text, at the
// end of a line's contents, or at the first or last glyph of a wrapped fragment, since a caret can
// be there because the line was too short or wrapped. There a remembered x takes precedence.
bool EditorVerticalMovement::isValidXAnchorLocation(Index location) const
{
    const QString text = m_editor.text();
    if (location >= text.size())
        return false;
    Index start = 0, contentsEnd = 0;
    getLineStart(text, &start, nullptr, &contentsEnd, { location, 0 });
    // Tested before the line start so that an empty line, where both are equal, counts as no
    // anchor and the remembered x survives crossing it.
    if (location == contentsEnd)
        return false;
    if (location == start)
        return true;
    LayoutManager* lm = m_editor.layoutManager();
    if (!lm)
        return true;
    Range fragment;
    lm->lineFragmentRectForGlyphAtIndex(location, &fragment);
    return location != fragment.location && location != fragment.end() - 1;
}

double EditorVerticalMovement::xAnchorForLocation(Index location, SelectionAffinity affinity, bool byParagraph)
{
    const EditorHistory& history = m_editor.history();
    // Looks at the history entries added since the last call. After a text change the stored
    // locations may name other characters, so one such entry drops them all.
    for (Index k = m_xAnchorsHistoryIndex; k < history.historyIndex(); ++k) {
        if (history.history()[std::size_t(k)]->changesText()) {
            m_xAnchors.clear();
            break;
        }
    }
    m_xAnchorsHistoryIndex = history.historyIndex();

    const auto stored = m_xAnchors.constFind(key(location, affinity));
    if (stored != m_xAnchors.constEnd() && !isValidXAnchorLocation(location))
        return *stored;
    LayoutManager* lm = m_editor.layoutManager();
    if (!lm)
        return 0;
    double x = lm->boundingRectForGlyphRange({ location, 0 }, m_editor.textContainer()).left();
    // For paragraph moves x is measured as if the paragraph were not wrapped: the widths of the
    // fragments before the caret's are added. With fragments 300 wide, a caret at 40 in the third
    // gives 640.
    if (byParagraph) {
        Index paragraphStart = 0;
        getLineStart(m_editor.text(), &paragraphStart, nullptr, nullptr, { location, 0 });
        if (location != paragraphStart) {
            Range fragment;
            // A caret at the end of the text has no glyph of its own, so the last glyph stands for
            // it.
            lm->lineFragmentRectForGlyphAtIndex(std::min(location, lm->numberOfGlyphs() - 1), &fragment);
            while (fragment.location > paragraphStart) {
                Range before;
                x += lm->lineFragmentRectForGlyphAtIndex(fragment.location - 1, &before).width();
                fragment = before;
            }
        }
    }
    return x;
}

// Returns the insertion point nearest x in the fragment and sets the affinity that goes with it.
Index EditorVerticalMovement::locationInLine(Range fragment, double x, bool up, SelectionAffinity* affinity)
{
    LayoutManager* lm = m_editor.layoutManager();
    QVector<double> positions;
    QVector<Index> indexes;
    const Index n
        = lm->getLineFragmentInsertionPointsForCharacterAtIndex(fragment.location, false, false, &positions, &indexes);
    for (Index i = 0; i + 1 < n; ++i) {
        if (positions[i] > x) {
            *affinity = SelectionAffinity::Downstream;
            return indexes[i];
        }
        if (positions[i] <= x && x < positions[i + 1]) {
            // With positions 0, 10 and 20, an x of 14 gives the point at 10, and 15 gives the one
            // at 20: a tie goes to the later point.
            if (positions[i + 1] - x > x - positions[i]) {
                *affinity = SelectionAffinity::Downstream;
                return indexes[i];
            }
            *affinity = up ? SelectionAffinity::Upstream : SelectionAffinity::Downstream;
            return indexes[i + 1];
        }
    }
    if (n == 0) {
        *affinity = SelectionAffinity::Downstream;
        return up ? 0 : m_editor.text().size();
    }
    if (n == 1) {
        *affinity = SelectionAffinity::Downstream;
        return indexes[0];
    }
    *affinity = SelectionAffinity::Upstream;
    // x lies at or beyond the last point. Upstream affinity keeps the caret at the end of this
    // fragment when the same index also begins the next.
    return indexes[n - 1];
}

// Finds the place one line or paragraph away from l. The affinity is read as the side of a wrap
// point the caret is on, and is overwritten with the result's side, except on the early returns at
// the edges of the text that leave it alone.
Index EditorVerticalMovement::geometricStep(Index l, bool up, bool byParagraph, SelectionAffinity* affinity, double x)
{
    LayoutManager* lm = m_editor.layoutManager();
    const QString text = m_editor.text();
    const Index length = text.size();
    if (!lm || length == 0) {
        *affinity = SelectionAffinity::Downstream;
        return up ? 0 : length;
    }
    auto fragmentAt = [lm](Index glyph, Range* range) { return lm->lineFragmentRectForGlyphAtIndex(glyph, range); };

    if (byParagraph) {
        Index targetStart = 0, targetEnd = 0;
        if (up) {
            Index p = 0;
            getLineStart(text, &p, nullptr, nullptr, { std::min(l, length), 0 });
            if (p == 0)
                return 0;
            getLineStart(text, &targetStart, nullptr, nullptr, { p - 1, 0 });
            targetEnd = p;
        } else {
            Index e = 0, e2 = 0;
            getLineStart(text, nullptr, &e, nullptr, { std::min(l, length), 0 });
            if (e >= length)
                return e;
            getLineStart(text, nullptr, &e2, nullptr, { e, 0 });
            if (e == e2)
                return e;
            targetStart = e, targetEnd = e2;
        }
        Range fragment;
        QRectF rect = fragmentAt(std::min(targetStart, length - 1), &fragment);
        // Undoes the unwrapped measure: with fragments 300 wide, 640 becomes 340 and then 40,
        // landing in the third fragment. A shorter paragraph stops the walk at its last fragment.
        while (rect.width() < x && fragment.end() < targetEnd && fragment.end() < length) {
            x -= rect.width();
            rect = fragmentAt(fragment.end(), &fragment);
        }
        return locationInLine(fragment, x, up, affinity);
    }

    QRectF current, target;
    Range targetRange;
    if (l >= length) {
        if (!up)
            return l;
        const QRectF extra = lm->extraLineFragmentRect();
        Range last;
        const QRectF lastRect = fragmentAt(length - 1, &last);
        // An extra line fragment with a width means the caret stands on an empty last line, so the
        // last real fragment is the target. Otherwise the caret is on that fragment and the target
        // is the one before it.
        if (extra.width() != 0) {
            current = extra;
            target = lastRect, targetRange = last;
        } else {
            if (last.location == 0)
                return 0;
            current = lastRect;
            target = fragmentAt(last.location - 1, &targetRange);
        }
    } else {
        Range c;
        current = fragmentAt(l, &c);
        bool done = false;
        // With fragments {0, 10}, {10, 10} and {20, 10}, an upstream caret at 20 is seen on the
        // second. Down therefore goes to the third, the one holding glyph 20, and up goes to the
        // first.
        if (l == c.location && l > 0 && x > current.left() && *affinity == SelectionAffinity::Upstream) {
            // A caret at a wrap point shown at the end of the line before.
            if (!up) {
                target = current, targetRange = c;
                done = true;
            } else if (c.location != 0) {
                Range shown;
                const QRectF shownRect = fragmentAt(c.location - 1, &shown);
                if (shown.location == 0)
                    target = shownRect, targetRange = shown;
                else
                    target = fragmentAt(shown.location - 1, &targetRange);
                done = true;
            }
        }
        if (!done) {
            if (up) {
                if (c.location == 0)
                    return 0;
                target = fragmentAt(c.location - 1, &targetRange);
            } else {
                const Index next = c.end();
                if (!lm->isValidGlyphIndex(next))
                    return length;
                target = fragmentAt(next, &targetRange);
            }
        }
    }
    // An x stored by a paragraph move can be wider than a line, so whole widths are taken off
    // until it fits: 640 with a width of 300 becomes 40. The check on w keeps the loop from
    // running forever.
    const double w = std::max(current.right(), target.right());
    if (w > 0)
        while (x > w)
            x -= w;
    return locationInLine(targetRange, x, up, affinity);
}

Index EditorVerticalMovement::locationForMovingVertically(
    Index from, Index anchorLocation, bool up, bool byParagraph, SelectionAffinity* affinity)
{
    // Has to come before the step, which overwrites the affinity that is part of the lookup key.
    const double x = xAnchorForLocation(anchorLocation, *affinity, byParagraph);
    const Index r = geometricStep(from, up, byParagraph, affinity, x);
    const QString text = m_editor.text();
    if (!m_xAnchors.contains(key(r, *affinity)) || !isValidXAnchorLocation(r)) {
        m_xAnchors.insert(key(r, *affinity), x);
        // At these places x is stored under both affinities, so the next move finds it whichever
        // one the caret has by then.
        if (byParagraph || r >= text.size() || isNewlineCharacter(text[r].unicode())) {
            const SelectionAffinity other = *affinity == SelectionAffinity::Upstream ? SelectionAffinity::Downstream
                                                                                     : SelectionAffinity::Upstream;
            m_xAnchors.insert(key(r, other), x);
        }
    }
    return r;
}

void EditorVerticalMovement::move(bool up, bool byParagraph)
{
    const Range s = m_editor.selectedRanges().value(0);
    const EditorPerSelectionState& run = m_editor.performingMultipleSelectionsState();
    const bool onlySelection = !run.isRunningOverSeveralSelections() && m_editor.selectedRanges().size() == 1;
    if (!up && !byParagraph && onlySelection && s.length == 0 && s.location >= m_editor.text().size()) {
        m_operations.movement().moveToEndOfDocument();
        return;
    }
    // A selection collapses from its near edge: {10, 5} moves up from 10 and down from 15. The
    // anchor location is its start in both directions.
    SelectionAffinity affinity = s.length > 0 ? (up ? SelectionAffinity::Downstream : SelectionAffinity::Upstream)
                                              : m_editor.selectionAffinity();
    const Index from = up ? s.location : s.end();
    const Index r = locationForMovingVertically(from, s.location, up, byParagraph, &affinity);
    m_editor.setSelectedRanges({ Range(r, 0) }, affinity, false);
    m_editor.scrollSelectionToVisible();
}

void EditorVerticalMovement::extend(bool up, bool byParagraph)
{
    const Range s = m_editor.selectedRanges().value(0);
    const int e = m_editor.keyboardSelectionMovingEdges().value(0, 0);
    // The edge that moves is the starting point. For {10, 5}, an edge value of 1 starts from 15
    // even when going up, and -1 starts from 10 even when going down; with 0, up takes the start
    // and down the end.
    const Index l = up ? (e == 1 ? s.end() : s.location) : (e == -1 ? s.location : s.end());
    SelectionAffinity affinity = s.length > 0 ? SelectionAffinity::Downstream : m_editor.selectionAffinity();
    const Index r = locationForMovingVertically(l, l, up, byParagraph, &affinity);
    m_operations.movement().moveAndModifySelection(s, r, up, e, true);
}

} // namespace qv
