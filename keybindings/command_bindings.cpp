#include "keybindings/command_bindings.h"

#include "foundation/key_equivalent.h"

#include <QHash>

#include <algorithm>

namespace qv {

namespace {

std::size_t commandHash(const KeyBinding& binding)
{
    return qHash(binding.title()) + qHash(binding.command()) + qHash(binding.compoundCommandCode());
}

bool sameCommand(const KeyBinding& a, const KeyBinding& b)
{
    return a.title() == b.title() && a.command() == b.command() && a.compoundCommandCode() == b.compoundCommandCode()
        && a.hasCompoundCommandArray() == b.hasCompoundCommandArray()
        && a.compoundCommandArray() == b.compoundCommandArray()
        && a.hasCompoundCommandDictionary() == b.hasCompoundCommandDictionary()
        && a.compoundCommandDictionary() == b.compoundCommandDictionary();
}

} // namespace

// The compound lists and dictionaries are left out of the hashes: bindings equal under either
// equality still hash alike.
std::size_t SameBindingHash::operator()(const KeyBindingPtr& binding) const
{
    if (binding->isDuplicate())
        return std::hash<const KeyBinding*>()(binding.get());
    return commandHash(*binding) + qHash(binding->keyEquivalent());
}

bool SameBindingEqual::operator()(const KeyBindingPtr& a, const KeyBindingPtr& b) const
{
    if (a == b)
        return true;
    if (a->isDuplicate() || b->isDuplicate())
        return false;
    return a->keyEquivalent() == b->keyEquivalent() && sameCommand(*a, *b);
}

std::size_t SameCommandHash::operator()(const KeyBindingPtr& binding) const
{
    if (binding->isDuplicate())
        return std::hash<const KeyBinding*>()(binding.get());
    return commandHash(*binding);
}

bool SameCommandEqual::operator()(const KeyBindingPtr& a, const KeyBindingPtr& b) const
{
    if (a == b)
        return true;
    if (a->isDuplicate() || b->isDuplicate())
        return false;
    return sameCommand(*a, *b);
}

QStringList systemBoundKeyEquivalents(const QMap<QString, QString>& dictionary, const QString& selector)
{
    QStringList keys;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it.value() == selector)
            keys.append(it.key());
    }
    const auto anyContains = [&](QChar c) {
        return std::any_of(keys.cbegin(), keys.cend(), [c](const QString& key) { return key.contains(c); });
    };
    const auto dropContaining = [&](std::initializer_list<char16_t> characters) {
        keys.removeIf([&](const QString& key) {
            return std::any_of(
                characters.begin(), characters.end(), [&](char16_t c) { return key.contains(QChar(c)); });
        });
    };
    // Return stands for line feed, back tab and Enter; backspace for delete.
    if (anyContains(QChar(u'\r')))
        dropContaining({ u'\n', u'\x19', u'\x03' });
    if (anyContains(QChar(u'\b')))
        dropContaining({ u'\x7f' });
    keys.removeIf([](const QString& key) { return !KeyEquivalents::isValidKeyEquivalentString(key); });
    std::sort(keys.begin(), keys.end());
    if (keys.isEmpty())
        keys.append(QString(""));
    return keys;
}

void assignDefaultKeyEquivalents(const QList<KeyBindingPtr>& active, const QStringList& defaultKeys)
{
    QStringList remaining = defaultKeys;
    // Keep the stored defaults that are still defaults of the command; a binding whose own key is a
    // default takes that key as its default instead.
    for (const KeyBindingPtr& binding : active) {
        if (!binding->hasDefaultKeyEquivalent())
            continue;
        const QString stored = binding->defaultKeyEquivalent();
        if (!defaultKeys.contains(stored)) {
            binding->setDefaultKeyEquivalent(QString());
            continue;
        }
        if (binding->keyEquivalent() != stored && defaultKeys.contains(binding->keyEquivalent()))
            binding->setDefaultKeyEquivalent(binding->keyEquivalent());
        remaining.removeAll(binding->defaultKeyEquivalent());
    }
    // A binding whose key is still to be handed out gets it.
    for (qsizetype r = 0; r < remaining.size();) {
        const auto match = std::find_if(active.cbegin(), active.cend(), [&](const KeyBindingPtr& binding) {
            return !binding->hasDefaultKeyEquivalent() && binding->keyEquivalent() == remaining[r];
        });
        if (match == active.cend()) {
            ++r;
            continue;
        }
        (*match)->setDefaultKeyEquivalent(remaining.takeAt(r));
    }
    // The rest go in order to the bindings still without one.
    for (const KeyBindingPtr& binding : active) {
        if (remaining.isEmpty())
            break;
        if (!binding->hasDefaultKeyEquivalent())
            binding->setDefaultKeyEquivalent(remaining.takeFirst());
    }
}

} // namespace qv
