/*
 * Finds menu items by slash-separated title path, command name or key equivalent, names items in
 * the same terms, and performs them. Lookups that walk a menu rely on the main menu being
 * complete: submenus with a MenuFiller are filled first, and on the same pass selectors are
 * registered and the table from command name to item is built. That pass is repeated when the
 * first responder has changed or a caller forces it. Titles are compared without mnemonics, and in
 * pattern matches an ellipsis equals three dots.
 */
#include "keybindings/menu_paths.h"

#include "foundation/key_equivalent.h"
#include "keybindings/command_registry.h"
#include "platform/event.h"
#include "platform/event_funnel.h"
#include "platform/log.h"
#include "platform/responder.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QRegularExpression>

namespace qv {

namespace {

const QString Ellipsis = QStringLiteral("\u2026");
const QString ThreeDots = QStringLiteral("...");
const QString SubmenuAction = QStringLiteral("submenuAction:");

QString withDots(QString text)
{
    return text.replace(Ellipsis, ThreeDots);
}

// Wildcard match of the whole title against the whole pattern ("*" any run, "?" one character).
bool wildcardMatch(QStringView title, QStringView pattern)
{
    // starP and starT remember the last "*" and where its run ends. On a mismatch the run grows by
    // one character and matching resumes behind the star. For "abcbc" against "a*bc" the star
    // first takes nothing, "bc" matches too early, and the retries stretch the run to "bc" so that
    // the final "bc" fits.
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < title.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == title[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run; any other remaining pattern character means failure.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

QStringList components(const QString& path)
{
    // Empty parts are dropped, so "/File//Save" gives "File" and "Save".
    return path.split(u'/', Qt::SkipEmptyParts);
}

bool hasWildcard(const QString& text)
{
    return text.contains(u'*') || text.contains(u'?');
}

} // namespace

// The menu is the QObject parent: it deletes the filler along with itself, and of() finds the
// filler among its direct children.
MenuFiller::MenuFiller(QMenu* menu, Fill fill)
    : QObject(menu)
    , m_fill(std::move(fill))
{
}

void MenuFiller::install(QMenu* menu, Fill fill)
{
    // A menu has one filler at most, so the earlier one goes before the new one is made.
    delete of(menu);
    new MenuFiller(menu, std::move(fill));
}

MenuFiller* MenuFiller::of(const QMenu* menu)
{
    return menu ? menu->findChild<MenuFiller*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QString MenuPaths::keyEquivalentOfItem(const QAction* item)
{
    const QKeySequence shortcut = item->shortcut();
    if (shortcut.isEmpty())
        return {};
    // Only the first stroke of a shortcut with several counts.
    const QKeyCombination stroke = shortcut[0];
    QString key = charactersForQtKey(stroke.key(), {});
    // Keys that type a character are named by it (Qt names letter keys by their capital).
    if (key.isEmpty() && stroke.key() >= Qt::Key_Space && stroke.key() <= 0xFFFF)
        key = QString(QChar(char16_t(stroke.key())));
    if (key.size() == 1 && key[0].isLetter())
        key = key.toLower();
    return KeyEquivalents::keyEquivalentStringForCharacters(key, modifierFlagsFromQt(stroke.keyboardModifiers()));
}

void MenuPaths::setMainMenu(QMenu* menu)
{
    m_mainMenu = menu;
    // The new menu has not been filled, so the next lookup must complete it even if the first
    // responder is the same.
    m_didEnsureComplete = false;
}

QString MenuPaths::titleOfItem(const QAction* item)
{
    QString text = item->text();
    // Qt shows text after a tab as the shortcut, so it is not part of the title.
    const qsizetype tab = text.indexOf(u'\t');
    if (tab >= 0)
        text.truncate(tab);
    QString title;
    title.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Drops the mnemonic mark and keeps the character after it: "Save && &Close" becomes "Save
        // & Close". A lone "&" at the very end stays.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        title.append(text[i]);
    }
    return title;
}

QMenu* MenuPaths::menuOfItem(const QAction* item)
{
    // An action can also sit in toolbars or other widgets; the first menu among them is taken as
    // its home.
    for (QObject* object : item->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(object))
            return menu;
    }
    return nullptr;
}

QMenu* MenuPaths::submenu(const QAction* item)
{
    return item->menu<QMenu*>();
}

QAction* MenuPaths::parentItem(const QAction* item)
{
    QMenu* menu = menuOfItem(item);
    if (!menu)
        return nullptr;
    QAction* holder = menu->menuAction();
    // The outermost menu's action is in no menu, so its items have no parent and upward walks end
    // there.
    return menuOfItem(holder) ? holder : nullptr;
}

QString MenuPaths::pathComponentForMenuTitle(const QString& title)
{
    static const QRegularExpression quoted(QStringLiteral("\".*?\""));
    QString component = title;
    // ":" and "/" turn into "?", which matches any one character, so a slash in a title cannot
    // split the path. Quoted text becomes a wildcard as it tends to vary: Undo "Typing" gives Undo
    // "*".
    component.replace(u':', u'?').replace(u'/', u'?');
    return component.replace(quoted, QStringLiteral("\"*\""));
}

QString MenuPaths::defaultPathForMenuItem(const QAction* item) const
{
    const QString title = titleOfItem(item);
    if (title.isEmpty())
        return {};
    QString path = pathComponentForMenuTitle(title);
    // Climbs to the outermost menu, which has no holding item and goes by its own title. "Save" in
    // "File" of a menu titled "Main" gives "Main/File/Save".
    for (QMenu* menu = menuOfItem(item); menu;) {
        QAction* holder = menu->menuAction();
        QMenu* super = menuOfItem(holder);
        QString menuTitle = super ? titleOfItem(holder) : QString();
        if (menuTitle.isEmpty())
            menuTitle = menu->title().remove(u'&');
        path.prepend(pathComponentForMenuTitle(menuTitle) + u'/');
        menu = super;
    }
    return path;
}

QString MenuPaths::simpleLastPathComponentForCommand(const QString& command)
{
    const QString last = command.section(u'/', -1);
    // A component with wildcards cannot be looked up by equality, so it gives no simple form.
    if (hasWildcard(last))
        return {};
    return withDots(last);
}

QStringList MenuPaths::simpleLastPathComponentsForMenuItem(const QAction* item) const
{
    // Dotted like the result of simpleLastPathComponentForCommand, so that the two can be compared
    // as plain strings.
    QStringList keys { withDots(titleOfItem(item)) };
    const QString action = Responder::itemAction(item);
    if (!action.isEmpty())
        keys.append(m_registry.commandNameForSelector(action));
    return keys;
}

bool MenuPaths::menuTitleMatchesPathComponent(const QString& title, const QString& component)
{
    if (title.isEmpty() || component.isEmpty())
        return false;
    // Cheap rejection before the full match: a pattern starting with a letter or digit needs
    // exactly that first character.
    if (title[0] != component[0] && component[0].isLetterOrNumber())
        return false;
    return wildcardMatch(withDots(title), withDots(component));
}

bool MenuPaths::menuItemMatchesPathComponent(const QAction* item, const QString& component) const
{
    if (component.isEmpty())
        return false;
    const QString action = Responder::itemAction(item);
    // A bindable command name is compared by selector, whatever the item's title says. Items
    // without an action and submenu holders are still matched by title.
    if (!action.isEmpty() && action != SubmenuAction && m_registry.isBindableCommandName(component))
        return action == m_registry.selectorForCommandName(component);
    return menuTitleMatchesPathComponent(titleOfItem(item), component);
}

bool MenuPaths::menuItemMatchesPath(const QAction* item, const QString& path) const
{
    if (!path.contains(u'/'))
        return menuItemMatchesPathComponent(item, path);
    const QStringList parts = components(path);
    if (parts.isEmpty() || !menuItemMatchesPathComponent(item, parts.last()))
        return false;
    const QAction* parent = parentItem(item);
    if (!parent)
        return false; // items of the top-level menu match single components only
    // Compares from the innermost menu outwards. A short path such as "Find/Find Next" matches at
    // any depth. Once the outermost parent has matched, parts further left are not compared, so in
    // "Main/File/Save" the name of the main menu itself does not matter.
    for (qsizetype k = parts.size() - 2; k >= 0; --k) {
        if (!menuItemMatchesPathComponent(parent, parts[k]))
            return false;
        const QAction* next = parentItem(parent);
        if (!next)
            return true;
        parent = next;
    }
    return true;
}

QAction* MenuPaths::menuItemForPath(const QString& path, QMenu* menu)
{
    if (!menu)
        return nullptr;
    if (!m_didEnsureComplete && menu == m_mainMenu)
        ensureCompleteMainMenu();
    const QStringList parts = components(path);
    if (parts.isEmpty())
        return nullptr;

    // First tries to walk down by exact titles, which avoids visiting the whole tree. The first
    // part may name the starting menu itself. A wildcard or a missing title leaves the walk for
    // the search below.
    if (parts.size() >= 2) {
        QMenu* current = menu;
        for (qsizetype i = 0; current && i < parts.size();) {
            if (hasWildcard(parts[i]))
                break;
            QAction* found = nullptr;
            for (QAction* item : current->actions()) {
                if (titleOfItem(item) == parts[i]) {
                    found = item;
                    break;
                }
            }
            if (found && i == parts.size() - 1)
                return found;
            if (found) {
                current = submenu(found);
                ++i;
            } else if (i == 0 && parts[0] == current->title().remove(u'&')) {
                i = 1;
            } else {
                break;
            }
        }
    }

    const QString last = parts.last();
    const bool byAction = m_registry.isBindableCommandName(last);
    const QString selector = byAction ? m_registry.selectorForCommandName(last) : QString();
    QAction* result = nullptr;
    traverseMenu(menu, [&](QAction* item, bool& stop) {
        const bool candidate = byAction ? Responder::itemAction(item) == selector
                                        : menuTitleMatchesPathComponent(titleOfItem(item), last);
        // A single component is settled by the candidate test; a longer path must also match the
        // item's parents. Unlike the walk above, this search cannot return submenu holders or
        // hidden items, because traverse does not visit them.
        if (candidate && (parts.size() < 2 || menuItemMatchesPath(item, path))) {
            result = item;
            stop = true;
        }
    });
    return result;
}

QAction* MenuPaths::menuItemForKeyEquivalentString(const QString& keyEquivalent, QMenu* menu)
{
    const KeyEquivalent wanted = KeyEquivalents::getKeyEquivalent(keyEquivalent);
    if (wanted.key.isEmpty())
        return nullptr;
    QAction* result = nullptr;
    traverseMenu(menu, [&](QAction* item, bool& stop) {
        // Both sides are compared in parsed form rather than as strings.
        if (KeyEquivalents::getKeyEquivalent(keyEquivalentOfItem(item)) == wanted) {
            result = item;
            stop = true;
        }
    });
    return result;
}

bool MenuPaths::performItem(QAction* item)
{
    const QString action = Responder::itemAction(item);
    if (action.isEmpty() || !item->isEnabled())
        return false;
    QObject* target = Responder::itemTarget(item);
    // Validated at the moment of use, since the enabled state alone may be older than the current
    // responder.
    if (!Responder::validateAction(action, target))
        return false;
    return EventFunnel::shared().sendAction(action, target, item);
}

bool MenuPaths::selectMenuItem(const QVariant& argument)
{
    if (argument.typeId() == QMetaType::QString) {
        QAction* item = menuItemForPath(argument.toString(), m_mainMenu);
        return item && performItem(item);
    }
    if (argument.typeId() == QMetaType::QVariantList || argument.typeId() == QMetaType::QStringList) {
        bool any = false;
        // Every string in the list is tried, even after one has succeeded; elements of other types
        // are skipped.
        for (const QVariant& element : argument.toList()) {
            if (element.typeId() == QMetaType::QString && selectMenuItem(element))
                any = true;
        }
        return any;
    }
    if (auto* item = argument.value<QAction*>())
        return performItem(item);
    return false;
}

void MenuPaths::registerSelectorForMenuItem(const QAction* item)
{
    const QString action = Responder::itemAction(item);
    // An item with its own target, tag or data does something its selector alone does not express,
    // so the selector is not offered as a bindable command.
    if (action.isEmpty() || action == SubmenuAction || Responder::itemTarget(item) || item->property("tag").toInt() != 0
        || item->data().isValid())
        return;
    if (action.startsWith(u'_') || action.contains(QStringLiteral("clicked"), Qt::CaseInsensitive))
        return;
    m_registry.registerSelector(action, CommandOption::Bindable);
}

void MenuPaths::complete(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        registerSelectorForMenuItem(item);
        if (QMenu* sub = submenu(item)) {
            // Filling comes before the descent, so that the new items are registered and entered
            // in the table too.
            if (MenuFiller* filler = MenuFiller::of(sub)) {
                // An exception from one filler is logged and ends there; the submenu is still
                // walked with whatever it holds, and the remaining menus get their turn.
                try {
                    filler->fill(sub);
                } catch (const std::exception& e) {
                    qCWarning(QuorvelLog) << "Filling the menu" << sub->title() << "failed:" << e.what();
                } catch (...) {
                    qCWarning(QuorvelLog) << "Filling the menu" << sub->title() << "failed";
                }
            }
            complete(sub);
        } else {
            const QString action = Responder::itemAction(item);
            if (!action.isEmpty())
                m_itemForActionCommand.insert(m_registry.commandNameForSelector(action), item);
        }
    }
}

void MenuPaths::ensureCompleteMainMenu(bool force)
{
    QObject* responder = Responder::firstResponder();
    // A menu completed for the same first responder is left as it is; force skips that test for
    // callers that need fresh contents.
    if (!force && m_didEnsureComplete && responder == m_completedForResponder)
        return;
    // Cleared even when there is no main menu, so no items of an earlier one remain.
    m_itemForActionCommand.clear();
    if (m_mainMenu)
        complete(m_mainMenu);
    m_didEnsureComplete = true;
    m_completedForResponder = responder;
}

const QHash<QString, QPointer<QAction>>& MenuPaths::mainMenuItemForActionCommand()
{
    if (!m_didEnsureComplete)
        ensureCompleteMainMenu();
    return m_itemForActionCommand;
}

bool MenuPaths::traverse(QMenu* menu, const std::function<void(QAction*, bool&)>& visit)
{
    for (QAction* item : menu->actions()) {
        // A hidden submenu holder hides its whole subtree from the visitor.
        if (!item->isVisible())
            continue;
        if (QMenu* sub = submenu(item)) {
            // True means the visitor asked to stop, and it is passed up so that every outer level
            // stops as well.
            if (traverse(sub, visit))
                return true;
            continue;
        }
        bool stop = false;
        visit(item, stop);
        if (stop)
            return true;
    }
    return false;
}

void MenuPaths::traverseMenu(QMenu* menu, const std::function<void(QAction* item, bool& stop)>& visit)
{
    // Completes the main menu even when another menu is to be walked, so visitors find registered
    // selectors and a filled table.
    ensureCompleteMainMenu();
    if (menu)
        traverse(menu, visit);
}

} // namespace qv
