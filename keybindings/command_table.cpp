#include "keybindings/command_table.h"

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

} // namespace qv
