/*
 * Converts setting descriptions between dictionaries and live items, and carries an item's value
 * back to the property it is bound to. Loading stores the plain fields first, then makes the
 * children and options and normalises the value last, because re-rooting, normalising and type
 * inference all use what is already stored. Setting a value only stores and announces it; the
 * write to a bound source happens in settingsItemSelfAction, run through the item's action. The
 * two static functions at the end read raw dictionaries and make no items, so nothing there is
 * normalised or inferred.
 */
#include "preferences/settings_item.h"

#include "platform/binding.h"
#include "platform/key_value_coding.h"
#include "platform/property_list.h"
#include "platform/responder.h"
#include "preferences/logical_expression_value_transformer.h"

#include <QRegularExpression>
#include <QWidget>

namespace qv {

namespace {

const QString ChildrenKey = QStringLiteral("children");
const QString OptionsKey = QStringLiteral("options");
const QString OptionsProviderKey = QStringLiteral("optionsProvider");

// Only a QVariantList counts; a QStringList is taken for a single entry.
bool isList(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantList;
}

QString lastComponent(const QString& identifier)
{
    // "Editor/Guides/PageGuide" gives "PageGuide"; text without a slash comes back whole.
    return identifier.section(u'/', -1);
}

} // namespace

const FieldList& SettingsItemOption::fields() const
{
    static const FieldList list = withFields<SettingsItemOption>(
        noFields(), { field("_value", &SettingsItemOption::m_value), field("_title", &SettingsItemOption::m_title) });
    return list;
}

SettingsItem::SettingsItem(QObject* parent)
    : QObject(parent)
{
}

SettingsItem::SettingsItem(const QVariantMap& dictionary, QObject* parent)
    : QObject(parent)
{
    setDictionaryRepresentation(dictionary);
}

SettingsItem::~SettingsItem()
{
    // The binding made by bindValue has this item as its target, so it ends before the item does.
    Bindings::unbind(this, QStringLiteral("value"));
}

const FieldList& SettingsItem::fields() const
{
    // Options, children and the parent are converted by hand.
    static const FieldList list = withFields<SettingsItem>(noFields(),
        { field("_notEditable", &SettingsItem::m_notEditable), field("_identifier", &SettingsItem::m_identifier),
            field("_title", &SettingsItem::m_title), field("_informativeText", &SettingsItem::m_informativeText),
            field("_placeholder", &SettingsItem::m_placeholder), field("_type", &SettingsItem::m_type),
            field("_value", &SettingsItem::m_value), field("_action", &SettingsItem::m_action),
            field("_min", &SettingsItem::m_min), field("_max", &SettingsItem::m_max),
            field("_step", &SettingsItem::m_step), field("_valueTransformer", &SettingsItem::m_valueTransformer),
            field("_availability", &SettingsItem::m_availability) });
    return list;
}

void SettingsItem::setDictionaryRepresentation(const QVariantMap& dictionary)
{
    // The identifier and type must be in place before the steps below: setChildren re-roots the
    // children on the one, setValue reads the other.
    setIvarsDictionaryRepresentation(dictionary);

    QList<SettingsItem*> children;
    for (const QVariant& child : dictionary.value(ChildrenKey).toList())
        children.append(new SettingsItem(child.toMap(), this));
    setChildren(children);

    // A flat list [a, b] becomes the single group [[a, b]]. The first entry alone decides, so
    // groups and bare options cannot be mixed.
    QVariantList groups = dictionary.value(OptionsKey).toList();
    if (!groups.isEmpty() && !isList(groups.first()))
        groups = QVariantList { QVariant(groups) };
    m_options.clear();
    if (dictionary.contains(OptionsProviderKey)) {
        // Only actions registered with the action registry can answer: the name never invokes anything else.
        const QString provider = dictionary.value(OptionsProviderKey).toString();
        // The item is the sender, so the provider can call setOptions on it. This runs before the
        // type is inferred, so options set here make the item an "options" one.
        Responder::tryToPerform(Responder::firstResponder(), provider, this);
    } else {
        for (const QVariant& group : std::as_const(groups)) {
            SettingsItemOptionGroup options;
            for (const QVariant& option : group.toList())
                options.append(SettingsItemOption(option.toMap()));
            m_options.append(options);
        }
    }

    // The field list stored the value raw. Here the text "12" of a declared "number" item becomes
    // 12.0 and a missing value becomes min; an item that has no type yet keeps its value as read.
    setValue(m_value);
    if (m_type.isEmpty())
        m_type = inferredType();
}

QVariantMap SettingsItem::dictionaryRepresentation() const
{
    // The provider's name has no field, so options it supplied are written out like any others.
    QVariantMap dictionary = ivarsDictionaryRepresentation();
    if (!m_options.isEmpty()) {
        QVariantList groups;
        for (const SettingsItemOptionGroup& group : m_options) {
            QVariantList options;
            for (const SettingsItemOption& option : group)
                options.append(option.dictionaryRepresentation());
            groups.append(QVariant(options));
        }
        dictionary.insert(OptionsKey, groups.size() == 1 ? groups.first() : QVariant(groups));
    }
    if (!m_children.isEmpty()) {
        QVariantList children;
        for (const SettingsItem* child : m_children)
            children.append(child->dictionaryRepresentation());
        dictionary.insert(ChildrenKey, children);
    }
    return dictionary;
}

QString SettingsItem::inferredType() const
{
    // The order decides: options win over the kind of value, and a boolean, number or string value
    // wins over an action.
    if (!m_options.isEmpty())
        return QStringLiteral("options");
    if (m_value.metaType().id() == QMetaType::Bool)
        return QStringLiteral("boolean");
    if (PropertyList::isNumber(m_value))
        return QStringLiteral("number");
    if (m_value.metaType().id() == QMetaType::QString)
        return QStringLiteral("string");
    if (!m_action.isEmpty())
        return QStringLiteral("button");
    return {};
}

QString SettingsItem::key() const
{
    return lastComponent(m_identifier);
}

QString SettingsItem::title()
{
    // "showPageGuide" is split into "show Page Guide", lowered and given a capital: "Show page
    // guide". Runs of capitals are not split, so "showHTMLTags" gives "Show htmltags".
    if (m_title.isEmpty() && !m_parentItem && !m_identifier.isEmpty()) {
        static const QRegularExpression camel(QStringLiteral("([a-z])([A-Z])"));
        QString made = key().replace(camel, QStringLiteral("\\1 \\2")).toLower();
        if (!made.isEmpty())
            made[0] = made[0].toUpper();
        m_title = made;
    }
    return m_title;
}

void SettingsItem::setValue(const QVariant& value)
{
    QVariant stored = value;
    if (m_type == QLatin1String("number")) {
        if (!value.isValid())
            stored = m_min;
        else if (value.metaType().id() == QMetaType::QString)
            stored = value.toString().toDouble();
    }
    // QVariant compares numbers across types, so 1 equals 1.0; the type is compared too, or a
    // change from int to double would be lost. Returning early also keeps valueChanged from firing
    // for nothing.
    if (stored == m_value && stored.metaType() == m_value.metaType())
        return;
    m_value = stored;
    Q_EMIT valueChanged();
}

void SettingsItem::setChildren(const QList<SettingsItem*>& children)
{
    // Children that are in the new list as well survive; the others are deleted, so pointers to
    // them end here.
    for (SettingsItem* old : std::as_const(m_children))
        if (!children.contains(old))
            delete old;
    m_children = children;
    for (SettingsItem* child : children) {
        // The QObject parent gives ownership; the parent item gives the place in the settings tree
        // and the re-rooted identifier.
        child->QObject::setParent(this);
        child->setParentItem(this);
    }
}

void SettingsItem::setParentItem(SettingsItem* parent)
{
    m_parentItem = parent;
    if (!parent || m_identifier.isEmpty())
        return;
    if (parent->m_identifier.isEmpty()) {
        m_identifier.clear();
        return;
    }
    // Under the parent "Editor/Guides/Show" a child "X/Column" becomes "Editor/Guides/Column".
    // With a parent "Show" there is no slash, lastIndexOf gives -1 and the child is just "Column".
    const qsizetype slash = parent->m_identifier.lastIndexOf(u'/');
    m_identifier = parent->m_identifier.left(slash + 1) + key();
}

QVariant SettingsItem::transformedValue() const
{
    if (m_valueTransformer.isEmpty())
        return m_value;
    std::shared_ptr<const ValueTransformer> transformer = ValueTransformer::valueTransformerForName(m_valueTransformer);
    if (!transformer)
        transformer = std::make_shared<LogicalExpressionValueTransformer>(m_valueTransformer);
    return transformer->reverseTransformedValue(m_value);
}

void SettingsItem::bindValue(
    QObject* source, const QString& keyPath, std::shared_ptr<const ValueTransformer> transformer)
{
    Bindings::bind(this, QStringLiteral("value"), source, keyPath, std::move(transformer));
    // SettingsView::settingsAction compares against this exact text to call settingsItemSelfAction
    // directly, so both spellings must stay equal.
    m_action = QStringLiteral("_settingsItemSelfAction:");
}

void SettingsItem::settingsItemSelfAction()
{
    const std::optional<BindingInfo> info = Bindings::infoForBinding(this, QStringLiteral("value"));
    if (!info || !info->source)
        return;
    QVariant value = m_value;
    if (info->transformer) {
        // A one-way transformer cannot turn the value back into the source's form, so the source
        // is left as it is.
        if (!info->transformer->allowsReverseTransformation())
            return;
        value = info->transformer->reverseTransformedValue(value);
    }
    // Comparing first spares the source a write, and its observers a notification, when nothing
    // changed.
    if (KeyValueCoding::valueForKeyPath(info->source.data(), info->keyPath) != value)
        KeyValueCoding::setValueForKeyPath(info->source.data(), info->keyPath, value);
}

QVariantList SettingsItem::itemDictionariesFromDefaults(const QVariant& defaultsPlist)
{
    QVariantList items;
    // A QVariantMap is sorted by key, so the arrays follow one another in key order, not in the
    // order of the property list.
    const QVariantMap top = defaultsPlist.toMap();
    for (auto it = top.cbegin(); it != top.cend(); ++it)
        items.append(it.value().toList());
    return items;
}

QVariantMap SettingsItem::registeredDefaultsFromItems(const QVariantList& itemDictionaries)
{
    static const QStringList unregistered
        = { QStringLiteral("button"), QStringLiteral("label"), QStringLiteral("header") };
    QVariantMap defaults;
    for (const QVariant& entry : itemDictionaries) {
        const QVariantMap item = entry.toMap();
        const QString identifier = item.value(QStringLiteral("identifier")).toString();
        const QVariant value = item.value(QStringLiteral("value"));
        // An item left out here still has its children visited below, so a header can group
        // settings that are registered.
        if (!identifier.isEmpty() && value.isValid()
            && !unregistered.contains(item.value(QStringLiteral("type")).toString()))
            defaults.insert(lastComponent(identifier), value);
        // Inserting a map replaces equal keys: a child's value wins over its parent's, and a later
        // item's over an earlier one's.
        defaults.insert(registeredDefaultsFromItems(item.value(ChildrenKey).toList()));
    }
    return defaults;
}

} // namespace qv
