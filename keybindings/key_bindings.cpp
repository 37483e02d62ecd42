/*
 * Loads the shipped and the user's binding sets, tracks the active one and calls commands along
 * the responder chain. Construction wires the default-key provider, menu tracking and runner
 * first, then loads the sets, and only then listens for first-responder changes. An edit of a set
 * goes between willChangeSet and didChangeSet, which drop the cached lookups, save and emit
 * setsChanged. Switching sets runs the Unload commands under the old set and the Load commands
 * under the new one, for the responders recorded so far. trySelector finds the target of a
 * command, with the manager itself as last resort for a few of them.
 */
#include "keybindings/key_bindings.h"
#include "keybindings/menu_items_by_key.h"

#include "keybindings/menu_key_tracking.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QDir>

#include <algorithm>

namespace qv {

namespace {

const QString SelectMenuItem = QStringLiteral("selectMenuItem:");

// Gives the first sort key of loadSets. The shipped and the user's "_Global_" share rank 0, so the
// sort needs its second key, read-only, to order them.
int rankOf(const KeyBindingSet& set)
{
    if (set.title() == KeyBindingSet::GlobalTitle)
        return 0;
    if (set.title() == KeyBindingSet::DefaultTitle)
        return 1;
    return 2;
}

// Asks the object through its "isEditable" command. An object without that command counts as not
// editable, so a caller that must tell the two cases apart checks respondsToSelector first, as
// trySelector does.
bool isEditable(QObject* object)
{
    const CommandTable::Entry* entry = CommandTable::shared().entryFor(object, QStringLiteral("isEditable"));
    return entry && entry->call(object, {}).toBool();
}

} // namespace

// The text-inserting commands that trySelector swallows when their target says it is not editable,
// instead of passing them further up the chain.
const CommandProtocol& KeyBindings::checkEditableProtocol()
{
    static const CommandProtocol protocol { QStringLiteral("KeyBindingsCheckEditableProtocol"),
        { QStringLiteral("insertText:"), QStringLiteral("insertTextAndSelect:"), QStringLiteral("insertSnippet:") },
        {} };
    return protocol;
}

// The commands trySelector sends to the manager after the responder chain gave no answer. Each
// needs an entry in registerOwnCommands, or the second attempt finds nothing either.
const CommandProtocol& KeyBindings::missingResponderOverrideProtocol()
{
    static const CommandProtocol protocol { QStringLiteral("KeyBindingsMissingResponderOverrideProtocol"),
        { QStringLiteral("testIsEditable"), QStringLiteral("testNotEditable"), QStringLiteral("testNotSourceEditor"),
            QStringLiteral("noop:") },
        {} };
    return protocol;
}

void KeyBindings::registerOwnCommands()
{
    // The command table is shared by the whole process, so a second manager must not add the same
    // entries again. The handlers capture no manager and work on the receiver they are given.
    static bool done = false;
    if (done)
        return;
    done = true;
    CommandTable& table = CommandTable::shared();
    const QMetaObject* cls = &KeyBindings::staticMetaObject;
    // With no key event being handled there is no window whose first responder could be asked.
    auto firstResponderIsEditable = [](QObject* receiver) {
        // Outside a key event this yields false, so testIsEditable answers false and
        // testNotEditable, its plain negation, answers true.
        auto* self = static_cast<KeyBindings*>(receiver);
        return self->handlingEvent() && isEditable(Responder::firstResponder());
    };
    table.add(
        cls, QStringLiteral("testIsEditable"), 0, [firstResponderIsEditable](QObject* receiver, const QVariantList&) {
            return QVariant(firstResponderIsEditable(receiver));
        });
    table.add(
        cls, QStringLiteral("testNotEditable"), 0, [firstResponderIsEditable](QObject* receiver, const QVariantList&) {
            return QVariant(!firstResponderIsEditable(receiver));
        });
    // A constant answer is enough: trySelector turns to the manager for this test only when no
    // responder in the chain has answered it.
    table.add(
        cls, QStringLiteral("testNotSourceEditor"), 0, [](QObject*, const QVariantList&) { return QVariant(true); });
    table.add(cls, QStringLiteral("noop:"), 1, [](QObject*, const QVariantList&) {
        QApplication::beep();
        return QVariant();
    });
    // value(0) yields an invalid QVariant for an empty argument list, so a call without arguments
    // does not index out of range.
    table.add(cls, SelectMenuItem, 1, [](QObject* receiver, const QVariantList& arguments) {
        return QVariant(static_cast<KeyBindings*>(receiver)->menuPaths().selectMenuItem(arguments.value(0)));
    });
}

namespace {
// The manager that answers the default keys of bindings (the last one made).
KeyBindings* defaultKeyManager = nullptr;

// A function-local static is built on first use, so a registrar can be installed before any
// manager exists and regardless of static initialization order.
KeyBindings::QuickNavRegistrar& quickNavRegistrar()
{
    static KeyBindings::QuickNavRegistrar registrar;
    return registrar;
}
} // namespace

// Only stores the registrar. The constructor calls configureQuickNav, so a manager that already
// exists needs another call of it to be registered.
void KeyBindings::setQuickNavRegistrar(QuickNavRegistrar registrar)
{
    quickNavRegistrar() = std::move(registrar);
}

void KeyBindings::configureQuickNav()
{
    if (quickNavRegistrar())
        quickNavRegistrar()(
            this, MenuCommandSearch::ProviderKey, MenuCommandSearch::ProviderOptions, m_menuCommandSearch);
}

KeyBindings::KeyBindings(const Folders& folders, QObject* parent)
    : QObject(parent)
    , m_userFolder(folders.user)
{
    registerOwnCommands();
    defaultKeyManager = this;
    // The provider looks the manager up through the file-level pointer instead of capturing this,
    // so that after the manager's destruction bindings get a null string and not a dangling call.
    KeyBinding::setDefaultKeyProvider([](const KeyBinding& binding) {
        return defaultKeyManager ? defaultKeyManager->defaultKeyEquivalentForBinding(binding) : QString();
    });
    // Must exist and be connected before loadSets, which ends by activating a set and emitting the
    // first setsChanged.
    m_menuKeyTracking = std::make_unique<MenuKeyTracking>(*this);
    connect(this, &KeyBindings::setsChanged, m_menuKeyTracking.get(), &MenuKeyTracking::refreshWithoutTracking);
    m_runner = [this](const QString& title, QObject* responder) { callCompoundCommand(title, responder); };
    // The dispatch index puts the commands now on a moved binding's default key back on that key.
    m_commandBindingsProvider = [this] { return allActiveCommandBindings(); };
    loadSets(folders);

    m_firstResponderObserver = NotificationCenter::defaultCenter().addObserver(
        FirstResponderDidChangeNotification, nullptr, [this](const Notification& notification) {
            // Editors post with themselves (QObjects) as sender.
            auto* responder = const_cast<QObject*>(static_cast<const QObject*>(notification.sender));
            firstResponderDidChange(responder, notification.userInfo.value(QStringLiteral("firstResponder")).toBool());
        });

    using namespace CommandOption;
    m_registry.registerSelector(SelectMenuItem, TakesArguments | ReturnsResult);
    for (const char* word : { "callCompoundCommand:", "includeCompoundCommand:", "callEnclosingCommandList:", "break:",
             "fail:", "negate:", "and:", "or:" })
        m_registry.registerSelector(QString::fromLatin1(word), TakesArguments);
    m_registry.registerSelector(QStringLiteral("exit"), 0);
    configureQuickNav();
}

// Gives up the default-key role only if a later manager has not taken it over. An earlier manager
// does not get the role back.
KeyBindings::~KeyBindings()
{
    if (defaultKeyManager == this)
        defaultKeyManager = nullptr;
    if (m_shortcutOverrideFilter)
        EventFunnel::shared().setKeyBindingHandler(nullptr);
}

// Allocated and never deleted, so its destructor does not run during static teardown, when the
// application object may already be gone.
KeyBindings& KeyBindings::shared()
{
    static KeyBindings* manager = new KeyBindings({ bundledKeyBindingsDirectory(), userKeyBindingsDirectory() });
    return *manager;
}

QString KeyBindings::bundledKeyBindingsDirectory()
{
    static const QString folder = QDir(Paths::sharedSupportFolder()).filePath(QStringLiteral("KeyBindings"));
    return folder;
}

QString KeyBindings::userKeyBindingsDirectory()
{
    static const QString folder = QDir(Paths::supportFolder()).filePath(QStringLiteral("KeyBindings"));
    return folder;
}

// Fills m_sets in order: shipped sets, completed from Default, then the user's sets with clashing
// titles resolved, then sorting. Activation comes last because it looks titles up in the finished
// list. The raw set pointers taken on the way stay valid, since moving a unique_ptr does not move
// the set it owns.
void KeyBindings::loadSets(const Folders& folders)
{
    QString activeTitle = UserDefaults::standard().stringForKey(ActiveSetDefaultsKey);
    if (activeTitle.isEmpty())
        activeTitle = KeyBindingSet::DefaultTitle;

    auto bundled = PersistentModelObject::objectsWithContentsOfDirectory<KeyBindingSet>(
        folders.bundled, KeyBindingSet::Extension);
    // Found in a pass of its own, because the directory may list Default after sets that are to be
    // completed from it.
    KeyBindingSet* shippedDefault = nullptr;
    for (const auto& set : bundled) {
        reportProblemsOfSet(*set, set->filePath(), false);
        set->setFilePath({}); // shipped sets are never written back
        if (!shippedDefault && set->title() == KeyBindingSet::DefaultTitle)
            shippedDefault = set.get();
    }
    for (const auto& set : bundled) {
        if (set->title() == KeyBindingSet::DefaultTitle) {
            m_defaultSet = set.get();
        } else if (set->title() == KeyBindingSet::GlobalTitle) {
            m_globalDefaultSet = set.get();
        } else if (shippedDefault) {
            // A shipped set gains, at its front, every command of Default it does not bind.
            qsizetype at = 0;
            for (const KeyBindingPtr& binding : shippedDefault->keyBindings()) {
                const QString command = binding->command();
                // A binding with a null command never counts as bound and is therefore copied each
                // time.
                const bool bound = !command.isNull()
                    && std::any_of(set->keyBindings().begin(), set->keyBindings().end(),
                        [&](const KeyBindingPtr& b) { return b->command() == command; });
                if (bound)
                    continue;
                KeyBindingPtr copy = binding->copy();
                // The copied key becomes the copy's own default.
                copy->setDefaultKeyEquivalent(copy->keyEquivalent());
                // The running index keeps Default's order ahead of the set's own bindings: if
                // Default binds a, b and c and the set binds only b, then a goes to 0 and c to 1,
                // followed by b.
                set->insertKeyBinding(copy, at++);
            }
        }
    }
    for (auto& set : bundled)
        m_sets.push_back(std::move(set));

    std::vector<std::unique_ptr<KeyBindingSet>> user;
    for (const QString& path : PersistentModelObject::filesOfDirectory(folders.user, KeyBindingSet::Extension)) {
        auto set = std::make_unique<KeyBindingSet>();
        if (set->loadFromFile(path)) {
            user.push_back(std::move(set));
            continue;
        }
        // Left where it is, and named to the user: a set that only vanished would look like lost keys.
        const Result<QVariant> read = PropertyList::readFile(path);
        m_unreadableSetFiles.append(read ? QStringLiteral("%1: not a dictionary of key bindings").arg(path)
                                         : read.error().message);
    }
    for (auto& set : user) {
        // Commands are judged later: the editor registers its own after the manager exists.
        reportProblemsOfSet(*set, set->filePath(), false);
        // m_sets already holds the user sets accepted before this one, so two user files with the
        // same title clash as well, and the later one is renamed. A user's "_Global_" keeps its
        // title and becomes the global set beside the shipped one.
        for (const auto& existing : m_sets) {
            if (existing->title() != set->title())
                continue;
            if (set->title() == KeyBindingSet::GlobalTitle) {
                m_globalSet = set.get();
            } else {
                const QString clashing = set->title();
                set->setTitle(defaultDuplicateNameForName(clashing));
                // The stored choice follows the rename. With "Default" stored, or nothing stored,
                // a user set titled "Default" is renamed and then activated in place of the
                // shipped one.
                if (activeTitle == clashing)
                    activeTitle = set->title();
            }
        }
        // Done after the clash check, so that the file name is derived from the final title.
        set->setPreferredFilenameKey(QStringLiteral("title"));
        m_sets.push_back(std::move(set));
    }

    // Without a global set of the user's, an editable copy of the shipped one is written to the
    // user folder. This copy is owned separately and is not in m_sets, so setWithTitle still finds
    // the shipped set and globalSet() is the way to reach it.
    if (!m_globalSet && m_globalDefaultSet) {
        auto global = m_globalDefaultSet->copy();
        global->setReadOnly(false);
        global->setFilePath(QDir(folders.user).filePath(KeyBindingSet::GlobalTitle + u'.' + KeyBindingSet::Extension));
        global->synchronize();
        m_globalSet = global.get();
        m_ownedGlobalSet = std::move(global);
    }

    // Stable, so sets equal in rank and read-only state keep the order in which they were loaded.
    std::stable_sort(m_sets.begin(), m_sets.end(), [](const auto& a, const auto& b) {
        const int ra = rankOf(*a), rb = rankOf(*b);
        if (ra != rb)
            return ra < rb;
        return a->readOnly() && !b->readOnly();
    });

    setActiveKeyBindings(activeTitle);
}

// Returns the first match. As read-only sets sort first within a rank, "_Global_" gives the
// shipped set even when the user has one. The set stays owned by m_sets.
KeyBindingSet* KeyBindings::setWithTitle(const QString& title) const
{
    for (const auto& set : m_sets) {
        if (set->title() == title)
            return set.get();
    }
    return nullptr;
}

// Clears both binding maps at once, but leaves m_index in place and only advances the generation.
// m_indexBuiltForGeneration starts at -1 and the generation at 0, so the two differ before the
// first build.
void KeyBindings::invalidateIndex()
{
    ++m_indexGeneration;
    m_defaultBindingForBinding.reset();
    m_activeBindingForBinding.reset();
}

// Does nothing when the active set already has this title. An unknown title, such as a stored one
// whose set is gone, falls back to Default.
void KeyBindings::setActiveKeyBindings(const QString& title)
{
    if (m_activeSet && m_activeSet->title() == title)
        return;
    // Must come before m_activeSet changes: the Unload commands, and the check whether they are
    // allowed, belong to the set being left.
    unloadLoadedResponders();
    invalidateIndex();
    m_activeSet = setWithTitle(title);
    if (m_activeSet) {
        // A set that names no reference set is its own reference. If it names one that is not
        // loaded, Default takes its place.
        m_defaultSet
            = m_activeSet->defaultSetTitle().isEmpty() ? m_activeSet : setWithTitle(m_activeSet->defaultSetTitle());
        if (!m_defaultSet)
            m_defaultSet = setWithTitle(KeyBindingSet::DefaultTitle);
    } else {
        m_activeSet = m_defaultSet = setWithTitle(KeyBindingSet::DefaultTitle);
    }
    // Stores the title that was really activated, so a fallback also replaces an outdated stored
    // title.
    if (m_activeSet)
        UserDefaults::standard().setObject(m_activeSet->title(), ActiveSetDefaultsKey);
    Q_EMIT setsChanged();
    loadLoadedResponders();
}

void KeyBindings::willChangeSet(KeyBindingSet* set)
{
    // duplicateWithName takes no set and works on the active one.
    if (set && set->readOnly())
        duplicateWithName({});
    invalidateIndex();
}

// With a null set, every set in m_sets is synchronized. The index is dropped again here because it
// may have been rebuilt between the two calls, while the edit was going on.
void KeyBindings::didChangeSet(KeyBindingSet* set)
{
    invalidateIndex();
    if (set) {
        set->synchronize();
    } else {
        for (const auto& each : m_sets)
            each->synchronize();
    }
    // The edit may have changed the active set's title, and the next launch finds the set by the
    // stored one.
    if (m_activeSet)
        UserDefaults::standard().setObject(m_activeSet->title(), ActiveSetDefaultsKey);
    Q_EMIT setsChanged();
}

// A responder that does not implement the question gets the commands; one that does decides for
// itself.
bool KeyBindings::shouldRunLoadCommands(QObject* responder) const
{
    const CommandTable::Entry* entry
        = CommandTable::shared().entryFor(responder, QStringLiteral("keyBindingsShouldExecuteLoadCommands"));
    return !entry || entry->call(responder, {}).toBool();
}

void KeyBindings::runLoadCommands(QObject* responder, const QStringList& titles)
{
    // The Load and Unload commands of an imported set run only once the user has seen and allowed them.
    if (!m_runner || (m_activeSet && m_activeSet->loadCommandsUnconfirmed()))
        return;
    for (const QString& title : titles)
        m_runner(title, responder);
}

// Runs the Load commands once per responder, however often it regains focus. Losing focus changes
// nothing, and the responder stays recorded until it is destroyed, when its QPointer turns null
// and is swept out.
void KeyBindings::firstResponderDidChange(QObject* responder, bool isFirstResponder)
{
    m_loadedResponders.removeAll(nullptr);
    if (!responder || !isFirstResponder || m_loadedResponders.contains(responder))
        return;
    if (shouldRunLoadCommands(responder))
        runLoadCommands(responder, { QStringLiteral("Load"), QStringLiteral("load") });
    // Recorded even if it declined the commands, so that it is asked again when the active set
    // changes.
    m_loadedResponders.append(responder);
}

void KeyBindings::loadLoadedResponders()
{
    m_loadedResponders.removeAll(nullptr);
    // Walks a copy, because a command can move the focus and so change m_loadedResponders. The
    // pointer is tested each time, as an earlier command may have destroyed the responder.
    for (const QPointer<QObject>& responder : QList(m_loadedResponders)) {
        if (responder && shouldRunLoadCommands(responder))
            runLoadCommands(responder, { QStringLiteral("Load"), QStringLiteral("load") });
    }
}

// The responders stay recorded, so that loadLoadedResponders can run the new set's Load commands
// for the same ones.
void KeyBindings::unloadLoadedResponders()
{
    m_loadedResponders.removeAll(nullptr);
    for (const QPointer<QObject>& responder : QList(m_loadedResponders)) {
        if (responder && shouldRunLoadCommands(responder))
            runLoadCommands(responder, { QStringLiteral("Unload"), QStringLiteral("unload") });
    }
}

bool KeyBindings::trySelector(
    const QString& selector, QObject* responder, bool dryRun, const QVariantList& arguments, QVariant* result)
{
    return trySelector(selector, responder, dryRun, arguments, result, true);
}

// Returning true means the search is over, not that the command succeeded; success or refusal is
// told through result. firstAttempt is false once the manager has been tried as responder, which
// keeps that fallback from repeating.
bool KeyBindings::trySelector(const QString& selector, QObject* responder, bool dryRun, const QVariantList& arguments,
    QVariant* result, bool firstAttempt)
{
    // Menu items are chosen by the manager whatever the responder, so this works with a null one
    // too. A dry run answers true without checking that the menu item exists.
    if (selector == SelectMenuItem) {
        if (dryRun)
            return true;
        responder = this;
    }
    if (!responder)
        return false;
    const unsigned options = m_registry.optionsForCommand(selector);
    if (options != 0) {
        const CommandTable& table = CommandTable::shared();
        for (QObject* target : Responder::chain(responder)) {
            const CommandTable::Entry* entry = table.entryFor(target, selector);
            if (!entry)
                continue;
            // A refusal ends the search with true and a false result, so the text cannot land in
            // an object further up the chain. A target without "isEditable" is called normally.
            if (checkEditableProtocol().contains(selector)
                && table.respondsToSelector(target, QStringLiteral("isEditable")) && !isEditable(target)) {
                if (result)
                    *result = false;
                return true;
            }
            // Fits the arguments to the command: with one parameter, three arguments are cut to
            // the first, and an empty list is filled with one invalid QVariant.
            CommandInvocation invocation { target, selector, arguments.mid(0, entry->parameterCount), {}, entry };
            while (invocation.arguments.size() < entry->parameterCount)
                invocation.arguments.append(QVariant());
            // A custom responder receives the prepared invocation in place of the direct call and
            // can raise m_overrideStop through the pointer.
            if (auto* custom = customResponderFor(target))
                custom->keyBindingsOverrideInvocation(invocation, &m_overrideStop);
            else
                invocation.invoke();
            // For a command not registered as returning a result, the caller's variable keeps its
            // earlier value.
            if ((options & CommandOption::ReturnsResult) && result)
                *result = invocation.result;
            return true;
        }
        if (Responder::tryToPerform(responder, selector, nullptr))
            return true;
        // Starts over with the manager as responder, where the entries of registerOwnCommands are
        // found.
        if (firstAttempt && missingResponderOverrideProtocol().contains(selector))
            return trySelector(selector, this, dryRun, arguments, result, false);
    }
    // A name written without its colon gets one more try: "noop" becomes "noop:". That name ends
    // in a colon, so this step cannot recurse again.
    if (!selector.endsWith(u':'))
        return trySelector(selector + u':', responder, dryRun, arguments, result, firstAttempt);
    return false;
}

} // namespace qv
