/*
 * Finds the handler for a selector by the receiver's class, and the custom responder that may take
 * part in running a command. The shared table and the provider list are process-wide and created
 * on first use. Adding a selector again for the same class replaces its handler.
 */
#include "keybindings/command_table.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

namespace qv {

CommandTable& CommandTable::shared()
{
    static CommandTable table;
    return table;
}

void CommandTable::add(const QMetaObject* cls, const QString& selector, int parameterCount, Handler handler)
{
    m_entries[cls].insert(selector, Entry { parameterCount, std::move(handler) });
}

const CommandTable::Entry* CommandTable::entryFor(const QObject* receiver, const QString& selector) const
{
    if (!receiver)
        return nullptr;
    // A class's own entry hides that of its base classes. The returned pointer goes into the hash,
    // so a later add can invalidate it.
    for (const QMetaObject* cls = receiver->metaObject(); cls; cls = cls->superClass()) {
        auto classEntries = m_entries.constFind(cls);
        if (classEntries == m_entries.constEnd())
            continue;
        auto entry = classEntries->constFind(selector);
        if (entry != classEntries->constEnd())
            return &*entry;
    }
    return nullptr;
}

namespace {
QList<CustomResponderProvider>& customResponderProviders()
{
    static QList<CustomResponderProvider> providers;
    return providers;
}
} // namespace

KeyBindingsCustomResponder* customResponderFor(QObject* object)
{
    if (!object)
        return nullptr;
    if (auto* custom = dynamic_cast<KeyBindingsCustomResponder*>(object))
        return custom;
    // Providers are asked in the order they were added, and the first non-null answer wins.
    for (const CustomResponderProvider& provider : customResponderProviders()) {
        if (KeyBindingsCustomResponder* custom = provider(object))
            return custom;
    }
    return nullptr;
}

void addCustomResponderProvider(CustomResponderProvider provider)
{
    customResponderProviders().append(std::move(provider));
}

} // namespace qv
