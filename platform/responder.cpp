#include "platform/responder.h"

#include "platform/action_registry.h"
#include "platform/event_funnel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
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
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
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
    QObject* receiver = target ? (ActionRegistry::shared().respondsToSelector(target, selector) ? target : nullptr)
                               : targetForAction(selector, firstResponder());
    return receiver && ActionRegistry::shared().validate(receiver, selector);
}

void setItemAction(QAction* item, const QString& selector, QObject* target)
{
    const bool connected = item->property(SelectorProperty).isValid();
    item->setProperty(SelectorProperty, selector);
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
    validateMenuItems(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { validateMenuItems(menu); });
}

} // namespace qv::Responder
