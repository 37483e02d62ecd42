#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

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

// Responders that take part in how commands run; every method is optional. The override of commands
// and the list notices go to the first responder a compound command runs for; the invocation override
// to the responder about to receive a command.
class KeyBindingsCustomResponder {
public:
    virtual ~KeyBindingsCustomResponder() = default;
    // Instead of invoking: the responder invokes it or not; setting *stop ends the whole compound
    // command as handled.
    virtual void keyBindingsOverrideInvocation(CommandInvocation& invocation, bool* stop)
    {
        (void)stop;
        invocation.invoke();
    }
    // Instead of running a compound command: perform runs the list and answers its result,
    // sendEventNormally sends the key being handled on without key bindings. Nothing means "run it as
    // usual"; 0 counts as 2.
    virtual std::optional<int> keyBindingsOverrideCommands(
        const QVariantList& list, const std::function<int()>& perform, const std::function<void()>& sendEventNormally)
    {
        (void)list, (void)perform, (void)sendEventNormally;
        return std::nullopt;
    }
    virtual void keyBindingsWillExecuteCommandList(const QVariantList& list) { (void)list; }
    // response is 1 or 2.
    virtual void keyBindingsDidExecuteCommandList(const QVariantList& list, int response)
    {
        (void)list, (void)response;
    }
};

// The custom responder of an object: the object itself when it is one, else the first that an installed
// provider gives for it (a layer above the object's class can so take part for it); null when none.
KeyBindingsCustomResponder* customResponderFor(QObject* object);
using CustomResponderProvider = std::function<KeyBindingsCustomResponder*(QObject* object)>;
void addCustomResponderProvider(CustomResponderProvider provider);

} // namespace qv
