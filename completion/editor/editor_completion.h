#pragma once

#include "completion/controller/completion_controller.h"
#include "editor/view/editor_neighbours.h"

#include "platform/observer_token.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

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
    // list or when the key that just closed the panel runs it; while a generation runs it is stopped instead.
    void complete() override;
    // Queues one automatic request per editor; it runs once the keys typed in a burst are handled, for the
    // selection of that moment, and is dropped (with the flag) when the selection moved meanwhile.
    void scheduleCompletionCancelIfSelectionChanges(bool cancelIfSelectionChanges) override;
    bool isCompletePending() const override { return m_completePending; }
    // How many requests have run (automatic and explicit).
    int requestsRun() const { return m_requestsRun; }
    void noteSelectionDidChange() override;

    // The selection completion is computed for, and the one the panel is placed at (several selections:
    // the last one wholly in view; with none in view the last one, scrolled into view).
    static constexpr int selectedRangeIndexForCompletion() { return 0; }
    int selectedRangeIndexForCompletionPanelDisplay();

    // -- The controller's delegate --
    const ScopesProtocol* liveScopesForCompletion() override;
    std::shared_ptr<const ScopesProtocol> scopesSnapshotForCompletion(Range completionRange, Index* scopesOffset) override;
    CharacterSet completionCharset(Index location) override;
    QVariantMap grammarSupportForCompletion(Index location) override;
    // Keys arrived since the request ran: the list is not shown, and a new request waits for the keys.
    bool shouldCancelAndDeferCurrentCompletions() override;
    std::optional<QString> filePathForCompletion() override;
    // The modules see the editor as the document (the token module reads its tokens).
    std::optional<QObject*> documentForCompletion() override;
    // No completion unless the editor has the keyboard focus of the active window, over a completion just
    // inserted, or (automatic requests) for a word after the caret; with several selections every one must
    // end with the same word.
    std::optional<bool> shouldCompleteWithCompletionRange(Range range) override;
    // Documentation goes to the document editor's look-up.
    void didGenerateRequestedResults(const std::optional<CompletionList>& results) override;
    bool supportsDocumentationLookup() const override;
    void performDocumentationLookup(const CompletionPtr& completion, Range range, bool isAutolookup) override;
    void beep() override;
    bool canLookUpDocumentation() override;
    QRectF completionGlyphRect(Range range) override;
    QFont completionFont(Range range) override;
    QWidget* parentWindowForCompletion() override;
    // Replaces the range, carried to every selection, by the string and the template as one undo step
    // "Insert Completion". Brackets that already follow the word are reused: in front of an empty pair the
    // template replaces the pair, in front of written arguments only the word is replaced and the
    // arguments are selected. Return on a word typed out in full at a line's end also inserts a newline
    // where the language starts an indentation scope.
    void insertCompletionString(
        const QString& string, const std::optional<QString>& insertion, Range replacementRange, Index usedExtraChars) override;
    // Whether an indentation level or checkpoint scope starts within the range (its ends included).
    bool shouldInsertNewlineAfterPerfectCompletion(Range range);
    // A module's import statement, inserted as an unnamed undo step of its own; a range beyond the text is
    // ignored.
    bool supportsImportStatements() const override { return true; }
    void insertImportStatement(const QString& statement, Range range) override;
    // A candidate typed out in full and left by the caret gets its import statement.
    void selectionDidChangeFromRanges(const QList<Range>& oldRanges);

    // What one selection gets: the range replaced, the text and the existing arguments to select.
    struct InsertionPlan {
        Range replacement;
        QString text;
        Range selection;
    };
    // `closingBracket` answers the partner of the bracket at an index (NotFound for none).
    static InsertionPlan planInsertion(const QString& text, Range replacement, const QString& string,
        const std::optional<QString>& insertion, const std::function<Index(Index)>& closingBracket);

    // The range of the completion last inserted at the completion selection; none after the next check
    // that passes or overlaps it.
    void setInsertedCompletionRange(Range range) { m_insertedCompletionRange = range; }
    Range insertedCompletionRange() const { return m_insertedCompletionRange; }

    // A completion range carried from one selection to another, keeping its distances to the selection's
    // start and end; Range::invalid() when it would leave the text.
    static Range convertCompletionRange(Range completionRange, Range from, Range to, Index textLength);

private:
    void runPendingRequest();
    // After the first edit: the words of the text counted and the panel readied for the editor's font.
    void prepareAhead();

    QPointer<Editor> m_editor;
    bool m_completePending = false;
    std::optional<QList<Range>> m_completePendingForSelectedRanges;
    std::uint64_t m_keyMark = 0;
    std::uint64_t m_requestKeyMark = 0;
    int m_requestsRun = 0;
    Range m_insertedCompletionRange = Range::invalid();
    CompletionController m_controller;
    ObserverToken m_selectionObserver;
    // The first edit of the text starts counting its words, ahead of the first list that offers them.
    ObserverToken m_firstEditObserver;
    bool m_preparingAhead = false;
};

} // namespace qv
