/*
 * Checks how the settings of single editors follow the shared user defaults. The fixture keeps its
 * defaults in a plist in a temporary folder and registers a value for each setting, so a bound
 * setting has something to deliver. Its tests attach recording editors to EditorPreferences
 * objects that share one controller, then read what was reported, in some cases after changing a
 * default or a setting. Reports pile up from setEditor on, so those tests clear them before the
 * change they want to count.
 */
#include "platform/user_defaults.h"
#include "platform/user_defaults_controller.h"
#include "preferences/binding_value_transformers.h"
#include "preferences/editor_preferences.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

// Keeps the reports in order of arrival, since one test compares the order and others count how
// often a name came.
struct RecordingEditor : EditorPreferencesClient {
    void preferenceChanged(const QString& name, const QVariant& value) override { reports.push_back({ name, value }); }
    int count(const QString& name) const
    {
        return int(std::count_if(reports.begin(), reports.end(), [&](const auto& r) { return r.first == name; }));
    }
    std::vector<std::pair<QString, QVariant>> reports;
};

class EditorPreferencesTest : public ::testing::Test {
protected:
    EditorPreferencesTest()
        : defaults(dir.filePath(QStringLiteral("UserDefaults.plist")))
        , controller(defaults)
    {
        QVariantMap registered;
        EditorPreferences probe(&controller);
        for (const QString& name : EditorPreferences::settingNames()) {
            // Asked before anything is registered, so the value serves only for its type, which
            // picks the kind of default to register.
            const QVariant zero = probe.preference(name);
            QVariant value;
            switch (zero.metaType().id()) {
            case QMetaType::Bool:
                value = true;
                break;
            case QMetaType::QString:
                value = QStringLiteral("text");
                break;
            case QMetaType::QVariantList:
                // A list with one element, 1 << 20 = 1048576.
                value = QVariantList { qint64(1) << 20 };
                break;
            case QMetaType::QFont:
                // Fonts are stored in the transformer's reverse form, not as a QFont, so the
                // default has to pass through it here.
                value = FontFromDataValueTransformer().reverseTransformedValue(
                    QVariant::fromValue(FontFromDataValueTransformer::defaultFont()));
                break;
            default:
                value = qint64(3);
            }
            registered.insert(EditorPreferences::defaultsKeyForPreference(name), value);
        }
        defaults.registerDefaults(registered);
    }

    // Declared in order of need: defaults opens a path inside dir, and controller uses defaults.
    // Destruction runs in reverse, so the folder goes last.
    QTemporaryDir dir;
    UserDefaults defaults;
    UserDefaultsController controller;
};

TEST_F(EditorPreferencesTest, NewEditorReceivesEverySettingInTableOrder)
{
    RecordingEditor editor;
    EditorPreferences preferences(&controller);
    preferences.setEditor(&editor);
    ASSERT_EQ(editor.reports.size(), 71u);
    for (int i = 0; i < 71; ++i)
        EXPECT_EQ(editor.reports[i].first, EditorPreferences::settingNames()[i]);
    EXPECT_EQ(editor.reports[4].second.metaType().id(), QMetaType::QFont);
    EXPECT_EQ(editor.reports[4].second.value<QFont>(), FontFromDataValueTransformer::defaultFont());
    // The registered integer 3 comes back as a double.
    EXPECT_DOUBLE_EQ(preferences.lineHeight(), 3.0);
    EXPECT_TRUE(preferences.showPageGuide());
    EXPECT_EQ(preferences.boundPreferences().size(), 71);
}

TEST_F(EditorPreferencesTest, DefaultChangesReachBoundEditorsOnlyAndOverridesStay)
{
    RecordingEditor first, second, overriding;
    EditorPreferences a(&controller), b(&controller), c(&controller);
    a.setEditor(&first);
    b.setEditor(&second);
    c.setEditor(&overriding);
    // Setting a value directly takes lineHeight out of the bound preferences, so the 1.2 written
    // below passes this editor by.
    c.setLineHeight(1.5);
    EXPECT_FALSE(c.boundPreferences().contains(QStringLiteral("lineHeight")));
    first.reports.clear(), second.reports.clear(), overriding.reports.clear();

    defaults.setDouble(1.2, QStringLiteral("LineHeight"));
    EXPECT_EQ(first.count(QStringLiteral("lineHeight")), 1);
    EXPECT_EQ(second.count(QStringLiteral("lineHeight")), 1);
    EXPECT_EQ(overriding.count(QStringLiteral("lineHeight")), 0);
    EXPECT_DOUBLE_EQ(c.lineHeight(), 1.5);
    EXPECT_DOUBLE_EQ(a.lineHeight(), 1.2);

    // The same value again tells nobody.
    defaults.setInteger(3, QStringLiteral("PageGuide"));
    // Drops a report that storing integer 3 may have caused, so the count covers just the step
    // from integer 3 to double 3.0, which is no change.
    first.reports.clear();
    defaults.setDouble(3.0, QStringLiteral("PageGuide"));
    EXPECT_EQ(first.count(QStringLiteral("pageGuide")), 0);

    // Binding again brings back the default at once.
    c.bindPreference(QStringLiteral("lineHeight"));
    EXPECT_DOUBLE_EQ(c.lineHeight(), 1.2);
    // This one report comes from the binding itself; the earlier change to 1.2 gave none.
    EXPECT_EQ(overriding.count(QStringLiteral("lineHeight")), 1);
}

TEST_F(EditorPreferencesTest, SettingForAllEditorsWritesTheDefaultAndStaysBound)
{
    RecordingEditor first, second;
    EditorPreferences a(&controller), b(&controller);
    a.setEditor(&first);
    b.setEditor(&second);
    first.reports.clear(), second.reports.clear();

    QFont font = FontFromDataValueTransformer::defaultFont();
    font.setPointSizeF(21);
    // With false as the last argument a bound setting writes to the default. The default then
    // reaches both editors, and a gets one report, not a second for its own call.
    a.setPreference(QStringLiteral("font"), QVariant::fromValue(font), false);
    EXPECT_TRUE(a.boundPreferences().contains(QStringLiteral("font")));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("Font")), font.toString());
    EXPECT_EQ(b.font(), font);
    EXPECT_EQ(first.count(QStringLiteral("font")), 1);
    EXPECT_EQ(second.count(QStringLiteral("font")), 1);

    // On an editor whose font is overridden, only that editor changes.
    b.setShowPageGuide(false);
    // This unbinds b's font, so the next call with false no longer goes to the default: 9 points
    // stays in b, while a and the default keep 21.
    b.setFont(QFont());
    QFont other = font;
    other.setPointSizeF(9);
    b.setPreference(QStringLiteral("font"), QVariant::fromValue(other), false);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("Font")), font.toString());
    EXPECT_EQ(a.font(), font);
    EXPECT_TRUE(a.showPageGuide());

    // An unknown name throws here, while defaultsKeyForPreference answers it with an empty key.
    EXPECT_THROW(a.setPreference(QStringLiteral("noSuchSetting"), 1, false), std::invalid_argument);
}

TEST(EditorPreferences, KeysOfSettings)
{
    // Raising the first letter is not enough to get this key, as it is for lineHeight: it also has
    // the prefix NS.
    EXPECT_EQ(EditorPreferences::defaultsKeyForPreference(QStringLiteral("textKillRingSize")), "NSTextKillRingSize");
    EXPECT_EQ(
        EditorPreferences::defaultsKeyForPreference(QStringLiteral("pHPTokenizerEnabled")), "PHPTokenizerEnabled");
    EXPECT_EQ(EditorPreferences::defaultsKeyForPreference(QStringLiteral("lineHeight")), "LineHeight");
    EXPECT_EQ(EditorPreferences::defaultsKeyForPreference(QStringLiteral("nothing")), "");
    EXPECT_NE(EditorPreferences::valueTransformerForPreference(QStringLiteral("font")), nullptr);
    EXPECT_EQ(EditorPreferences::valueTransformerForPreference(QStringLiteral("lineHeight")), nullptr);
}

} // namespace
} // namespace qv
