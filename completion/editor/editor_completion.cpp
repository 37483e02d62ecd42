/*
 * Ties one editor to its completion controller: decides when a request runs, answers the
 * controller's questions about text, scopes and geometry, and writes an accepted completion into
 * the document. An automatic request is marked pending, waits for a paint and then for the key
 * queue to empty, and passes the text with the first selection to the controller; a request by the
 * user goes there directly. The controller works from one completion range, and that range is
 * carried over to the other selections by distance, both to check them and to insert. The pending
 * flag, the two key marks and the last inserted range link these steps. Callbacks can arrive after
 * the editor has gone, so code that uses it tests it first.
 */
#include "completion/editor/editor_completion.h"

#include "completion/editor/key_event_watch.h"
#include "completion/support/document_word_index.h"
#include "editor/document/document_editor.h"
#include "editor/grammar/editor_grammar_support.h"
#include "editor/view/editor.h"
#include "platform/after_paint_calls.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QTimer>

namespace qv {

namespace {

// Whether the text's latest change was made by the user (typing, pasting, a command), not by the program
// (the document reading its file, a reload).
bool lastChangeWasTheUsers(const Editor& editor)
{
    const std::vector<EditorHistoryItemPtr>& items = editor.history().history();
    // The newest history item decides; with no item yet the answer is false.
    return !items.empty() && items.back()->hasFlag(UserChange);
}

} // namespace

EditorCompletion::EditorCompletion(Editor& editor)
    : m_editor(&editor)
{
    m_controller.setDelegate(this);
    m_selectionObserver = NotificationCenter::defaultCenter().addObserver(
        EditorDidChangeSelectionNotification, &editor, [this](const Notification& notification) {
            selectionDidChangeFromRanges(notification.userInfo.value(QStringLiteral("oldRanges")).value<QList<Range>>());
        });
    // A text only read never needs completion; one being written will, within a key or two: the user's first
    // edit (not the document's reading of its file) starts counting its words and readies the panel, each
    // when the loop has handled the keys and would wait, so that no key waits for it.
    m_firstEditObserver = NotificationCenter::defaultCenter().addObserver(
        EditorDidChangeTextNotification, &editor, [this](const Notification&) {
            // The flag covers the time between the first edit by the user and the idle call that
            // drops this observer: further edits in between queue nothing more.
            if (m_preparingAhead || !m_editor || !lastChangeWasTheUsers(*m_editor))
                return;
            m_preparingAhead = true;
            KeyEventWatch::shared().whenIdle(&m_controller, [this] { prepareAhead(); });
        });
}

EditorCompletion::~EditorCompletion()
{
    // The controller is a member and is destroyed after this body has run. With the delegate
    // cleared, its teardown can't call back into an object that is already being taken apart.
    m_controller.setDelegate(nullptr);
}

void EditorCompletion::prepareAhead()
{
    // Dropped before the checks, so this is a single attempt: if completions are switched off at
    // this moment, later edits don't bring the preparation back, and the first request does
    // without it.
    m_firstEditObserver.reset();
    ScopedTextStorage* storage = m_editor ? m_editor->scopedTextStorage() : nullptr;
    if (!storage || !UserDefaults::standard().boolForKey(QStringLiteral("CompletionsEnabled")))
        return;
    // Only a language whose completion offers the document's words reads the index: in any other the
    // count would hold every word of the text for nothing.
    if (m_controller.offersDocumentWords(m_editor->latestSelectedRange().location))
        DocumentWordIndex::of(*storage);
    // The panel gets an idle turn of its own, so keys typed while the word index was being set up
    // are handled before it. The invalid range does no harm: completionFont() ignores its
    // argument.
    KeyEventWatch::shared().whenIdle(&m_controller, [this] {
        CompletionPanel::shared().prepareToShow(completionFont(Range::invalid()));
    });
}

// Calls made while a request is pending share that one request, and the latest call sets its
// condition, because the ranges are stored before the pending test. If a call with true is
// followed by one with false, the request runs wherever the selection has gone.
void EditorCompletion::scheduleCompletionCancelIfSelectionChanges(bool cancelIfSelectionChanges)
{
    if (!m_editor)
        return;
    if (cancelIfSelectionChanges)
        m_completePendingForSelectedRanges = m_editor->selectedRanges();
    else
        m_completePendingForSelectedRanges.reset();
    if (m_completePending)
        return;
    m_completePending = true;
    // Keys that arrive after this mark make runPendingRequest() wait once more.
    m_keyMark = KeyEventWatch::shared().mark();
    // The request reads the text around the caret and starts its modules: it waits for the paint that
    // shows the key, which the same turn of the event loop has on its way.
    AfterPaintCalls::post([controller = QPointer<CompletionController>(&m_controller), this] {
        // The controller is a member of this object, so its guarded pointer turns null when this
        // object goes. Testing it therefore covers the bare this in the capture as well.
        if (controller)
            runPendingRequest();
    });
}

void EditorCompletion::runPendingRequest()
{
    // A callback can outlive its request: complete() clears the flag, and a later schedule posts a
    // second callback. Whichever comes first then runs the request, and the other finds nothing
    // pending.
    if (!m_completePending)
        return;
    KeyEventWatch& watch = KeyEventWatch::shared();
    // Keys are still coming: wait until the loop has handled them all.
    if (watch.keysArrivedSince(m_keyMark)) {
        // The mark moves forward on each round, so that only keys newer than this wait count. With
        // the old mark kept, the test above would stay true and the request would not get to run.
        m_keyMark = watch.mark();
        watch.whenIdle(&m_controller, [this] { runPendingRequest(); });
        return;
    }
    completeWithoutChangingMode();
}

// Compares with the mark taken when the current request started. If keys have come since, its
// results would be for old text: the answer is true, and a new request tied to the present
// selections is scheduled, unless one is already waiting.
bool EditorCompletion::shouldCancelAndDeferCurrentCompletions()
{
    if (!KeyEventWatch::shared().keysArrivedSince(m_requestKeyMark))
        return false;
    if (!m_completePending)
        scheduleCompletionCancelIfSelectionChanges(true);
    return true;
}

void EditorCompletion::noteSelectionDidChange()
{
    // A request still pending is not cancelled here; the ranges stored with it decide that when it
    // runs. Forgetting the inserted range means that typing at the new place isn't taken for
    // typing over the last completion.
    m_controller.setMode(CompletionModeIdle);
    m_controller.stopGeneratingCompletions();
    m_insertedCompletionRange = Range::invalid();
}

// Runs the request in whatever mode the controller has, which is how automatic requests and those
// of the user share this path. The exception is a pending request whose selection has moved: it is
// dropped and the mode goes back to idle.
void EditorCompletion::completeWithoutChangingMode()
{
    if (m_completePending && m_completePendingForSelectedRanges && m_editor) {
        const QList<Range> current = m_editor->selectedRanges();
        // Each stored range must still be selected, while added selections do no harm. With a
        // caret stored at 5, carets at 5 and 9 let the request run; a single caret at 6 drops it.
        for (const Range& range : std::as_const(*m_completePendingForSelectedRanges)) {
            if (!current.contains(range)) {
                m_completePending = false;
                m_controller.setMode(CompletionModeIdle);
                return;
            }
        }
    }
    // Cleared before the editor is tested: a flag left set would make later schedules return
    // early, with no callback left to run them.
    m_completePending = false;
    // Taken before the controller starts, so that shouldCancelAndDeferCurrentCompletions() also
    // notices keys that arrive while it works.
    m_requestKeyMark = KeyEventWatch::shared().mark();
    if (!m_editor || !m_editor->scopedTextStorage())
        return;
    ++m_requestsRun;
    // Completion is computed for the first selection; the others follow it.
    const QList<Range> selections = m_editor->selectedRanges();
    const TextString& text = m_editor->scopedTextStorage()->string();
    m_controller.completeWithString(text, selections.isEmpty() ? m_editor->latestSelectedRange() : selections.first());
}

// Places the range at another selection, keeping the distance of its start from the selection's
// start and of its end from the selection's end. Range {10, 3} with the caret at 13 becomes {37,
// 3} for a caret at 40, and {37, 5} for the selection {40, 2}. For a caret at 2 the start would be
// -1, so the result is invalid.
Range EditorCompletion::convertCompletionRange(Range completionRange, Range from, Range to, Index textLength)
{
    if (from == to)
        return completionRange;
    const Index start = completionRange.location + to.location - from.location;
    const Index end = completionRange.location + completionRange.length + (to.location + to.length) - (from.location + from.length);
    // The end can fall before the start when the first selection is longer than the range: length
    // 3 carried from a selection of 4 to an empty one would give -1.
    if (start >= 0 && end >= start && end <= textLength)
        return Range(start, completionRange.length + to.length - from.length);
    return Range::invalid();
}

// Decides whether completion over this range may go on. The editor must have the keyboard, an
// automatic request must not reopen over a word just inserted or one that only follows the caret,
// and with several selections each must stand at a matching word.
std::optional<bool> EditorCompletion::shouldCompleteWithCompletionRange(Range range)
{
    if (!m_editor || !m_editor->scopedTextStorage())
        return false;
    QWidget* window = m_editor->window();
    if (!window || !window->isActiveWindow() || window->focusWidget() != m_editor)
        return false;
    // Typing on over a completion just inserted opens nothing by itself; the user's request still answers.
    if (m_insertedCompletionRange.location != NotFound && intersectionRange(range, m_insertedCompletionRange).length > 0) {
        // Forgotten at the first hit, so this refusal works once per insertion; the next request
        // is judged without it.
        m_insertedCompletionRange = Range::invalid();
        if (m_controller.mode() != CompletionModeRequested)
            return false;
    }
    const QList<Range> selections = m_editor->selectedRanges();
    const Range completionSelection = selections.isEmpty() ? m_editor->latestSelectedRange() : selections.first();
    // Applies to automatic requests only. With the caret at 8, the range {8, 4} is a word that
    // starts there and is refused, while {5, 7} has characters before the caret and goes on.
    if (m_controller.mode() == CompletionModeIdle && range.length > 0 && completionSelection.length == 0
        && completionSelection.location == range.location)
        return false; // the word lies after the caret
    m_insertedCompletionRange = Range::invalid();
    if (selections.size() < 2 || m_controller.mode() == CompletionModeDocsLookup)
        return true;
    const TextString& text = m_editor->scopedTextStorage()->string();
    const QString word = text.substringWithRange(range);
    const CharacterSet charset = completionCharset(range.location + range.length);
    for (const Range& selection : selections) {
        const Range carried = convertCompletionRange(range, completionSelection, selection, text.length());
        if (carried.location == NotFound)
            return false;
        // The range carried here must be exactly the one the controller would find at this
        // selection by itself. Otherwise accepting the completion would cut into a longer word or
        // take in text beside it.
        if (CompletionController::completionRangeWithString(text, selection, charset) != carried)
            return false;
        // Case is ignored: with "pri" at the first caret, "Pri" at another passes and "foo"
        // refuses the completion for all of them.
        if (!word.isEmpty() && !text.substringWithRange(carried).contains(word, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// One command that toggles: it closes an open panel, stops a requested search still running, or
// starts a new one.
void EditorCompletion::complete()
{
    const std::uint64_t dismissing = CompletionPanel::shared().lastEventCausingDismissedPanel();
    const Event current = EventFunnel::shared().currentEvent();
    // The key that calls this may already have dismissed the panel on its way here. Comparing
    // event numbers recognises that key; without it, the same press would close the panel and open
    // it again. Zero means that no event dismissed it.
    if (m_controller.mode() == CompletionModePanelShown || (dismissing != 0 && current.isValid() && current.number() == dismissing)) {
        m_controller.setMode(CompletionModeSuppressed);
        return;
    }
    if (m_controller.isGeneratingCompletions() && m_controller.mode() == CompletionModeRequested) {
        m_controller.stopGeneratingCompletions();
        m_controller.setMode(CompletionModeIdle);
        return;
    }
    // The user's request replaces an automatic one still waiting: that one may be for a selection that has
    // moved since, and must not take this request down with it.
    m_completePending = false;
    m_completePendingForSelectedRanges.reset();
    // Set before the request runs, because shouldCompleteWithCompletionRange() reads the mode and
    // lets a requested completion pass where it refuses an automatic one.
    m_controller.setMode(CompletionModeRequested);
    completeWithoutChangingMode();
}

const ScopesProtocol* EditorCompletion::liveScopesForCompletion()
{
    return m_editor ? m_editor->scopedTextStorage() : nullptr;
}

// An immutable copy of the scopes, for use while the document goes on changing. It covers the
// whole text, so the offset is 0 and document locations apply to it unchanged. A range that ends
// past the text gets null.
std::shared_ptr<const ScopesProtocol> EditorCompletion::scopesSnapshotForCompletion(Range completionRange, Index* scopesOffset)
{
    if (scopesOffset)
        *scopesOffset = 0;
    ScopedTextStorage* storage = m_editor ? m_editor->scopedTextStorage() : nullptr;
    if (!storage || completionRange.location + completionRange.length > storage->string().length())
        return nullptr;
    return storage->immutableScopedTextStorageCopy();
}

CharacterSet EditorCompletion::completionCharset(Index location)
{
    if (!m_editor || !m_editor->grammarSupport())
        return CharacterSet::wordCharacterSet();
    return m_editor->grammarSupport()->wordAndVariableCharacterSetForLocation(location, true);
}

QVariantMap EditorCompletion::grammarSupportForCompletion(Index location)
{
    if (!m_editor || !m_editor->grammarSupport())
        return {};
    return m_editor->grammarSupport()->grammarSupportDictionaryForLocation(location);
}

std::optional<QObject*> EditorCompletion::documentForCompletion()
{
    // The optional holds a value even when the editor is gone; that value is then a null pointer.
    return static_cast<QObject*>(m_editor.data());
}

std::optional<QString> EditorCompletion::filePathForCompletion()
{
    // The cast gives null both for a missing editor and for one that isn't a document editor, so
    // either ends at nullopt.
    if (auto* document = qobject_cast<DocumentEditor*>(m_editor.data()))
        return document->filePathForCompletion();
    return std::nullopt;
}

namespace {

DocumentEditor::CompletionResult resultOf(const Completion& completion)
{
    return { completion.identifier, completion.string, completion.stringForInsertion, completion.publicDictionary() };
}

} // namespace

void EditorCompletion::didGenerateRequestedResults(const std::optional<CompletionList>& results)
{
    auto* document = qobject_cast<DocumentEditor*>(m_editor.data());
    if (!document)
        return;
    // Absent results and an empty list are passed on as different answers.
    if (!results) {
        document->completionDidGenerateRequestedResults(std::nullopt);
        return;
    }
    QList<DocumentEditor::CompletionResult> converted;
    for (const CompletionPtr& completion : *results)
        converted.append(resultOf(*completion));
    document->completionDidGenerateRequestedResults(converted);
}

bool EditorCompletion::supportsDocumentationLookup() const
{
    return qobject_cast<DocumentEditor*>(m_editor.data()) != nullptr;
}

void EditorCompletion::performDocumentationLookup(const CompletionPtr& completion, Range, bool isAutolookup)
{
    if (auto* document = qobject_cast<DocumentEditor*>(m_editor.data()); document && completion)
        document->performDocumentationLookupForCompletion(resultOf(*completion), isAutolookup);
}

void EditorCompletion::beep()
{
    if (m_editor)
        m_editor->beep();
}

bool EditorCompletion::canLookUpDocumentation()
{
    auto* document = qobject_cast<DocumentEditor*>(m_editor.data());
    return document && document->canLookUp();
}

// Picks the last selection that lies wholly in the visible range. With {100, 200} visible and
// carets at 50, 150, 250 and 400, that is index 2. If none is visible, it scrolls to the last one,
// so a call can move the view. The result is 0 for an empty list too, so callers must not index
// with it unchecked.
int EditorCompletion::selectedRangeIndexForCompletionPanelDisplay()
{
    if (!m_editor)
        return 0;
    const QList<Range> selections = m_editor->selectedRanges();
    if (selections.size() <= 1)
        return 0;
    const Range visible = m_editor->visibleRangeForDrawing(false);
    for (qsizetype i = selections.size() - 1; i >= 0; --i) {
        const Range& s = selections.at(i);
        if (s.location >= visible.location && s.location + s.length <= visible.location + visible.length)
            return int(i);
    }
    m_editor->scrollRangeToVisible(selections.last());
    return int(selections.size() - 1);
}

// The place for the panel, at the selection chosen for display; an empty rectangle means there is
// none. A range of NotFound stands for the end of that selection.
QRectF EditorCompletion::completionGlyphRect(Range range)
{
    if (!m_editor || !m_editor->scopedTextStorage() || !m_editor->window() || !m_editor->layoutManager())
        return {};
    const QList<Range> selections = m_editor->selectedRanges();
    if (selections.isEmpty())
        return {};
    // Must come before the rectangle is asked for: choosing the selection may scroll, and the
    // rectangle has to be the one after scrolling.
    const Range display = selections.value(selectedRangeIndexForCompletionPanelDisplay());
    Range target;
    if (range.location == NotFound) {
        target = Range(display.location + display.length, 0);
    } else {
        target = convertCompletionRange(range, selections.first(), display, m_editor->scopedTextStorage()->string().length());
        if (target.location == NotFound)
            return {};
    }
    QRectF rect = m_editor->firstRectForCharacterRange(target, nullptr);
    // A rectangle without height would give the panel no line to sit beside, so the font's line
    // height fills in.
    if (rect.height() <= 0)
        rect.setHeight(QFontMetricsF(m_editor->font()).height());
    return rect;
}

QFont EditorCompletion::completionFont(Range)
{
    return m_editor ? m_editor->font() : QFont();
}

QWidget* EditorCompletion::parentWindowForCompletion()
{
    return m_editor ? m_editor->window() : nullptr;
}

namespace {

// Horizontal white space: space, tab and the other space separators, not line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

qsizetype trailingBlanks(QStringView text)
{
    qsizetype count = 0;
    while (count < text.size() && isBlank(text.at(text.size() - 1 - count)))
        ++count;
    return count;
}

QString trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && isBlank(text.at(start)))
        ++start;
    // Trailing blanks are counted only in what follows the leading ones. In a text of three
    // blanks, counting them from both ends would give a length of -3; this way it is 0.
    return text.mid(start, text.size() - start - trailingBlanks(text.mid(start))).toString();
}

// The end of `to` moved over up to `most` blanks that follow it.
Index overBlanks(const QString& text, Index to, qsizetype most)
{
    for (qsizetype i = 0; i < most && to < text.size() && isBlank(text.at(to)); ++i)
        ++to;
    return to;
}

bool isBracketPair(const QString& open, const QString& close)
{
    static const QList<std::pair<QString, QString>> pairs { { QStringLiteral("{"), QStringLiteral("}") },
        { QStringLiteral("("), QStringLiteral(")") }, { QStringLiteral("["), QStringLiteral("]") },
        { QStringLiteral("<"), QStringLiteral(">") } };
    return pairs.contains({ open, close });
}

} // namespace

// Works out what to replace, with what, and what to select, from plain text alone. For "foo" with
// the template "(<#args#>)": before "()" the pair is replaced along with the word; before "("
// without a partner, that bracket is; before "(a, b)" only the word is replaced, and {4, 4} is to
// be selected. In other cases the word gives way to the name plus the whole template.
EditorCompletion::InsertionPlan EditorCompletion::planInsertion(const QString& text, Range replacement,
    const QString& string, const std::optional<QString>& insertion, const std::function<Index(Index)>& closingBracket)
{
    InsertionPlan plan { replacement, string + insertion.value_or(QString()), Range::invalid() };
    if (!insertion)
        return plan;
    const qsizetype open = insertion->indexOf(QLatin1String("<#"));
    // The first opening mark and the last closing one are used, so "(<#a#>, <#b#>)" counts as "("
    // and ")" with everything between them as content.
    const qsizetype close = open < 0 ? -1 : insertion->lastIndexOf(QLatin1String("#>"));
    if (open < 0 || close < open)
        return plan;
    const QStringView head = QStringView(*insertion).left(open);
    const qsizetype k = trailingBlanks(head);
    const QString prefix = trimmedBlanks(head);
    // A template that begins with its placeholder has no opening text to look for in the document.
    if (prefix.isEmpty())
        return plan;
    // Does the document already hold the template's opening text after the word?
    Index n = replacement.location + replacement.length;
    while (n < text.size() && isBlank(text.at(n)))
        ++n;
    if (n >= text.size() || !QStringView(text).mid(n).startsWith(prefix))
        return plan;
    const Index afterPrefix = n + prefix.size();
    const QStringView tail = QStringView(*insertion).mid(close + 2);
    const qsizetype m = trailingBlanks(tail);
    const QString suffix = trimmedBlanks(tail);
    const qsizetype w = tail.size() - suffix.size();
    Index x = NotFound;
    if (!suffix.isEmpty()) {
        // The closing text counts only on the line of the opening text; a match further down would
        // belong to other code.
        Index lineEnd = afterPrefix;
        while (lineEnd < text.size() && text.at(lineEnd) != u'\n' && text.at(lineEnd) != u'\r')
            ++lineEnd;
        // Brackets need the matching partner: in "f(g(x))" a plain search would stop at the inner
        // one. Other closing text is simply the first occurrence.
        if (isBracketPair(prefix, suffix)) {
            const Index found = closingBracket ? closingBracket(n) : NotFound;
            if (found != NotFound && found >= afterPrefix && found <= lineEnd)
                x = found;
        } else {
            const qsizetype found = text.indexOf(suffix, afterPrefix);
            if (found >= 0 && found + suffix.size() <= lineEnd)
                x = found;
        }
    }
    if (x == NotFound) {
        // No closing text: the template takes the place of the opening text and the blanks it has itself.
        plan.replacement.length = overBlanks(text, afterPrefix, k) - replacement.location;
        return plan;
    }
    Index contentStart = afterPrefix;
    Index contentLength = x - afterPrefix;
    // Blanks that the template itself has inside its ends aren't part of the arguments. With "{
    // <#body#> }" over "do { a }", the content {4, 3} shrinks to {5, 1}. The length test keeps the
    // two loops from counting a single blank twice, so "{ }" ends up empty.
    for (qsizetype i = 0; i < k && contentLength > 0 && isBlank(text.at(contentStart)); ++i) {
        ++contentStart;
        --contentLength;
    }
    for (qsizetype i = 0; i < w && contentLength > 0 && isBlank(text.at(contentStart + contentLength - 1)); ++i)
        --contentLength;
    if (contentLength == 0) {
        // An empty pair: the template replaces it.
        plan.replacement.length = overBlanks(text, x + suffix.size(), m) - replacement.location;
        return plan;
    }
    // Arguments already written: only the word is replaced, and they end up selected.
    plan.text = string;
    // Measured in the text as it is before the insertion; the caller has to move it along with the
    // edit.
    plan.selection = Range(contentStart, contentLength);
    return plan;
}

// Writes the accepted completion at each selection: the range is carried there, planInsertion()
// decides on the edit, and the editor performs it. A selection too close to the text's start or
// end to carry the range is passed over, and the others still get theirs.
void EditorCompletion::insertCompletionString(
    const QString& string, const std::optional<QString>& insertion, Range replacementRange, Index usedExtraChars)
{
    if (!m_editor || !m_editor->scopedTextStorage())
        return;
    Editor& editor = *m_editor;
    // The accepting key never reached the editor: the insertion is an event of its own.
    editor.ensureEditorEventGrouping();
    editor.history().setHistoryName(QStringLiteral("Insert Completion"));
    // Together with the break after the loop, this makes the completion an undo step apart from
    // the typing before and after it.
    editor.history().breakUndoCoalescing();
    // Taken before the first edit: replacementRange was measured against these selections.
    const QList<Range> before = editor.selectedRanges();
    const Range completionSelection = before.value(selectedRangeIndexForCompletion());
    const Event event = EventFunnel::shared().currentEvent();
    const bool byReturn = event.isValid() && event.type() == EventType::KeyDown
        && event.charactersIgnoringModifiers() == QLatin1String("\r");
    editor.performBlockPerSelectedRange(0, [&](const QList<Range>& selections) {
        const Range s = selections.value(0);
        const ScopedTextStorageString& storageString = editor.scopedTextStorage()->string();
        const Range carried = convertCompletionRange(replacementRange, completionSelection, s, storageString.length());
        if (carried.location == NotFound)
            return;
        // The plan reads only the lines of the replaced range: its offsets are in that window.
        const Range replaced = unionRange(carried, s);
        const Range lines = storageString.lineRangeForRange(replaced);
        const QString text = storageString.substringWithRange(lines);
        const Index offset = lines.location;
        InsertionPlan plan = planInsertion(text, Range(replaced.location - offset, replaced.length), string, insertion,
            [&editor, offset](Index index) {
                // The plan counts from the start of the window and the editor from the start of
                // the document, so the offset is added to the question and taken off the answer.
                // NotFound is passed on as it is, since shifted it would look like a real index.
                const Index found = editor.closingBracketIndexForBracketAtIndex(index + offset);
                return found == NotFound ? NotFound : found - offset;
            });
        // A copy, still in window offsets after plan.replacement has been moved to document
        // offsets below.
        const Range local = plan.replacement;
        const bool perfect = QStringView(text).mid(local.location, local.length) == plan.text;
        Index lineEnd = local.location + local.length;
        while (lineEnd < text.size() && text.at(lineEnd) != u'\n' && text.at(lineEnd) != u'\r')
            ++lineEnd;
        const bool endsLine = lineEnd == local.location + local.length && local.location + local.length + offset == s.location + s.length;
        plan.replacement.location += offset;
        if (plan.selection.location != NotFound)
            plan.selection.location += offset;
        const Range r = plan.replacement;
        // Read before the insertion, so that the mapping further down covers exactly the changes
        // made by it.
        const Index historyBefore = editor.history().historyIndex();
        const Range m = editor.fudgeReplacementRange(r, plan.text);
        const Range inserted = editor.insertSnippet(plan.text, m);
        if (inserted.location == NotFound)
            return;
        if (s == completionSelection)
            m_insertedCompletionRange = inserted;
        if (plan.selection.location != NotFound) {
            // Completing "fo(a)" to "foo(a)" moves the argument from 3 to 4; the history's changes
            // carry the planned selection there.
            const QList<Range> arguments = editor.history().mutatedRanges({ plan.selection },
                RangeMutationPolicy::fromInt(0x1 | 0x8 | 0x80), historyBefore, editor.history().historyIndex());
            if (!arguments.isEmpty() && arguments.first().location != NotFound)
                editor.setSelectedRanges({ arguments.first() });
        }
        // The whole text was already typed, so accepting it with Return changes nothing visible.
        // At the end of a line the key then also breaks the line, where the grammar's indentation
        // scopes call for it.
        if (perfect && endsLine && byReturn && shouldInsertNewlineAfterPerfectCompletion(m))
            editor.insertNewline(nullptr);
    });
    editor.history().breakUndoCoalescing();
    editor.scrollSelectionToVisible();
    if (usedExtraChars == 0)
        scheduleCompletionCancelIfSelectionChanges(true);
}

bool EditorCompletion::shouldInsertNewlineAfterPerfectCompletion(Range range)
{
    ScopedTextStorage* storage = m_editor ? m_editor->scopedTextStorage() : nullptr;
    if (!storage)
        return false;
    static const ScopeSelector::Ptr selector
        = ScopeSelector::compile(QStringLiteral("indentation.level, indentation.checkpoint"), QStringLiteral("indentation"));
    const std::optional<ScopeSelectorResult> found
        = storage->applyScopeSelector(*selector, range, range.location + range.length);
    if (!found)
        return false;
    for (const ScopeDescriptor& scope : found->allObjects()) {
        // A scope counts if it starts in the range or right at its end: for {20, 4} that is 20 to
        // 24. One that started at 19 doesn't, even if it covers the range.
        const Index start = scope.range().location;
        if (start >= range.location && start <= range.location + range.length)
            return true;
    }
    return false;
}

void EditorCompletion::insertImportStatement(const QString& statement, Range range)
{
    if (!m_editor || !m_editor->scopedTextStorage() || range.location + range.length > m_editor->scopedTextStorage()->string().length())
        return;
    Editor& editor = *m_editor;
    editor.history().breakUndoCoalescing();
    editor.history().setHistoryName(QString());
    // An empty caret where the statement goes stays in front of it, and every other selection keeps its
    // place in the text.
    const QList<Range> selections = editor.selectedRanges();
    // The selections and the history index are both read before the insertion, since the mapping
    // below needs the old positions and the point they belong to.
    const Index historyBefore = editor.history().historyIndex();
    // The range grows over following text only where that text is the statement itself (it is not
    // doubled); growing over a part of it, such as the "import " of the next statement, would eat it.
    const Range fudged = editor.fudgeReplacementRange(range, statement);
    const Range target = editor.scopedTextStorage()->string().substringWithRange(fudged) == statement ? fudged : range;
    const Range inserted = editor.insertSnippet(statement, target);
    editor.history().breakUndoCoalescing();
    if (inserted.location == NotFound)
        return;
    const QList<Range> carried = editor.history().mutatedRanges(
        selections, RangeMutationPolicy(RangeMutation::Trim), historyBefore, editor.history().historyIndex());
    QList<Range> kept;
    for (const Range& r : carried)
        if (r.location != NotFound)
            kept.append(r);
    // With no range left to restore, the selection that the insertion made stays.
    if (!kept.isEmpty())
        editor.setSelectedRanges(kept);
}

// Handles a name typed in full without accepting it from the panel: once the caret has left it,
// the import it needs can be added. The first of the old ranges tells where the caret was.
void EditorCompletion::selectionDidChangeFromRanges(const QList<Range>& oldRanges)
{
    // Every move of the caret comes here: the text is read only when a candidate may be waiting.
    if (!m_editor || !m_editor->scopedTextStorage() || oldRanges.isEmpty()
        || !m_controller.mayHavePerfectButUninsertedCompletion(oldRanges.first()))
        return;
    Range completed = Range::invalid();
    const CompletionPtr candidate
        = m_controller.perfectButUninsertedCompletion(oldRanges.first(), m_editor->scopedTextStorage()->string(), &completed);
    if (!candidate)
        return;
    for (const Range& r : m_editor->selectedRanges())
        if (r.location <= completed.location + completed.length && completed.location <= r.location + r.length)
            return; // still at the name
    const QPointer<Editor> editor = m_editor;
    // Delayed until the notification has been delivered, because the insertion changes text and
    // selections itself. The controller as context cancels the timer if this object goes; the
    // editor can go separately and is tested. The text may have changed by then, so the candidate
    // is validated against the storage of that moment.
    QTimer::singleShot(0, &m_controller, [this, editor, candidate, completed] {
        if (editor && editor->scopedTextStorage())
            m_controller.validateAndInsertImportStatement(candidate, completed, *editor->scopedTextStorage());
    });
}

} // namespace qv
