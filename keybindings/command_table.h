#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

class QObject;
struct QMetaObject;

namespace qv {

// The commands that responder classes implement for bindings and compound commands: selector name to
// a handler taking the compound command's arguments as they stand (strings, numbers, lists, maps).
// A lookup walks the receiver's class chain from the most derived class up. Main thread only.
class CommandTable {
public:
    using Handler = std::function<QVariant(QObject* receiver, const QVariantList& arguments)>;
    struct Entry {
        int parameterCount = 0;
        Handler call;
    };

    static CommandTable& shared();

    void add(const QMetaObject* cls, const QString& selector, int parameterCount, Handler handler);
    const Entry* entryFor(const QObject* receiver, const QString& selector) const;
    bool respondsToSelector(const QObject* receiver, const QString& selector) const
    {
        return entryFor(receiver, selector) != nullptr;
    }

private:
    QHash<const QMetaObject*, QHash<QString, Entry>> m_entries;
};

// One prepared call of a command: the target, the selector and the arguments fitted to the handler's
// parameters (missing ones are null).
struct CommandInvocation {
    QObject* target = nullptr;
    QString selector;
    QVariantList arguments;
    QVariant result;
    const CommandTable::Entry* entry = nullptr;

    void invoke() { result = entry->call(target, arguments); }
};

// Responders that take over how a command is called: the invocation is handed over instead of
// being invoked; setting *stop ends the whole compound command as handled.
class KeyBindingsCustomResponder {
public:
    virtual ~KeyBindingsCustomResponder() = default;
    virtual void keyBindingsOverrideInvocation(CommandInvocation& invocation, bool* stop) = 0;
};

} // namespace qv
