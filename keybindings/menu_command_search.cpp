/*
 * Collects the main menu's usable commands, turns them into search results and performs the chosen
 * one. The validator gathers a new list without holding m_lock and takes the lock only to swap it
 * in. The generator copies the list under the same lock and calls its handler after releasing it,
 * so a slow handler holds up no validation. A choice travels back to the main thread before the
 * menu item is touched.
 */
#include "keybindings/menu_command_search.h"

#include "keybindings/menu_paths.h"
#include "platform/main_thread.h"
#include "platform/responder.h"

#include <QAction>
#include <QMenu>

namespace qv {

namespace {

const QString SubmenuAction = QStringLiteral("submenuAction:");
const QString OpenQuickly = QStringLiteral("openQuickly:");

// The titles of the item's ancestors below the main menu, outermost first.
QString ancestorPath(const QAction* item)
{
    QStringList titles;
    for (const QAction* parent = MenuPaths::parentItem(item); parent; parent = MenuPaths::parentItem(parent))
        titles.prepend(MenuPaths::titleOfItem(parent));
    return titles.join(QStringLiteral(" \u2023 "));
}

} // namespace

MenuCommandSearch::MenuCommandSearch(MenuPaths& paths, DisplayString displayString)
    : m_paths(paths)
    , m_displayString(std::move(displayString))
{
}

bool MenuCommandSearch::validate()
{
    QList<Collected> collected;
    // Forced, so submenus with a filler are filled anew each time, even if the first responder is
    // still the same.
    m_paths.ensureCompleteMainMenu(true);
    if (QMenu* mainMenu = m_paths.mainMenu()) {
        m_paths.traverseMenu(mainMenu, [&](QAction* item, bool&) {
            const QString action = Responder::itemAction(item);
            if (!item->isEnabled() || MenuPaths::submenu(item) || action == SubmenuAction || action == OpenQuickly)
                return;
            // An item without an action name skips this check and stays in the list.
            if (!action.isEmpty() && !Responder::validateAction(action, Responder::itemTarget(item)))
                return;
            const QMenu* menu = MenuPaths::menuOfItem(item);
            const QString menuTitle = menu ? MenuPaths::titleOfItem(menu->menuAction()) : QString();
            if (menuTitle == QLatin1String("Services") || menuTitle == QLatin1String("Share"))
                return;
            if (menuTitle == QLatin1String("Window") && item->property("tag").toInt() == 1)
                return;
            collected.append(
                { item, MenuPaths::titleOfItem(item), ancestorPath(item), MenuPaths::keyEquivalentOfItem(item) });
        });
    }
    const bool any = !collected.isEmpty();
    QMutexLocker lock(&m_lock);
    m_collected = std::move(collected);
    return any;
}

void MenuCommandSearch::generate(const std::function<bool(const MenuCommandResult&)>& handler) const
{
    QList<Collected> collected;
    {
        QMutexLocker lock(&m_lock);
        collected = m_collected;
    }
    for (const Collected& entry : collected) {
        MenuCommandResult result;
        result.title = entry.title;
        if (!entry.keyEquivalent.isEmpty()) {
            const QString shortcut
                = u' ' + (m_displayString ? m_displayString(entry.keyEquivalent) : entry.keyEquivalent);
            // For "Save" with the shortcut text " ⌘S" the search range is {0, 4} and the info
            // range {4, 3}. Without a shortcut both lists stay empty.
            result.titleSearchRanges = { { 0, entry.title.size() } };
            result.titleInfoRanges = { { entry.title.size(), shortcut.size() } };
            result.title += shortcut;
        }
        result.subtitle = entry.path;
        result.item = entry.item;
        if (!handler(result))
            return;
    }
}

void MenuCommandSearch::choose(const MenuCommandResult& result)
{
    // The item may be deleted before the main thread gets to the call; the guarded pointer is null
    // by then and nothing happens.
    QPointer<QAction> item = result.item;
    runOnMainThread([this, item] {
        if (item)
            m_paths.selectMenuItem(QVariant::fromValue(item.data()));
    });
}

} // namespace qv
