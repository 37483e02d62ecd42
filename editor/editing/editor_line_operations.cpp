/*
 * Turns whole-line commands into text edits computed from the bounds of the selected lines. Each
 * command hands a block to forEachGroup, which runs it once for the selections that share a line,
 * and the block asks linesOf for the bounds again each time, because edits made for an earlier
 * group may have moved the later lines. Text edits go through the host and indentation goes
 * through m_indentation. The case that recurs is a last line without a terminator: a newline has
 * to be added there, or the preceding one removed, to keep lines apart.
 */
#include "editor/editing/editor_line_operations.h"

#include "editor/editing/editor_selection_pass.h"
#include "foundation/string_lines.h"

namespace qv {

EditorLineOperations::Lines EditorLineOperations::linesOf(const QList<Range>& selections) const
{
    // The list is taken to be in text order and not empty, so joining the first and last range
    // spans the whole group.
    const QString text = m_host.text();
    const Range enclosing = unionRange(selections.first(), selections.last());
    Lines lines;
    getLineStart(text, &lines.start, &lines.end, &lines.contentsEnd, safeRange(text, enclosing));
    return lines;
}

void EditorLineOperations::forEachGroup(const std::function<void(const QList<Range>&)>& block)
{
    // Without the grouping, two carets on one line would run the block twice, and the line would
    // be duplicated or shifted twice.
    performBlockPerSelectedRange(m_host, GroupSelectionsOnOneLine, block);
}

void EditorLineOperations::reindentSince(Index historyIndex)
{
    // `historyIndex` has to be read before the first edit of the move, so that both the removal
    // and the insertion count as changed.
    const Range changed = m_host.history().accumulatedChangedRange(historyIndex, m_host.history().historyIndex());
    if (changed.isValid())
        m_indentation.autoIndentRange(changed);
}

void EditorLineOperations::shiftRightSelection()
{
    forEachGroup([this](const QList<Range>& group) {
        const Lines lines = linesOf(group);
        m_indentation.shiftRange({ lines.start, lines.end - lines.start }, 1);
    });
}

void EditorLineOperations::shiftLeftSelection()
{
    forEachGroup([this](const QList<Range>& group) {
        const Lines lines = linesOf(group);
        m_indentation.shiftRange({ lines.start, lines.end - lines.start }, -1);
    });
    if (!m_host.history().hasChangedText())
        m_host.beep();
}

void EditorLineOperations::duplicateLine()
{
    forEachGroup([this](const QList<Range>& group) {
        Lines lines = linesOf(group);
        const QString taken = m_host.text().mid(lines.start, lines.end - lines.start);
        Index moved = taken.size();
        // A last line without a terminator needs a newline before the copy. With "ab" and the
        // caret at 1, the newline goes in at 2, the copy at 3, and `moved` is 3, so the caret
        // lands at 4.
        if (!lines.hasTerminator()) {
            m_host.performTextChange({ lines.contentsEnd, 0 }, QStringLiteral("\n"));
            ++lines.end;
            ++moved;
        }
        m_host.performTextChange({ lines.end, 0 }, taken);
        QList<Range> onCopy = group;
        for (Range& r : onCopy)
            r.location += moved;
        m_host.setSelectedRanges(onCopy);
    });
}

namespace {

Index columnIn(QStringView text, Index location)
{
    // Counts stored characters, so a tab is one column whatever its display width.
    return location - lineStartForLocation(text, location);
}

} // namespace

void EditorLineOperations::deleteLine()
{
    forEachGroup([this](const QList<Range>& group) {
        const QString text = m_host.text();
        const Lines lines = linesOf(group);
        Index start = lines.start;
        // The last line has no terminator of its own, so the one before it goes instead. In
        // "ab\ncd", deleting "cd" removes 2 to 5 and leaves "ab" without an empty line below.
        if (lines.start > 0 && lines.end == text.size() && !lines.hasTerminator())
            start = lineContentsEndForLocation(text, lines.start - 1);
        // Equal only when the text is empty; an empty last line has already had `start` moved back
        // over the preceding terminator.
        if (start == lines.end)
            return;
        const Index column = columnIn(text, group.first().location);
        m_host.performTextChange({ start, lines.end - start }, {});
        const QString now = m_host.text();
        const Index lineStart = lineStartForLocation(now, start);
        const Index contentsEnd = lineContentsEndForLocation(now, lineStart);
        // The clamp keeps the caret on its line when that line is shorter than the old column.
        // After the last line was deleted, `start` is the end of the line above, so the caret
        // stops there.
        m_host.setSelectedRanges({ Range(std::clamp(start + column, lineStart, contentsEnd), 0) });
    });
}

void EditorLineOperations::deleteLineUp()
{
    forEachGroup([this](const QList<Range>& group) {
        const QString text = m_host.text();
        const Lines lines = linesOf(group);
        if (lines.start == 0) {
            // No line above: the line below comes up, as with deleteLine.
            deleteLine();
            return;
        }
        const Index above = lineStartForLocation(text, lines.start - 1);
        const Index aboveEnd = lineContentsEndForLocation(text, above);
        Range deleted { lines.start, lines.end - lines.start };
        if (lines.end == text.size() && !lines.hasTerminator())
            deleted = { aboveEnd, lines.end - aboveEnd };
        if (deleted.length == 0)
            return;
        const Index column = columnIn(text, group.first().location);
        m_host.performTextChange(deleted, {});
        // `above` and `aboveEnd` were measured before the edit but still hold, since nothing
        // before `aboveEnd` is deleted.
        m_host.setSelectedRanges({ Range(std::min(above + column, aboveEnd), 0) });
    });
}

void EditorLineOperations::moveLineUp()
{
    forEachGroup([this](const QList<Range>& group) {
        const QString text = m_host.text();
        const Lines lines = linesOf(group);
        if (lines.start == 0)
            return;
        const Index before = m_host.history().historyIndex();
        const Index above = lineStartForLocation(text, lines.start - 1);
        const Index n = lines.start - above;
        QString taken = text.mid(above, n);
        m_host.performTextChange({ above, n }, {});
        // The line above is taken out first, so the end of the moved lines is now `n` lower. In
        // "aa\nbb\ncc" with "bb" selected, `n` is 3 and "aa\n" goes back in at 3, giving
        // "bb\naa\ncc".
        const Index newEnd = lines.end - n;
        // Without a terminator at the end, the newline changes sides: "aa\nbb" becomes "bb", then
        // "\naa" is appended to give "bb\naa".
        if (!lines.hasTerminator())
            taken = QStringLiteral("\n") + taken.left(lineContentsEndForLocation(text, above) - above);
        m_host.performTextChange({ newEnd, 0 }, taken);
        QList<Range> moved = group;
        for (Range& r : moved)
            r.location -= n;
        // Set before re-indenting, because these positions are computed for the text as it is
        // before the indentation changes.
        m_host.setSelectedRanges(moved);
        reindentSince(before);
    });
}

void EditorLineOperations::moveLineDown()
{
    forEachGroup([this](const QList<Range>& group) {
        const QString text = m_host.text();
        const Lines lines = linesOf(group);
        Range next;
        QString nextText;
        if (lines.end == text.size()) {
            if (!lines.hasTerminator())
                return;
            // The last terminator plays the next line: the lines go below the empty last line.
            next = { lines.contentsEnd, lines.end - lines.contentsEnd };
            nextText = text.mid(next.location, next.length);
        } else {
            Index nextEnd = 0, nextContentsEnd = 0;
            getLineStart(text, nullptr, &nextEnd, &nextContentsEnd, { lines.end, 0 });
            next = { lines.end, nextEnd - lines.end };
            nextText = text.mid(next.location, next.length);
            // The next line is the last and unterminated, so it gains a newline, and the removal
            // takes the terminator of the moved lines instead. "aa\nbb" becomes "aa", then "bb\n"
            // goes in at 0.
            if (nextContentsEnd == nextEnd) {
                nextText += u'\n';
                next = { lines.contentsEnd, nextEnd - lines.contentsEnd };
            }
        }
        const Index before = m_host.history().historyIndex();
        // Removing first keeps `lines.start` valid for the insertion, since the removed text lies
        // behind it.
        m_host.performTextChange(next, {});
        m_host.performTextChange({ lines.start, 0 }, nextText);
        reindentSince(before);
    });
}

} // namespace qv
