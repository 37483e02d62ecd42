#pragma once

#include "foundation/model_object.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace qv {

// One shortcut: a key (or a sequence of keys) tied to a main-menu path, to one registered command or
// to a compound command (a list, or a dictionary from keys to lists). Bindings compare by identity.
class KeyBinding final : public ModelObject {
public:
    KeyBinding() = default;
    explicit KeyBinding(const QVariantMap& dictionary) { setDictionaryRepresentation(dictionary); }
    std::shared_ptr<KeyBinding> copy() const;

    const FieldList& fields() const override;

    // The form stored in a set file; empty when the binding is not stored at all (a duplicate
    // without a key).
    std::optional<QVariantMap> storedDictionary() const;

    bool isDuplicate() const { return m_isDuplicate; }
    void setDuplicate(bool on) { m_isDuplicate = on; }
    bool disabled() const { return m_disabled; }
    void setDisabled(bool on) { m_disabled = on; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QString keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(const QString& key) { m_keyEquivalent = key; }
    // The key of this binding in its set's default set, asked for once and then kept (so it is
    // written with the set).
    QString defaultKeyEquivalent();
    bool hasDefaultKeyEquivalent() const { return !m_defaultKeyEquivalent.isNull(); }
    void setDefaultKeyEquivalent(const QString& key) { m_defaultKeyEquivalent = key; }
    QString command() const { return m_command; }
    void setCommand(const QString& command) { m_command = command; }
    QString compoundCommandCode() const { return m_compoundCommandCode; }
    void setCompoundCommandCode(const QString& code) { m_compoundCommandCode = code; }
    QVariantList compoundCommandArray() const { return m_compoundCommandArray.toList(); }
    bool hasCompoundCommandArray() const { return m_compoundCommandArray.isValid(); }
    // As read from the file, which may hold something other than a list.
    const QVariant& compoundCommandArrayValue() const { return m_compoundCommandArray; }
    void setCompoundCommandArray(const QVariant& list) { m_compoundCommandArray = list; }
    QVariantMap compoundCommandDictionary() const { return m_compoundCommandDictionary.toMap(); }
    bool hasCompoundCommandDictionary() const { return m_compoundCommandDictionary.isValid(); }
    const QVariant& compoundCommandDictionaryValue() const { return m_compoundCommandDictionary; }
    void setCompoundCommandDictionary(const QVariant& map) { m_compoundCommandDictionary = map; }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }

    // Never stored: the binding holding the dictionary this one was made from, and the pane's
    // key recorder of this binding's row.
    KeyBinding* parentCompoundBinding() const { return m_parentCompoundBinding; }
    void setParentCompoundBinding(KeyBinding* parent) { m_parentCompoundBinding = parent; }
    QObject* cell() const { return m_cell; }
    void setCell(QObject* cell) { m_cell = cell; }

    // Answers a binding's default key when it has none yet (the manager installs it).
    using DefaultKeyProvider = std::function<QString(const KeyBinding&)>;
    static void setDefaultKeyProvider(DefaultKeyProvider provider);

private:
    bool m_isDuplicate = false;
    bool m_disabled = false;
    QString m_title;
    QString m_keyEquivalent;
    QString m_defaultKeyEquivalent;
    QString m_command;
    QString m_compoundCommandCode;
    QVariant m_compoundCommandArray;
    QVariant m_compoundCommandDictionary;
    QString m_identifier;
    KeyBinding* m_parentCompoundBinding = nullptr;
    QObject* m_cell = nullptr;
};

using KeyBindingPtr = std::shared_ptr<KeyBinding>;

} // namespace qv
