#pragma once

#include "keybindings/command_table.h"
#include "platform/observer_token.h"
#include "platform/range.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace qv {

class Editor;
class KeyBindings;
class OnigResult;

// Option bits of the composed search.
namespace ComposedSearchOption {
inline constexpr unsigned CaseInsensitive = 1;
inline constexpr unsigned Backwards = 4;
inline constexpr unsigned RegularExpression = 1024;
} // namespace ComposedSearchOption

// Local-match predicates of the composed search.
namespace ComposedMatchPredicate {
inline constexpr int LocalSyntaxScope = 1;
inline constexpr int LocalIndentationLevel = 2;
inline constexpr int AfterPreviousSelection = 4;
inline constexpr int Local = 7;
} // namespace ComposedMatchPredicate

// One call of the composed search: what to look for, where and what to do with the winning match.
struct ComposedSearch {
    // A string, a list of strings or a dictionary whose string keys are looked for and whose values
    // are the results; anything else finds nothing.
    QVariant strings;
    Range range;
    unsigned options = 0;
    bool startAnchor = false;
    bool endAnchor = false;
    // The strings are scope selectors and the matches scopes.
    bool scope = false;
    // The scopes keys a scope search looks in; every key of the text when absent.
    std::optional<QStringList> scopesKeys;
    bool negated = false;
    bool select = false;
    // A selector text or a list of them that every match must lie in.
    QVariant inScope;
    int matchPredicate = 0;
    // A string, or a list with one replacement per string; invalid for no replacement.
    QVariant replace;
    quint64 limit = 1;
    static constexpr quint64 Unlimited = ~quint64(0);
};

// The scripting side of one editor for compound commands: the composed search, test and replace
// commands, the named selections and numbers (the named texts are shared, see NamedTexts), the state
// tests, and the hooks through which a bound command list runs once per selection, rolls back when it
// fails and can be stepped through in debug mode. Made on first use as a child of the editor. Main
// thread only.
class EditorScripting : public QObject, public KeyBindingsCustomResponder {
    Q_OBJECT
public:
    // Registers the vocabulary with the manager's registry and the commands with the command table, and
    // makes editors answer the manager's hooks. Later calls do nothing more.
    static void install(KeyBindings& manager);
    static EditorScripting& forEditor(Editor& editor);

    explicit EditorScripting(Editor& editor);
    ~EditorScripting() override;

    Editor& editor() const { return m_editor; }

    // Runs one scripting command on the editor (composed or not); an invalid result for a command
    // without one.
    QVariant perform(const QString& selector, const QVariantList& arguments);
    QVariant performComposedCommand(const QString& selector, const QVariantList& arguments);

    // -- The composed search --
    QVariant testStrings(const ComposedSearch& search);
    // The characters of a key typed now for the running command; the same for every selection of a run.
    QString typedCharacter();
    void replaceRegexResults(const QList<OnigResult>& results, const QString& replacement);
    void replaceRanges(const QList<Range>& ranges, const QString& replacement);

    // -- Registers --
    // The selection index of the current pass (0 outside a per-selection run).
    qsizetype selectionIndex() const;
    qint64 number(const QVariant& name) const;
    void setNumber(const QVariant& name, qint64 value);
    QString text(const QVariant& name) const;
    void setText(const QVariant& name, const QString& text);
    // The named selection's ranges brought up to date (inside a run over several selections: those at
    // the current positions), discarded ones left out.
    QList<Range> savedRangesForName(const QString& name);
    Index originalHistoryIndexOfSavedRangesForName(const QString& name) const;
    void saveSelection(const QString& name);
    void restoreSelection(const QString& name);
    void clearSavedRanges(const QString& name);

    // -- State --
    bool isEditable() const;

    // -- Compound-command hooks --
    std::optional<int> keyBindingsOverrideCommands(const QVariantList& list, const std::function<int()>& perform,
        const std::function<void()>& sendEventNormally) override;
    void keyBindingsWillExecuteCommandList(const QVariantList& list) override;
    void keyBindingsDidExecuteCommandList(const QVariantList& list, int response) override;
    void keyBindingsOverrideInvocation(CommandInvocation& invocation, bool* stop) override;
    void keyBindingsDidHandleKeyEvent(int response);

    bool isPerformingCompoundCommand() const { return m_performingCompoundCommand; }
    // The history count when the running compound command started, moved past its marker items while
    // nothing else was recorded; NotFound outside a run.
    Index performingCompoundCommandPreHistoryIndex() const { return m_preHistoryIndex; }
    bool isScriptingDebug() const { return m_debug; }
    bool hasDeferredEndEditing() const { return m_deferredEndEditing; }

    // The step alert of debug mode; answers 0 for Next, 1 for Stop, 2 for Debug Off.
    enum DebugAnswer { DebugNext = 0, DebugStop = 1, DebugOff = 2 };
    using DebugAlert = std::function<int(const QString& message, const QString& informativeText)>;
    static void setDebugAlert(DebugAlert alert);
    // Waits for a key press and answers its characters; empty when the wait ended otherwise. The default
    // runs the application's nested key loop.
    using KeySource = std::function<QString()>;
    static void setTypedKeySource(KeySource source);

private:
    static DebugAlert& debugAlertHook();
    // The manager the scripting was installed with (its registry names the commands).
    static QPointer<KeyBindings>& manager();
    static KeySource& keySourceHook();
    struct NamedSelection {
        Index historyIndex = 0;
        Index originalHistoryIndex = 0;
        QList<Range> ranges; // Range::invalid() where a pass discarded its range
        QList<int> movingEdges;
        Index latestSelection = 0;
    };
    struct Search;

    QVariant performExtra(const QString& selector, const QVariantList& arguments);
    QVariant performSelectionCommand(const QString& selector, const QVariantList& arguments, bool* handled);
    QVariant performTextCommand(const QString& selector, const QVariantList& arguments, bool* handled);
    QVariant performNumberCommand(const QString& selector, const QVariantList& arguments, bool* handled);
    QVariant performStateCommand(const QString& selector, const QVariantList& arguments, bool* handled);
    void fix(NamedSelection& selection) const;
    NamedSelection selectionSnapshot() const;
    void pasteStrings(const QStringList& strings, bool select);
    void makeEditable(bool editable);
    QVariant testActiveSyntax(const QVariant& name);
    QString selectedTextOfFirstRange() const;
    QString selectedPlainText() const;
    void showDebugAlert(CommandInvocation& invocation, bool* stop);

    Editor& m_editor;
    bool m_performingCompoundCommand = false;
    Index m_preHistoryIndex = NotFound;
    Index m_runStartHistoryIndex = 0;
    QList<Index> m_stateStack;
    bool m_deferredEndEditing = false;
    bool m_debug = false;
    bool m_debugOff = false;
    QHash<QString, QList<qint64>> m_numbers;
    QHash<QString, NamedSelection> m_selections;
    ObserverToken m_keyEventObserver;
};

} // namespace qv
