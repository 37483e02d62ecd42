#include "completion/editor/editor_completion.h"

#include "editor/document/document_editor.h"
#include "editor/grammar/editor_grammar_support.h"
#include "editor/view/editor.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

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

void EditorCompletion::completeWithoutChangingMode()
{
    if (!m_editor || !m_editor->scopedTextStorage())
        return;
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
    if (m_controller.mode() == CompletionModePanelShown) {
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

} // namespace qv
