/*
 * Covers how a shortcut is listed for storage, copied, and given its default key. The stored form
 * starts from the general dictionary of the listed fields and is then trimmed. The default key
 * comes from one provider shared by all bindings, which has to be installed before a lookup can
 * succeed.
 */
#include "keybindings/key_binding.h"

namespace qv {

namespace {
// Created on first use and empty until a provider is set, which callers must test for before
// calling it.
KeyBinding::DefaultKeyProvider& defaultKeyProvider()
{
    static KeyBinding::DefaultKeyProvider provider;
    return provider;
}
} // namespace

const FieldList& KeyBinding::fields() const
{
    static const FieldList list = withFields<KeyBinding>(noFields(),
        { field("_isDuplicate", &KeyBinding::m_isDuplicate), field("_disabled", &KeyBinding::m_disabled),
            field("_title", &KeyBinding::m_title), field("_keyEquivalent", &KeyBinding::m_keyEquivalent),
            field("_defaultKeyEquivalent", &KeyBinding::m_defaultKeyEquivalent),
            field("_command", &KeyBinding::m_command),
            field("_compoundCommandCode", &KeyBinding::m_compoundCommandCode),
            field("_compoundCommandArray", &KeyBinding::m_compoundCommandArray),
            field("_compoundCommandDictionary", &KeyBinding::m_compoundCommandDictionary),
            field("_identifier", &KeyBinding::m_identifier) });
    return list;
}

// A memberwise copy: the identifier, parent and cell pointers come along and stay shared until the
// caller changes them.
std::shared_ptr<KeyBinding> KeyBinding::copy() const
{
    auto copy = std::make_shared<KeyBinding>(*this);
    return copy;
}

std::optional<QVariantMap> KeyBinding::storedDictionary() const
{
    if (m_isDuplicate && m_keyEquivalent.isEmpty())
        return std::nullopt;
    QVariantMap dictionary = dictionaryRepresentation();
    // False booleans are left out, true ones stored as property-list true.
    for (const char* key : { "isDuplicate", "disabled" }) {
        const QString name = QString::fromLatin1(key);
        if (dictionary.value(name).toBool())
            dictionary.insert(name, true);
        else
            dictionary.remove(name);
    }
    return dictionary;
}

// Null means not known yet, while an empty string is a real answer and is kept. A null reply from
// the provider is not kept, so the next call asks again.
QString KeyBinding::defaultKeyEquivalent()
{
    if (m_defaultKeyEquivalent.isNull() && defaultKeyProvider()) {
        QString key = defaultKeyProvider()(*this);
        if (!key.isNull())
            m_defaultKeyEquivalent = key;
    }
    return m_defaultKeyEquivalent;
}

void KeyBinding::setDefaultKeyProvider(DefaultKeyProvider provider)
{
    defaultKeyProvider() = std::move(provider);
}

} // namespace qv
