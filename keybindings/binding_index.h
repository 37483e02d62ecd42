#pragma once

#include "keybindings/key_binding.h"

#include <QHash>
#include <QList>
#include <QString>

namespace qv {

class CommandRegistry;
class KeyBindingSet;

// The bindings of the active and global sets by key string, in set order, with the bindings the index
// makes itself: the first step of a key sequence (a title-less binding whose dictionary holds the other
// steps), one binding per entry of a key-less dictionary binding, the default set's bindings of
// commands the active set lacks, and "noop" overrides on the default keys that bindings moved away
// from. Built whole after every change of the sets and then only read.
class BindingIndex {
public:
    struct Sources {
        const KeyBindingSet* activeSet = nullptr;
        const KeyBindingSet* globalSet = nullptr;
        const KeyBindingSet* defaultSet = nullptr;
        const CommandRegistry* registry = nullptr;
        // Every binding of a command with its current key (main-menu commands included).
        QList<KeyBindingPtr> activeCommandBindings;
    };

    static constexpr char16_t AnyKey = 0xF803;
    static QString noopCommand() { return QStringLiteral("noop"); }
    static QString selectMenuItemCommand() { return QStringLiteral("selectMenuItem:"); }

    BindingIndex() = default;
    static BindingIndex build(const Sources& sources, bool addMissingDefaultOverrides);

    // The bindings held under exactly this key string, in index order.
    QList<KeyBindingPtr> bindingsForKey(const QString& key) const { return m_bindings.value(key); }
    bool containsKey(const QString& key) const { return m_bindings.contains(key); }
    QStringList keys() const { return m_keys; }

    // For menu key tracking: bindings by the simple last path component of their command, and those
    // whose command ends in a wildcard.
    QList<KeyBindingPtr> bindingsForSimpleLastPathComponent(const QString& component) const
    {
        return m_byLastPathComponent.value(component);
    }
    const QList<KeyBindingPtr>& complexCommandKeyBindings() const { return m_complexCommandBindings; }

private:
    void add(const QString& key, const KeyBindingPtr& binding);
    void addDerivedTables();

    QHash<QString, QList<KeyBindingPtr>> m_bindings;
    QStringList m_keys;
    QHash<QString, QList<KeyBindingPtr>> m_byLastPathComponent;
    QList<KeyBindingPtr> m_complexCommandBindings;
};

} // namespace qv
