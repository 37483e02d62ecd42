/*
 * Keeps the option bits of registered selectors and their order of registration, and converts
 * between selectors and the shorter command names. Registering takes the lock exclusively and
 * drops the cached list of bindable names, which the next query for it rebuilds. The helper behind
 * the name conversion takes no lock and expects its caller to hold one.
 */
#include "keybindings/command_registry.h"

#include <algorithm>
#include <mutex>

namespace qv {

const QStringList& CommandProtocol::methodNames() const
{
    // The list is kept after the first call, so selectors changed later have no effect. Adopted
    // lists must not form a cycle, or the recursion would not end.
    if (!m_methodNames) {
        QStringList names = selectors;
        for (const CommandProtocol* other : adopted) {
            for (const QString& name : other->methodNames()) {
                if (!names.contains(name))
                    names.append(name);
            }
        }
        m_methodNames = names;
    }
    return *m_methodNames;
}

void CommandRegistry::registerSelector(const QString& selector, unsigned options, bool overrideExisting)
{
    std::unique_lock locker(m_lock);
    auto it = m_options.find(selector);
    if (it == m_options.end()) {
        m_order.append(selector);
        m_options.insert(selector, options | CommandOption::Registered);
    } else {
        *it = (overrideExisting ? options : *it | options) | CommandOption::Registered;
    }
    m_bindable.reset();
}

void CommandRegistry::registerProtocol(const CommandProtocol& protocol, unsigned options, bool overrideExisting)
{
    for (const QString& selector : protocol.methodNames())
        registerSelector(selector, options, overrideExisting);
}

unsigned CommandRegistry::optionsForCommand(const QString& selector) const
{
    std::shared_lock locker(m_lock);
    return m_options.value(selector, 0);
}

QString CommandRegistry::commandNameLocked(const QString& selector) const
{
    // "moveWordLeft:" becomes "moveWordLeft"; with TakesArguments the colon stays. An unregistered
    // selector has no bits and so loses its colon too.
    if (!(m_options.value(selector) & CommandOption::TakesArguments) && selector.endsWith(u':'))
        return selector.chopped(1);
    return selector;
}

QStringList CommandRegistry::bindableCommandNames() const
{
    {
        std::shared_lock locker(m_lock);
        if (m_bindable)
            return *m_bindable;
    }
    // The shared lock is released first: a shared_mutex cannot be upgraded, and asking for it
    // exclusively while sharing it would deadlock.
    std::unique_lock locker(m_lock);
    QStringList names;
    for (const QString& selector : m_order) {
        if (m_options.value(selector) & CommandOption::Bindable)
            names.append(commandNameLocked(selector));
    }
    // Two selectors that differ just in the colon can give one name. Sorting brings them together
    // for unique and serves the binary search in isBindableCommandName.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    m_bindable = names;
    return names;
}

bool CommandRegistry::isBindableCommandName(const QString& name) const
{
    const QStringList names = bindableCommandNames();
    return std::binary_search(names.begin(), names.end(), name);
}

QStringList CommandRegistry::allCommandNames() const
{
    std::shared_lock locker(m_lock);
    QStringList names;
    for (const QString& selector : m_order)
        names.append(commandNameLocked(selector));
    names.removeDuplicates();
    return names;
}

QString CommandRegistry::commandNameForSelector(const QString& selector) const
{
    std::shared_lock locker(m_lock);
    return commandNameLocked(selector);
}

QString CommandRegistry::selectorForCommandName(const QString& name) const
{
    if (name.endsWith(u':'))
        return name;
    std::shared_lock locker(m_lock);
    if (m_options.value(name) & CommandOption::Registered)
        return name;
    return name + u':';
}

} // namespace qv
