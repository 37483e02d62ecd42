/*
 * Finds who should answer an action named by a selector string, and ties menu items to that
 * search. A lookup starts at the focused widget or an explicit responder, climbs the parent
 * widgets, then tries the delegate and the application, asking the shared ActionRegistry about
 * each. An item keeps its selector and target as dynamic properties, read again at each trigger
 * and validation. While a menu holds the focus, the widget focused before it stands in, which
 * works only once followFocus() has begun to listen.
 */
#include "platform/responder.h"

#include "platform/action_registry.h"
#include "platform/event_funnel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

namespace qv::Responder {

namespace {

const char* const SelectorProperty = "qvActionSelector";
const char* const TargetProperty = "qvActionTarget";

QPointer<QObject>& delegateSlot()
{
    static QPointer<QObject> delegate;
    return delegate;
}

// The widget that had the keys before a menu took them. A menu bar walked with the keyboard (Alt and a
// title's letter), and the menus it opens, hold the focus while they are open and give it back when they
// close; their commands are meant for the widget they give it back to.
QPointer<QWidget>& focusOutsideMenus()
{
    static QPointer<QWidget> widget;
    return widget;
}

bool isMenuWidget(const QWidget* widget)
{
    return qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget);
}

void followFocus()
{
    static bool following = false;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without an application there is nothing to connect to, and the flag stays false so that a
    // later call can try again.
    if (following || !application)
        return;
    following = true;
    // A widget that already has the focus will send no focusChanged, so it is recorded by hand
    // before listening starts.
    if (QWidget* focus = QApplication::focusWidget(); focus && !isMenuWidget(focus))
        focusOutsideMenus() = focus;
    QObject::connect(application, &QApplication::focusChanged, application, [](QWidget*, QWidget* now) {
        // A null widget, as when the application loses the focus, leaves the remembered one in
        // place.
        if (now && !isMenuWidget(now))
            focusOutsideMenus() = now;
    });
}

} // namespace

void setApplicationDelegate(QObject* delegate)
{
    delegateSlot() = delegate;
}

QObject* applicationDelegate()
{
    return delegateSlot().data();
}

QWidget* firstResponder()
{
    followFocus();
    if (QWidget* focus = QApplication::focusWidget()) {
        if (isMenuWidget(focus)) {
            // A menu's own window takes the keys too (a popup opened from the keyboard).
            QWidget* before = focusOutsideMenus();
            // The remembered widget may be destroyed (then null) or hidden. For a menu bar it must
            // also share the bar's window; a popup is a window of its own, so that comparison is
            // skipped for a QMenu.
            if (before && before->isVisible() && (qobject_cast<QMenu*>(focus) || before->window() == focus->window()))
                return before;
        }
        return focus;
    }
    return QApplication::activeWindow();
}

QList<QObject*> chain(QObject* responder)
{
    QList<QObject*> result;
    if (auto* widget = qobject_cast<QWidget*>(responder)) {
        for (QWidget* w = widget; w; w = w->parentWidget())
            result.append(w);
    } else if (responder) {
        result.append(responder);
    }
    for (QObject* tail : { applicationDelegate(), static_cast<QObject*>(QCoreApplication::instance()) }) {
        // The delegate may itself be a widget already in the chain, or the application object; the
        // test keeps each object in it once.
        if (tail && !result.contains(tail))
            result.append(tail);
    }
    return result;
}

QObject* targetForAction(const QString& selector, QObject* responder)
{
    const ActionRegistry& registry = ActionRegistry::shared();
    for (QObject* candidate : chain(responder)) {
        if (registry.respondsToSelector(candidate, selector))
            return candidate;
    }
    return nullptr;
}

bool tryToPerform(QObject* responder, const QString& selector, QObject* sender)
{
    QObject* target = targetForAction(selector, responder);
    return target && ActionRegistry::shared().perform(target, selector, sender);
}

bool validateAction(const QString& selector, QObject* target)
{
    // An explicit target answers for itself or not at all: its ancestors are not tried. Only a
    // null target leads to the search from the first responder.
    QObject* receiver = target ? (ActionRegistry::shared().respondsToSelector(target, selector) ? target : nullptr)
                               : targetForAction(selector, firstResponder());
    return receiver && ActionRegistry::shared().validate(receiver, selector);
}

void setItemAction(QAction* item, const QString& selector, QObject* target)
{
    // Must be read before the property is set, since the property's presence is what shows that
    // the trigger handler is connected. A second connection would send the action twice per
    // trigger.
    const bool connected = item->property(SelectorProperty).isValid();
    item->setProperty(SelectorProperty, selector);
    // Held as a QPointer so that a target destroyed before the item reads back as null instead of
    // dangling.
    item->setProperty(TargetProperty, QVariant::fromValue(QPointer<QObject>(target)));
    if (connected)
        return;
    QObject::connect(item, &QAction::triggered, item, [item] {
        const auto target = item->property(TargetProperty).value<QPointer<QObject>>();
        EventFunnel::shared().sendAction(itemAction(item), target.data(), item);
    });
}

QString itemAction(const QAction* item)
{
    return item->property(SelectorProperty).toString();
}

QObject* itemTarget(const QAction* item)
{
    return item->property(TargetProperty).value<QPointer<QObject>>().data();
}

bool validateMenuItem(QAction* item)
{
    const QString selector = itemAction(item);
    QObject* target = itemTarget(item);
    QObject* receiver = target ? (ActionRegistry::shared().respondsToSelector(target, selector) ? target : nullptr)
                               : targetForAction(selector, firstResponder());
    return receiver && ActionRegistry::shared().validateItem(receiver, item, selector);
}

void validateMenuItems(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        if (!itemAction(item).isEmpty())
            item->setEnabled(validateMenuItem(item));
    }
}

void installMenuValidation(QMenu* menu)
{
    // Starts the tracking before the menu is first opened, while the focus is still outside it.
    followFocus();
    validateMenuItems(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { validateMenuItems(menu); });
}

} // namespace qv::Responder
