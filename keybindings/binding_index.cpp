/*
 * Builds the lookup from key strings to bindings in one pass over the sets. Enabled bindings of
 * the active set go in first, then those of the global set, each along with the bindings derived
 * from it; after them come the default set's commands that the active set lacks, and last the
 * overrides for abandoned default keys. Since every addition appends, this order is also the order
 * of the bindings under a key. The tables by command are filled at the end from the finished
 * index.
 */
#include "keybindings/binding_index.h"

#include "foundation/key_equivalent.h"
#include "keybindings/command_registry.h"
#include "keybindings/key_binding_set.h"
#include "keybindings/key_display_names.h"
#include "keybindings/menu_paths.h"

#include <QSet>

namespace qv {

namespace {

// The binding that stands for the first step of a sequence: its dictionary holds the other steps.
KeyBindingPtr sequenceBinding(const KeyBinding& binding, const QStringList& steps, const CommandRegistry& registry)
{
    // Needs at least two steps, which the caller checks. For steps a, b, c and a command X,
    // nesting starts as {c: [X]} with levels 2; the loop wraps it once into {b: {c: [X]}}, and the
    // result is bound to a.
    const qsizetype n = steps.size();
    QVariant nested;
    qsizetype levels = 0;
    if (!binding.command().isEmpty()) {
        const QString command = binding.command();
        // A command that the registry does not accept as bindable is run through the menu instead,
        // as the argument of the select-menu-item command.
        const QVariantList list = registry.isBindableCommandName(command)
            ? QVariantList { command }
            : QVariantList { BindingIndex::selectMenuItemCommand(), command };
        nested = QVariantMap { { steps[n - 1], list } };
        levels = n - 1;
    } else if (binding.hasCompoundCommandDictionary()) {
        nested = binding.compoundCommandDictionary();
        // The dictionary is what follows the last step, so that step still needs wrapping: one
        // level more than in the other two cases.
        levels = n;
    } else if (binding.hasCompoundCommandArray()) {
        nested = QVariantMap { { steps[n - 1], binding.compoundCommandArray() } };
        levels = n - 1;
    } else {
        // A binding that does nothing gets no first step; build() still files it under its whole
        // key.
        return nullptr;
    }
    while (levels > 1) {
        --levels;
        nested = QVariantMap { { steps[levels], nested } };
    }
    auto first = std::make_shared<KeyBinding>();
    first->setKeyEquivalent(steps[0]);
    first->setCompoundCommandDictionary(nested);
    return first;
}

} // namespace

void BindingIndex::add(const QString& key, const KeyBindingPtr& binding)
{
    // m_keys records each key once, at its first use, because the hash has no order of its own;
    // addDerivedTables() relies on it for a stable result.
    auto it = m_bindings.find(key);
    if (it == m_bindings.end()) {
        m_keys.append(key);
        it = m_bindings.insert(key, {});
    }
    it->append(binding);
}

BindingIndex BindingIndex::build(const Sources& sources, bool addMissingDefaultOverrides)
{
    BindingIndex index;
    QList<KeyBindingPtr> moved;
    for (const KeyBindingSet* set : { sources.activeSet, sources.globalSet }) {
        if (!set)
            continue;
        for (const KeyBindingPtr& binding : set->keyBindings()) {
            if (binding->disabled())
                continue;
            const QString key = binding->keyEquivalent();
            if (!key.isEmpty()) {
                const QStringList steps = key.split(QChar(KeyDisplayNames::SequenceSeparator));
                if (steps.size() > 1 && sources.registry) {
                    if (KeyBindingPtr first = sequenceBinding(*binding, steps, *sources.registry))
                        index.add(steps[0], first);
                }
            }
            // Under its whole key in every case; an empty key is never looked up, but the menu
            // tracking finds a binding that takes a command's key away through it.
            index.add(key.isNull() ? QString() : key, binding);
            // Only remembered here: the overrides must follow all bindings of the sets, so they
            // are added after both loops.
            if (addMissingDefaultOverrides) {
                const QString defaultKey = binding->defaultKeyEquivalent();
                if (!defaultKey.isNull() && defaultKey != key)
                    moved.append(binding);
            }
            if (binding->hasCompoundCommandDictionary() && key.isEmpty()) {
                const QVariantMap dictionary = binding->compoundCommandDictionary();
                for (auto entry = dictionary.cbegin(); entry != dictionary.cend(); ++entry) {
                    if (entry.key().isEmpty())
                        continue;
                    // The entry name "any" maps to the AnyKey character; other names are
                    // normalized so that they match the key strings used for lookup.
                    const QString entryKey = entry.key() == QStringLiteral("any")
                        ? QString(QChar(AnyKey))
                        : KeyEquivalents::normalizedKeyEquivalentString(entry.key());
                    auto made = std::make_shared<KeyBinding>();
                    if (entry.value().typeId() == QMetaType::QVariantList)
                        made->setCompoundCommandArray(entry.value());
                    else if (entry.value().typeId() == QMetaType::QVariantMap)
                        made->setCompoundCommandDictionary(entry.value());
                    else
                        continue;
                    made->setKeyEquivalent(entryKey);
                    // The parent is passed as a plain pointer; the index keeps it alive, having
                    // just filed it under its empty key.
                    made->setParentCompoundBinding(binding.get());
                    index.add(entryKey, made);
                }
            }
        }
    }

    if (sources.activeSet && sources.defaultSet && sources.defaultSet != sources.activeSet) {
        QSet<QString> commands;
        // Disabled bindings count here as well, so disabling a command in the active set does not
        // bring its default binding back.
        for (const KeyBindingPtr& binding : sources.activeSet->keyBindings()) {
            if (!binding->command().isNull())
                commands.insert(binding->command());
        }
        for (const KeyBindingPtr& binding : sources.defaultSet->keyBindings()) {
            if (binding->disabled() || binding->command().isEmpty() || commands.contains(binding->command()))
                continue;
            index.add(binding->keyEquivalent(), binding->copy());
        }
    }

    // If a binding moved from key a to key b, a first receives the commands that currently use a,
    // then a noop, which therefore stands behind everything else held there.
    for (const KeyBindingPtr& binding : moved) {
        const QString defaultKey = binding->defaultKeyEquivalent();
        // An empty default means the command had no key to begin with, so there is nothing to
        // override.
        if (defaultKey.isEmpty())
            continue;
        for (const KeyBindingPtr& commandBinding : sources.activeCommandBindings) {
            if (commandBinding->keyEquivalent() == defaultKey)
                index.add(defaultKey, commandBinding);
        }
        auto noop = std::make_shared<KeyBinding>();
        noop->setKeyEquivalent(defaultKey);
        noop->setCommand(noopCommand());
        index.add(defaultKey, noop);
    }
    // Has to be last, since bindings added later would be missing from the tables.
    index.addDerivedTables();
    return index;
}

void BindingIndex::addDerivedTables()
{
    // One binding can be held under several keys or twice under one; tracking it by address lists
    // it once, while equal but separate bindings are all kept.
    QSet<const KeyBinding*> seen;
    for (const QString& key : std::as_const(m_keys)) {
        for (const KeyBindingPtr& binding : m_bindings.value(key)) {
            // First steps of sequences and entries of dictionary bindings carry no command of
            // their own, so they stay out of both tables.
            if (binding->command().isEmpty() || seen.contains(binding.get()))
                continue;
            seen.insert(binding.get());
            const QString component = MenuPaths::simpleLastPathComponentForCommand(binding->command());
            if (component.isEmpty())
                m_complexCommandBindings.append(binding);
            else
                m_byLastPathComponent[component].append(binding);
        }
    }
}

} // namespace qv
