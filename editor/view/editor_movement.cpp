/*
 * Moves the caret and extends the selection in answer to named commands, which are registered here
 * by selector. Plain moves either compute a location themselves or hand over to the text view's
 * own command. Most extensions note the selection and its moving edge, collapse the selection to a
 * caret at one end, run the plain move from there and join the old selection with the place
 * reached. The moving edge is state kept in the editor: -1 is the start, 1 the end and 0
 * undecided. The old selection and edge must be read before the caret is set, since that replaces
 * the selection.
 */
#include "editor/view/editor_movement.h"

#include "editor/editing/editor_word_steps.h"
#include "editor/view/editor.h"
#include "foundation/string_lines.h"
#include "platform/action_registry.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/text/scroll_view.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

EditorMovement::EditorMovement(EditorTextOperations& operations)
    : m_operations(operations)
    , m_editor(operations.editor())
{
}

void EditorMovement::registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry)
{
    using Ops = EditorTextOperations;
    // The wrapper asks the operations for their movement object when the command runs, so nothing
    // registered here holds on to an EditorMovement.
    auto add = [&own](const char* selector, std::function<void(EditorMovement&)> f) {
        own.insert(QString::fromLatin1(selector), [f](Ops& o, QObject*) { f(o.movement()); });
    };
    add("moveLeft:", [](EditorMovement& m) { m.moveLeft(); });
    add("moveRight:", [](EditorMovement& m) { m.moveRight(); });
    add("moveWordLeft:", [](EditorMovement& m) { m.moveWordLeft(false); });
    add("moveWordRight:", [](EditorMovement& m) { m.moveWordRight(false); });
    add("moveSubwordLeft:", [](EditorMovement& m) { m.moveWordLeft(true); });
    add("moveSubwordRight:", [](EditorMovement& m) { m.moveWordRight(true); });
    add("moveToBeginningOfLine:", [](EditorMovement& m) { m.moveToBeginningOfLine(); });
    add("selectWord:", [](EditorMovement& m) { m.selectWord(); });

    // Extensions that follow the common pattern of extendByMove. The left field decides which end
    // moves while the edge is undecided; jump lets the moving end pass over the fixed one, which
    // here only the page moves may do.
    struct Extension {
        const char* selector;
        const char* plainMove;
        bool left;
        bool jump;
    };
    static const Extension extensions[] = {
        { "moveBackwardAndModifySelection:", "moveBackward:", true, false },
        { "moveForwardAndModifySelection:", "moveForward:", false, false },
        { "moveWordBackwardAndModifySelection:", "moveWordBackward:", true, false },
        { "moveWordForwardAndModifySelection:", "moveWordForward:", false, false },
        { "moveWordLeftAndModifySelection:", "moveWordLeft:", true, false },
        { "moveWordRightAndModifySelection:", "moveWordRight:", false, false },
        { "pageUpAndModifySelection:", "pageUp:", true, true },
        { "pageDownAndModifySelection:", "pageDown:", false, true },
    };
    for (const Extension& e : extensions) {
        const QString plain = QString::fromLatin1(e.plainMove);
        const bool left = e.left, jump = e.jump;
        add(e.selector, [plain, left, jump](EditorMovement& m) { m.extendByMove(plain, left, jump); });
    }
    // Single steps are kept out of the table because they must take a placeholder as a whole.
    add("moveLeftAndModifySelection:", [](EditorMovement& m) { m.extendLeftOverPlaceholder(); });
    add("moveRightAndModifySelection:", [](EditorMovement& m) { m.extendRightOverPlaceholder(); });
    add("moveSubwordLeftAndModifySelection:", [](EditorMovement& m) { m.extendBySubword(true); });
    add("moveSubwordRightAndModifySelection:", [](EditorMovement& m) { m.extendBySubword(false); });
    add("moveParagraphForwardAndModifySelection:", [](EditorMovement& m) { m.extendByParagraph(true); });
    add("moveParagraphBackwardAndModifySelection:", [](EditorMovement& m) { m.extendByParagraph(false); });
    add("moveToBeginningOfParagraphAndModifySelection:",
        [](EditorMovement& m) { m.extendToParagraphOrDocumentStart(QStringLiteral("moveToBeginningOfParagraph:")); });
    add("moveToBeginningOfDocumentAndModifySelection:",
        [](EditorMovement& m) { m.extendToParagraphOrDocumentStart(QStringLiteral("moveToBeginningOfDocument:")); });
    add("moveToEndOfParagraphAndModifySelection:", [](EditorMovement& m) { m.extendToParagraphEnd(); });
    add("moveToBeginningOfLineAndModifySelection:", [](EditorMovement& m) { m.extendToBeginningOfLine(); });
    // These commands are passed on under their own selector: the text view extends the selection
    // itself, and only the moving edge is looked after here.
    add("moveToEndOfLineAndModifySelection:",
        [](EditorMovement& m) { m.extendByOwnCommand(QStringLiteral("moveToEndOfLineAndModifySelection:"), 1, true); });
    add("moveToEndOfDocumentAndModifySelection:", [](EditorMovement& m) {
        m.extendByOwnCommand(QStringLiteral("moveToEndOfDocumentAndModifySelection:"), 1, false);
    });
    add("moveToRightEndOfLineAndModifySelection:", [](EditorMovement& m) {
        m.extendByOwnCommand(QStringLiteral("moveToRightEndOfLineAndModifySelection:"), 1, false);
    });
    add("moveToLeftEndOfLineAndModifySelection:", [](EditorMovement& m) {
        m.extendByOwnCommand(QStringLiteral("moveToLeftEndOfLineAndModifySelection:"), -1, false);
    });

    // These go to the action registry instead of the table of own commands, but reach the movement
    // object in the same way.
    auto command = [&registry](const char* selector, std::function<void(EditorMovement&)> f) {
        Ops::registerEditorCommand(registry, QString::fromLatin1(selector), [f](Ops& o, QObject*) { f(o.movement()); });
    };
    command("moveToBeginningOfDocument:", [](EditorMovement& m) { m.moveToBeginningOfDocument(); });
    command("moveToEndOfDocument:", [](EditorMovement& m) { m.moveToEndOfDocument(); });
    command("moveToBeginningOfVisibleArea:", [](EditorMovement& m) { m.moveToVisibleArea(-1); });
    command("moveToCenterOfVisibleArea:", [](EditorMovement& m) { m.moveToVisibleArea(0); });
    command("moveToEndOfVisibleArea:", [](EditorMovement& m) { m.moveToVisibleArea(1); });
    command("moveToBeginningOfVisibleAreaAndModifySelection:", [](EditorMovement& m) { m.extendToVisibleArea(-1); });
    command("moveToCenterOfVisibleAreaAndModifySelection:", [](EditorMovement& m) { m.extendToVisibleArea(0); });
    command("moveToEndOfVisibleAreaAndModifySelection:", [](EditorMovement& m) { m.extendToVisibleArea(1); });
    command("centerSelectionInVisibleArea:", [](EditorMovement& m) { m.centerSelectionInVisibleArea(); });
    command(
        "centerPreviousSelectionInVisibleArea:", [](EditorMovement& m) { m.centerPreviousSelectionInVisibleArea(); });
}

// Only the first range takes part in the movements here. Without a selection this is a default
// Range.
Range EditorMovement::selection() const
{
    return m_editor.selectedRanges().value(0);
}

int EditorMovement::movingEdge() const
{
    return m_editor.keyboardSelectionMovingEdges().value(0, 0);
}

// Replaces the whole selection, so several selections shrink to one caret.
void EditorMovement::setCaret(Index location)
{
    m_editor.setSelectedRanges({ Range(location, 0) });
}

// Used to run a command other than the one being carried out. A method that wants the text view's
// version of its own command calls superPerformSelector instead, as going through here would lead
// back to itself.
void EditorMovement::send(const QString& selector)
{
    m_operations.performWrapped(selector, nullptr);
}

// Hidden text that is not a placeholder gives an invalid range, just like visible text.
Range EditorMovement::placeholderAt(Index index) const
{
    bool placeholder = false;
    const Range hidden = m_editor.enclosingHiddenRange(index, &placeholder);
    return hidden.isValid() && placeholder ? hidden : Range::invalid();
}

// Joins the old selection with the location its moving end has reached. A decided edge takes
// precedence over the direction; only an undecided one follows moveLeft. The caller passes
// selection and edge as they were before its own trial move.
void EditorMovement::moveAndModifySelection(
    Range selection, Index location, bool moveLeft, int edge, bool allowJumpOverLocation)
{
    int f = edge != 0 ? edge : (moveLeft ? -1 : 1);
    const Index g = f == -1 ? location : selection.location;
    const Index h = f == -1 ? selection.end() : location;
    // The moving end has passed the fixed one. With {10,5}, edge 1 and location 7, the result is a
    // caret at 10, or {7,3} if jumping is allowed. A bare caret has no selected text to collapse,
    // so it extends to either side.
    const bool crossed = h < g && !allowJumpOverLocation && selection.length > 0;
    if (g < h) {
        m_editor.setSelectedRanges({ Range(g, h - g) });
    } else {
        if (crossed)
            setCaret(moveLeft ? selection.location : selection.end());
        else
            m_editor.setSelectedRanges({ Range(h, g - h) });
        // An empty result has no moving end, so the edge is not set here.
        if (g == h || crossed) {
            m_editor.scrollSelectionToVisible();
            return;
        }
        // The ends have changed places: what moved as the end is now the start, and the next
        // extension must go on from there.
        f = -f;
    }
    m_editor.setKeyboardSelectionMovingEdges({ f });
    const Range now = this->selection();
    // Only the moving end is brought into view, so extending a long selection doesn't scroll back
    // to its fixed end.
    m_editor.scrollRangeToVisible({ f == 1 ? now.end() : now.location, 0 });
}

Index EditorMovement::locationForMovingLocationByWord(Index location, bool subword, bool moveLeft) const
{
    // The qualification is needed, as the member hides the free function of the same name. The
    // result may be NotFound, which callers must check.
    return qv::locationForMovingLocationByWord(m_editor.text(), location, subword, moveLeft);
}

// Finds the paragraph bounds as they appear with hidden text folded: a paragraph whose edge lies
// in a hidden range is joined with its neighbour. Without a text storage the outputs stay
// untouched, so callers must set them beforehand. Start and end may be null.
void EditorMovement::getParagraphBounds(Index* start, Index* end, Index* contentsEnd, Range range) const
{
    const ScopedTextStorage* storage = m_editor.scopedTextStorage();
    if (!storage)
        return;
    // Asked from inside the text view's own paragraph question, the string answers for itself.
    const ScopedTextStorageString& string = storage->string();
    const Index length = storage->length();
    // The location is clamped first because the limit for the length depends on it.
    range.location = std::clamp<Index>(range.location, 0, length);
    range.length = std::clamp<Index>(range.length, 0, length - range.location);
    // Each round only widens the range, within the text, so the loop comes to an end. With a
    // paragraph from 0 to 10 and hidden text from 8 to 14, the next round asks for 0 to 14 and
    // gets the end of the paragraph that holds 13.
    for (;;) {
        Index ps = 0, pe = 0;
        string.getParagraphStart(&ps, &pe, contentsEnd, range);
        Range c { ps, pe - ps };
        if (ps < length) {
            const Range hidden = m_editor.enclosingHiddenRange(ps, nullptr);
            if (hidden.isValid() && hidden.location < ps)
                c = { hidden.location, pe - hidden.location };
        }
        if (pe > 0) {
            const Range hidden = m_editor.enclosingHiddenRange(pe - 1, nullptr);
            // If the hidden range ends exactly at the paragraph's end, its line break is hidden
            // too. The extra character then pulls in the following paragraph; at the end of the
            // text the cap stops this.
            if (hidden.isValid())
                c.length = std::max(hidden.end(), std::min<Index>(c.end() + 1, length)) - c.location;
        }
        // Nothing had to be widened, so these bounds agree with the hidden ranges.
        if (c.location == ps && c.end() == pe) {
            if (start)
                *start = c.location;
            if (end)
                *end = c.end();
            return;
        }
        range = c;
    }
}

// ---- plain moves

void EditorMovement::moveLeft()
{
    const Range s = selection();
    // A placeholder before the caret is first selected as a whole: with the caret at 12 and a
    // placeholder {8,4}, the selection becomes {8,4}. The command stack is checked so that a
    // moveLeft: sent by that extension isn't sent back to it.
    if (s.length == 0 && s.location > 0
        && !m_operations.commandStack().contains(QStringLiteral("moveLeftAndModifySelection:"))
        && placeholderAt(s.location - 1).isValid()) {
        send(QStringLiteral("moveLeftAndModifySelection:"));
        return;
    }
    if (s.length == 0 && s.location > 0)
        m_editor.highlightClosingBracketForBracketAtIndex(s.location - 1);
    m_operations.superPerformSelector(QStringLiteral("moveLeft:"), nullptr);
}

void EditorMovement::moveRight()
{
    const Range s = selection();
    if (s.length == 0 && !m_operations.commandStack().contains(QStringLiteral("moveRightAndModifySelection:"))) {
        const Range placeholder = placeholderAt(s.location);
        // Only a caret right before the placeholder selects it; one inside goes on with the
        // ordinary move.
        if (placeholder.isValid() && placeholder.location == s.location) {
            send(QStringLiteral("moveRightAndModifySelection:"));
            return;
        }
        if (s.location < m_editor.textLength())
            m_editor.highlightClosingBracketForBracketAtIndex(s.location);
    }
    m_operations.superPerformSelector(QStringLiteral("moveRight:"), nullptr);
}

void EditorMovement::moveWordLeft(bool subword)
{
    const Index q = locationForMovingLocationByWord(selection().location, subword, true);
    // Without a usable word boundary, a word move falls back to the text view's command, while a
    // subword move leaves the caret where it is.
    if (q == NotFound || q > m_editor.text().size()) {
        if (!subword)
            m_operations.superPerformSelector(QStringLiteral("moveWordLeft:"), nullptr);
        return;
    }
    setCaret(q);
}

void EditorMovement::moveWordRight(bool subword)
{
    // Moving right starts from the end of the selection, moving left from its start, so a
    // selection is left on the side of the movement.
    const Index q = locationForMovingLocationByWord(selection().end(), subword, false);
    if (q == NotFound || q > m_editor.text().size()) {
        if (!subword)
            m_operations.superPerformSelector(QStringLiteral("moveWordRight:"), nullptr);
        return;
    }
    setCaret(q);
}

// Stops at the first character after the indentation, then at the line start. With four leading
// blanks, a caret at column 6 goes to 4 and from there to 0. From within the indentation it goes
// straight to 0.
void EditorMovement::moveToBeginningOfLine()
{
    const QString text = m_editor.text();
    // Taken before the text view moves the caret, as the scan below needs the old position.
    const Index x = std::min<Index>(selection().location, text.size());
    Index lineStart = 0;
    getLineStart(text, &lineStart, nullptr, nullptr, { x, 0 });
    m_operations.superPerformSelector(QStringLiteral("moveToBeginningOfLine:"), nullptr);
    // In a wrapped line the text view may stop at the start of a later visual line; the caret then
    // stays there.
    if (selection().location != lineStart)
        return;
    Index target = lineStart;
    // The scan ends at the old caret, so the command can't move it forward.
    for (Index k = lineStart; k < x; ++k) {
        if (!isBlank(text[k])) {
            target = k;
            break;
        }
    }
    setCaret(target);
    m_editor.scrollSelectionToVisible();
}

void EditorMovement::moveToBeginningOfDocument()
{
    // Posted before the move, while the selection still stands at the old place.
    NotificationCenter::defaultCenter().post(
        EditorWillJumpNotification, &m_editor, { { QStringLiteral("range"), QVariant::fromValue(Range(0, 0)) } });
    m_operations.superPerformSelector(QStringLiteral("moveToBeginningOfDocument:"), nullptr);
    // A read-only editor gets its caret set explicitly instead of relying on the text view's
    // command.
    if (!m_editor.isEditable())
        setCaret(0);
}

void EditorMovement::moveToEndOfDocument()
{
    const Index length = m_editor.text().size();
    NotificationCenter::defaultCenter().post(
        EditorWillJumpNotification, &m_editor, { { QStringLiteral("range"), QVariant::fromValue(Range(length, 0)) } });
    m_operations.superPerformSelector(QStringLiteral("moveToEndOfDocument:"), nullptr);
    m_editor.scrollToEndOfDocument(nullptr);
    if (!m_editor.isEditable())
        setCaret(length);
}

// A negative value means the start of the visible area, zero its centre and a positive one its
// end. The visible rectangle is shifted by the container origin, as the layout manager works in
// container coordinates.
void EditorMovement::moveToVisibleArea(int where)
{
    LayoutManager* lm = m_editor.layoutManager();
    if (!lm)
        return;
    const QRectF visible = m_editor.visibleRect();
    const QPointF origin = m_editor.textContainerOrigin();
    const QString text = m_editor.text();
    if (where == 0) {
        const QPointF centre = visible.center() - origin;
        setCaret(lm->characterIndexForPoint(centre, m_editor.textContainer()));
        return;
    }
    const Range shown = lm->glyphRangeForBoundingRect(visible.translated(-origin), m_editor.textContainer());
    if (where < 0) {
        setCaret(shown.location);
        return;
    }
    // The end of the visible area stands before the terminator of its last line, never inside CR LF.
    const Index e = std::min<Index>(shown.end(), text.size());
    // With "ab\r\ncd" visible up to index 4, the terminator counts 2 and the caret lands at 2.
    Index terminator = 0;
    if (e > 0 && isNewlineCharacter(text[e - 1].unicode())) {
        terminator = 1;
        if (text[e - 1] == u'\n' && e > 1 && text[e - 2] == u'\r')
            terminator = 2;
    }
    setCaret(e - terminator);
}

void EditorMovement::extendToVisibleArea(int where)
{
    // Selection and edge are saved first because moveToVisibleArea leaves just a caret. Jumping is
    // allowed: {100,20} with edge 1 and a visible start at 60 becomes {60,40}, now moving at its
    // start.
    const Range before = selection();
    const int edge = movingEdge();
    moveToVisibleArea(where);
    const Index q = selection().location;
    moveAndModifySelection(before, q, q < before.location, edge, true);
}

void EditorMovement::centerSelectionInVisibleArea()
{
    const QList<Range> ranges = m_editor.selectedRanges();
    Index i = m_editor.latestSelection();
    // Repeating the command steps on to the next selection and wraps around: with three ranges and
    // index 2 shown last, index 0 follows. A different latest selection is shown first, before any
    // stepping.
    if (i == m_jumpToSelectedRangeIndex)
        i = (i + 1) % ranges.size();
    m_editor.setLatestSelection(i);
    const Range range = ranges.value(i);
    if (ranges.size() == 1)
        m_editor.scrollRangeToCenterVertically(range);
    else
        m_editor.scrollRangeToVisible(range);
    m_editor.showFindIndicatorForRange(range);
    m_jumpToSelectedRangeIndex = i;
}

void EditorMovement::centerPreviousSelectionInVisibleArea()
{
    const QList<Range> ranges = m_editor.selectedRanges();
    Index i = m_editor.latestSelection();
    // The first selection wraps to the last one. The index is recorded below, so
    // centerSelectionInVisibleArea goes forward from here.
    if (i == 0)
        i = ranges.size();
    m_editor.setLatestSelection(i - 1);
    m_editor.scrollRangeToVisible(ranges.value(i - 1));
    m_editor.showFindIndicatorForRange(ranges.value(i - 1));
    m_jumpToSelectedRangeIndex = i - 1;
}

void EditorMovement::selectWord()
{
    const QString text = m_editor.text();
    const Range s = selection();
    const Index x = s.location;
    auto isWord = [](QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; };
    // A caret right behind a word is first extended one character back, so that the word and not
    // the character after it is selected: in "foo bar" the caret at 3 becomes {2,1}.
    if (s.length == 0 && x > 0 && x < text.size() && isWord(text[x - 1]) && !isWord(text[x]))
        send(QStringLiteral("moveLeftAndModifySelection:"));
    if (m_editor.selectionAffinity() == SelectionAffinity::Upstream)
        m_editor.TextView::setSelectedRanges(m_editor.selectedRanges(), SelectionAffinity::Downstream, false);
    m_operations.superPerformSelector(QStringLiteral("selectWord:"), nullptr);
}

// ---- extensions

void EditorMovement::extendByMove(const QString& plainMove, bool moveLeft, bool allowJump)
{
    const Range s = selection();
    const int e = movingEdge();
    // The plain move has to start at the moving end. With {10,5}, edge 1 and a word move left from
    // 15 to 12, the selection becomes {10,2}.
    if (s.length > 0) {
        const bool atEnd = e == 1 || (e == 0 && !moveLeft);
        setCaret(atEnd ? s.end() : s.location);
    }
    send(plainMove);
    moveAndModifySelection(s, selection().location, moveLeft, e, allowJump);
}

// An undecided edge counts as the start here and as the end in extendRightOverPlaceholder. A
// placeholder next to the caret is crossed in one step, whatever its length.
void EditorMovement::extendLeftOverPlaceholder()
{
    const Range s = selection();
    const int e = movingEdge();
    if (s.length > 0)
        setCaret(e == 1 ? s.end() : s.location);
    const Index caret = selection().location;
    const Range placeholder = caret > 0 ? placeholderAt(caret - 1) : Range::invalid();
    if (placeholder.isValid())
        setCaret(placeholder.location);
    else
        send(QStringLiteral("moveLeft:"));
    moveAndModifySelection(s, selection().location, true, e, false);
}

void EditorMovement::extendRightOverPlaceholder()
{
    const Range s = selection();
    const int e = movingEdge();
    if (s.length > 0)
        setCaret(e == -1 ? s.location : s.end());
    const Index caret = selection().location;
    // The bound keeps the lookup off the end of the text, where no character follows.
    const Range placeholder = caret < m_editor.text().size() ? placeholderAt(caret) : Range::invalid();
    if (placeholder.isValid())
        setCaret(placeholder.end());
    else
        send(QStringLiteral("moveRight:"));
    moveAndModifySelection(s, selection().location, false, e, false);
}

void EditorMovement::extendBySubword(bool moveLeft)
{
    const Range s = selection();
    const int e = movingEdge();
    const Index from = moveLeft ? (e == 1 ? s.end() : s.location) : (e == -1 ? s.location : s.end());
    const Index q = locationForMovingLocationByWord(from, true, moveLeft);
    // The target is computed without moving the caret, so giving up here leaves the selection as
    // it was.
    if (q == NotFound)
        return;
    moveAndModifySelection(s, q, moveLeft, e, false);
}

void EditorMovement::extendByParagraph(bool forward)
{
    const Range s = selection();
    const int e = movingEdge();
    Index q = 0;
    if (forward) {
        const Index from = e == -1 ? s.location : s.end();
        // A position at the start of a paragraph yields that paragraph's end, so repeated commands
        // advance one paragraph at a time.
        getParagraphBounds(nullptr, &q, nullptr, { from, 0 });
    } else {
        const Index from = e == 1 ? s.end() : s.location;
        getParagraphBounds(&q, nullptr, nullptr, { from, 0 });
        // Already at a paragraph start, the same question would return the same place. Asking one
        // character earlier reaches the previous paragraph.
        if (q == from && from > 0)
            getParagraphBounds(&q, nullptr, nullptr, { from - 1, 0 });
    }
    moveAndModifySelection(s, q, !forward, e, false);
}

void EditorMovement::extendToParagraphOrDocumentStart(const QString& plainMove)
{
    const Range s = selection();
    setCaret(movingEdge() == 1 ? s.end() : s.location);
    if (plainMove == QLatin1String("moveToBeginningOfDocument:"))
        moveToBeginningOfDocument();
    else
        send(plainMove);
    // The union keeps all of the old selection even when its end was the moving edge: {10,5} with
    // a paragraph start at 4 gives {4,11}. After that the start is the moving end.
    const Range joined = unionRange(selection(), s);
    m_editor.setSelectedRanges({ joined });
    if (joined.length > 0)
        m_editor.setKeyboardSelectionMovingEdges({ -1 });
}

// The counterpart towards the end: the old selection is kept in full, and the end becomes the
// moving edge.
void EditorMovement::extendToParagraphEnd()
{
    const Range s = selection();
    setCaret(movingEdge() == -1 ? s.location : s.end());
    send(QStringLiteral("moveToEndOfParagraph:"));
    const Range joined = unionRange(selection(), s);
    m_editor.setSelectedRanges({ joined });
    if (joined.length > 0)
        m_editor.setKeyboardSelectionMovingEdges({ 1 });
}

void EditorMovement::extendToBeginningOfLine()
{
    const QList<int> edges = m_editor.keyboardSelectionMovingEdges();
    const Range s = selection();
    // Starts from the selection's start whichever edge was moving. The command sent next also
    // stops at the indentation: with four blanks, {6,2} becomes {4,4} and then {0,8}.
    setCaret(s.location);
    send(QStringLiteral("moveToBeginningOfLine:"));
    const Range joined = unionRange(selection(), s);
    m_editor.setSelectedRanges({ joined });
    // An edge decided earlier is put back; only an undecided one becomes the start, and only if
    // something is selected.
    m_editor.setKeyboardSelectionMovingEdges(edges.value(0, 0) == 0 && joined.length > 0 ? QList<int> { -1 } : edges);
    m_editor.updateInsertionPointStateAndRestartTimer(true);
    m_editor.scrollRangeToVisible({ joined.location, 0 });
}

void EditorMovement::extendByOwnCommand(const QString& platformCommand, int edgeWhenUndecided, bool scroll)
{
    // The edges are read before the text view extends the selection, so a decided one can be
    // restored afterwards. The given default applies only to an undecided edge with a selection
    // that isn't empty.
    const QList<int> edges = m_editor.keyboardSelectionMovingEdges();
    m_operations.superPerformSelector(platformCommand, nullptr);
    const Range now = selection();
    m_editor.setKeyboardSelectionMovingEdges(
        edges.value(0, 0) == 0 && now.length > 0 ? QList<int> { edgeWhenUndecided } : edges);
    m_editor.updateInsertionPointStateAndRestartTimer(true);
    if (scroll)
        m_editor.scrollRangeToVisible({ now.end(), 0 });
}

} // namespace qv
