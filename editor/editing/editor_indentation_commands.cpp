/*
 * Carries out the indentation commands: Tab, Return, shifting lines, automatic indentation,
 * wrapping in braces and converting between tab modes. Tab and Return run once per selection and
 * set the caret themselves after changing the text. Levels are either measured directly from the
 * lines or asked of the indentation engine, and then written by replacing each line's leading
 * white space through the host. Positions measured before a change are stale after it, so the
 * loops carry a running offset or work from the last edit to the first, and info must be asked for
 * anew once the text has changed.
 */
#include "editor/editing/editor_indentation_commands.h"

#include "editor/editing/editor_selection_pass.h"
#include "editor/editing/text_around.h"
#include "foundation/range_array.h"
#include "foundation/string_lines.h"

namespace qv {

namespace {

const QString Typing = QStringLiteral("Typing");

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// True for an empty view as well, so a caller to whom that matters has to test for it.
bool allBlankOrTab(QStringView s)
{
    return std::all_of(s.begin(), s.end(), isBlankOrTab);
}

} // namespace

void EditorIndentationCommands::insertIndentation()
{
    const Range selection = m_host.selectedRanges().value(0);
    const EditorTabMode mode = m_host.tabMode();
    QString step = QStringLiteral("\t");
    if (mode.usesSpaces) {
        const QString text = m_host.text();
        Index count = 0;
        for (Index k = lineStartForLocation(text, selection.location); k < selection.location; ++k)
            count += text[k] == u'\t' ? Index(mode.width) : 1;
        // Fills up to the next tab stop instead of adding a fixed step. With a width of 4, a caret
        // behind 6 plain characters gets 2 spaces, and one behind 4 gets 4.
        step = QString(Index(mode.width) - count % Index(mode.width), u' ');
    }
    m_host.performTextChange(selection, step);
    setCaret(selection.location + step.size());
}

void EditorIndentationCommands::insertTab()
{
    performBlockPerSelectedRange(m_host, 0, [this](const QList<Range>& selections) {
        m_host.history().setHistoryName(Typing);
        insertTabInSelection(selections.value(0));
    });
}

// With a caret, Tab indents the line while just blanks stand before it, and otherwise inserts a
// step in place. With a selection, the outcome depends on whether the text from the line's start
// to the selection's end holds a line break or anything but white space.
void EditorIndentationCommands::insertTabInSelection(Range selection)
{
    const QString text = m_host.text();
    const Index lineStart = lineStartForLocation(text, selection.location);
    if (selection.length == 0) {
        if (!allBlankOrTab(QStringView(text).mid(lineStart, selection.location - lineStart))) {
            insertIndentation();
            return;
        }
        const Index contentsEnd = lineContentsEndForLocation(text, selection.location);
        const QStringView rest = QStringView(text).mid(selection.location, contentsEnd - selection.location);
        // Blanks behind the caret on an otherwise blank line go first, since they would count as
        // indentation and falsify the comparison below.
        if (!rest.isEmpty() && allBlankOrTab(rest))
            m_host.performTextChange({ selection.location, rest.size() }, {});
        // Where the grammar is sure of the level, the first Tab goes straight to it. With a width
        // of 4 and an automatic level of 2, a line at 4 columns jumps to 8; one already at 8 falls
        // through and is shifted by one step.
        if (m_host.deterministicIndentationAtIndex(selection.location)) {
            const QString now = m_host.text();
            // The whole line with its terminator: a blank line's contents are empty, and the info of an
            // empty range would hold only the line before.
            const Range line = lineRangeForRange(now, { lineStart, 0 });
            const auto info = m_indentation.indentationInfo(line, true);
            const LineIndentation* indentation = info->lineAt(lineStart);
            if (indentation
                && indentation->existingVisualWidth
                    < m_indentation.visualWidthForIndentLevel(indentation->autoLevelOrZero())) {
                autoIndentLineRange(line, *info);
                setCaret(m_indentation.indentationRangeForLineStartingAtIndex(lineStart).end());
                return;
            }
        }
        // The selection is read again, because removing the blanks may have moved it.
        shiftRange({ m_host.selectedRanges().value(0).location, 0 }, 1);
        return;
    }
    const QStringView span = QStringView(text).mid(lineStart, selection.end() - lineStart);
    const bool hasBreak = std::any_of(span.begin(), span.end(), [](QChar c) { return isLineTerminator(c.unicode()); });
    const bool onlyWhite = std::all_of(
        span.begin(), span.end(), [](QChar c) { return isBlankOrTab(c) || isLineTerminator(c.unicode()); });
    // Four cases: white space within one line is indented automatically; white space over several
    // lines is deleted and the line left over indented; text over several lines is shifted by one
    // level; text within one line is replaced by a step.
    if (onlyWhite && !hasBreak) {
        autoIndentRange({ lineStart, span.size() });
        setCaret(m_indentation.indentationRangeForLineStartingAtIndex(lineStart).end());
    } else if (onlyWhite) {
        m_host.performTextChange(selection, {});
        setCaret(selection.location);
        autoIndentSelections({ Range(selection.location, 0) });
    } else if (hasBreak) {
        shiftRange({ lineStart, span.size() }, 1);
    } else {
        insertIndentation();
    }
}

void EditorIndentationCommands::insertNewline()
{
    if (!m_host.isEditable()) {
        m_host.beep();
        return;
    }
    // Coalescing is broken before and after, so that the newline does not merge with the typing on
    // either side.
    m_host.history().breakUndoCoalescing();
    performBlockPerSelectedRange(m_host, 0, [this](const QList<Range>& selections) {
        m_host.history().setHistoryName(Typing);
        insertNewlineInSelection(selections.value(0));
    });
    m_host.scrollSelectionToVisible();
    m_host.history().breakUndoCoalescing();
}

void EditorIndentationCommands::insertNewlineInSelection(Range selection)
{
    const EditorTabMode mode = m_host.tabMode();
    // A key: only the lines around the caret are read, never a copy of the whole text.
    TextAround text(m_host.string());
    const Index lineStart = text.lineStart(selection.location);
    const Index contentsEnd = text.lineContentsEnd(selection.end());
    Range replaced = selection;
    // Blanks between the selection and the text behind it go with the selection: in `foo |  bar`
    // the new line starts at `bar`, and its indentation comes wholly from the steps below.
    if (selection.end() < contentsEnd) {
        while (replaced.end() < contentsEnd && isBlankOrTab(text.at(replaced.end())))
            ++replaced.length;
    }
    const Index lineContentsEnd = text.lineContentsEnd(lineStart);
    // On a blank line the new line repeats the existing level without asking the scopes, so
    // pressing Return again and again in an indented gap stays at the same depth.
    if (allBlankOrTab(m_host.string().substringWithRange({ lineStart, lineContentsEnd - lineStart }))) {
        const IndentationInfo measured = text.indentation({ lineStart, selection.location - lineStart }, mode);
        const Index level = measured.isEmpty() ? 0 : measured.lines().first().existingLevel;
        const QString inserted = QStringLiteral("\n") + indentStringForIndentLevel(level, mode);
        m_host.performTextChange(replaced, inserted);
        setCaret(replaced.location + inserted.size());
        return;
    }
    m_host.performTextChange(replaced, QStringLiteral("\n"));
    const Index p = replaced.location + 1;
    setCaret(p);
    // The first reader was made for the text before the change, so the new text gets its own.
    TextAround now(m_host.string());
    if (p >= 2) {
        // One character before the newline, the newline and one after it, which is why `p` must be
        // at least 2.
        const QString around = m_host.string().substringWithRange({ p - 2, std::min<Index>(3, now.size() - (p - 2)) });
        bool between = around == u"{\n}" || around == u"[\n]" || around == u"(\n)";
        if (!between && p < now.size()) {
            // For languages whose blocks are not plain brackets, the scopes on both sides of the
            // newline decide. The two must differ in range or name, as a single scope reaching
            // over both sides is no pair.
            const auto opening = m_host.scopes().scopes(
                                     QStringLiteral("indentation"), QStringLiteral("indentation.begin"), { p - 2, 1 })
                + m_host.scopes().scopes(
                    QStringLiteral("indentation"), QStringLiteral("indentation.checkpoint"), { p - 2, 1 });
            const auto closing
                = m_host.scopes().scopes(QStringLiteral("indentation"), QStringLiteral("indentation.end"), { p, 1 })
                + m_host.scopes().scopes(
                    QStringLiteral("indentation"), QStringLiteral("indentation.checkpoint"), { p, 1 });
            between = !opening.isEmpty() && !closing.isEmpty()
                && (opening.first().range != closing.first().range || opening.first().name != closing.first().name);
        }
        if (between) {
            const Index level = now.indentation(now.lineRange(p - 2), mode).lines().first().existingLevel;
            const QString inner = indentStringForIndentLevel(level + 1, mode);
            // Opens the pair over three lines. With `{|}` at level 1, the caret lands on a new
            // line at level 2 and the `}` moves to a third line at level 1.
            m_host.performTextChange({ p, 0 }, inner + QStringLiteral("\n") + indentStringForIndentLevel(level, mode));
            setCaret(p + inner.size());
            return;
        }
    }
    const Index previousStart = now.lineStart(p - 1);
    // Reaches one character into the new line so that the info holds both it and the line before.
    const Range asked { previousStart, std::min(p + 1, now.size()) - previousStart };
    std::shared_ptr<IndentationInfo> info = m_indentation.indentationInfo(asked, true);
    const LineIndentation* previous = info->lineAt(p - 1);
    LineIndentation* fresh = info->lineAt(p);
    const bool inCommentOrString
        = !m_host.scopes().scopes(QStringLiteral("syntax"), QStringLiteral("comment"), { previousStart, 0 }).isEmpty()
        || !m_host.scopes().scopes(QStringLiteral("syntax"), QStringLiteral("string"), { previousStart, 0 }).isEmpty();
    // The user's own deviation is carried over: if the previous line stands at 3 where 2 is
    // automatic, a new line due at 2 gets 3. Empty or shifted lines and those starting in a
    // comment or string are left out, since their difference does not show such a choice.
    if (previous && fresh && !previous->emptyLine && previous->autoShift.value_or(0) == 0
        && previous->existingLevel != previous->autoLevelOrZero() && !inCommentOrString) {
        // Changes the info in place; the call at the end writes this level into the text.
        fresh->autoLevel
            = std::max<Index>(0, fresh->autoLevelOrZero() + previous->existingLevel - previous->autoLevelOrZero());
    } else if (previous && replaced.end() < contentsEnd && !m_host.deterministicIndentationAtIndex(p)
        && previous->existingLevel > 0) {
        // Text was pushed down and the grammar is not sure of the level, so the previous line's
        // indentation is put in first and the levels are worked out with it in place.
        m_host.performTextChange({ p, 0 }, indentStringForIndentLevel(previous->existingLevel, mode));
        // The insertion made the old info outdated. `previous` and `fresh` point into that info
        // and must not be used from here on.
        info = m_indentation.indentationInfo({ p, TextAround(m_host.string()).lineContentsEnd(p) - p }, true);
    }
    autoIndentLineRange({ p, 1 }, *info);
}

// Moves the lines of `range` by `count` levels, to the left when it is negative. With `stop`, a
// move to the left ends once the shallowest line that is not empty reaches the margin.
void EditorIndentationCommands::shiftRange(Range range, Index count, bool stop)
{
    if (count == 0)
        return;
    const EditorTabMode mode = m_host.tabMode();
    // Only the shifted lines are read: Backspace in an indentation shifts its line.
    TextAround text(m_host.string());
    Range lines = text.linesOf(range);
    if (lines.length == 0)
        lines.length = 1;
    IndentationInfo info = text.indentation(lines, mode);
    // The empty line after a final terminator is shifted only when it is all there is.
    if (info.lines().size() > 1 && info.lines().last().line.location >= text.size())
        info.lines().removeLast();
    if (count < 0 && stop) {
        Index lowest = -1;
        for (const LineIndentation& line : info.lines())
            if (!line.emptyLine && (lowest < 0 || line.existingLevel < lowest))
                lowest = line.existingLevel;
        // Limits the move for the whole group so that the lines keep their distances: lines at 1
        // and 3 with a count of -2 move by -1, to 0 and 2. This may leave nothing to do, hence the
        // return before storage editing begins.
        if (lowest >= 0 && -count > lowest)
            count = -lowest;
        if (count == 0)
            return;
    }
    const bool single = info.lines().size() == 1;
    const Index width = Index(mode.width);
    m_host.beginStorageEditing();
    Index offset = 0;
    for (const LineIndentation& line : info.lines()) {
        Index level = line.existingLevel + count;
        // A single line between two tab stops first snaps to the stop in the direction of the
        // move. With a width of 4 and 6 columns, a line measured as level 2 goes right to 8, not
        // 12, and one measured as level 1 goes left to 4, not 0.
        if (single && line.existingWhitespace.length > 0 && line.existingVisualWidth % width != 0) {
            const Index rounded = line.existingLevel * width;
            if ((count > 0 && rounded > line.existingVisualWidth) || (count < 0 && rounded < line.existingVisualWidth))
                level = line.existingLevel;
        }
        const QString wanted = indentStringForIndentLevel(level, mode);
        // The lines were measured before the loop, so each position is corrected by what the
        // earlier changes added or removed. One tab added to the first line puts the second line's
        // run one further on.
        const Range run { line.existingWhitespace.location + offset, line.existingWhitespace.length };
        // Lines that already have the wanted white space are skipped and so cause no change in the
        // history.
        if (m_host.string().substringWithRange(run) != wanted) {
            m_host.performTextChange(run, wanted);
            offset += wanted.size() - run.length;
        }
    }
    m_host.endStorageEditing();
}

// Writes the automatic levels of `info` to those of its lines that `lines` touches. The info must
// have been measured on the current text, as its positions are corrected only for changes made in
// this loop.
void EditorIndentationCommands::autoIndentLineRange(Range lines, const IndentationInfo& info)
{
    const EditorTabMode mode = m_host.tabMode();
    if (lines.length == 0)
        lines.length = 1;
    const Index startCount = m_host.history().historyIndex();
    m_host.beginStorageEditing();
    Index offset = 0;
    for (const LineIndentation& line : info.lines()) {
        // The second half lets in an empty line at the start of the range, such as the one at the
        // end of the text, whose end is not past its start.
        const bool touched = line.line.location < lines.end()
            && (line.line.end() > lines.location || line.line.location == lines.location);
        if (!touched)
            continue;
        const QString wanted = indentStringForIndentLevel(line.autoLevelOrZero(), mode);
        const Range run { line.existingWhitespace.location + offset, line.existingWhitespace.length };
        if (m_host.string().substringWithRange(run) == wanted)
            continue;
        m_host.performTextChange(run, wanted);
        // An index still at its starting value means that the change recorded nothing. Going on
        // would add an offset for text that did not move and put the later lines' changes in the
        // wrong place.
        if (m_host.history().historyIndex() == startCount)
            break;
        offset += wanted.size() - run.length;
    }
    m_host.endStorageEditing();
}

void EditorIndentationCommands::autoIndentRange(Range range)
{
    // Widened to whole lines, so that a range starting or ending inside a line has that line
    // indented too.
    const Range lines = TextAround(m_host.string()).linesOf(range);
    autoIndentLineRange(lines, *m_indentation.indentationInfo(lines, true));
}

// Needs at least one selection, and in text order, as the first and the last span the range to
// indent.
void EditorIndentationCommands::autoIndentSelections(const QList<Range>& selections)
{
    const Range enclosing = unionRange(selections.first(), selections.last());
    autoIndentRange(enclosing);
    if (selections.size() != 1 || selections.first().length > 0)
        return;
    // For a lone caret on a line of blanks, the text is read again after the indentation and the
    // caret goes behind the blanks, ready for typing.
    const QString text = m_host.text();
    const Index at = std::min<Index>(m_host.selectedRanges().value(0).location, text.size());
    const Index start = lineStartForLocation(text, at);
    const Index contentsEnd = lineContentsEndForLocation(text, start);
    if (allBlankOrTab(QStringView(text).mid(start, contentsEnd - start)))
        setCaret(contentsEnd);
}

void EditorIndentationCommands::autoIndent()
{
    performBlockPerSelectedRange(
        m_host, GroupSelectionsOnOneLine, [this](const QList<Range>& selections) { autoIndentSelections(selections); });
    m_host.history().breakUndoCoalescing();
}

void EditorIndentationCommands::autoIndentEmptyLinesInRange(Range range)
{
    const QString text = m_host.text();
    const Range lines = lineRangeForRange(text, safeRange(text, range));
    QList<Range> blank;
    enumerateLines(text, lines, [&](Range contents, Range enclosing, bool&) {
        if (allBlankOrTab(QStringView(text).mid(contents.location, contents.length)))
            blank.append(enclosing);
    });
    // The empty line after a final terminator is added here, as an empty range at the end of the
    // text.
    if (lines.end() == text.size() && !text.isEmpty() && isLineTerminator(text.back().unicode()))
        blank.append({ text.size(), 0 });
    // From the last line to the first, so that a change does not move the ranges still to come.
    // The info is asked for at each step because the change before it made the last one outdated.
    for (auto it = blank.rbegin(); it != blank.rend(); ++it)
        autoIndentLineRange(*it, *m_indentation.indentationInfo(*it, true));
}

// Works from the first selection; the others give way to the single caret.
void EditorIndentationCommands::moveToEndOfIndentation()
{
    const QString text = m_host.text();
    const Index start = lineStartForLocation(text, m_host.selectedRanges().value(0).location);
    setCaret(m_indentation.indentationRangeForLineStartingAtIndex(start).end());
}

void EditorIndentationCommands::braceRangeAndAutoIndent(Range range)
{
    const QString text = m_host.text();
    // Reaches to the end of the line holding the last character of the range, so the closing brace
    // does not land inside that line. The `max` keeps an empty range from looking at the line
    // before.
    const Range extended { range.location,
        lineEndForLocation(text, std::max(range.location, range.end() - 1)) - range.location };
    // Selected before the insertions because the selection follows the changes; what it has become
    // afterwards is the range to indent.
    m_host.setSelectedRanges({ extended });
    m_host.performTextChange({ extended.location, 0 }, QStringLiteral("{"));
    // One further on because of the opening brace: for a range from 10 to 30 the closing brace
    // goes in at 31.
    m_host.performTextChange({ extended.end() + 1, 0 }, QStringLiteral("}\n"));
    const QList<Range> now = m_host.selectedRanges();
    autoIndentRange(unionRange(now.first(), now.last()));
}

void EditorIndentationCommands::convertIndentationInRange(Range range, EditorTabMode from, EditorTabMode to)
{
    const QString text = m_host.text();
    const QList<IndentationEdit> edits = indentationConversionEdits(text, safeRange(text, range), from, to);
    m_host.beginStorageEditing();
    // The edits are positions in the text as it was before the first change. Applied from the last
    // to the first, each leaves the places of those before it untouched.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        m_host.performTextChange(it->first, it->second);
    m_host.endStorageEditing();
}

} // namespace qv
