/*
 * Finds and runs actions by name for a receiver, walking its chain of meta-objects from its own
 * class up to QObject. Three hashes keyed by class hold the entries, the validators and the item
 * validators. Running and validating begin with the same lookup through entryFor, so an action
 * that is not registered is neither run nor offered.
 */
#include "platform/action_registry.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>

namespace qv {

ActionRegistry& ActionRegistry::shared()
{
    static ActionRegistry registry;
    return registry;
}

// A second registration for the same class and selector replaces the first, and the observers are
// told again.
void ActionRegistry::registerAction(const QMetaObject* cls, const QString& selector, Action perform, Action performOwn)
{
    Entry& entry = m_actions[cls][selector];
    entry.perform = std::move(perform);
    // perform was moved into the entry above, so the fallback copies it from there and not from
    // the emptied parameter.
    entry.performOwn = performOwn ? std::move(performOwn) : entry.perform;
    // An observer may register further actions: it sees a copy of the list.
    const QList<RegistrationObserver> observers = m_observers;
    for (const RegistrationObserver& observer : observers)
        observer(cls, selector);
}

void ActionRegistry::addRegistrationObserver(RegistrationObserver observer)
{
    m_observers.append(std::move(observer));
}

void ActionRegistry::setValidator(const QMetaObject* cls, Validator validator)
{
    m_validators.insert(cls, std::move(validator));
}

void ActionRegistry::setItemValidator(const QMetaObject* cls, ItemValidator validator)
{
    m_itemValidators.insert(cls, std::move(validator));
}

// The pointer leads into the hash, so it may be relied on only until the next registration.
const ActionRegistry::Entry* ActionRegistry::ownEntry(const QMetaObject* cls, const QString& selector) const
{
    const auto classIt = m_actions.constFind(cls);
    if (classIt == m_actions.constEnd())
        return nullptr;
    const auto it = classIt->constFind(selector);
    return it == classIt->constEnd() ? nullptr : &*it;
}

const ActionRegistry::Entry* ActionRegistry::entryFor(const QObject* receiver, const QString& selector) const
{
    if (!receiver)
        return nullptr;
    for (const QMetaObject* cls = receiver->metaObject(); cls; cls = cls->superClass()) {
        if (const Entry* entry = ownEntry(cls, selector))
            return entry;
    }
    return nullptr;
}

bool ActionRegistry::respondsToSelector(const QObject* receiver, const QString& selector) const
{
    return entryFor(receiver, selector) != nullptr;
}

bool ActionRegistry::perform(QObject* receiver, const QString& selector, QObject* sender) const
{
    const Entry* entry = entryFor(receiver, selector);
    if (!entry)
        return false;
    // The entry may be replaced while it runs (a registration made inside an action).
    const Action action = entry->perform;
    action(receiver, sender);
    return true;
}

bool ActionRegistry::validate(QObject* receiver, const QString& selector) const
{
    // An action nobody answers would do nothing: it is never shown as available.
    if (!respondsToSelector(receiver, selector))
        return false;
    for (const QMetaObject* cls = receiver->metaObject(); cls; cls = cls->superClass()) {
        const auto it = m_validators.constFind(cls);
        if (it == m_validators.constEnd())
            continue;
        // What counts is whether there is an answer: false ends the walk just as true does, and
        // only an empty optional passes the question on to the superclass.
        if (const std::optional<bool> answer = (*it)(receiver, selector))
            return *answer;
    }
    return true;
}

bool ActionRegistry::validateItem(QObject* receiver, QAction* item, const QString& selector) const
{
    if (!respondsToSelector(receiver, selector))
        return false;
    for (const QMetaObject* cls = receiver->metaObject(); cls; cls = cls->superClass()) {
        if (const auto it = m_itemValidators.constFind(cls); it != m_itemValidators.constEnd()) {
            if (const std::optional<bool> answer = (*it)(receiver, item))
                return *answer;
        }
        // A subclass's plain validator is thus asked before the item validator of its base class.
        if (const auto it = m_validators.constFind(cls); it != m_validators.constEnd()) {
            if (const std::optional<bool> answer = (*it)(receiver, selector))
                return *answer;
        }
    }
    return true;
}

QStringList ActionRegistry::selectors(const QMetaObject* cls) const
{
    // A class without registrations gives an empty list. The order is that of the hash, so it
    // means nothing.
    return m_actions.value(cls).keys();
}

} // namespace qv
