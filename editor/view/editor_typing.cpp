// The road from a key to a change of the text: Tab, Return and Escape, typed text at every selection,
// and the pairing of brackets and quotes at each one.
#include "editor/view/editor.h"
#include "foundation/character_set.h"
#include "foundation/key_equivalent.h"
#include "platform/event.h"
#include "platform/event_funnel.h"
#include "platform/text/layout_manager.h"
#include "syntax/scoped_text_storage.h"

#include <QScopedValueRollback>
#include <QTimer>

namespace qv {

namespace {

// The key event being handled when its key equivalent is the Escape character; an invalid event otherwise.
Event currentEscapeKeyEvent()
{
    const Event event = EventFunnel::shared().currentEventWithMask(eventMaskForType(EventType::KeyDown));
    if (event.isValid() && event.qtEvent()
        && KeyEquivalents::keyEquivalentStrings(event.qtEvent()).contains(QString(QChar(0x1b))))
        return event;
    return Event();
}

constexpr std::uint64_t ModifierMask = 0x1e0000; // Shift, Control, Option, Command

bool isTabSkipCharacter(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'`' || c == u']' || c == u'}' || c == u')';
}

// The characters of the key event being handled, if any.
QString currentKeyCharacters()
{
    const Event event = EventFunnel::shared().currentEventWithMask(eventMaskForType(EventType::KeyDown));
    return event.isValid() ? event.characters() : QString();
}

} // namespace

void Editor::keyDown(const Event& event)
{
    ensureEditorEventGrouping();
    const QString characters = event.characters();
    if (characters.size() == 1 && !(event.modifierFlags() & ModifierMask)) {
        if (characters.front() == u'\t')
            return tabKeyPressedWithEvent(event);
        if (characters.front() == u'\r')
            return returnKeyPressedWithEvent(event);
    }
    TextView::keyDown(event);
}

Range Editor::visibleCharacterRange()
{
    LayoutManager* lm = layoutManager();
    if (!lm)
        return { 0, 0 };
    return lm->glyphRangeForBoundingRect(visibleRect().translated(-textContainerOrigin()), textContainer());
}

void Editor::tabKeyPressedWithEvent(const Event& event)
{
    if (!m_textStorage || m_completionController->takesInsertCompletionEvent())
        return;
    const std::uint64_t modifiers = event.modifierFlags() & ModifierMask;
    const bool backwards = modifiers == EventModifier::Shift;
    const bool textChangedBefore = m_history.hasChangedText();
    std::optional<Range> visible;
    performBlockPerSelectedRange(0, [&](const QList<Range>& selections) {
        const Range s = selections.value(0);
        const ScopedTextStorageString& string = m_textStorage->string();
        const Index length = m_textStorage->length();
        QList<Range> placeholders;
        for (const HiddenTextRange& h : hiddenRangesForSelection())
            if (h.hasCell)
                placeholders.append(h.range);
        const auto selectIn = [&](Range search) {
            if (!visible)
                visible = visibleCharacterRange();
            const auto visit = [&](Range p) {
                if (!search.contains(p.location) || !visible->contains(p.location))
                    return false;
                setSelectedRange(p);
                scrollRangeToVisible(p);
                return true;
            };
            if (backwards) {
                for (auto it = placeholders.crbegin(); it != placeholders.crend(); ++it)
                    if (visit(*it))
                        return true;
            } else {
                for (Range p : std::as_const(placeholders))
                    if (visit(p))
                        return true;
            }
            return false;
        };
        Range first = backwards ? Range(0, s.location) : Range(s.end(), length - s.end());
        if (!backwards && performingSelectionCount() >= 2 && !textChangedBefore) {
            const QList<Range> all = *m_perSelectionState.selections;
            const qsizetype next = performingSelectionIndex() + 1;
            if (next < all.size()) {
                const Index lineStart = string.lineRangeForRange({ all[next].location, 0 }).location;
                if (lineStart >= s.end())
                    first = { s.end(), lineStart - s.end() };
            }
        }
        const QString selected = string.substringWithRange(s);
        if (selected.contains(u'\n') || selected.contains(u'\r'))
            first = string.lineRangeForRange(s);
        if (!placeholders.isEmpty()) {
            if (selectIn(first))
                return;
            const Range line = string.lineRangeForRange({ s.end(), 0 });
            Index contentsEnd = line.end();
            while (contentsEnd > line.location
                && (string.characterAtIndex(contentsEnd - 1) == u'\n'
                    || string.characterAtIndex(contentsEnd - 1) == u'\r'))
                --contentsEnd;
            const Index startLine = string.lineRangeForRange({ s.location, 0 }).location;
            const Range second = backwards ? Range(s.location, std::max<Index>(contentsEnd - s.location, 0))
                                           : Range(startLine, s.end() - startLine);
            if (selectIn(second))
                return;
        }
        if (s.length == 0 && modifiers == 0) {
            const QString after = string.substringWithRange({ s.location, std::min<Index>(length - s.location, 64) });
            qsizetype run = 0;
            while (run < after.size() && isTabSkipCharacter(after[run]))
                ++run;
            if (run > 0) {
                setSelectedRange({ s.location + run, 0 });
                return;
            }
        }
        TextView::keyDown(event);
    });
}

void Editor::returnKeyPressedWithEvent(const Event& event)
{
    if (!m_textStorage || m_completionController->takesInsertCompletionEvent())
        return;
    performBlockPerSelectedRange(0, [&](const QList<Range>& selections) {
        const Range s = selections.value(0);
        if (s.length > 0) {
            for (const HiddenTextRange& h : hiddenRangesForSelection())
                if (h.hasCell && h.range == s && expandPlaceholderAtRange(s))
                    return;
        }
        TextView::keyDown(event);
    });
}

bool Editor::expandPlaceholderAtRange(Range range)
{
    if (!m_textStorage || range.length < 4)
        return false;
    const QString text = m_textStorage->string().substringWithRange(range);
    if (!text.startsWith(QLatin1String("<#")) || !text.endsWith(QLatin1String("#>")))
        return false;
    const QString inner = text.mid(2, text.size() - 4);
    performTextChangeInRange(range, inner);
    setSelectedRange({ range.location, inner.size() });
    return true;
}

void Editor::escapeKeyPressedWithEvent(const Event&)
{
    const QScopedValueRollback handling(m_handlingEscape, true);
    // Nothing is bound to Escape here, so it cancels.
    if (selectedRanges().size() >= 2 || !m_textFinder->incrementalMatchRanges().isEmpty()) {
        cancelOperation(this);
        return;
    }
    complete(this);
}

void Editor::complete(QObject* sender)
{
    if (sender != this) {
        if (const Event escape = currentEscapeKeyEvent(); escape.isValid()) {
            escapeKeyPressedWithEvent(escape);
            return;
        }
    }
    m_completionController->complete();
}

void Editor::cancelOperation(QObject* sender)
{
    // The text view's own key table sends Escape's cancelOperation with the editor as sender.
    if (sender != this || !m_handlingEscape) {
        if (const Event escape = currentEscapeKeyEvent(); escape.isValid()) {
            escapeKeyPressedWithEvent(escape);
            return;
        }
    }
    if (!m_textFinder->incrementalMatchRanges().isEmpty()) {
        m_textFinder->noteClientSelectionDidChange();
        return;
    }
    const QList<Range> ranges = selectedRanges();
    if (ranges.size() > 1)
        setSelectedRange(latestSelectedRange());
    else
        beep();
}

Range Editor::rangeForUserTextChangeConsideringMarkedRange()
{
    ++m_ignoreUnmarkText;
    const Range user = rangeForUserTextChange();
    const Range marked = markedRange();
    --m_ignoreUnmarkText;
    if (user.length == 0 && marked.isValid() && marked.length > 0 && user.location == marked.end())
        return marked;
    return user;
}

void Editor::insertText(const QString& text, Range replacementRange)
{
    if (!m_textStorage)
        return;
    const KeyPath keyPath;
    ensureEditorEventGrouping();
    m_history.setHistoryName(QStringLiteral("Typing"));
    beginStorageEditing();
    Range given = replacementRange;
    if (given.isValid() && given == rangeForUserTextChangeConsideringMarkedRange())
        given = Range::invalid();
    // A commit replaces the marked text; one composed at the latest of several selections goes to all.
    if (const Range composition = takeCompositionForCommit();
        composition.location == NotFound && composition.length == 1)
        given = Range::invalid();
    else if (composition.isValid() && !given.isValid())
        given = composition;
    // A given range is expressed at the latest selection; each selection gets it at the same offset.
    const Range latest = latestSelectedRange();
    const qsizetype before = selectedRanges().size();
    // The typed text is parsed here, on the main thread, before anything else runs: the background pass
    // queued by the edit then finds nothing visible to parse, and the next paint never waits for it. The
    // characters in view are taken from the layout as it stands before the edit: asked after it, they would
    // make the layout take in the edit at once, and then the new colours a second time.
    Range shown = performingSelectionCount() < 2 ? rangeToResolveBeforeDrawing() : Range::invalid();
    const Index lengthBefore = m_textStorage->length();
    performBlockPerSelectedRange(0, [&](const QList<Range>& selections) {
        Range range = rangeForUserTextChangeConsideringMarkedRange();
        if (given.isValid()) {
            range = given;
            if (before > 1) {
                const Range s = selections.value(0);
                const Index start = std::max<Index>(0, s.location + (given.location - latest.location));
                range = { start, std::min(given.length, m_textStorage->length() - start) };
            }
        }
        singleInsertText(text, range);
    });
    // Inside the storage's editing group, the new colours reach the layout with the edit itself, so that the
    // edited line is laid out once. Whatever the edit brought into view beyond these characters is resolved
    // when it is drawn.
    if (shown.isValid()) {
        const Index length = m_textStorage->length();
        shown.location = std::min(shown.location, length);
        shown.length = std::clamp<Index>(shown.length + length - lengthBefore, 0, length - shown.location);
        m_textStorage->resolveHolesForDisplayingRange(shown);
    }
    endStorageEditing();
    if (before < 2)
        scrollSelectionToVisible();
}

void Editor::singleInsertText(const QString& text, Range range)
{
    if (!isEditable()) {
        beep();
        return;
    }
    if (!m_textStorage || !range.isValid())
        return;
    QString s = text;
    const ScopedTextStorageString& string = m_textStorage->string();
    const Index length = m_textStorage->length();
    const auto at
        = [&](Index i) -> QChar { return i >= 0 && i < length ? QChar(string.characterAtIndex(i)) : QChar(); };
    // Two quick spaces stay two spaces, never a period.
    if (s == QLatin1String(". ") && range.length == 1 && at(range.location) == u' '
        && currentKeyCharacters() == QLatin1String(" ")) {
        range = { range.location + 1, 0 };
        s = QStringLiteral(" ");
    }
    Index caretOffset = NotFound;
    bool highlightPartner = false;
    // Re-indenting after the change: on unless the change cannot alter what the line's level should be.
    bool reindent = m_preferences && m_preferences->autoIndentWhileTyping();
    const Range line = string.lineRangeForRange({ range.location, 0 });
    Index contentsEnd = line.end();
    while (contentsEnd > line.location && (at(contentsEnd - 1) == u'\n' || at(contentsEnd - 1) == u'\r'))
        --contentsEnd;
    Index indentationEnd = line.location;
    while (indentationEnd < contentsEnd && (at(indentationEnd) == u' ' || at(indentationEnd) == u'\t'))
        ++indentationEnd;
    if (s.isEmpty()) {
        const QString deleted = string.substringWithRange(range);
        const bool onlyWhiteSpace = deleted.trimmed().isEmpty();
        const bool inIndentation = range.location < indentationEnd && range.end() > line.location;
        const bool blanksTheLine = range.location == indentationEnd && range.end() >= contentsEnd;
        reindent = reindent && !onlyWhiteSpace && !inIndentation && !blanksTheLine;
    } else if (s.size() == 1) {
        const QChar c = s.front();
        if (c == u'\n' || c == u'\r')
            reindent = false;
        else if (c == u' ' && range.location >= line.location && range.location <= indentationEnd)
            reindent = false;
        else if ((c.isLetterOrNumber() || c == u'_')
            && ((range.length == 0 && indentationEnd == contentsEnd) || performingSelectionCount() > 10))
            reindent = false;
        if (c == u'{' && range.length >= 2 && range.location == contentsEnd) {
            braceRangeAndAutoIndent(range);
            return;
        }
    }
    if (reindent && range.location - line.location > 2000)
        reindent = false;
    const Index lineStart = line.location;
    const Index levelBefore = reindent ? autoIndentLevelForLineStartingAtIndex(lineStart) : 0;
    if (s.size() == 1 && m_preferences) {
        const EditorPreferences& p = *m_preferences;
        const QChar c = s.front();
        const auto autoClose = [&](bool enabled) {
            if (!enabled)
                return false;
            const std::optional<QString> closer = autoCloseStringCheckingMultipleSelections(s, &range);
            if (closer && p.closeBracketsEnabled()) {
                caretOffset = s.size();
                s += *closer;
                return true;
            }
            highlightPartner = c != u'"' && c != u'\'' && c != u'`';
            return false;
        };
        // Typing the character that follows the caret steps over it.
        const auto stepOver = [&](bool enabled) {
            if (enabled && range.length == 0 && at(range.location) == c
                && shouldReplaceBracketForInsertionAtIndex(range.location))
                range.length = 1;
        };
        // A closer typed on a blank line types over the same closer that begins the next line, the one
        // pushed down when Return opened a line between an inserted pair ("{", Return, "}" leaves one "}"):
        // the blank line goes and the caret lands after the closer. Only when no opener before it lacks its
        // partner, so that a block opened inside is still closed by the typed one.
        const auto typeOverPushedDownCloser = [&](bool enabled) {
            if (!enabled || range.length != 0 || indentationEnd != contentsEnd || line.end() >= length
                || performingSelectionCount() >= 2)
                return;
            Index closer = line.end();
            while (at(closer) == u' ' || at(closer) == u'\t')
                ++closer;
            if (at(closer) != c || !shouldReplaceBracketForInsertionAtIndex(closer))
                return;
            s = string.substringWithRange({ line.end(), closer + 1 - line.end() });
            range = { line.location, closer + 1 - line.location };
            reindent = false;
            highlightPartner = false;
        };
        switch (c.unicode()) {
        case u'(':
            autoClose(p.closeParens());
            break;
        case u'[':
            autoClose(p.closeSquareBrackets());
            break;
        case u'{':
            autoClose(p.closeCurlyBrackets());
            break;
        case u'<':
            autoClose(p.closeLessThan());
            break;
        case u'"':
            if (!autoClose(p.closeDoubleQuote()))
                stepOver(p.jumpPastDoubleQuote());
            break;
        case u'\'':
            if (!autoClose(p.closeSingleQuote()))
                stepOver(p.jumpPastSingleQuote());
            break;
        case u'`':
            if (!autoClose(p.closeBacktick()))
                stepOver(p.jumpPastBacktick());
            break;
        case u')':
            highlightPartner = true;
            stepOver(p.jumpPastParens());
            typeOverPushedDownCloser(p.jumpPastParens());
            break;
        case u']':
            highlightPartner = true;
            stepOver(p.jumpPastSquareBrackets());
            typeOverPushedDownCloser(p.jumpPastSquareBrackets());
            break;
        case u'}':
            highlightPartner = true;
            stepOver(p.jumpPastCurlyBrackets());
            typeOverPushedDownCloser(p.jumpPastCurlyBrackets());
            break;
        case u'>':
            stepOver(p.jumpPastGreaterThan());
            break;
        default:
            break;
        }
    }
    const Index loc = range.location;
    // The owner may refuse the change, or make it itself (a console edits its command line).
    if (!shouldChangeTextInRange(range, &s))
        return;
    // A deletion asks for completion only when it removed the start of a word.
    const bool scheduleCompletion = !s.isEmpty() || range.length == 0
        || CharacterSet::wordCharacterSet().contains(string.characterAtIndex(range.location));
    performTextChangeInRange(range, s);
    if (highlightPartner)
        highlightClosingBracketForBracketAtIndex(loc, false);
    if (caretOffset != NotFound)
        setSelectedRange({ loc + caretOffset, 0 });
    if (scheduleCompletion)
        m_completionController->scheduleCompletionCancelIfSelectionChanges(true);
    if (!reindent)
        return;
    // A bracket without a partner leaves the line as it is. Its partner is looked for only when the line's
    // level would change: the search reads and parses far beyond the line.
    const auto reindentLine = [this, lineStart, loc, levelBefore, highlightPartner] {
        if (!m_textStorage || loc > m_textStorage->length()
            || autoIndentLevelForLineStartingAtIndex(lineStart) == levelBefore
            || (highlightPartner && closingBracketIndexForBracketAtIndex(loc, nullptr, true) == NotFound))
            return;
        const QString name = m_history.historyName();
        m_history.setHistoryName(QStringLiteral("Auto-Indent"));
        autoIndentRange({ lineStart, loc - lineStart });
        m_history.setHistoryName(name);
    };
    // With no space after the indentation the line is one token so far: re-indent now. Otherwise wait for
    // the next pass, and only when nothing was recorded in between.
    const QString head = m_textStorage->string().substringWithRange({ lineStart, loc - lineStart });
    const qsizetype lastSpace = head.lastIndexOf(u' ');
    if (performingSelectionCount() >= 2 || lastSpace < 0 || lineStart + lastSpace + 1 <= indentationEnd) {
        reindentLine();
        return;
    }
    const Index historyCount = m_history.historyIndex();
    QTimer::singleShot(0, this, [this, historyCount, reindentLine] {
        if (m_history.historyIndex() == historyCount)
            reindentLine();
    });
}

} // namespace qv
