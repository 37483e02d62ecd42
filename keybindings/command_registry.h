#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <shared_mutex>

namespace qv {

// Option bits of a registered command.
namespace CommandOption {
inline constexpr unsigned Registered = 1;
inline constexpr unsigned TakesArguments = 2;
inline constexpr unsigned ReturnsResult = 4;
inline constexpr unsigned Bindable = 8;
} // namespace CommandOption

// A named list of commands (selector names such as "moveWordLeft:"), which may adopt other lists.
struct CommandProtocol {
    CommandProtocol(QString name, QStringList selectors, QList<const CommandProtocol*> adopted = {})
        : name(std::move(name))
        , selectors(std::move(selectors))
        , adopted(std::move(adopted))
    {
    }

    QString name;
    QStringList selectors;
    QList<const CommandProtocol*> adopted;

    // Its own selectors and those of every adopted list, recursively; computed once.
    const QStringList& methodNames() const;
    bool contains(const QString& selector) const { return methodNames().contains(selector); }

private:
    mutable std::optional<QStringList> m_methodNames;
};

// The commands that bindings and compound commands may name: selector name to option bits.
// Registration happens on the main thread; the compound-command completion reads from its own thread,
// so every access takes the lock.
class CommandRegistry {
public:
    // Stores the bits with Registered added: or-ed into the present bits, or replacing them.
    void registerSelector(const QString& selector, unsigned options, bool overrideExisting = false);
    void registerProtocol(const CommandProtocol& protocol, unsigned options, bool overrideExisting = false);
    // 0 for a selector never registered.
    unsigned optionsForCommand(const QString& selector) const;

    // The names of the commands with Bindable, sorted.
    QStringList bindableCommandNames() const;
    bool isBindableCommandName(const QString& name) const;
    // Every command's name, in registration order.
    QStringList allCommandNames() const;

    // The selector name without its trailing colon unless the command takes arguments.
    QString commandNameForSelector(const QString& selector) const;
    // A name ending in ":" or registered as it stands is the selector; otherwise ":" is appended.
    QString selectorForCommandName(const QString& name) const;

private:
    QString commandNameLocked(const QString& selector) const;

    mutable std::shared_mutex m_lock;
    QHash<QString, unsigned> m_options;
    QStringList m_order;
    mutable std::optional<QStringList> m_bindable;
};

} // namespace qv
