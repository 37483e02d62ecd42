#pragma once

#include "editor/view/editor.h"
#include "foundation/range_array.h"
#include "run/console_debugger_completion.h"
#include "run/console_editor_core.h"
#include "run/console_editor_host.h"
#include "syntax/scope_selector.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace qv {

// What the console editor needs of the console pane that owns it (and, through it, of the runner and
// the debugger). The console implements it; tests use a fake.
class ConsoleEditorOwner {
public:
    virtual ~ConsoleEditorOwner() = default;
    // The waiting debugger prompt in the text (invalid when none) and whether the console itself edits it.
    virtual Range debuggerPromptRange() const = 0;
    virtual bool debuggerPromptTextChange() const = 0;
    // Typed input: asked before every change the user makes; false keeps the text (the console sends
    // the change to the program instead).
    virtual bool consoleEditorShouldChangeText(Range range, const QString& replacement) = 0;
    virtual void consoleEditorDidChangeSelection() { }
    virtual void consoleEditorGrammarChanged(const QString& grammarName) { }
    virtual void dispatchRunOutput(Range range, Index changeInLength) { }
    virtual void stopRun() { }
    // "Show Debugger Log" is offered while a debug run is paused.
    virtual bool canShowDebuggerLog() const { return false; }
    virtual void showDebuggerLog() { }
    virtual void clearConsole() { }
    virtual void toggleConsole() { }
    // The console's option items, made anew for each menu.
    virtual QList<QAction*> consoleOptionsMenuItems(QObject* parent) { return {}; }
    // The include variables of the typed-command grammar while a document is paused in the debugger;
    // nullopt when nothing is paused (the console's grammar is "host" then).
    virtual std::optional<std::optional<QVariantMap>> pausedIncludeVariables() const { return std::nullopt; }
    // The document the debugger is paused in, or null.
    virtual ConsolePausedDocument* pausedDocument() const { return nullptr; }
};

// The text view of the console: program output is applied like a terminal at the output cursor, SGR
// codes become "console.ansi" scopes, keys become terminal bytes, pasted files become quoted paths, and
// the head of very long output is hidden behind a placeholder. The console never inserts what the user
// types: every user change is offered to the owner, which forwards it to the program. GUI thread only.
class ConsoleEditor : public Editor, private ConsoleEditorHost {
    Q_OBJECT
public:
    // Shows the alert of the hidden head; the answer: 0 Cancel, 1 Copy To Clipboard, 2 Force Display.
    using HiddenHeadAlert = std::function<int()>;
    // The editor's own forms stay callable beside the console's (the console's own items take a QObject*).
    using Editor::getHiddenRanges;
    using Editor::otherPriorityMenuItems;
    using Editor::scrollToEndOfDocument;

    explicit ConsoleEditor(QRectF frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);
    ~ConsoleEditor() override;

    void setOwner(ConsoleEditorOwner* owner) { m_owner = owner; }
    ConsoleEditorOwner* owner() const { return m_owner; }
    ConsoleEditorCore& core() { return m_core; }

    // -- Output (see ConsoleEditorCore) --
    void insertString(const QString& string, Range replacementRange, const QStringList& scopeNames,
        Range* modifiedLineRange = nullptr);
    void insertStringUndoable(const QString& string, Range replacementRange, const QStringList& scopeNames);
    void appendString(const QString& string, const QStringList& scopeNames, Range* appendedLines = nullptr);
    void flushHeldOutput()
    {
        consoleEdit([&] { m_core.flushHeldOutput(); });
    }
    // A change the console makes itself (not offered back to it as typed input).
    void performConsoleTextChange(Range range, const QString& replacement);

    Index cursorLocation() const { return m_core.cursorLocation(); }
    void setCursorLocation(Index location) { m_core.setCursorLocation(location); }
    void saveCursorLocation() { m_core.saveCursorLocation(); }
    void restoreSavedCursorLocation() { m_core.restoreSavedCursorLocation(); }
    void resetCursorLocation() { m_core.resetCursorLocation(); }

    void clear();
    Index lengthLimit() const { return m_core.lengthLimit(); }
    void setLengthLimit(Index limit) { m_core.setLengthLimit(limit); }
    Range rangeNotDisplayed() const { return m_core.rangeNotDisplayed(); }
    // Freezes the drawing while the runner rewrites the text.
    void setHideTextChanges(bool hide);
    bool hidesTextChanges() const { return m_hideTextChanges; }
    bool shouldScrollToBottom() const { return m_core.shouldScrollToBottom(); }

    void addDebuggerPromptCommandScope(const QString& debuggerName, Range range);
    void removeDebuggerPromptCommandScope();
    ScopePtr debuggerPromptCommandScope() const { return m_core.debuggerPromptCommandScope(); }

    // -- Completion of typed debugger commands --

    // The storage completion runs in at a range and the offset of console positions in it: a copy of the
    // paused document with the typed expression injected, else this editor's own storage (offset 0).
    ScopedTextStorage* scopesForCompletion(Range completionRange, Index* scopesOffset);
    // Completion never starts by itself inside the prompt or on the debugger command word.
    bool shouldCompleteWithCompletionRange(Range completionRange) const;
    QString filePathForCompletion() const;
    std::optional<QVariantMap> documentationContextForCompletion(Range completionRange) const;
    bool shouldInsertNewlineAfterPerfectCompletionOnReturnKey() const { return true; }

    // -- Hidden text: the filters and the head beyond the length limit --

    QString lineFilter() const { return m_lineFilter; }
    ScopeSelector::Ptr filterScopeSelector() const { return m_filterScopeSelector; }
    RangeArray unfilterableRanges() const { return m_unfilterableRanges; }
    // Stores what changed and, when anything did, recomputes what is hidden: lines without the line
    // filter (any case) and text the selector does not match, except the unfilterable ranges.
    void setLineFilter(const QString& lineFilter, ScopeSelector::Ptr selector, const RangeArray& unfilterableRanges);
    void setFilterScopeSelector(ScopeSelector::Ptr selector);
    // The hidden ranges in `range` and one placeholder text per range ("" for a range hidden by the filters).
    void getHiddenRanges(Range range, RangeArray* ranges, QStringList* attachmentCells) const;
    RangeArray hiddenRanges() const;
    // The user opened the placeholder of hidden range `index`.
    void expandPlaceholder(qsizetype index);
    void setHiddenHeadAlert(HiddenHeadAlert alert) { m_hiddenHeadAlert = std::move(alert); }

    // -- Editor --
    bool isProgrammaticTextChange() const override { return Editor::isProgrammaticTextChange(); }
    void setIsProgrammaticTextChange(bool on) override { Editor::setIsProgrammaticTextChange(on); }
    Range selectedRange() const override { return Editor::selectedRange(); }
    void setSelectedRange(Range range) override { Editor::setSelectedRanges({ range }); }
    void setGrammar(const QString& grammarName) override;
    void addScopesForGrammarName(const QString& grammarName) override;
    void performTextChangeInRange(Range range, const QString& replacement) override;
    bool shouldChangeTextInRange(Range range, const QString* replacement) override;
    void keyDown(const Event& event) override;
    bool readSelectionFromPasteboard(Pasteboard& pasteboard, const QString& type) override;
    QStringList readablePasteboardTypes() const override;
    void scrollSelectionToVisible() override;
    void setSelectedRanges(const QList<Range>& ranges, SelectionAffinity affinity, bool stillSelecting) override;
    using Editor::setSelectedRanges;
    QMenu* menuForEvent(const Event& event) override;
    // The context menu's own items: Clear Console, Hide Console, the options, Show Debugger Log.
    QList<QAction*> otherPriorityMenuItems(QObject* parent);
    bool keyBindingsShouldExecuteLoadCommands() const { return false; }
    QString accessibilityLabelForWindowTitle(const QString& title) const;

    bool scopedTextStorageShouldReplaceCharactersInRange(
        ScopedTextStorage& storage, Range range, const QString& string) override;
    void processEditingForScopedTextStorage(
        ScopedTextStorage& storage, Range editedCharRange, Range editedAttrsRange, Index changeInLength) override;
    std::optional<QVariantMap> scopedTextStorageIncludeVariablesForKey(
        ScopedTextStorage& storage, const QString& key) override;

    // The link of the text at a point of the editor (diagnostics link what they read); invalid for none.
    QUrl linkAtEditorPoint(QPointF point);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    // A click on a link (no drag, no modifier) follows it: "quorvel:" places open here, web pages in
    // the browser; no other scheme is followed.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QUrl m_pressedLink;
    QPointF m_pressPoint;
    // ConsoleEditorHost
    void performEditorTextChange(Range range, const QString& replacement) override;
    Index historyCount() const override { return history().historyIndex(); }
    Range changedRangeSinceHistoryIndex(Index historyIndex) const override;
    ConsoleScrollGeometry scrollGeometry() const override;
    void scrollToEndOfDocument() override { Editor::scrollToEndOfDocument(nullptr); }
    void hiddenRangesInvalidateRange(Range range, Index changeInLength) override;
    Range debuggerPromptRange() const override;
    bool debuggerPromptTextChange() const override;
    void dispatchRunOutput(Range range, Index changeInLength) override;
    void beep() override;
    void dropOldestTextLater() override;
    void forgetDroppedText(Index fromHistoryIndex) override;

    void consoleEdit(const std::function<void()>& edit);
    void recomputeFilteredRanges();
    // What the filters hide in whole lines `lines`; the line filter only when asked.
    RangeArray filteredRangesInLines(Range lines, bool withLineFilter) const;
    // Rematches only the lines an edit touched.
    void updateFilteredRangesForEdit(Range editedCharRange, Index changeInLength);
    void applyLineFilterAnswer(quint64 generation, const RangeArray& linesWithoutFilter);

    // Below this length the line filter is matched at once; above it on a worker.
    static constexpr Index SynchronousLineFilterLength = 200'000;

    ConsoleEditorCore m_core;
    ConsoleDebuggerCompletion m_completion;
    ConsoleEditorOwner* m_owner = nullptr;
    int m_consoleEditing = 0; // nesting of the console's own changes
    bool m_inTextChange = false; // a change is being routed through the core
    bool m_composing = false; // an input-method event is being handled
    bool m_hideTextChanges = false;
    QString m_lineFilter;
    ScopeSelector::Ptr m_filterScopeSelector;
    RangeArray m_unfilterableRanges;
    RangeArray m_filteredRanges; // hidden by the filters
    quint64 m_filterGeneration = 0; // the line filter's latest matching
    bool m_filterJobPending = false; // a worker matches the line filter over a copy of the text
    Index m_filterSnapshotLineStart = 0; // the start of the copy's last line
    HiddenHeadAlert m_hiddenHeadAlert;
    bool m_dropPending = false;
};

} // namespace qv
