#pragma once

#include "keybindings/binding_index.h"
#include "keybindings/command_bindings.h"
#include "keybindings/command_registry.h"
#include "keybindings/command_table.h"
#include "keybindings/key_binding_set.h"
#include "keybindings/key_display_names.h"
#include "keybindings/menu_command_search.h"
#include "keybindings/menu_paths.h"
#include "platform/error.h"
#include "platform/event.h"
#include "platform/observer_token.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

namespace qv {

class MenuKeyTracking;
class MenuItemsByKey;

// The key-binding manager: the loaded binding sets, the active one and the sets that give its default
// keys and the global compound commands, the command registry, the main-menu paths, and the calling of
// commands along the responder chain. Lives for the whole process. Main thread only (the registry may
// also be read from other threads).
class KeyBindings : public QObject {
    Q_OBJECT
public:
    static inline const QString ActiveSetDefaultsKey = QStringLiteral("KeyBindingSet");
    static inline const QString FirstResponderDidChangeNotification
        = QStringLiteral("EditorFirstResponderDidChangeNotification");

    struct Folders {
        QString bundled; // the shipped, read-only sets
        QString user; // the user's sets
    };
    // Runs the compound command of a title for a responder (the interpreter installs it).
    using CompoundCommandRunner = std::function<void(const QString& title, QObject* responder)>;

    explicit KeyBindings(const Folders& folders, QObject* parent = nullptr);
    ~KeyBindings() override;

    // The shared manager, made on first use from the application's folders.
    static KeyBindings& shared();
    static QString bundledKeyBindingsDirectory();
    static QString userKeyBindingsDirectory();

    // Sets: "_Global_" first, then "Default", then the others; read-only before editable within a rank.
    const std::vector<std::unique_ptr<KeyBindingSet>>& sets() const { return m_sets; }
    // The user's set files that could not be read at the launch, each with its reason; they are skipped.
    const QStringList& unreadableSetFiles() const { return m_unreadableSetFiles; }
    KeyBindingSet* setWithTitle(const QString& title) const;
    KeyBindingSet* activeSet() const { return m_activeSet; }
    KeyBindingSet* defaultSet() const { return m_defaultSet; }
    KeyBindingSet* globalSet() const { return m_globalSet; }
    KeyBindingSet* globalDefaultSet() const { return m_globalDefaultSet; }

    void setActiveKeyBindings(const QString& title);
    // Brackets every edit of a set: a read-only set is first copied into an editable, active one.
    void willChangeSet(KeyBindingSet* set);
    void didChangeSet(KeyBindingSet* set);
    // The title for a copy of the set titled name: "name (Customized)" (unless it says "(Customized)"
    // already), numbered when taken.
    QString defaultDuplicateNameForName(const QString& name) const;
    // Turns the active set into an editable set titled name (the duplicate name when empty) with its
    // own file, placed after its kin, and leaves an unchanged copy under the old title; activates it.
    KeyBindingSet* duplicateWithName(const QString& name);
    // Renames the active editable set; false when it is read-only or the title belongs to another set.
    bool renameActiveSet(const QString& title);
    // Moves the active editable set's file to the trash and activates its reference set.
    Result<void> deleteActiveSet();
    // The file of a set titled title in the user folder: the title as one file-name component ("/"
    // becomes ":", leading dots go), checked to lie directly in that folder. Empty when refused.
    QString userFilePathForTitle(const QString& title) const;

    // Import: a set file, or a key-binding dictionary (".dict") whose entries become bindings. The set is
    // added with its own file but not activated; its Load and Unload commands stay off until allowed.
    Result<KeyBindingSet*> importKeyBindings(const QString& path);
    // The active set's stored form without "readOnly", written atomically as an XML property list.
    QVariantMap dictForExport() const;
    Result<void> exportActiveSet(const QString& path) const;
    // The Load and Unload commands of a set (titles "Load", "load", "Unload", "unload").
    static QList<KeyBindingPtr> loadCommandsOfSet(const KeyBindingSet& set);
    void confirmLoadCommands(KeyBindingSet* set);
    // Raised while duplicateWithName runs.
    bool isDuplicating() const { return m_duplicating; }

    CommandRegistry& registry() { return m_registry; }
    const CommandRegistry& registry() const { return m_registry; }
    MenuPaths& menuPaths() { return m_menuPaths; }

    // Load and Unload commands of responders (editors) that became first responder.
    void setCompoundCommandRunner(CompoundCommandRunner runner) { m_runner = std::move(runner); }
    void firstResponderDidChange(QObject* responder, bool isFirstResponder);
    void loadLoadedResponders();
    void unloadLoadedResponders();

    // Calls a command on the first object of the responder chain from responder that implements it.
    // True when it was performed (or answered without calling); result receives the command's result
    // when it has one, or false when an editability check refused it.
    bool trySelector(
        const QString& selector, QObject* responder, bool dryRun, const QVariantList& arguments, QVariant* result);
    bool* overrideStop() { return &m_overrideStop; }

    // The key events being handled, innermost last.
    void pushEvent(const Event& event) { m_eventStack.append(event); }
    void popEvent() { m_eventStack.removeLast(); }
    const QList<Event>& eventStack() const { return m_eventStack; }
    const Event* handlingEvent() const { return m_eventStack.isEmpty() ? nullptr : &m_eventStack.last(); }

    // Every command a user can bind when the set is active: the main menu's items, the set's and the
    // global set's bindings, and the text system's standard keys of the bindable commands, sorted by
    // command. Menu items and standard keys get new bindings; the sets' own are passed through.
    QList<KeyBindingPtr> allCommandBindingsWithActiveSet(const KeyBindingSet* set);
    // Those of the active set, less the default set's bindings that the active set replaces.
    QList<KeyBindingPtr> allActiveCommandBindings();
    // The binding's key in the default set: "" when its command has no default key, null when no
    // default applies. Hands out the defaults of all active bindings of the command at once.
    QString defaultKeyEquivalentForBinding(const KeyBinding& binding);

    // Why an entry of a set cannot work (a value of the wrong kind, a key that is no key, a command
    // nothing answers), or an empty string. Commands are judged only once they are all registered.
    QString problemOfBinding(const KeyBinding& binding, bool checkCommand = true);
    // Logs each faulty entry of the set once, naming the file and the entry; answers how many there are.
    int reportProblemsOfSet(const KeyBindingSet& set, const QString& file, bool checkCommands);
    // The key that performs the command or menu action now, or null.
    QString keyEquivalentStringForSelector(
        const QString& selector, const QObject* target = nullptr, int tag = 0, const QVariant& representedObject = {});
    // The text system's standard keys of a command; one empty key when it has none.
    QStringList systemBoundKeyEquivalentsForCommand(const QString& command) const;

    // Quick navigation (a higher layer) installs the registration of search providers; the manager then
    // offers the main menu's commands under the key "mainMenu".
    using QuickNavRegistrar = std::function<void(QObject* owner, const QString& key, int options, MenuCommandSearch&)>;
    static void setQuickNavRegistrar(QuickNavRegistrar registrar);
    void configureQuickNav();
    MenuCommandSearch& menuCommandSearch() { return m_menuCommandSearch; }

    // Dropped whenever the active, default or global set or a binding in them changes.
    void invalidateIndex();
    int indexGeneration() const { return m_indexGeneration; }

    // The bindings of the active and global sets by key, built on first use after a change.
    const BindingIndex& index();
    // The bindings a press of the key may run, in the order the dispatch tries them: those of the index
    // that can run at all (a binding with a problem is passed over).
    QList<KeyBindingPtr> runnableBindingsForKey(const QString& key);
    BindingIndex computeIndex(bool addMissingDefaultOverrides);
    // Every binding of a command with its current key, for the overrides of moved default keys
    // (main-menu commands and their keys come from the application).
    using CommandBindingsProvider = std::function<QList<KeyBindingPtr>()>;
    void setCommandBindingsProvider(CommandBindingsProvider provider);

    static inline const QString DidHandleKeyEventNotification
        = QStringLiteral("KeyBindingsDidHandleKeyEventNotification");
    // Runs the first binding that takes a key-down event; true when one did (the event is consumed).
    // Posts DidHandleKeyEventNotification ("response" 1 or 2, "event") for every key-down.
    bool handleKeyEvent(const Event& event, bool dryRun = false);
    // Whether the index has a binding for the key, so that it must reach the bindings before any
    // shortcut of a QAction (answers QEvent::ShortcutOverride).
    bool hasBindingForKeyEvent(const QKeyEvent* event);
    // Validates the main-menu items whose shortcut is the key, so that a shortcut acts on the state of
    // the moment it is pressed, not the one of the last time its menu opened.
    void validateMenuItemsForKeyEvent(const QKeyEvent* event);
    // The first responder of the event's window, or null without a window.
    QObject* firstResponderForEvent(const Event& event) const;
    // For each binding under exactly this key: its bindable command, or the one bindable command of
    // a one-element list.
    QStringList boundCommandNamesForKeyEquivalent(const QString& key);
    // Hooks the application's event funnel and answers ShortcutOverride events for bound keys.
    void installInApplication();

    // Settles two or more candidates of one key: narrows them to what dispatch should try (false), or
    // shows a numbered choice of the single-item bindings (true: the key is handled).
    bool handleConflictingBindings(QList<KeyBindingPtr>& candidates);
    // Shows the choice menu; the default pops it up centred on the active window.
    using ChoiceMenuPresenter = std::function<void(QMenu& menu)>;
    void setChoiceMenuPresenter(ChoiceMenuPresenter presenter) { m_choiceMenuPresenter = std::move(presenter); }

    // Runs a compound command for a responder (through its override when it has one); see
    // CompoundCommandResult.
    int performCompoundCommands(const QVariantList& list, KeyBinding* binding, QObject* responder, bool dryRun);
    // Runs the compound command (a list) titled title in the active or the global set for the
    // responder (the first responder when null); false when there is no such command or responder.
    bool callCompoundCommand(const QString& title, QObject* responder = nullptr);
    // The nested key wait of key steps; the default runs the funnel's key loop.
    void setKeyStepSource(std::function<QStringList()> source) { m_keyStepSource = std::move(source); }
    // Shows the error alert of a compound command that ended with an error.
    using ErrorPresenter = std::function<void(const QString& message, const QString& informativeText)>;
    void setErrorPresenter(ErrorPresenter presenter) { m_errorPresenter = std::move(presenter); }
    void showCompoundCommandError(const QVariantList& list);

    MenuKeyTracking& menuKeyTracking() { return *m_menuKeyTracking; }

    // Commands that only refuse to run on a non-editable responder, and the ones the manager
    // answers when no responder does.
    static const CommandProtocol& checkEditableProtocol();
    static const CommandProtocol& missingResponderOverrideProtocol();

Q_SIGNALS:
    // The pane refreshes its table, set pop-up and buttons.
    void setsChanged();

private:
    void loadSets(const Folders& folders);
    void runLoadCommands(QObject* responder, const QStringList& titles);
    bool shouldRunLoadCommands(QObject* responder) const;
    bool trySelector(const QString& selector, QObject* responder, bool dryRun, const QVariantList& arguments,
        QVariant* result, bool firstAttempt);
    static void registerOwnCommands();
    void ensureActiveCommandBindings();
    QString defaultKeyOfCompoundCommand(const KeyBinding& binding) const;

    QString m_userFolder;
    CommandRegistry m_registry;
    MenuPaths m_menuPaths { m_registry };
    MenuCommandSearch m_menuCommandSearch { m_menuPaths, &KeyDisplayNames::shortcutText };
    std::vector<std::unique_ptr<KeyBindingSet>> m_sets;
    QStringList m_unreadableSetFiles;
    KeyBindingSet* m_activeSet = nullptr;
    KeyBindingSet* m_defaultSet = nullptr;
    KeyBindingSet* m_globalSet = nullptr;
    KeyBindingSet* m_globalDefaultSet = nullptr;
    QList<QPointer<QObject>> m_loadedResponders;
    CompoundCommandRunner m_runner;
    QList<Event> m_eventStack;
    bool m_overrideStop = false;
    bool m_duplicating = false;
    QSet<QString> m_reportedProblems;
    int m_indexGeneration = 0;
    std::optional<CommandBindingMap> m_defaultBindingForBinding;
    std::optional<CommandBindingMap> m_activeBindingForBinding;
    std::unique_ptr<KeyBindingSet> m_ownedGlobalSet;
    ObserverToken m_firstResponderObserver;
    std::optional<BindingIndex> m_index;
    int m_indexBuiltForGeneration = -1;
    CommandBindingsProvider m_commandBindingsProvider;
    ChoiceMenuPresenter m_choiceMenuPresenter;
    std::function<QStringList()> m_keyStepSource;
    ErrorPresenter m_errorPresenter;
    std::unique_ptr<MenuKeyTracking> m_menuKeyTracking;
    std::unique_ptr<QObject> m_shortcutOverrideFilter;
    std::unique_ptr<MenuItemsByKey> m_menuItemsByKey;
};

} // namespace qv
