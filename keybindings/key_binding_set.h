#pragma once

#include "foundation/persistent_model_object.h"
#include "keybindings/key_binding.h"

#include <QList>
#include <QString>

#include <memory>

namespace qv {

// A named set of bindings, one property-list file per set (extension "qvBindings"). Shipped sets
// are read-only; "Default" is the shipped default set and "_Global_" holds the global compound
// commands.
class KeyBindingSet final : public PersistentModelObject {
    Q_OBJECT
public:
    static inline const QString Extension = QStringLiteral("qvBindings");
    static inline const QString DefaultTitle = QStringLiteral("Default");
    static inline const QString GlobalTitle = QStringLiteral("_Global_");

    KeyBindingSet() = default;
    ~KeyBindingSet() override { writePendingChanges(); }

    const FieldList& fields() const override;
    QVariantMap dictionaryRepresentation() const override;
    void setDictionaryRepresentation(const QVariantMap& dictionary) override;

    // A copy bound to no file, with copies of every binding; the caller binds it and names its
    // file-name key (naming one on an unbound object would write beside the working folder).
    std::unique_ptr<KeyBindingSet> copy() const;

    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString defaultSetTitle() const { return m_defaultSetTitle; }
    void setDefaultSetTitle(const QString& title);
    // Set on an imported set until the user has allowed its Load and Unload commands.
    bool loadCommandsUnconfirmed() const { return m_loadCommandsUnconfirmed; }
    void setLoadCommandsUnconfirmed(bool on);

    const QList<KeyBindingPtr>& keyBindings() const { return m_keyBindings; }
    bool hasKeyBindingArray() const { return m_hasKeyBindingArray; }

    // Give the binding a fresh identifier and insert it before (after) the reference; without a
    // reference in the set, next to the last binding of the same command, else at the front (end).
    void addKeyBinding(const KeyBindingPtr& binding, const KeyBindingPtr& before);
    void addKeyBindingAfter(const KeyBindingPtr& binding, const KeyBindingPtr& after);
    void insertKeyBinding(const KeyBindingPtr& binding, qsizetype index);
    void removeKeyBinding(const KeyBinding* binding);
    // The bindings were edited in place.
    void keyBindingsDidChange() { propertyDidChange(QStringLiteral("keyBindings")); }

private:
    qsizetype lastIndexOfCommand(const QString& command) const;
    void add(const KeyBindingPtr& binding, qsizetype index);

    bool m_readOnly = false;
    QString m_title;
    QList<KeyBindingPtr> m_keyBindings;
    bool m_hasKeyBindingArray = false;
    QString m_defaultSetTitle;
    bool m_loadCommandsUnconfirmed = false;
};

} // namespace qv
