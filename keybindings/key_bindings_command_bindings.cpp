// The full list of bindable commands of a set and the default keys of bindings.

#include "foundation/key_equivalent.h"
#include "keybindings/key_bindings.h"
#include "keybindings/menu_key_tracking.h"
#include "platform/responder.h"
#include "platform/text/key_binding_table.h"

#include <QAction>

#include <algorithm>
#include <unordered_set>

namespace qv {

namespace {

// Items with this action are passed over by the menu walk below and get no binding of their own.
const QString SubmenuAction = QStringLiteral("submenuAction:");

// Path patterns of menu items that get no binding. A match is not final: keptMenuPaths() is asked
// before the item is dropped.
const QStringList& excludedMenuPaths()
{
    // The list is built on the first call and shared by later ones. The last pattern has no
    // "MainMenu" part and looks for a pair of double quotes instead.
    static const QStringList paths { QStringLiteral("MainMenu/Quorvel/Services/*"),
        QStringLiteral("MainMenu/File/New from Template/*"), QStringLiteral("MainMenu/File/Open Recent/*"),
        QStringLiteral("MainMenu/File/Revert To/*"), QStringLiteral("*\"*\"*") };
    return paths;
}

// Exceptions to excludedMenuPaths(). They are compared through matchesWholePath(), so the number
// of components in a pattern matters: the first one takes items exactly one level below a submenu
// of "New from Template".
const QStringList& keptMenuPaths()
{
    static const QStringList paths { QStringLiteral("MainMenu/File/New from Template/*/*"),
        QStringLiteral("MainMenu/File/Revert To/Browse All Versions...") };
    return paths;
}

// Commands that are not offered from the menu: "selectTab1" to "selectTab10" and "selectDocument".
// They are written as command names, so a caller holding an item's action must convert them to
// selectors before comparing.
const QStringList& excludedCommandNames()
{
    // The lambda runs once, when the static is initialized; later calls return the finished list.
    static const QStringList names = [] {
        QStringList list;
        for (int tab = 1; tab <= 10; ++tab)
            list.append(QStringLiteral("selectTab%1").arg(tab));
        list.append(QStringLiteral("selectDocument"));
        return list;
    }();
    return names;
}

// A full path ("MainMenu/...") that names the item itself, every component compared. A path otherwise
// matches as soon as it reaches a top-level item, so "MainMenu/File/New from Template/*/*" would keep
// every item of every top-level menu.
bool matchesWholePath(const MenuPaths& paths, const QAction* item, const QString& path)
{
    // Starts at 1 for the slash after "MainMenu". A top-level item has no parent item, so it fits
    // "MainMenu/File" with its one slash; an item inside File has one parent, so the depth is 2
    // and fits "MainMenu/File/Open Recent".
    qsizetype depth = 1;
    for (const QAction* parent = MenuPaths::parentItem(item); parent; parent = MenuPaths::parentItem(parent))
        ++depth;
    return path.count(u'/') == depth && paths.menuItemMatchesPath(item, path);
}

// A binding not owned by anyone, for looking up a binding given by reference.
KeyBindingPtr unowned(const KeyBinding& binding)
{
    // The empty deleter leaves the binding alone when the pointer goes away. The pointer must
    // therefore not be kept beyond the life of the referenced binding.
    return KeyBindingPtr(const_cast<KeyBinding*>(&binding), [](KeyBinding*) {});
}

// Membership goes by address, not by content: an equal binding held by another set does not count.
// A null set contains nothing.
bool contains(const KeyBindingSet* set, const KeyBinding& binding)
{
    return set && std::any_of(set->keyBindings().cbegin(), set->keyBindings().cend(), [&](const KeyBindingPtr& b) {
        return b.get() == &binding;
    });
}

// Creates a new binding on each call, so two results with the same command and key are still
// different objects; the collecting code below must compare by content to merge them.
KeyBindingPtr makeBinding(const QString& command, const QString& key)
{
    auto binding = std::make_shared<KeyBinding>();
    binding->setCommand(command);
    binding->setKeyEquivalent(key);
    return binding;
}

} // namespace

// Collects bindings from four sources in a fixed order: main menu, given set, global set, system
// keys. Of equal bindings the first one offered stays, so the order of the sources decides which
// object ends up in the result. The set may be null; the other sources are still used.
QList<KeyBindingPtr> KeyBindings::allCommandBindingsWithActiveSet(const KeyBindingSet* set)
{
    // Compares bindings by content, which is what merges equal ones from different sources. It has
    // no useful order, so "offered" remembers the sequence beside it.
    std::unordered_set<KeyBindingPtr, SameBindingHash, SameBindingEqual> members;
    QList<KeyBindingPtr> offered;
    const auto offer = [&](const KeyBindingPtr& binding) {
        offered.append(binding);
        members.insert(binding); // an equal member stays
    };

    // Must come before the walk below, which sees just the items that are in the menu at that
    // time.
    m_menuPaths.ensureCompleteMainMenu();
    const QStringList bindable = m_registry.bindableCommandNames();
    if (QMenu* mainMenu = m_menuPaths.mainMenu()) {
        // A return inside this callback skips one item. The stop flag is left unnamed because the
        // walk is never ended early here.
        m_menuPaths.traverseMenu(mainMenu, [&](QAction* item, bool&) {
            const QString action = Responder::itemAction(item);
            if (action == SubmenuAction)
                return;
            // An item may match several patterns. Being kept for one of them does not end the
            // loop: the remaining patterns are still checked, and each match needs an exception of
            // its own.
            for (const QString& excluded : excludedMenuPaths()) {
                if (!m_menuPaths.menuItemMatchesPath(item, excluded))
                    continue;
                const bool kept = std::any_of(keptMenuPaths().cbegin(), keptMenuPaths().cend(),
                    [&](const QString& path) { return matchesWholePath(m_menuPaths, item, path); });
                if (!kept)
                    return;
            }
            // The item carries a selector, so each excluded name is converted before the
            // comparison. The test for an empty action keeps items without one from matching a
            // name whose selector is empty.
            if (!action.isEmpty()
                && std::any_of(excludedCommandNames().cbegin(), excludedCommandNames().cend(),
                    [&](const QString& name) { return action == m_registry.selectorForCommandName(name); }))
                return;
            // An item without a title, such as a separator, has nothing to show in the list and no
            // usable last path component.
            if (MenuPaths::titleOfItem(item).isEmpty())
                return;
            const QString key = MenuPaths::keyEquivalentOfItem(item);
            QString command;
            // The command name stands for the item only if the action alone describes it: no
            // target, no data and tag 0, which is also what a missing property gives. Two items
            // that share an action but have tags 1 and 2 would otherwise become one command. An
            // item without a key is also listed by its path.
            if (!key.isEmpty() && !action.isEmpty() && !Responder::itemTarget(item)
                && item->property("tag").toInt() == 0 && !item->data().isValid()) {
                const QString name = m_registry.commandNameForSelector(action);
                if (m_registry.isBindableCommandName(name))
                    command = name;
            }
            // Covers both the items that failed the test above and those whose action is not a
            // bindable command.
            if (command.isEmpty())
                command = m_menuPaths.defaultPathForMenuItem(item);
            offer(makeBinding(command, key));
        });
    }
    // Offered after the menu, so a binding of the set that equals a menu binding is dropped in
    // favour of the menu's object.
    if (set) {
        for (const KeyBindingPtr& binding : set->keyBindings())
            offer(binding);
    }
    if (m_globalSet) {
        for (const KeyBindingPtr& binding : m_globalSet->keyBindings())
            offer(binding);
    }
    // Taken before the system keys are added and not updated while they are. It thus tells whether
    // a command was already present from the menu or the sets.
    QSet<QString> commands;
    for (const KeyBindingPtr& binding : members)
        commands.insert(binding->command());
    for (const QString& command : bindable) {
        // A real key is offered in any case. An empty key is just a placeholder that lists an
        // unbound command, so it is left out if the command is already there: a command found in
        // the menu gains no second, keyless row.
        for (const QString& key : systemBoundKeyEquivalentsForCommand(command)) {
            if (!key.isEmpty() || !commands.contains(command))
                offer(makeBinding(command, key));
        }
    }

    // The members in the order they were first offered, then sorted by command; bindings without a
    // command (compound commands) go last.
    QList<KeyBindingPtr> result;
    result.reserve(qsizetype(members.size()));
    QSet<const KeyBinding*> taken;
    // If A and an equal A2 were offered, find(A2) returns A, the addresses differ and A2 is
    // skipped. The "taken" set handles the other case, one object offered twice, as happens when
    // the given set is also the global set.
    for (const KeyBindingPtr& binding : offered) {
        const auto it = members.find(binding);
        if (it != members.end() && it->get() == binding.get() && !taken.contains(binding.get())) {
            taken.insert(binding.get());
            result.append(binding);
        }
    }
    // The sort is stable, so bindings whose commands differ at most in case keep the order of
    // their sources, menu first.
    std::stable_sort(result.begin(), result.end(), [](const KeyBindingPtr& a, const KeyBindingPtr& b) {
        if (a->command().isEmpty() != b->command().isEmpty())
            return b->command().isEmpty();
        return a->command().compare(b->command(), Qt::CaseInsensitive) < 0;
    });
    return result;
}

// Fills two tables, one from the default set and one from the active set, and then removes from
// the active table the defaults that a changed binding replaces. Both tables are dereferenced
// without a check elsewhere, so this must run before they are used.
void KeyBindings::ensureActiveCommandBindings()
{
    // The tables are filled together, so testing one is enough. A rebuild happens only after the
    // default table has been emptied.
    if (m_defaultBindingForBinding)
        return;
    const quint64 objectOptions = MultiMapUnique | MultiMapOrdered;
    // Each binding is stored under itself as the key. Looking up a key can still return several
    // bindings, for instance those of one command with different key equivalents, and the
    // replacement step below relies on that.
    m_defaultBindingForBinding.emplace(MultiMapUnique, objectOptions);
    for (const KeyBindingPtr& binding : allCommandBindingsWithActiveSet(m_defaultSet))
        m_defaultBindingForBinding->addObject(binding, binding);
    m_activeBindingForBinding.emplace(MultiMapUnique, objectOptions);
    for (const KeyBindingPtr& binding : allCommandBindingsWithActiveSet(m_activeSet))
        m_activeBindingForBinding->addObject(binding, binding);

    // An active binding made from a default one (same command, another key) takes its place. A default
    // that the active or global set binds itself stays: it is one of the user's own bindings.
    const SameBindingEqual sameBinding;
    // "defaults" tells unchanged bindings from changed ones; "ownBindings" protects those the
    // user's sets contain themselves. Both compare by content, so a default and an equal copy in a
    // user set count as the same.
    std::unordered_set<KeyBindingPtr, SameBindingHash, SameBindingEqual> defaults, ownBindings;
    for (const KeyBindingPtr& binding : m_defaultBindingForBinding->allObjects())
        defaults.insert(binding);
    for (const KeyBindingSet* set : { m_activeSet, m_globalSet }) {
        // With the default set active, its bindings must not count as the user's own, or none of
        // them could be replaced by a binding of the global set.
        if (set && set != m_defaultSet)
            ownBindings.insert(set->keyBindings().cbegin(), set->keyBindings().cend());
    }
    for (const KeyBindingPtr& key : m_defaultBindingForBinding->allKeys()) {
        for (const KeyBindingPtr& active : m_activeBindingForBinding->objectsForKey(key)) {
            // Just a changed binding can push out a default. A duplicate is an addition beside the
            // original, and a binding that is itself a default replaces nothing.
            if (active->isDuplicate() || defaults.count(active))
                continue;
            for (const KeyBindingPtr& fallback : m_defaultBindingForBinding->objectsForKey(key)) {
                if (sameBinding(active, fallback) || ownBindings.count(fallback))
                    continue;
                // A binding that knows its default key replaces that default alone. With defaults
                // "a" and "b" and an active "c" whose default is "a", "a" goes and "b" stays. If
                // no default key is recorded, each fallback that got this far is removed.
                if (!active->hasDefaultKeyEquivalent() || active->defaultKeyEquivalent() == fallback->keyEquivalent())
                    m_activeBindingForBinding->removeObject(fallback, key);
            }
        }
    }
}

// Returns the active table after replaced defaults were taken out. The first call pays for
// building both tables.
QList<KeyBindingPtr> KeyBindings::allActiveCommandBindings()
{
    ensureActiveCommandBindings();
    const std::vector<KeyBindingPtr> all = m_activeBindingForBinding->allObjects();
    return QList<KeyBindingPtr>(all.begin(), all.end());
}

// Finds the default key through the binding's identifier, since compound commands have no command
// name to compare. A null string means that no default is known; an empty one means that the
// default exists but has no key.
QString KeyBindings::defaultKeyOfCompoundCommand(const KeyBinding& binding) const
{
    // Each user set is paired with its own default set. The active set is tried first, and a
    // binding that belongs to neither has no default.
    const KeyBindingSet* set = nullptr;
    if (contains(m_activeSet, binding))
        set = m_defaultSet;
    else if (contains(m_globalSet, binding))
        set = m_globalDefaultSet;
    // A binding without an identifier has no namesake.
    if (!set || binding.identifier().isEmpty())
        return {};
    for (const KeyBindingPtr& candidate : set->keyBindings()) {
        if (candidate->identifier() == binding.identifier())
            return candidate->keyEquivalent().isNull() ? QString("") : candidate->keyEquivalent();
    }
    return {};
}

// The result has three meanings: null for no default of its own, empty for a default without a
// key, otherwise the key. Callers must test isNull() to tell the first two apart.
QString KeyBindings::defaultKeyEquivalentForBinding(const KeyBinding& binding)
{
    if (binding.command().isEmpty())
        return defaultKeyOfCompoundCommand(binding);
    // With the default set active, the binding's present key is the default, and no table is
    // needed.
    if (m_activeSet == m_defaultSet)
        return binding.keyEquivalent().isNull() ? QString("") : binding.keyEquivalent();
    if (binding.isDuplicate())
        return {};
    ensureActiveCommandBindings();
    // The tables take shared pointers, but this binding came by reference. The pointer serves for
    // lookups during this call and is not stored.
    const KeyBindingPtr key = unowned(binding);
    QStringList defaultKeys;
    for (const KeyBindingPtr& fallback : m_defaultBindingForBinding->objectsForKey(key)) {
        // Null and empty keys are made alike first, so two defaults without a key count once in
        // the list.
        const QString k = fallback->keyEquivalent().isNull() ? QString("") : fallback->keyEquivalent();
        if (!defaultKeys.contains(k))
            defaultKeys.append(k);
    }
    // The defaults do not know the command at all; it is treated as a command whose default is to
    // have no key.
    if (defaultKeys.isEmpty())
        return QString("");
    // The default keys are shared out among all active bindings of this key together, because one
    // command may have several. With two bindings and two defaults, the answer for one depends on
    // the other.
    const std::vector<KeyBindingPtr> active = m_activeBindingForBinding->objectsForKey(key);
    assignDefaultKeyEquivalents(QList<KeyBindingPtr>(active.begin(), active.end()), defaultKeys);
    // The answer is read back from the binding itself, after the call above had the chance to
    // record it there.
    return binding.hasDefaultKeyEquivalent() ? const_cast<KeyBinding&>(binding).defaultKeyEquivalent() : QString();
}

// Looks for the key in three places: the active bindings, the key that menu tracking applied to
// the matching item, and the item's own key. A null string means that none was found.
QString KeyBindings::keyEquivalentStringForSelector(
    const QString& selector, const QObject* target, int tag, const QVariant& representedObject)
{
    const QString command = m_registry.commandNameForSelector(selector);
    // This pass compares the command alone; target, tag and represented object count only in the
    // menu search. The first enabled binding ends the search even if its key is empty.
    for (const KeyBindingPtr& binding : allActiveCommandBindings()) {
        if (!binding->disabled() && binding->command() == command)
            return binding->keyEquivalent();
    }
    QAction* found = nullptr;
    if (QMenu* mainMenu = m_menuPaths.mainMenu()) {
        m_menuPaths.traverseMenu(mainMenu, [&](QAction* item, bool& stop) {
            // All four values must agree, since items can share an action and differ only in tag
            // or data. The first match stops the walk.
            if (Responder::itemAction(item) == selector && Responder::itemTarget(item) == target
                && item->property("tag").toInt() == tag && item->data() == representedObject) {
                found = item;
                stop = true;
            }
        });
    }
    if (!found)
        return {};
    // Menu tracking may have put another key on the item, so its binding is asked before the
    // item's own shortcut.
    if (const KeyBindingPtr applied = m_menuKeyTracking->appliedKeyBindingForMenuItem(found))
        return applied->keyEquivalent();
    const QString key = MenuPaths::keyEquivalentOfItem(found);
    // An empty key is turned into a null string, the same answer as for an item that was not
    // found.
    return key.isEmpty() ? QString() : key;
}

// The key table is looked up by selector, so the command name is converted first.
QStringList KeyBindings::systemBoundKeyEquivalentsForCommand(const QString& command) const
{
    return systemBoundKeyEquivalents(standardKeyBindings(), m_registry.selectorForCommandName(command));
}

} // namespace qv
