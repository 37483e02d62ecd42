#pragma once

#include "completion/controller/completion_controller.h"
#include "editor/view/editor_neighbours.h"

#include <QPointer>

namespace qv {

class Editor;

// An editor's completion: the editor's completion controller, with the editor as the controller's
// delegate. Main thread.
class EditorCompletion : public EditorCompletionController, public CompletionControllerDelegate {
public:
    explicit EditorCompletion(Editor& editor);
    ~EditorCompletion() override;

    CompletionController& controller() { return m_controller; }

    // -- The editor's side --
    void clearCompletions() override { m_controller.clearCompletions(); }
    void stopGeneratingCompletions() override { m_controller.stopGeneratingCompletions(); }
    int mode() const override { return m_controller.mode(); }
    void setMode(int mode) override { m_controller.setMode(mode); }
    bool isCompletionAvailable() const override { return true; }
    Range currentCompletionRange() const override { return m_controller.currentCompletionRange(); }
    Range completionRangeWithString(const QString& string, Range range, const CharacterSet& charset) const override
    {
        return CompletionController::completionRangeWithString(string, range, charset);
    }
    void completeWithoutChangingMode() override;
    // The completion command: a request (mode 3) that starts gathering, or mode 2 while the panel shows a
    // list; while a generation runs it is stopped instead.
    void complete() override;

    // -- The controller's delegate --
    const ScopesProtocol* liveScopesForCompletion() override;
    std::shared_ptr<const ScopesProtocol> scopesSnapshotForCompletion(Range completionRange, Index* scopesOffset) override;
    CharacterSet completionCharset(Index location) override;
    QVariantMap grammarSupportForCompletion(Index location) override;
    bool shouldCancelAndDeferCurrentCompletions() override { return false; }
    std::optional<QString> filePathForCompletion() override;
    // No completion unless the editor has the keyboard focus of the active window, over a completion just
    // inserted, or (automatic requests) for a word after the caret; with several selections every one must
    // end with the same word.
    std::optional<bool> shouldCompleteWithCompletionRange(Range range) override;
    // Documentation goes to the document editor's look-up.
    void didGenerateRequestedResults(const std::optional<CompletionList>& results) override;
    bool supportsDocumentationLookup() const override;
    void performDocumentationLookup(const CompletionPtr& completion, Range range, bool isAutolookup) override;
    void beep() override;

    // The range of the completion last inserted at the completion selection; none after the next check
    // that passes or overlaps it.
    void setInsertedCompletionRange(Range range) { m_insertedCompletionRange = range; }
    Range insertedCompletionRange() const { return m_insertedCompletionRange; }

    // A completion range carried from one selection to another, keeping its distances to the selection's
    // start and end; Range::invalid() when it would leave the text.
    static Range convertCompletionRange(Range completionRange, Range from, Range to, Index textLength);

private:
    QPointer<Editor> m_editor;
    Range m_insertedCompletionRange = Range::invalid();
    CompletionController m_controller;
};

} // namespace qv
