/*
 * Builds a throwaway theme folder and a controller on top of it for the theme tests. The free
 * functions make theme dictionaries, the fixture writes them as property lists under a temporary
 * directory, and the controller is then created over those paths. Tests steer the alerts by
 * changing the answer and read the messages afterwards.
 */
#pragma once

#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qv::testing_themes {

// Two shipped themes ("Dark" current, with a hidden "meta.link" item, and "Dawn"), a light template, and a
// controller whose alerts are answered by `answer` and recorded in `alerts`.
inline QVariantMap item(const QString& name, const QString& scope, const QVariantMap& settings)
{
    QVariantMap item { { "name", name }, { "settings", settings } };
    // A null scope leaves the key out, and that absence is what makes globalItemIndex treat the
    // item as the global one. An empty but non-null string would still add the key.
    if (!scope.isNull())
        item.insert("scope", scope);
    return item;
}

inline QVariantMap theme(const QString& name, const QVariantList& items, const QString& uuid)
{
    return { { "name", name }, { "settings", items }, { "uuid", uuid } };
}

class ThemeFixture : public ::testing::Test {
protected:
    ThemeFixture()
        : defaults(dir.filePath("UserDefaults.plist"))
    {
        locations = { dir.filePath("support/Themes"), dir.filePath("shipped/Themes"),
            dir.filePath("shipped/Default.tmTheme"), dir.filePath("shipped/DefaultThemeItems.plist") };
        // Also creates the parent "shipped" folder, which the template file below needs.
        QDir().mkpath(locations.bundledThemeDirectory);
        defaults.registerDefaults({ { "ColorTheme", "Dark" }, { "UseSeparateColorThemes", false } });
        write(theme("Light",
                  { item({}, {}, { { "background", "#FFFFFF" }, { "foreground", "#000000" } }),
                      item("Comment", "comment", { { "foreground", "#808080" } }) },
                  "T-1"),
            "shipped/Default.tmTheme");
        write(theme("Dark",
                  { item({}, {}, { { "background", "#000000" }, { "foreground", "#FFFFFF" } }),
                      item("Keyword", "keyword", { { "foreground", "#FF0000" } }),
                      item("Link", "meta.link", { { "foreground", "#0000FF" } }),
                      item("String", "string", { { "foreground", "#00FF00" } }) },
                  "S-DARK"),
            "shipped/Themes/Dark.tmTheme");
        write(
            theme("Dawn", { item({}, {}, { { "background", "#FFFFFF" } }) }, "S-DAWN"), "shipped/Themes/Dawn.tmTheme");
        // Created after the files and registered defaults are in place, so whatever it loads finds
        // them.
        controller = std::make_unique<ColorController>(defaults, locations);
        controller->setAlertPresenter([this](const PreferencesAlert& alert) {
            alerts.append(alert.message);
            // Read through the captured fixture at the time of the alert, so a test can change the
            // answer between two calls.
            return answer;
        });
    }
    // Returns void because a fatal GoogleTest assertion needs that; a failure leaves this function
    // but not its caller.
    void write(const QVariantMap& t, const QString& relative)
    {
        ASSERT_TRUE(PropertyList::writeFile(t, dir.filePath(relative)));
    }
    // Gives -1 for a name that is not in the list.
    int indexOf(const QString& name) const { return int(controller->themeList().indexOf(name)); }
    QString current() const { return controller->currentTheme().value("name").toString(); }

    // Must stay the first member: the defaults are initialised from its path, and members are
    // destroyed in reverse order, so the folder outlives the controller.
    QTemporaryDir dir;
    UserDefaults defaults;
    ColorController::Locations locations;
    std::unique_ptr<ColorController> controller;
    QStringList alerts;
    int answer = 0;
};

} // namespace qv::testing_themes
