// The standard commands of TextView: caret moves, selection, insertion, deletion, case, scrolling and
// the pasteboard. Character steps go by composed character sequences, paragraph steps by the string's
// paragraph bounds (so that a storage routing them is heard), word steps by Unicode word boundaries.
#include "platform/action_registry.h"
#include "platform/pasteboard.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_string.h"
#include "platform/text/text_view.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace qv {

namespace {

// The constant exists so that its initialiser runs the registration during static initialisation.
// Nothing reads its value.
const bool actionsRegistered = [] {
    ActionRegistry& registry = ActionRegistry::shared();
// Goes through the same list the header declares the methods from, so a command added there is
// declared and registered in one step and then needs a definition in this file.
#define QV_REGISTER_TEXT_VIEW_COMMAND(method, selector) QV_REGISTER_ACTION(registry, TextView, selector, method);
    QV_TEXT_VIEW_COMMANDS(QV_REGISTER_TEXT_VIEW_COMMAND)
#undef QV_REGISTER_TEXT_VIEW_COMMAND
    registry.setValidator(
        &TextView::staticMetaObject, [](QObject* receiver, const QString& selector) -> std::optional<bool> {
            // The cast is unchecked: it relies on the validator being set for TextView's own meta
            // object, so the receiver must be a TextView or a subclass.
            auto* view = static_cast<TextView*>(receiver);
            const bool hasSelection = view->selectedRange().length > 0;
            if (selector == QLatin1String("copy:"))
                return hasSelection;
            if (selector == QLatin1String("cut:") || selector == QLatin1String("delete:"))
                return hasSelection && view->isEditable();
            // Needs an editable view and a pasteboard type the view can read. The type list is
            // virtual, so a subclass that reads more types widens this answer too.
            if (selector == QLatin1String("paste:"))
                return view->isEditable()
                    && !Pasteboard::generalPasteboard()
                            .availableTypeFromArray(view->readablePasteboardTypes())
                            .isEmpty();
            // No verdict on the other selectors, which is different from answering false.
            return std::nullopt;
        });
    return true;
}();

// U+2028 is left out because it ends a line without ending its paragraph; lineEnd() deals with it
// separately.
bool isParagraphBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029;
}

} // namespace

// ---- caret steps

Index TextView::nextCharacter(Index index) const
{
    // The end of the text is handled first, because no sequence starts there to look up. With "e"
    // followed by U+0301, index 0 gives 2, so the caret does not stop between base and mark.
    const Index length = string().length();
    return index >= length ? length : string().rangeOfComposedCharacterSequenceAtIndex(index).end();
}

// Looks up the sequence holding the unit before index, so an index inside a sequence goes back to
// that sequence's own start.
Index TextView::previousCharacter(Index index) const
{
    return index <= 0 ? 0 : string().rangeOfComposedCharacterSequenceAtIndex(index - 1).location;
}

Index TextView::paragraphStart(Index index) const
{
    // A zero-length range is enough to name a paragraph, and clamping lets a caret at the text's
    // end be asked about. In "ab\ncd" index 4 gives 3.
    Index start = 0, end = 0, contentsEnd = 0;
    string().getParagraphStart(&start, &end, &contentsEnd, Range { std::min(index, string().length()), 0 });
    return start;
}

// Stops before the terminator: in "ab\ncd" index 1 gives 2, while the paragraph's full end would
// be 3.
Index TextView::paragraphContentsEnd(Index index) const
{
    Index start = 0, end = 0, contentsEnd = 0;
    string().getParagraphStart(&start, &end, &contentsEnd, Range { std::min(index, string().length()), 0 });
    return contentsEnd;
}

// The unused parameter gives this the signature moveSelection() expects of a step.
Index TextView::documentEnd(Index) const
{
    return string().length();
}

// Searches one paragraph at a time, so only that paragraph's text is extracted rather than the
// whole document. In "ab  cd" index 1 gives 2, and index 2 skips the spaces and gives 6.
Index TextView::nextWordEnd(Index index) const
{
    const Index length = string().length();
    while (index < length) {
        Index start = 0, end = 0, contentsEnd = 0;
        string().getParagraphStart(&start, &end, &contentsEnd, Range { index, 0 });
        const QString text = string().substringWithRange({ start, contentsEnd - start });
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        // The finder counts from the paragraph's start, so start is subtracted here and added back
        // to the result.
        finder.setPosition(int(index - start));
        while (finder.toNextBoundary() != -1) {
            // Boundaries also fall at word starts and between spaces or punctuation; those are
            // passed over.
            if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
                return start + finder.position();
        }
        // No word ends ahead in the last paragraph: go to the end of its contents or, if already
        // there, past the terminator. In "ab. " index 2 gives 4.
        if (end >= length)
            return contentsEnd > index ? contentsEnd : length;
        // Moves past the terminator to the next paragraph, so index grows on each round and the
        // loop ends.
        index = end;
    }
    return length;
}

Index TextView::previousWordStart(Index index) const
{
    while (index > 0) {
        Index start = 0, end = 0, contentsEnd = 0;
        // Asks about the unit before the caret, so a caret at a paragraph's start searches the
        // paragraph above.
        string().getParagraphStart(&start, &end, &contentsEnd, Range { index - 1, 0 });
        const QString text = string().substringWithRange({ start, contentsEnd - start });
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        // A caret just after a terminator lies beyond the extracted text and is pulled back to its
        // end. In "ab\ncd" index 3 becomes position 2, and the search finds the word start 0.
        finder.setPosition(int(std::min(index, contentsEnd) - start));
        while (finder.toPreviousBoundary() != -1) {
            if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                return start + finder.position();
        }
        // No word starts before the caret here. The next round looks at start - 1, so the search
        // moves up a paragraph or ends at 0.
        index = start;
    }
    return 0;
}

// Returns the stretch between the two word boundaries around index, which may be a space or
// punctuation instead of a word. In "ab cd" index 1 gives {0, 2} and index 2 gives {2, 1}, the
// space.
Range TextView::wordRangeAt(Index index) const
{
    const Index length = string().length();
    if (length == 0)
        return { 0, 0 };
    index = std::clamp<Index>(index, 0, length);
    const Index start = paragraphStart(index);
    const Index contentsEnd = paragraphContentsEnd(index);
    if (index >= contentsEnd) {
        // At a line's end: the terminator alone, or nothing at the text's end.
        return index < length ? Range { index, nextCharacter(index) - index } : Range { index, 0 };
    }
    const QString text = string().substringWithRange({ start, contentsEnd - start });
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(int(index - start));
    const int at = finder.position();
    // On a boundary the stretch after index is wanted; stepping back from there would take in the
    // one before it as well.
    int from = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
    // The backward search may have moved the finder, so it is put back before searching forward.
    finder.setPosition(at);
    int to = finder.toNextBoundary();
    // The finder reports -1 when it runs out of boundaries; the paragraph's own edges stand in for
    // it.
    if (from < 0)
        from = 0;
    if (to < 0)
        to = int(text.size());
    return { start + from, to - from };
}

Index TextView::lineStart(Index index) const
{
    LayoutManager* lm = layoutManager();
    const Index length = string().length();
    if (!lm || length == 0)
        return 0;
    // After a final paragraph break the caret is on an empty last line that holds no characters.
    // Looking up the last character would give the line above, so "ab\n" with index 3 returns 3
    // directly.
    if (index >= length && isParagraphBreak(string().characterAtIndex(length - 1)))
        return length;
    Range fragment;
    // Character indexes are passed as glyph indexes here. A caret at the text's end has no glyph
    // of its own and uses the last one's line.
    lm->lineFragmentRectForGlyphAtIndex(std::min(index, length - 1), &fragment);
    // A caret at a wrap point drawn upstream belongs to the line before.
    if (index == fragment.location && index > 0 && selectionAffinity() == SelectionAffinity::Upstream
        && !isParagraphBreak(string().characterAtIndex(index - 1)))
        lm->lineFragmentRectForGlyphAtIndex(index - 1, &fragment);
    return fragment.location;
}

// On a line that merely wraps, the result equals the start of the next line. moveSelection()
// therefore pairs this step with upstream affinity to keep the caret on the line it came from.
Index TextView::lineEnd(Index index) const
{
    LayoutManager* lm = layoutManager();
    const Index length = string().length();
    if (!lm || index >= length)
        return length;
    Range fragment;
    lm->lineFragmentRectForGlyphAtIndex(index, &fragment);
    Index end = fragment.end();
    // Stop before the line's terminator (CR LF counts as one).
    while (end > fragment.location && isParagraphBreak(string().characterAtIndex(end - 1)))
        --end;
    // The loop above does not recognise U+2028. When it took nothing off and text follows, step
    // before the separator so that the caret stays on the line it ends.
    if (end > fragment.location && end == fragment.end() && end < length
        && string().characterAtIndex(end - 1) == 0x2028)
        --end;
    return end;
}

// ---- moving

void TextView::moveSelection(Index (TextView::*step)(Index) const, bool modify, bool fromEnd, bool collapseOnly)
{
    // When extending, one end stays fixed and the other takes the step. Otherwise the selection
    // collapses to a caret, with fromEnd choosing the edge the step starts from.
    const Range selection = selectedRange();
    if (modify) {
        // The remembered anchor counts only while it is still an edge of the selection. If the
        // selection has been set some other way since, the direction decides: a forward command
        // fixes the start, a backward one the end.
        Index anchor = m_anchor;
        if (anchor != selection.location && anchor != selection.end())
            anchor = fromEnd ? selection.location : selection.end();
        // With selection {3, 4} and anchor 3 the moving end is 7; a step to 8 selects {3, 5}.
        const Index moving = anchor == selection.location ? selection.end() : selection.location;
        const Index target = (this->*step)(moving);
        // The moving end may cross the anchor, hence the ordering. Anchor 5 with selection {5, 1}
        // and a target of 2 gives {2, 3}, upstream.
        const Index start = std::min(anchor, target);
        setUserSelection({ start, std::max(anchor, target) - start },
            target < anchor ? SelectionAffinity::Upstream : SelectionAffinity::Downstream);
        // Stored after the selection is set, so that the next extension finds this end whatever
        // setUserSelection() does to m_anchor.
        m_anchor = anchor;
        return;
    }
    // Plain character moves drop a selection without taking a step: {3, 4} becomes a caret at 7
    // going forward, or at 3 going backward.
    if (collapseOnly && selection.length > 0) {
        setUserSelection({ fromEnd ? selection.end() : selection.location, 0 });
        return;
    }
    // The step's target becomes an empty selection. After lineEnd() on a wrapped line that index
    // also starts the next line, and upstream affinity tells lineStart() which of the two lines is
    // meant.
    const Index target = (this->*step)(fromEnd ? selection.end() : selection.location);
    setUserSelection(
        { target, 0 }, step == &TextView::lineEnd ? SelectionAffinity::Upstream : SelectionAffinity::Downstream);
}

// The sign of distance gives the direction and its size how far beyond the caret's box to look, so
// 1 reaches the neighbouring line and a view's height moves a page.
void TextView::moveVertically(double distance, bool modify)
{
    LayoutManager* lm = layoutManager();
    if (!lm)
        return;
    const Range selection = selectedRange();
    // Same anchor rule as in moveSelection(), with the sign of distance in the place of fromEnd.
    Index anchor = m_anchor;
    if (!modify || (anchor != selection.location && anchor != selection.end()))
        anchor = distance < 0 ? selection.end() : selection.location;
    Index moving = anchor == selection.location ? selection.end() : selection.location;
    // Without extending, an upward move leaves from the selection's start and a downward one from
    // its end.
    if (!modify)
        moving = distance < 0 ? selection.location : selection.end();
    const QRectF caret = lm->boundingRectForGlyphRange({ moving, 0 }, textContainer());
    // The goal column is taken afresh when the caret is not where the last vertical move left it.
    // Otherwise it is kept: going down from x 80 across a line only 30 wide returns to 80 on the
    // next long line.
    if (m_goalXLocation != moving || m_goalX < 0)
        m_goalX = caret.x();
    // For a caret box from 20 to 34, distance -1 looks at y 19, in the line above, and distance 1
    // at y 34, the first point below the box.
    const double y = distance < 0 ? caret.top() + distance : caret.bottom() + distance - 1;
    // Beyond the text the caret goes to its very start or end, so moving up on the first line
    // reaches index 0 and moving down on the last line reaches the text's length.
    Index target = 0;
    if (y < 0)
        target = 0;
    else if (y >= lm->usedRectForTextContainer(textContainer()).bottom())
        target = string().length();
    else
        target = lm->characterIndexForPoint(QPointF(m_goalX, y), textContainer());
    // Kept in a local and written back after the selection change, so the column survives anything
    // setUserSelection() does to the goal.
    const double goalX = m_goalX;
    if (modify) {
        const Index start = std::min(anchor, target);
        setUserSelection({ start, std::max(anchor, target) - start });
        m_anchor = anchor;
    } else {
        setUserSelection({ target, 0 });
    }
    m_goalX = goalX;
    // The target is the end that moves next time, extending or not, so a following vertical move
    // recognises it and keeps the column.
    m_goalXLocation = target;
}

void TextView::moveForward(QObject*)
{
    // The last argument makes an existing selection collapse to its end instead of moving one
    // character beyond it.
    moveSelection(&TextView::nextCharacter, false, true, true);
}
void TextView::moveBackward(QObject*)
{
    moveSelection(&TextView::previousCharacter, false, false, true);
}
void TextView::moveLeft(QObject* sender)
{
    // Left means backward in string order, whatever the writing direction. The call is virtual, so
    // overriding moveBackward() changes this command too.
    moveBackward(sender);
}
void TextView::moveRight(QObject* sender)
{
    moveForward(sender);
}
void TextView::moveUp(QObject*)
{
    moveVertically(-1, false);
}
void TextView::moveDown(QObject*)
{
    moveVertically(1, false);
}
void TextView::moveWordForward(QObject*)
{
    // Unlike the character moves this steps even from a selection: {3, 4} continues from 7 to the
    // next word end.
    moveSelection(&TextView::nextWordEnd, false, true);
}
void TextView::moveWordBackward(QObject*)
{
    moveSelection(&TextView::previousWordStart, false, false);
}
void TextView::moveWordLeft(QObject* sender)
{
    moveWordBackward(sender);
}
void TextView::moveWordRight(QObject* sender)
{
    moveWordForward(sender);
}
void TextView::moveToBeginningOfLine(QObject*)
{
    moveSelection(&TextView::lineStart, false, false);
}
void TextView::moveToEndOfLine(QObject*)
{
    moveSelection(&TextView::lineEnd, false, true);
}
void TextView::moveToLeftEndOfLine(QObject* sender)
{
    moveToBeginningOfLine(sender);
}
void TextView::moveToRightEndOfLine(QObject* sender)
{
    moveToEndOfLine(sender);
}
void TextView::moveToBeginningOfParagraph(QObject*)
{
    moveSelection(&TextView::paragraphStart, false, false);
}
void TextView::moveToEndOfParagraph(QObject*)
{
    moveSelection(&TextView::paragraphContentsEnd, false, true);
}
void TextView::moveToBeginningOfDocument(QObject*)
{
    moveSelection(&TextView::documentStart, false, false);
}
void TextView::moveToEndOfDocument(QObject*)
{
    moveSelection(&TextView::documentEnd, false, true);
}
void TextView::pageUp(QObject*)
{
    // At least 1, so that a view with no visible height still moves by a line.
    moveVertically(-std::max(1.0, visibleRect().height()), false);
    scrollRangeToVisible(selectedRange());
}
void TextView::pageDown(QObject*)
{
    moveVertically(std::max(1.0, visibleRect().height()), false);
    scrollRangeToVisible(selectedRange());
}

void TextView::moveForwardAndModifySelection(QObject*)
{
    // When extending, the second flag matters only if the remembered anchor is no longer an edge
    // of the selection.
    moveSelection(&TextView::nextCharacter, true, true);
}
void TextView::moveBackwardAndModifySelection(QObject*)
{
    moveSelection(&TextView::previousCharacter, true, false);
}
void TextView::moveLeftAndModifySelection(QObject* sender)
{
    moveBackwardAndModifySelection(sender);
}
void TextView::moveRightAndModifySelection(QObject* sender)
{
    moveForwardAndModifySelection(sender);
}
void TextView::moveUpAndModifySelection(QObject*)
{
    // Shares the goal column with the plain vertical moves, so a run of these keeps to one x
    // across short lines.
    moveVertically(-1, true);
}
void TextView::moveDownAndModifySelection(QObject*)
{
    moveVertically(1, true);
}
void TextView::moveWordForwardAndModifySelection(QObject*)
{
    moveSelection(&TextView::nextWordEnd, true, true);
}
void TextView::moveWordBackwardAndModifySelection(QObject*)
{
    moveSelection(&TextView::previousWordStart, true, false);
}
void TextView::moveWordLeftAndModifySelection(QObject* sender)
{
    moveWordBackwardAndModifySelection(sender);
}
void TextView::moveWordRightAndModifySelection(QObject* sender)
{
    moveWordForwardAndModifySelection(sender);
}
void TextView::moveToBeginningOfLineAndModifySelection(QObject*)
{
    moveSelection(&TextView::lineStart, true, false);
}
void TextView::moveToEndOfLineAndModifySelection(QObject*)
{
    moveSelection(&TextView::lineEnd, true, true);
}
void TextView::moveToLeftEndOfLineAndModifySelection(QObject* sender)
{
    moveToBeginningOfLineAndModifySelection(sender);
}
void TextView::moveToRightEndOfLineAndModifySelection(QObject* sender)
{
    moveToEndOfLineAndModifySelection(sender);
}
void TextView::moveToBeginningOfParagraphAndModifySelection(QObject*)
{
    moveSelection(&TextView::paragraphStart, true, false);
}
void TextView::moveToEndOfParagraphAndModifySelection(QObject*)
{
    moveSelection(&TextView::paragraphContentsEnd, true, true);
}
void TextView::moveToBeginningOfDocumentAndModifySelection(QObject*)
{
    moveSelection(&TextView::documentStart, true, false);
}
void TextView::moveToEndOfDocumentAndModifySelection(QObject*)
{
    moveSelection(&TextView::documentEnd, true, true);
}
void TextView::pageUpAndModifySelection(QObject*)
{
    moveVertically(-std::max(1.0, visibleRect().height()), true);
}
void TextView::pageDownAndModifySelection(QObject*)
{
    moveVertically(std::max(1.0, visibleRect().height()), true);
}

// ---- selecting

void TextView::selectAll(QObject*)
{
    setUserSelection({ 0, string().length() });
}

void TextView::selectLine(QObject*)
{
    const Range selection = selectedRange();
    const Index start = lineStart(selection.location);
    // Uses the last selected unit, not the position after it. With lines {0, 5} and {5, 5},
    // selection {1, 4} ends at 5, and looking up 5 would bring in the second line.
    Index end = selection.length > 0 ? selection.end() - 1 : selection.location;
    LayoutManager* lm = layoutManager();
    // Stands in when the caret is at the text's end, where no glyph can be looked up: the
    // selection then runs from the line's start to that end. Otherwise the whole fragment is
    // taken, terminator included.
    Range fragment { end, 0 };
    if (lm && end < string().length())
        lm->lineFragmentRectForGlyphAtIndex(end, &fragment);
    setUserSelection({ start, std::max(fragment.end(), start) - start });
}

void TextView::selectWord(QObject*)
{
    // Goes through the virtual range method, so a subclass with its own idea of a word changes
    // this command as well.
    setUserSelection(selectionRangeForProposedRange(selectedRange(), SelectionGranularity::Word));
}

void TextView::selectParagraph(QObject*)
{
    setUserSelection(selectionRangeForProposedRange(selectedRange(), SelectionGranularity::Paragraph));
}

// ---- inserting

void TextView::insertNewline(QObject*)
{
    // A NotFound location is no valid replacement range, so insertText() falls back to the marked
    // text or else the user's selection. The other insert commands rely on the same rule.
    insertText(QStringLiteral("\n"), { NotFound, 0 });
}
void TextView::insertLineBreak(QObject*)
{
    // U+2028 starts a new line but leaves the paragraph whole, so paragraph moves pass over it.
    insertText(QString(QChar(0x2028)), { NotFound, 0 });
}
void TextView::insertParagraphSeparator(QObject* sender)
{
    insertNewline(sender);
}
void TextView::insertContainerBreak(QObject*)
{
    insertText(QString(QChar(0x000C)), { NotFound, 0 });
}
void TextView::insertNewlineIgnoringFieldEditor(QObject* sender)
{
    // Calls the virtual insertNewline(), so a subclass that gives newline another meaning must
    // override this one as well to keep a plain newline available.
    insertNewline(sender);
}
void TextView::insertTab(QObject*)
{
    insertText(QStringLiteral("\t"), { NotFound, 0 });
}
// A text view has no next key view to move to; a field editor's subclass does.
void TextView::insertBacktab(QObject*) { }
void TextView::insertTabIgnoringFieldEditor(QObject* sender)
{
    insertTab(sender);
}
void TextView::insertSingleQuoteIgnoringSubstitution(QObject*)
{
    insertText(QStringLiteral("'"), { NotFound, 0 });
}
void TextView::insertDoubleQuoteIgnoringSubstitution(QObject*)
{
    insertText(QStringLiteral("\""), { NotFound, 0 });
}
// Indentation is the editor's (it knows its indent unit); the plain view has none.
void TextView::indent(QObject*) { }

// ---- deleting

namespace {

// Takes the positions in either order, since steps go both ways: 5 and 2 give {2, 3}.
Range spanning(Index a, Index b)
{
    return { std::min(a, b), std::max(a, b) - std::min(a, b) };
}

} // namespace

// A selection is deleted as it is; otherwise the text between the caret and the step's result
// goes. With the caret at 5, stepping back to 4 deletes {4, 1}. A step that goes nowhere gives an
// empty range, and no change is asked for.
#define QV_DELETE_TO(method, step)                                                                                     \
    void TextView::method(QObject*)                                                                                    \
    {                                                                                                                  \
        const Range selection = selectedRange();                                                                       \
        const Range range = selection.length > 0 ? selection : spanning(selection.location, step(selection.location)); \
        if (range.length > 0)                                                                                          \
            changeText(range, QString());                                                                              \
    }

// The paragraph end excludes the terminator, so deleting to it from that very spot removes nothing
// and does not join paragraphs.
QV_DELETE_TO(deleteBackward, previousCharacter)
QV_DELETE_TO(deleteForward, nextCharacter)
QV_DELETE_TO(deleteWordBackward, previousWordStart)
QV_DELETE_TO(deleteWordForward, nextWordEnd)
QV_DELETE_TO(deleteToBeginningOfLine, lineStart)
QV_DELETE_TO(deleteToEndOfLine, lineEnd)
QV_DELETE_TO(deleteToBeginningOfParagraph, paragraphStart)
QV_DELETE_TO(deleteToEndOfParagraph, paragraphContentsEnd)
#undef QV_DELETE_TO

void TextView::deleteBackwardByDecomposingPreviousCharacter(QObject* sender)
{
    const Range selection = selectedRange();
    // With a selection, or nothing before the caret, there is no character to take apart.
    if (selection.length > 0 || selection.location == 0) {
        deleteBackward(sender);
        return;
    }
    // Takes off the last unit of the previous character (a combining mark, or the base itself).
    const Range cluster = string().rangeOfComposedCharacterSequenceAtIndex(selection.location - 1);
    // Decomposing separates marks from their base, so a precomposed U+00E9 becomes "e" and U+0301
    // and can lose the accent alone.
    const QString text = string().substringWithRange(cluster).normalized(QString::NormalizationForm_D);
    // A single unit has nothing to leave behind, and cutting half of a surrogate pair would leave
    // invalid text; the whole character goes instead.
    if (text.size() <= 1 || QChar::isSurrogate(text.back().unicode())) {
        deleteBackward(sender);
        return;
    }
    // Composes what remains again: U+1EC7 loses its circumflex and is stored as U+1EB9, not as "e"
    // with a separate dot.
    changeText(cluster, text.chopped(1).normalized(QString::NormalizationForm_C));
}

// ---- transposing and case

void TextView::transpose(QObject*)
{
    const Range selection = selectedRange();
    if (selection.length > 0 || string().length() < 2)
        return;
    // Swaps the characters on either side of this position. In "abc" a caret at 1 gives "bac" with
    // the caret at 2; at 3 the position steps back to 2 and gives "acb".
    Index at = selection.location;
    if (at >= paragraphContentsEnd(at) && at > 0)
        at = previousCharacter(at); // at a line's end: swap the last two characters
    if (at <= 0)
        return;
    const Index before = previousCharacter(at);
    const Index after = nextCharacter(at);
    const QString first = string().substringWithRange({ before, at - before });
    const QString second = string().substringWithRange({ at, after - at });
    // Swapping keeps the total length, so after is still the right caret position. A refused
    // change leaves the selection alone.
    if (changeText({ before, after - before }, second + first))
        setUserSelection({ after, 0 });
}

void TextView::transposeWords(QObject*)
{
    const Index caret = selectedRange().location;
    // Finds the second word first, by its end, then works back to the first. In "one two" with the
    // caret at 3 this gives 7 and 4, then 0 and 3, and the text becomes "two one".
    const Index secondEnd = nextWordEnd(caret);
    const Index secondStart = previousWordStart(secondEnd);
    const Index firstStart = previousWordStart(std::min(secondStart, caret));
    const Index firstEnd = nextWordEnd(firstStart);
    // Without two separate words the ranges overlap or coincide. In "one two" with the caret at 1
    // both searches find "one", and nothing changes.
    if (firstEnd > secondStart || firstStart >= secondStart)
        return;
    const QString first = string().substringWithRange({ firstStart, firstEnd - firstStart });
    // What lies between the words stays in the middle, so "one, two" becomes "two, one".
    const QString middle = string().substringWithRange({ firstEnd, secondStart - firstEnd });
    const QString second = string().substringWithRange({ secondStart, secondEnd - secondStart });
    if (changeText({ firstStart, secondEnd - firstStart }, second + middle + first))
        setUserSelection({ secondEnd, 0 });
}

void TextView::replaceWords(const std::function<QString(const QString&)>& transform)
{
    Range selection = selectedRange();
    // Without a selection, takes the word whose end comes next: in "foo bar" a caret at 1 picks
    // "foo" and a caret at 3 picks "bar".
    if (selection.length == 0) {
        const Index end = nextWordEnd(selection.location);
        selection = spanning(previousWordStart(end), end);
    }
    if (selection.length == 0)
        return;
    const QString replaced = transform(string().substringWithRange(selection));
    // The caret is placed by the new text's length, because changing case can alter it: "ß" in
    // upper case is "SS", so {0, 1} leaves the caret at 2.
    if (changeText(selection, replaced))
        setUserSelection({ selection.location + replaced.size(), 0 });
}

void TextView::changeCaseOfLetter(QObject*)
{
    // Flips unit by unit, so "Ab" becomes "aB" and the length stays the same. Surrogate halves
    // have no case of their own and pass through.
    replaceWords([](const QString& text) {
        QString result = text;
        for (QChar& c : result)
            c = c.isUpper() ? c.toLower() : c.toUpper();
        return result;
    });
}

void TextView::uppercaseWord(QObject*)
{
    replaceWords([](const QString& text) { return text.toUpper(); });
}
void TextView::lowercaseWord(QObject*)
{
    replaceWords([](const QString& text) { return text.toLower(); });
}

void TextView::capitalizeWord(QObject*)
{
    replaceWords([](const QString& text) {
        QString result = text.toLower();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, result);
        // Starts at 0 by hand because toNextBoundary() reports only later boundaries; its -1 at
        // the end stops the loop. "hELLO wORLD" becomes "Hello World".
        for (int at = 0; at >= 0 && at < result.size(); at = finder.toNextBoundary()) {
            finder.setPosition(at);
            if ((finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem) && result[at].isLetter())
                result[at] = result[at].toUpper();
        }
        return result;
    });
}

// ---- scrolling

void TextView::scrollBy(double dy)
{
    const QRectF visible = visibleRect();
    // The lowest scroll position still filling the visible area, or 0 when the document is shorter
    // than that. With height 1000, 300 visible and y at 600, a page down stops at 700.
    const double maxY = std::max(0.0, bounds().height() - visible.height());
    scrollPoint(QPointF(visible.x(), std::clamp(visible.y() + dy, 0.0, maxY)));
}

void TextView::scrollPageUp(QObject*)
{
    scrollBy(-visibleRect().height());
}
void TextView::scrollPageDown(QObject*)
{
    scrollBy(visibleRect().height());
}
void TextView::scrollLineUp(QObject*)
{
    // A line here is the default height for the widget's font, not the height of the lines
    // actually on screen.
    scrollBy(-layoutManager()->defaultLineHeightForFont(font()));
}
void TextView::scrollLineDown(QObject*)
{
    scrollBy(layoutManager()->defaultLineHeightForFont(font()));
}
void TextView::scrollToBeginningOfDocument(QObject*)
{
    scrollPoint(QPointF(visibleRect().x(), 0));
}
void TextView::scrollToEndOfDocument(QObject*)
{
    // Overshoots on purpose; scrollBy() clamps it to the last position.
    scrollBy(bounds().height());
}

void TextView::centerSelectionInVisibleArea(QObject*)
{
    LayoutManager* lm = layoutManager();
    if (!lm)
        return;
    // The layout manager answers in container coordinates; adding the origin makes the box
    // comparable with visibleRect().
    const QRectF box
        = lm->boundingRectForGlyphRange(selectedRange(), textContainer()).translated(textContainerOrigin());
    const QRectF visible = visibleRect();
    // Scrolls by the distance between the centres: 500 and 150 give 350. Near either end of the
    // document the clamp leaves the selection off centre.
    scrollBy(box.center().y() - visible.center().y());
}

// ---- pasteboard and the rest

void TextView::copy(QObject*)
{
    // An empty selection leaves the pasteboard's present contents in place.
    if (selectedRange().length > 0)
        writeSelectionToPasteboard(Pasteboard::generalPasteboard(), writablePasteboardTypes());
}

void TextView::cut(QObject* sender)
{
    // Returns before copying, so a cut that cannot delete does not touch the pasteboard either.
    if (selectedRange().length == 0 || !isEditable())
        return;
    // Copying comes first because it reads the selection that the next step removes.
    copy(sender);
    changeText(selectedRange(), QString());
}

void TextView::paste(QObject*)
{
    Pasteboard& pasteboard = Pasteboard::generalPasteboard();
    // An empty type means that nothing on the pasteboard can be read by this view, and the paste
    // does nothing.
    const QString type = pasteboard.availableTypeFromArray(readablePasteboardTypes());
    if (!type.isEmpty())
        readSelectionFromPasteboard(pasteboard, type);
}

void TextView::deleteSelection(QObject*)
{
    // Unlike the directional deletes, a bare caret removes nothing.
    if (selectedRange().length > 0)
        changeText(selectedRange(), QString());
}

// The command list declares and registers these, so they need bodies even though the plain view
// does nothing; subclasses can override them.
void TextView::cancelOperation(QObject*) { }
void TextView::complete(QObject*) { }
void TextView::noop(QObject*) { }

} // namespace qv
