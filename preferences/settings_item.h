#pragma once

#include "foundation/model_object.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace qv {

class ValueTransformer;

// One choice of a pop-up setting. An option titled "-" is a separator, never a choice.
class SettingsItemOption final : public ModelObject {
public:
    SettingsItemOption() = default;
    explicit SettingsItemOption(const QVariantMap& dictionary) { setDictionaryRepresentation(dictionary); }
    SettingsItemOption(QVariant value, QString title)
        : m_value(std::move(value))
        , m_title(std::move(title))
    {
    }

    const FieldList& fields() const override;

    QVariant value() const { return m_value; }
    void setValue(const QVariant& value) { m_value = value; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    bool isSeparator() const { return m_title == QLatin1String("-"); }

private:
    QVariant m_value;
    QString m_title;
};

using SettingsItemOptionGroup = QList<SettingsItemOption>;

// A setting described as data: the user default it stands for (the last component of its identifier),
// its title, kind of control, value, choices, bounds and dependent sub-settings. Items come from the
// item dictionaries of Defaults.plist or are built in code and bound to a property ("value" is a
// bindable property). An item owns its children. Main thread only.
//
// Type words: "boolean", "options", "string", "number", "button", "label", "header" and
// "singleRowContainer".
class SettingsItem : public QObject, public ModelObject {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit SettingsItem(QObject* parent = nullptr);
    // Filled from an item dictionary (setDictionaryRepresentation).
    explicit SettingsItem(const QVariantMap& dictionary, QObject* parent = nullptr);
    ~SettingsItem() override;

    const FieldList& fields() const override;

    // Fills the item: the fields named by the dictionary, children made from "children" (their identifiers
    // re-rooted), "options" as groups (a flat list is one group) or from the "optionsProvider" action sent
    // along the responder chain with the item as sender, then the value normalised (setValue) and the
    // type inferred when none is given. Keys that name no field are ignored.
    void setDictionaryRepresentation(const QVariantMap& dictionary) override;
    // The fields, with "options" as option dictionaries (one group written flat) and "children" as theirs.
    QVariantMap dictionaryRepresentation() const override;

    // The type the value suggests: "options" with options, then by the value "boolean", "number" or
    // "string", then "button" with an action; empty when nothing tells.
    QString inferredType() const;

    bool notEditable() const { return m_notEditable != 0; }
    void setNotEditable(bool notEditable) { m_notEditable = notEditable ? 1 : 0; }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    // The last component of the identifier: the user default's key.
    QString key() const;
    // The stored title; a top-level item with an identifier and no title gets one made from its key
    // ("HighlightCurrentLine" gives "Highlight current line"), which is stored.
    QString title();
    void setTitle(const QString& title) { m_title = title; }
    QString informativeText() const { return m_informativeText; }
    void setInformativeText(const QString& text) { m_informativeText = text; }
    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString& placeholder) { m_placeholder = placeholder; }
    QString type() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    QVariant value() const { return m_value; }
    // A "number" item takes text as its number and nothing as `min`; other values are stored as given.
    void setValue(const QVariant& value);
    QList<SettingsItemOptionGroup> options() const { return m_options; }
    void setOptions(const QList<SettingsItemOptionGroup>& options) { m_options = options; }
    QString action() const { return m_action; }
    void setAction(const QString& action) { m_action = action; }
    QList<SettingsItem*> children() const { return m_children; }
    // Takes ownership of the children and makes this item their parent.
    void setChildren(const QList<SettingsItem*>& children);
    SettingsItem* parentItem() const { return m_parentItem; }
    // Sets the parent item and re-roots the identifier: the parent's identifier with its last component
    // replaced by this item's key; none when either has none.
    void setParentItem(SettingsItem* parent);
    double min() const { return m_min; }
    void setMin(double min) { m_min = min; }
    double max() const { return m_max; }
    void setMax(double max) { m_max = max; }
    double step() const { return m_step; }
    void setStep(double step) { m_step = step; }
    QString valueTransformer() const { return m_valueTransformer; }
    void setValueTransformer(const QString& name) { m_valueTransformer = name; }
    QString availability() const { return m_availability; }
    void setAvailability(const QString& availability) { m_availability = availability; }

    // The value passed back through the item's transformer (the one registered under valueTransformer,
    // else an expression transformer of that text); the value itself without a transformer.
    QVariant transformedValue() const;

    // Binds the value to the source's key path and makes the item's action write edits back to it.
    void bindValue(QObject* source, const QString& keyPath, std::shared_ptr<const ValueTransformer> transformer = {});
    // The action of a bound item: writes the value to the bound key path when it differs there.
    void settingsItemSelfAction();

    // Item dictionaries of Defaults.plist: the arrays that are the values of its top-level dictionary,
    // concatenated.
    static QVariantList itemDictionariesFromDefaults(const QVariant& defaultsPlist);
    // The user defaults the items stand for: every item at any depth with an identifier whose type is not
    // "button", "label" or "header", under its key with its "value".
    static QVariantMap registeredDefaultsFromItems(const QVariantList& itemDictionaries);

Q_SIGNALS:
    void valueChanged();

private:
    signed char m_notEditable = 0;
    QString m_identifier;
    QString m_title;
    QString m_informativeText;
    QString m_placeholder;
    QString m_type;
    QVariant m_value;
    QList<SettingsItemOptionGroup> m_options;
    QString m_action;
    QList<SettingsItem*> m_children;
    SettingsItem* m_parentItem = nullptr;
    double m_min = 0;
    double m_max = 0;
    double m_step = 0;
    QString m_valueTransformer;
    QString m_availability;
};

} // namespace qv
