/*
 * Toggles comments on the selected lines, wraps selections in strings or unwraps them, and deletes
 * matching character pairs around the caret. Text is read and changed through the host, whose
 * syntax scopes tell comments and string delimiters apart from ordinary characters. Toggling first
 * asks whether all selections lie in comments, then either removes the markers or adds them; both
 * ways go through one helper that tries to keep the code in its column. Edits move everything
 * behind them, so the loops here reread the text or carry an offset instead of trusting old
 * positions.
 */
#include "editor/editing/editor_comments_and_pairs.h"

#include "editor/editing/editor_selection_pass.h"
#include "foundation/range_array.h"
#include "foundation/string_lines.h"
#include "foundation/string_transforms.h"

#include <algorithm>

namespace qv {

namespace {

const QString Syntax = QStringLiteral("syntax");

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

// A tab counts as the full tab width whatever its column: with width 4, a tab and a space make 5.
// Positions past the end of the text add nothing.
Index EditorCommentsAndPairs::widthOfRange(Range range, QStringView text) const
{
    Index width = 0;
    for (Index k = range.location; k < range.end() && k < text.size(); ++k)
        width += text[k] == u'\t' ? Index(m_host.tabMode().width) : 1;
    return width;
}

void EditorCommentsAndPairs::doCommentTextChange(Range range, const QString& replacement)
{
    const QString text = m_host.text();
    const Index lineStart = lineStartForLocation(text, range.location);
    const Index contentsEnd = lineContentsEndForLocation(text, range.location);
    const bool oneLine = range.end() <= contentsEnd;
    const bool whiteBefore = std::all_of(text.begin() + lineStart, text.begin() + range.location, isBlankOrTab);
    const Index delta = widthOfRange({ 0, replacement.size() }, replacement) - widthOfRange(range, text);
    // Widths matter only when the change sits in a line's leading white space with contents after
    // it. Other changes, such as a marker put on an empty line, are made as given.
    if (!oneLine || !whiteBefore || delta == 0 || range.end() >= contentsEnd) {
        m_host.performTextChange(range, replacement);
        return;
    }
    Index next = range.end();
    while (next < contentsEnd && isBlankOrTab(text[next]))
        ++next;
    const Index available = widthOfRange({ lineStart, next - lineStart }, text);
    const EditorTabMode mode = m_host.tabMode();
    QString wanted = replacement;
    if (delta < 0) {
        if (-delta <= available && (available + delta) % Index(mode.width) == 0)
            wanted = mode.usesSpaces
                ? QString(-delta, u' ')
                : indentStringForIndentLevel((available + delta) / Index(mode.width), { false, mode.width });
        m_host.performTextChange(range, wanted);
        if (m_host.autoIndentWhileTyping())
            m_indentation.autoIndentRange({ range.location, 0 });
        return;
    }
    // An inserted marker swallows as much white space as it is wide. Eight spaces before the code
    // and a three-wide marker leave five spaces, so the code stays in its column. comment()
    // inserts at a line start, where available counts just the blanks that follow, so the loop
    // cannot reach code.
    if (delta <= available) {
        Index left = delta, k = range.end();
        for (; left > 0 && k < contentsEnd; ++k)
            left -= widthOfRange({ k, 1 }, text);
        // Only an exact fit is swallowed. With tabs of width 4 and a marker of width 2, left ends
        // at -2, so the tab stays and the marker is simply inserted.
        if (left == 0)
            range.length = k - range.location;
    }
    m_host.performTextChange(range, wanted);
}

// Adds to comments only when the answer is true. A caret outside a comment is judged by its whole
// line, a selection by its characters.
bool EditorCommentsAndPairs::isCommented(Range selection, QList<IndentationScope>& comments) const
{
    const QString text = m_host.text();
    const QList<IndentationScope> found = m_host.scopes().scopes(Syntax, QStringLiteral("comment"), selection);
    if (selection.length == 0) {
        for (const IndentationScope& s : found) {
            if (s.range.contains(selection.location)) {
                comments.append(s);
                return true;
            }
        }
        // The empty line after a final terminator holds nothing to uncomment.
        const Range line = lineRangeForRange(text, selection);
        // This also ends the recursion: an empty line passed on would come back here as another
        // empty selection.
        if (line.length == 0)
            return false;
        return isCommented(line, comments);
    }
    if (found.isEmpty())
        return false;
    RangeArray covered;
    for (const IndentationScope& s : found)
        covered = covered.unionRange(s.range);
    // White space may lie outside the comments, so two commented lines with a line break and
    // indentation between them count as commented. A single other character outside makes the
    // answer false.
    for (Index k = selection.location; k < selection.end(); ++k) {
        if (!text[k].isSpace() && !std::any_of(covered.begin(), covered.end(), [k](Range r) { return r.contains(k); }))
            return false;
    }
    comments.append(found);
    return true;
}

void EditorCommentsAndPairs::toggleCommentedSelection()
{
    m_host.beginStorageEditing();
    QList<IndentationScope> comments;
    bool all = true;
    // One selection that is not commented decides for all of them. The scopes gathered so far then
    // go unused, because comment() works from the selections.
    for (const Range& selection : m_host.selectedRanges()) {
        if (!isCommented(selection, comments)) {
            all = false;
            break;
        }
    }
    if (all)
        uncomment(comments);
    else
        comment();
    m_host.endStorageEditing();
}

void EditorCommentsAndPairs::uncomment(const QList<IndentationScope>& comments)
{
    // All markers are collected before the first edit, so the scope ranges still fit the text and
    // the switch to comment() below happens on unchanged text. The union also absorbs a comment
    // reported by two selections.
    RangeArray markers;
    for (const IndentationScope& scope : comments) {
        QList<IndentationScope> found
            = m_host.scopes().scopes(Syntax, QStringLiteral("punctuation.definition.comment"), scope.range);
        if (found.isEmpty())
            found = m_host.scopes().scopes(Syntax, QStringLiteral("punctuation.definition"), scope.range);
        if (found.isEmpty()) {
            comment();
            return;
        }
        for (const IndentationScope& marker : found)
            if (scope.range.contains(marker.range))
                markers = markers.unionRange(marker.range);
    }
    if (markers.isEmpty()) {
        m_host.beep();
        return;
    }
    // Positions were taken before the edits. With markers at 0 and 10, a first removal that
    // shortens the text by 2 moves the second to 8. The shift is measured from the text size
    // because the helper may change more or less than the marker's own length.
    Index shift = 0;
    for (const Range& marker : markers) {
        const Index before = m_host.text().size();
        doCommentTextChange({ marker.location + shift, marker.length }, {});
        shift += m_host.text().size() - before;
    }
}

void EditorCommentsAndPairs::comment()
{
    const QString text = m_host.text();
    const QString slashes = QStringLiteral("//");
    // Decided once for all selections, before any edit. The slashes must stand at the very start
    // of each line; one line without them, or with blanks before them, makes the whole command add
    // markers.
    bool allSlashed = true;
    for (const Range& selection : m_host.selectedRanges()) {
        enumerateLines(
            text, lineRangeForRange(text, safeRange(text, selection)), [&](Range contents, Range, bool& stop) {
                if (!QStringView(text).mid(contents.location, contents.length).startsWith(slashes))
                    allSlashed = false, stop = true;
            });
    }
    performBlockPerSelectedRange(
        m_host, GroupSelectionsOnOneLine | BeepWhenNothingChanged, [&](const QList<Range>& group) {
            const QString now = m_host.text();
            const Range lines = lineRangeForRange(now, safeRange(now, unionRange(group.first(), group.last())));
            QString start = m_host.lineCommentMarker(lines.location), end;
            // Block markers are used only when there is no line marker, so a non-empty end means
            // that each line is wrapped on its own.
            if (start.isEmpty())
                std::tie(start, end) = m_host.blockCommentMarkers(lines.location);
            // Without markers nothing can be added, but slashes can still be removed, since that
            // needs no marker from the host.
            if (!allSlashed && start.isEmpty())
                return;
            Index k = lines.location, stopAt = lines.end();
            // Runs at least once, so an empty last line gets its marker too. The limit grows with
            // the text: for two lines "a" and "b" and a marker of 2, stopAt goes from 4 to 6 to 8
            // while k goes from 0 to 4 to 8.
            do {
                const QString current = m_host.text();
                const Index before = current.size();
                const Index contentsEnd = lineContentsEndForLocation(current, k);
                if (allSlashed) {
                    doCommentTextChange({ k, 2 }, {});
                } else {
                    // The end marker goes in first, while contentsEnd is still right; the start
                    // marker would move it.
                    if (!end.isEmpty())
                        m_host.performTextChange({ contentsEnd, 0 }, end);
                    doCommentTextChange({ k, 0 }, start);
                }
                const QString after = m_host.text();
                stopAt += after.size() - before;
                k = lineEndForLocation(after, k);
            } while (k < stopAt);
        });
}

void EditorCommentsAndPairs::surroundSelectionWithString(const QString& start, const QString& end)
{
    performBlockPerSelectedRange(m_host, 0, [&](const QList<Range>& selections) {
        const Range s = selections.value(0);
        const QString text = m_host.text();
        const Index c = start.size(), d = end.size();
        const QStringView inside = QStringView(text).mid(s.location, s.length);
        // Unwraps when the strings are inside the selection, or, in the next branch, just outside
        // it. The length check keeps a single selected quote from counting as both start and end.
        // The rear string is removed first so that the front position stays valid.
        if (s.length >= c + d && inside.startsWith(start) && inside.endsWith(end)) {
            m_host.performTextChange({ s.end() - d, d }, {});
            m_host.performTextChange({ s.location, c }, {});
        } else if (s.location >= c && s.end() + d <= text.size() && QStringView(text).mid(s.location - c, c) == start
            && QStringView(text).mid(s.end(), d) == end) {
            m_host.performTextChange({ s.end(), d }, {});
            m_host.performTextChange({ s.location - c, c }, {});
        } else {
            m_host.performTextChange({ s.location, 0 }, start);
            // The start string has already moved the text by c. Wrapping {4, 3} in parentheses
            // puts the closing one at 8 and selects {5, 3}, the same characters as before.
            m_host.performTextChange({ s.location + c + s.length, 0 }, end);
            m_host.setSelectedRanges({ Range(s.location + c, s.length) });
        }
    });
}

// Changes no text itself; the callback handed to the prompt has to do the surrounding.
void EditorCommentsAndPairs::surroundSelectionWithCustomString(const std::function<void(const QString&)>& surround)
{
    m_host.promptForString(QStringLiteral("Surround Selection"), QStringLiteral("OK"), surround);
}

// Expects the caret between the two characters and returns true only if it deleted something, so a
// false leaves the deletion to the caller.
bool EditorCommentsAndPairs::deleteCharacterPairAtIndex(Index x)
{
    const TextString& text = m_host.string();
    // Positions outside the text read as 0, which matches no bracket or quote.
    const auto at = [&text](Index i) -> char16_t { return i >= 0 && i < text.length() ? text.characterAtIndex(i) : 0; };
    const char16_t before = at(x - 1), after = at(x);
    const QString pair = QString(QChar(before)) + QChar(after);
    if (x > 0 && (pair == u"{}" || pair == u"()" || pair == u"[]" || pair == u"<>")) {
        m_host.performTextChange({ x - 1, 2 }, {});
        return true;
    }
    // Both quotes are the same character, so the text alone cannot show whether they belong
    // together. In "a""b" the middle two end one string and begin the next, and the scope names
    // keep them from being deleted as a pair.
    if (x > 0 && before == after && (before == u'"' || before == u'\'' || before == u'`')) {
        const QString definition = QStringLiteral("punctuation.definition.string");
        const auto first = [&](Index at) -> std::optional<IndentationScope> {
            const QList<IndentationScope> found = m_host.scopes().scopes(Syntax, definition, { at, 1 });
            for (const IndentationScope& s : found)
                if (s.range.contains(at))
                    return s;
            return std::nullopt;
        };
        if (const auto p = first(x - 1)) {
            const auto q = first(x);
            const bool closesOrOpens = !q || p->name.startsWith(u"punctuation.definition.string.end")
                || q->name.startsWith(u"punctuation.definition.string.begin");
            if (!closesOrOpens) {
                // Both delimiters have to be read before the change below, because text refers to
                // the host's own string and the ranges describe it as it is now.
                const auto piece = [&text](Range r) {
                    const Index from = std::clamp<Index>(r.location, 0, text.length());
                    return text.substringWithRange({ from, std::clamp<Index>(r.end(), from, text.length()) - from });
                };
                const QString pText = piece(p->range);
                const QString qText = piece(q->range);
                // Holds for longer delimiters that mirror each other, such as (" and "). Identical
                // ones, such as tripled quotes, are left out. Two delimiters of length 3 starting
                // at 10 leave {10, 4} once the inner pair is gone, and that rest is remembered.
                const bool mirrored = p->range.length > 1 && p->range.length == q->range.length && pText != qText
                    && pText == reversedAndMirroredString(qText);
                m_host.performTextChange({ x - 1, 2 }, {});
                if (mirrored)
                    m_saved.unionSavedRanges(DeleteCharacterPairName,
                        { Range(p->range.location, p->range.length + q->range.length - 2) }, false,
                        RangeMutationPolicy::fromInt(0x8089));
                return true;
            }
        } else {
            // Without a delimiter scope on the first quote, the pair goes only if a string scope
            // covers exactly these two characters, meaning an empty string.
            for (const IndentationScope& s : m_host.scopes().scopes(Syntax, QStringLiteral("string"), { x - 1, 2 })) {
                if (s.range == Range(x - 1, 2)) {
                    m_host.performTextChange({ x - 1, 2 }, {});
                    return true;
                }
            }
        }
    }
    // A remembered rest is deleted whole once the caret is strictly inside it; at either edge it
    // stays.
    for (const Range& rest : m_saved.savedRangesForName(DeleteCharacterPairName)) {
        if (rest.location < x && x < rest.end()) {
            m_host.performTextChange(rest, {});
            return true;
        }
    }
    return false;
}

} // namespace qv
