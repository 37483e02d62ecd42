#include "completion/editor/editor_completion.h"

#include "editor/document/document_editor.h"
#include "editor/grammar/editor_grammar_support.h"
#include "completion/editor/key_event_watch.h"
#include "editor/view/editor.h"
#include "platform/event_funnel.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QFontMetricsF>
#include <QTimer>

namespace qv {

EditorCompletion::EditorCompletion(Editor& editor)
    : m_editor(&editor)
{
    m_controller.setDelegate(this);
}

EditorCompletion::~EditorCompletion()
{
    m_controller.setDelegate(nullptr);
}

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
    m_keyMark = KeyEventWatch::shared().mark();
    QTimer::singleShot(0, &m_controller, [this] { runPendingRequest(); });
}

void EditorCompletion::runPendingRequest()
{
    if (!m_completePending)
        return;
    KeyEventWatch& watch = KeyEventWatch::shared();
    // Keys are still coming: wait until the loop has handled them all.
    if (watch.keysArrivedSince(m_keyMark)) {
        m_keyMark = watch.mark();
        watch.whenIdle(&m_controller, [this] { runPendingRequest(); });
        return;
    }
    completeWithoutChangingMode();
}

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
    m_controller.setMode(CompletionModeIdle);
    m_controller.stopGeneratingCompletions();
    m_insertedCompletionRange = Range::invalid();
}

void EditorCompletion::completeWithoutChangingMode()
{
    if (m_completePending && m_completePendingForSelectedRanges && m_editor) {
        const QList<Range> current = m_editor->selectedRanges();
        for (const Range& range : std::as_const(*m_completePendingForSelectedRanges)) {
            if (!current.contains(range)) {
                m_completePending = false;
                m_controller.setMode(CompletionModeIdle);
                return;
            }
        }
    }
    m_completePending = false;
    m_requestKeyMark = KeyEventWatch::shared().mark();
    if (!m_editor || !m_editor->scopedTextStorage())
        return;
    ++m_requestsRun;
    // Completion is computed for the first selection; the others follow it.
    const QList<Range> selections = m_editor->selectedRanges();
    m_controller.completeWithString(m_editor->scopedTextStorage()->string().toQString(),
        selections.isEmpty() ? m_editor->latestSelectedRange() : selections.first());
}

Range EditorCompletion::convertCompletionRange(Range completionRange, Range from, Range to, Index textLength)
{
    if (from == to)
        return completionRange;
    const Index start = completionRange.location + to.location - from.location;
    const Index end = completionRange.location + completionRange.length + (to.location + to.length) - (from.location + from.length);
    if (start >= 0 && end >= start && end <= textLength)
        return Range(start, completionRange.length + to.length - from.length);
    return Range::invalid();
}

std::optional<bool> EditorCompletion::shouldCompleteWithCompletionRange(Range range)
{
    if (!m_editor || !m_editor->scopedTextStorage())
        return false;
    QWidget* window = m_editor->window();
    if (!window || !window->isActiveWindow() || window->focusWidget() != m_editor)
        return false;
    if (m_insertedCompletionRange.location != NotFound && intersectionRange(range, m_insertedCompletionRange).length > 0) {
        m_insertedCompletionRange = Range::invalid();
        return false;
    }
    const QList<Range> selections = m_editor->selectedRanges();
    const Range completionSelection = selections.isEmpty() ? m_editor->latestSelectedRange() : selections.first();
    if (m_controller.mode() == CompletionModeIdle && range.length > 0 && completionSelection.length == 0
        && completionSelection.location == range.location)
        return false; // the word lies after the caret
    m_insertedCompletionRange = Range::invalid();
    if (selections.size() < 2 || m_controller.mode() == CompletionModeDocsLookup)
        return true;
    const QString text = m_editor->scopedTextStorage()->string().toQString();
    const QString word = text.mid(range.location, range.length);
    const CharacterSet charset = completionCharset(range.location + range.length);
    for (const Range& selection : selections) {
        const Range carried = convertCompletionRange(range, completionSelection, selection, text.size());
        if (carried.location == NotFound)
            return false;
        if (CompletionController::completionRangeWithString(text, selection, charset) != carried)
            return false;
        if (!word.isEmpty() && !QStringView(text).mid(carried.location, carried.length).contains(word, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

void EditorCompletion::complete()
{
    const std::uint64_t dismissing = CompletionPanel::shared().lastEventCausingDismissedPanel();
    const Event current = EventFunnel::shared().currentEvent();
    if (m_controller.mode() == CompletionModePanelShown || (dismissing != 0 && current.isValid() && current.number() == dismissing)) {
        m_controller.setMode(CompletionModeSuppressed);
        return;
    }
    if (m_controller.isGeneratingCompletions() && m_controller.mode() == CompletionModeRequested) {
        m_controller.stopGeneratingCompletions();
        m_controller.setMode(CompletionModeIdle);
        return;
    }
    m_controller.setMode(CompletionModeRequested);
    completeWithoutChangingMode();
}

const ScopesProtocol* EditorCompletion::liveScopesForCompletion()
{
    return m_editor ? m_editor->scopedTextStorage() : nullptr;
}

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

std::optional<QString> EditorCompletion::filePathForCompletion()
{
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

QRectF EditorCompletion::completionGlyphRect(Range range)
{
    if (!m_editor || !m_editor->scopedTextStorage() || !m_editor->window() || !m_editor->layoutManager())
        return {};
    const QList<Range> selections = m_editor->selectedRanges();
    if (selections.isEmpty())
        return {};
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

void EditorCompletion::insertCompletionString(
    const QString& string, const std::optional<QString>& insertion, Range replacementRange, Index usedExtraChars)
{
    if (!m_editor || !m_editor->scopedTextStorage())
        return;
    Editor& editor = *m_editor;
    // The accepting key never reached the editor: the insertion is an event of its own.
    editor.ensureEditorEventGrouping();
    editor.history().setHistoryName(QStringLiteral("Insert Completion"));
    editor.history().breakUndoCoalescing();
    const QList<Range> before = editor.selectedRanges();
    const Range completionSelection = before.value(selectedRangeIndexForCompletion());
    const QString text = string + insertion.value_or(QString());
    editor.performBlockPerSelectedRange(0, [&](const QList<Range>& selections) {
        const Range s = selections.value(0);
        const Index length = editor.scopedTextStorage()->string().length();
        const Range carried = convertCompletionRange(replacementRange, completionSelection, s, length);
        if (carried.location == NotFound)
            return;
        const Range replaced = unionRange(carried, s);
        const Range inserted = editor.insertSnippet(text, editor.fudgeReplacementRange(replaced, text));
        if (inserted.location != NotFound && s == completionSelection)
            m_insertedCompletionRange = inserted;
    });
    editor.history().breakUndoCoalescing();
    editor.scrollSelectionToVisible();
    if (usedExtraChars == 0)
        scheduleCompletionCancelIfSelectionChanges(true);
}

} // namespace qv
