/*
 * Checks how an item built from a dictionary works out what the dictionary leaves open: its type,
 * numeric value, option groups, child identifiers and title. Further tests follow two ways an item
 * reaches other objects, a registered action that supplies its options and a two-way property
 * binding. The last test goes from a property list to item dictionaries, then to a map of default
 * values and into a defaults store.
 */
#include "platform/action_registry.h"
#include "platform/property_list.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"
#include "preferences/binding_value_transformers.h"
#include "preferences/launch_defaults.h"
#include "preferences/settings_item.h"

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// An explicit type wins over what the value suggests: true with type "label" stays a label.
// Options win over the value too, so the number 1 with a list of choices is "options" and not
// "number". With no value, action, options or type the result is the empty string.
TEST(SettingsItem, InfersTheTypeFromTheValue)
{
    struct Case {
        const char* name;
        QVariantMap dictionary;
        const char* type;
    } const cases[] = {
        { "boolean", { { "value", true } }, "boolean" },
        { "number", { { "value", 4 } }, "number" },
        { "real", { { "value", 2.5 } }, "number" },
        { "string", { { "value", "abc" } }, "string" },
        { "button", { { "action", "doIt:" } }, "button" },
        { "options",
            { { "value", 1 }, { "options", QVariantList { QVariantMap { { "title", "One" }, { "value", 1 } } } } },
            "options" },
        { "given", { { "value", true }, { "type", "label" } }, "label" },
        { "nothing", {}, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsItem item(c.dictionary);
        EXPECT_EQ(item.type(), QString::fromLatin1(c.type));
    }
}

TEST(SettingsItem, NumberValuesOptionsAndTitles)
{
    // The string "7" is converted because the type is given as a number. A null value falls back
    // to the minimum, here 1.0.
    SettingsItem number(QVariantMap { { "type", "number" }, { "min", 1.0 }, { "value", "7" } });
    EXPECT_EQ(number.value(), QVariant(7.0));
    number.setValue(QStringLiteral("2.5"));
    EXPECT_EQ(number.value(), QVariant(2.5));
    number.setValue(QVariant());
    EXPECT_EQ(number.value(), QVariant(1.0));

    // A flat list becomes one group of three entries, with the title "-" read as the separator at
    // index 1. Writing the item back must give the same flat list, not the grouped form.
    const QVariantList flat = { QVariantMap { { "title", "A" }, { "value", 1 } }, QVariantMap { { "title", "-" } },
        QVariantMap { { "title", "B" }, { "value", 2 } } };
    SettingsItem options(QVariantMap { { "value", 1 }, { "options", flat } });
    ASSERT_EQ(options.options().size(), 1);
    EXPECT_TRUE(options.options()[0][1].isSeparator());
    EXPECT_FALSE(options.options()[0][0].isSeparator());
    EXPECT_EQ(options.dictionaryRepresentation().value("options").toList(), flat);

    // The child names only its last component and takes the rest from its parent:
    // "SearchOptions/Search Includes/" plus "searchHiddenFiles". Its title stays empty although it
    // has a key, unlike the top-level item below.
    SettingsItem parent(QVariantMap { { "identifier", "SearchOptions/Search Includes/searchSubdirectories" },
        { "value", true },
        { "children", QVariantList { QVariantMap { { "identifier", "searchHiddenFiles" }, { "value", false } } } } });
    ASSERT_EQ(parent.children().size(), 1);
    SettingsItem* child = parent.children().first();
    EXPECT_EQ(child->identifier(), "SearchOptions/Search Includes/searchHiddenFiles");
    EXPECT_EQ(child->key(), "searchHiddenFiles");
    EXPECT_EQ(child->title(), "");

    SettingsItem top(QVariantMap { { "identifier", "text/View/ShowInvisibles" }, { "value", true } });
    EXPECT_EQ(top.title(), "Show invisibles");
}

class OptionsProvider : public QObject {
public:
    // The sender is the item that asks for its options, which is what makes the downcast valid.
    void provideNumbers(QObject* sender)
    {
        static_cast<SettingsItem*>(sender)->setOptions({ { SettingsItemOption(1, QStringLiteral("One")) } });
    }
};

TEST(SettingsItem, OptionsProvidersAreRegisteredActionsOnly)
{
    OptionsProvider provider;
    ActionRegistry::shared().registerAction(&QObject::staticMetaObject, QStringLiteral("provideNumbersForTest:"),
        [&provider](QObject*, QObject* sender) { provider.provideNumbers(sender); });
    Responder::setApplicationDelegate(&provider);
    // The provider's list replaces the item's own, so "Ignored" must not appear.
    SettingsItem item(QVariantMap { { "value", 1 }, { "optionsProvider", "provideNumbersForTest:" },
        { "options", QVariantList { QVariantMap { { "title", "Ignored" } } } } });
    ASSERT_EQ(item.options().size(), 1);
    EXPECT_EQ(item.options()[0][0].title(), "One");
    EXPECT_EQ(item.type(), "options");

    // A name that was not registered runs nothing and leaves the options empty.
    SettingsItem unknown(QVariantMap { { "value", 1 }, { "optionsProvider", "deleteEverything:" } });
    EXPECT_TRUE(unknown.options().isEmpty());
    // The delegate is shared by the whole process and points to a local object, so it is cleared
    // before that object goes.
    Responder::setApplicationDelegate(nullptr);
}

class Target : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
public:
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled)
    {
        // Counted before the comparison, so a repeated write of the same value shows up too.
        ++writes;
        if (enabled != m_enabled) {
            m_enabled = enabled;
            Q_EMIT enabledChanged();
        }
    }
    int writes = 0;
Q_SIGNALS:
    void enabledChanged();

private:
    bool m_enabled = false;
};

TEST(SettingsItem, BoundItemWritesEditsOncePerChange)
{
    Target target;
    SettingsItem item(QVariantMap { { "value", false } });
    item.bindValue(&target, QStringLiteral("enabled"));
    EXPECT_EQ(item.action(), "_settingsItemSelfAction:");
    item.setValue(true);
    // The value is already set, so the action must not write it again: both calls together count
    // as one write.
    item.settingsItemSelfAction();
    EXPECT_TRUE(target.enabled());
    EXPECT_EQ(target.writes, 1);
    // The other direction: the notify signal carries the target's change back into the item.
    target.setEnabled(false);
    EXPECT_EQ(item.value(), QVariant(false));
}

TEST(SettingsItem, DefaultsFromDefaultsPlistSkipButtonsLabelsAndHeaders)
{
    const Result<QVariant> plist = PropertyList::readFile(QStringLiteral(QV_TEST_DATA_DIR "/defaults_fixture.plist"));
    ASSERT_TRUE(plist);
    // The map is compared as a whole, so an entry from a button, label or header would fail as an
    // extra key.
    const QVariantMap defaults
        = SettingsItem::registeredDefaultsFromItems(SettingsItem::itemDictionariesFromDefaults(*plist));
    const QVariantMap expected = { { "ShowInvisibles", true }, { "WrapLinesEnabled", true },
        { "IndentWrappedLinesLevel", 2.5 }, { "Row", "r" } };
    EXPECT_EQ(defaults, expected);

    QTemporaryDir dir;
    UserDefaults userDefaults(dir.filePath("UserDefaults.plist"));
    LaunchDefaults::registerPreferences(userDefaults, SettingsItem::itemDictionariesFromDefaults(*plist));
    EXPECT_TRUE(userDefaults.boolForKey("WrapLinesEnabled"));
    EXPECT_FALSE(userDefaults.objectForKey("Reset").isValid());
    // "Font" is absent from the map above, so its value does not come from these items.
    EXPECT_EQ(userDefaults.stringForKey("Font"), FontFromDataValueTransformer::defaultFont().toString());
}

} // namespace
} // namespace qv

#include "settings_item_test.moc"
