#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QObject;
struct QMetaObject;

namespace qv {

// Actions by name. Each responder class registers its actions under their selector strings
// ("moveWordLeft:", "insertNewline:"), so that keys, menus and scripts dispatch by name. A lookup walks
// the receiver's class chain from the most derived class up: a subclass's registration wins.
//
// Each entry keeps two calls: `perform` dispatches through the virtual method (so overrides are
// reached), `performOwn` calls the registering class's own implementation, bypassing overrides.
// Main thread only.
class ActionRegistry {
public:
    using Action = std::function<void(QObject* receiver, QObject* sender)>;
    // Answers whether the action may run now (menu validation); no answer means yes.
    using Validator = std::function<std::optional<bool>(QObject* receiver, const QString& selector)>;
    // Validates one menu item; it may also retitle, check or hide the item (by its tag and action).
    using ItemValidator = std::function<std::optional<bool>(QObject* receiver, QAction* item)>;
    // Told of every registration, so that a layer above can offer the new action by name (key bindings).
    using RegistrationObserver = std::function<void(const QMetaObject* cls, const QString& selector)>;

    struct Entry {
        Action perform;
        Action performOwn;
    };

    static ActionRegistry& shared();

    void registerAction(const QMetaObject* cls, const QString& selector, Action perform, Action performOwn = {});
    void setValidator(const QMetaObject* cls, Validator validator);
    void setItemValidator(const QMetaObject* cls, ItemValidator validator);
    // The observer is told of registrations made from now on; the ones made before are in selectors().
    void addRegistrationObserver(RegistrationObserver observer);

    // The entry the receiver's class chain answers for selector, or null.
    const Entry* entryFor(const QObject* receiver, const QString& selector) const;
    // The entry registered by exactly this class, or null.
    const Entry* ownEntry(const QMetaObject* cls, const QString& selector) const;
    bool respondsToSelector(const QObject* receiver, const QString& selector) const;
    // Runs the action when the receiver responds to it; false otherwise.
    bool perform(QObject* receiver, const QString& selector, QObject* sender) const;
    // Whether the receiver may run the action now: false when it does not respond to it; otherwise the
    // validator's answer, most derived class first, and true when none answers.
    bool validate(QObject* receiver, const QString& selector) const;
    // The same for a menu item with that selector: at each class of the chain its item validator is asked
    // first, then its validator.
    bool validateItem(QObject* receiver, QAction* item, const QString& selector) const;
    // The selectors registered by exactly this class.
    QStringList selectors(const QMetaObject* cls) const;

private:
    QHash<const QMetaObject*, QHash<QString, Entry>> m_actions;
    QHash<const QMetaObject*, Validator> m_validators;
    QHash<const QMetaObject*, ItemValidator> m_itemValidators;
    QList<RegistrationObserver> m_observers;
};

} // namespace qv

// Registers Class::method (void method(QObject* sender)) under selector in registry: dispatch is
// virtual, and the own call is qualified so that it reaches Class's implementation.
#define QV_REGISTER_ACTION(registry, Class, selector, method)                                                          \
    (registry).registerAction(                                                                                         \
        &Class::staticMetaObject, QStringLiteral(selector),                                                            \
        [](QObject* receiver, QObject* sender) { static_cast<Class*>(receiver)->method(sender); },                     \
        [](QObject* receiver, QObject* sender) { static_cast<Class*>(receiver)->Class::method(sender); })
