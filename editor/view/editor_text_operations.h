#pragma once

#include "platform/range.h"
#include "syntax/scoped_text_storage_string.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class ActionRegistry;
class Editor;
class EditorMovement;
class EditorVerticalMovement;
class EditorKillRing;
class EditorColumnSelection;
class EditorSelectionCommands;
class EditorDeletion;
class EditorDelimiterBalancing;

// The editor's text commands and their dispatch. The commands of perSelectionCommands() run once per
// selection: sent by name (a key, a menu, a key binding, code), they reach doCommandBySelector, which
// runs the command's own behaviour for each selection in turn. A command sent while another is being
// dispatched runs directly for the current selection. The command's own behaviour is the editor's
// where it has one, else the text view's. GUI thread only.
class EditorTextOperations : public QObject, public StringProxyTarget {
public:
    using Command = std::function<void(EditorTextOperations&, QObject* sender)>;

    explicit EditorTextOperations(Editor& editor);
    ~EditorTextOperations() override;

    Editor& editor() const { return m_editor; }

    // The names of the commands that run once per selection.
    static const QStringList& perSelectionCommands();
    static bool shouldDoCommandBySelectorPerSelectedRange(const QString& selector);
    // Registers every command of the text operations with the action registry, once.
    static void registerActions();
    // Registers a command of the whole editor (not run per selection) under its selector.
    static void registerEditorCommand(ActionRegistry& registry, const QString& selector, Command command);
    // Menu items of the editor's commands: enabled when the command would do something; Undo and Redo
    // titled after the change.
    static void registerValidation(ActionRegistry& registry);

    void doCommandBySelector(const QString& selector);
    // A command that takes an argument (a key binding's): with several selections and no run under way,
    // once per selection, each call seeing the argument.
    void doCommandBySelectorWithArgument(const QString& selector, const QVariant& argument);
    QVariant commandArgument() const { return m_argument; }
    // A per-selection command arriving by name: dispatched when no command is, else its own behaviour.
    void performWrapped(const QString& selector, QObject* sender);
    // The text view's own behaviour of a command, whatever the editor does with it.
    void superPerformSelector(const QString& selector, QObject* sender);
    // Runs text changes, then selects what each selection's change inserted (ignoring "Auto-Indent").
    void doTextChangesAndSelect(const std::function<void()>& block);
    // Pairs target i with source i: their union, clipped to a text of `length`.
    static QList<Range> rangesForSelectToRanges(const QList<Range>& targets, const QList<Range>& sources, Index length);

    // The commands being dispatched now, innermost last.
    const QStringList& commandStack() const { return m_commandStack; }
    bool didDoMoveCommand() const { return m_didDoMoveCommand; }
    bool didDoXAnchorMoveCommand() const { return m_didDoXAnchorMoveCommand; }

    // The editor's partner of the bracket at an index, or NotFound; `isBracket` tells whether the character
    // takes part in matching at all.
    Index closingBracketIndexForBracketAtIndex(Index index, bool* isBracket = nullptr) const;

    // The editor reports these.
    void selectionDidChange();
    void eventDidEnd();
    void mouseDown();

    EditorMovement& movement() { return *m_movement; }
    EditorVerticalMovement& verticalMovement() { return *m_vertical; }
    EditorKillRing& killRing() { return *m_killRing; }
    EditorColumnSelection& columnSelection() { return *m_column; }
    EditorSelectionCommands& selectionCommands() { return *m_selectionCommands; }
    EditorDeletion& deletion() { return *m_deletion; }
    EditorDelimiterBalancing& balancing() { return *m_balancing; }

    // While a paragraph command runs, the text view's paragraph questions come here: hidden text counts as
    // part of the paragraph around it.
    void getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const override;

protected:
    // A click in the editor forgets the vertical moves' columns.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QHash<QString, Command>& ownCommands();
    void doCommandWithoutProxy(const QString& selector);

    Editor& m_editor;
    QStringList m_commandStack;
    bool m_didDoMoveCommand = false;
    bool m_didDoXAnchorMoveCommand = false;
    QVariant m_argument;
    std::unique_ptr<EditorMovement> m_movement;
    std::unique_ptr<EditorVerticalMovement> m_vertical;
    std::unique_ptr<EditorKillRing> m_killRing;
    std::unique_ptr<EditorColumnSelection> m_column;
    std::unique_ptr<EditorSelectionCommands> m_selectionCommands;
    std::unique_ptr<EditorDeletion> m_deletion;
    std::unique_ptr<EditorDelimiterBalancing> m_balancing;
};

} // namespace qv
