/*
 * Holds an ordered list of bindings with the set's own properties, and converts both to and from a
 * dictionary. A flag beside the list remembers whether a binding array exists at all, so a set
 * without one is not written back with an empty one. Edits to the list change it first and
 * announce it afterwards.
 */
#include "keybindings/key_binding_set.h"

#include <QUuid>

namespace qv {

const FieldList& KeyBindingSet::fields() const
{
    static const FieldList list = withFields<KeyBindingSet>(noFields(),
        { field("_readOnly", &KeyBindingSet::m_readOnly), field("_title", &KeyBindingSet::m_title),
            field("_defaultSetTitle", &KeyBindingSet::m_defaultSetTitle),
            field("_loadCommandsUnconfirmed", &KeyBindingSet::m_loadCommandsUnconfirmed) });
    return list;
}

QVariantMap KeyBindingSet::dictionaryRepresentation() const
{
    QVariantMap dictionary = ivarsDictionaryRepresentation();
    if (!m_loadCommandsUnconfirmed)
        dictionary.remove(QStringLiteral("loadCommandsUnconfirmed"));
    if (dictionary.value(QStringLiteral("readOnly")).toBool())
        dictionary.insert(QStringLiteral("readOnly"), true);
    else
        dictionary.remove(QStringLiteral("readOnly"));
    // Bindings without a stored form are left out, so the written array can be shorter than the
    // list in memory.
    if (m_hasKeyBindingArray) {
        QVariantList bindings;
        for (const KeyBindingPtr& binding : m_keyBindings) {
            if (std::optional<QVariantMap> stored = binding->storedDictionary())
                bindings.append(*stored);
        }
        dictionary.insert(QStringLiteral("keyBindings"), bindings);
    }
    return dictionary;
}

// Replaces the whole list. A value that cannot be turned into a list gives no bindings, yet still
// counts as a present array.
void KeyBindingSet::setDictionaryRepresentation(const QVariantMap& dictionary)
{
    setIvarsDictionaryRepresentation(dictionary);
    m_keyBindings.clear();
    const QVariant bindings = dictionary.value(QStringLiteral("keyBindings"));
    m_hasKeyBindingArray = bindings.isValid();
    for (const QVariant& element : bindings.toList())
        m_keyBindings.append(std::make_shared<KeyBinding>(element.toMap()));
}

// Copies each binding directly instead of going through dictionaryRepresentation(), which would
// drop duplicates that have no key. The copies keep their identifiers.
std::unique_ptr<KeyBindingSet> KeyBindingSet::copy() const
{
    auto copy = std::make_unique<KeyBindingSet>();
    copy->setIvarsDictionaryRepresentation(ivarsDictionaryRepresentation());
    copy->m_hasKeyBindingArray = m_hasKeyBindingArray;
    for (const KeyBindingPtr& binding : m_keyBindings)
        copy->m_keyBindings.append(binding->copy());
    return copy;
}

// As in the setters below, the value is stored before the notification so that listeners read the
// new one.
void KeyBindingSet::setReadOnly(bool on)
{
    m_readOnly = on;
    propertyDidChange(QStringLiteral("readOnly"));
}

void KeyBindingSet::setTitle(const QString& title)
{
    m_title = title;
    propertyDidChange(QStringLiteral("title"));
}

void KeyBindingSet::setDefaultSetTitle(const QString& title)
{
    m_defaultSetTitle = title;
    propertyDidChange(QStringLiteral("defaultSetTitle"));
}

void KeyBindingSet::setLoadCommandsUnconfirmed(bool on)
{
    m_loadCommandsUnconfirmed = on;
    propertyDidChange(QStringLiteral("loadCommandsUnconfirmed"));
}

qsizetype KeyBindingSet::lastIndexOfCommand(const QString& command) const
{
    for (qsizetype i = m_keyBindings.size() - 1; i >= 0; --i) {
        if (m_keyBindings[i]->command() == command)
            return i;
    }
    return -1;
}

// The index must already lie between 0 and the list size. The binding gets a fresh identifier,
// replacing the one it had.
void KeyBindingSet::add(const KeyBindingPtr& binding, qsizetype index)
{
    binding->setIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    m_hasKeyBindingArray = true;
    m_keyBindings.insert(index, binding);
    keyBindingsDidChange();
}

// Without a usable neighbour, the binding goes in front of the last one with the same command, or
// to the start of the list. For commands A, B, A, C a new A is inserted at index 2.
void KeyBindingSet::addKeyBinding(const KeyBindingPtr& binding, const KeyBindingPtr& before)
{
    qsizetype index = before ? m_keyBindings.indexOf(before) : -1;
    if (index < 0)
        index = std::max<qsizetype>(lastIndexOfCommand(binding->command()), 0);
    add(binding, index);
}

// The counterpart falls back to the place behind the last binding with the same command, or to the
// end. For A, B, A, C a new A is inserted at index 3.
void KeyBindingSet::addKeyBindingAfter(const KeyBindingPtr& binding, const KeyBindingPtr& after)
{
    qsizetype index = after ? m_keyBindings.indexOf(after) : -1;
    if (index < 0) {
        const qsizetype last = lastIndexOfCommand(binding->command());
        index = last < 0 ? m_keyBindings.size() : last + 1;
    } else {
        ++index;
    }
    add(binding, index);
}

// Keeps the binding's identifier, unlike the add methods. The index is clamped: with three
// bindings, 99 appends and -1 inserts at the front.
void KeyBindingSet::insertKeyBinding(const KeyBindingPtr& binding, qsizetype index)
{
    m_hasKeyBindingArray = true;
    m_keyBindings.insert(std::clamp<qsizetype>(index, 0, m_keyBindings.size()), binding);
    keyBindingsDidChange();
}

// Matches by address, not by content. The change is announced even if nothing matched, and
// removing the last binding leaves an empty array to be stored.
void KeyBindingSet::removeKeyBinding(const KeyBinding* binding)
{
    m_keyBindings.removeIf([binding](const KeyBindingPtr& b) { return b.get() == binding; });
    keyBindingsDidChange();
}

} // namespace qv
