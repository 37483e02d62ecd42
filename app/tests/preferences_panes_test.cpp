/*
 * Opens the program's preferences window through the delegate and checks its panes, what the
 * Languages pane was given and which pane is remembered. The fixture's factory connects temporary
 * defaults, languages and colors to the window when the delegate asks for one. A test then goes
 * through opens(), which requests a pane and polls until it is on screen, before it looks at the
 * window's contents.
 */
#include "app/app_delegate.h"
#include "app/preferences_panes.h"
#include "editor/view/editor_view_manager.h"
#include "languages/language_controller.h"
#include "languages/ui/language_settings_tab.h"
#include "languages/ui/languages_preferences_view_controller.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "preferences/preferences_window.h"
#include "testsupport/wait_until.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace qv {
namespace {

struct ProgramPreferencesFixture : ::testing::Test {
    ProgramPreferencesFixture()
    {
        QDir().mkpath(folder.filePath(QStringLiteral("shared/Languages")));
        delegate.setPreferencesWindowFactory([this](const QList<PreferencesWindow::Pane>& panes) {
            PreferencePaneSources sources;
            // The sources hold plain pointers to the fixture's members, which therefore have to
            // outlive the window.
            sources.defaults = &defaults;
            sources.languages = &languages;
            sources.colors = &colors;
            sources.openDocument = [this](const QString& path) { opened << path; };
            // A single made-up entry is enough: the test later looks for this title in the pane's
            // pop-up.
            sources.fillEncodingMenu = [](QMenu* menu) { menu->addAction(QStringLiteral("Latin 1"))->setData(5); };
            return std::make_unique<ProgramPreferencesWindow>(panes, std::move(sources));
        });
    }

    ProgramPreferencesWindow* window() const
    {
        // Gives null while there is no window, since a dynamic_cast of null is null, so callers
        // check before use.
        return dynamic_cast<ProgramPreferencesWindow*>(delegate.preferencesWindow());
    }

    // Shows the pane through the delegate and waits until the window has switched to it.
    bool opens(const QString& identifier)
    {
        // A negative index means that no pane matched, and waiting would then only run into the
        // timeout.
        if (delegate.showPreferencesViewControllerWithIdentifier(identifier) < 0 || !window())
            return false;
        Preferences& preferences = window()->preferences();
        return waitUntil([&] {
            PreferencesViewControllerProtocol* shown = preferences.shownViewController();
            // The identifier alone could change before the view is in place, so the view must also
            // be visible and sit inside this window.
            return shown && shown->identifier() == identifier && shown->view()->isVisible()
                && preferences.window()->isAncestorOf(shown->view());
        });
    }

    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    LanguageController languages { { folder.filePath(QStringLiteral("support")), folder.filePath(QStringLiteral("shared")) },
        defaults };
    ColorController colors { defaults,
        { folder.filePath(QStringLiteral("Themes")), folder.filePath(QStringLiteral("shared/Themes")), QString(),
            QString() } };
    // Declared after the defaults, languages and colors, so it is destroyed before them.
    AppDelegate delegate { defaults };
    QStringList opened;
};

TEST_F(ProgramPreferencesFixture, TheWindowHoldsTheSevenPanesAndOpensLanguagesAndKeyBindings)
{
    ASSERT_TRUE(opens(QStringLiteral("Languages")));
    QStringList labels;
    for (QAction* item : window()->preferences().toolbar()->actions())
        labels << item->text();
    EXPECT_EQ(labels,
        QStringList({ "General", "Text Editing", "Languages", "Themes", "Key Bindings", "Shell", "Advanced" }));

    // The Languages pane got the editor's field for its run command, and the encodings.
    LanguagesPreferencesViewController* pane = window()->languagesPane();
    // Stops the test on null, as the next checks dereference the pane.
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(qobject_cast<EditorContainerView*>(pane->runCommandField()->widget()));
    // findText() answers -1 when the title is missing, so 0 or more means the encoding menu was
    // filled.
    EXPECT_GE(pane->settingsTab()->encodingPopUp()->findText(QStringLiteral("Latin 1")), 0);

    EXPECT_TRUE(opens(QStringLiteral("Key Bindings")));
    EXPECT_TRUE(opens(QStringLiteral("Languages")));
    // After Languages, Key Bindings and Languages again, the stored identifier has to be that of
    // the last switch.
    EXPECT_EQ(defaults.stringForKey(Preferences::SelectedIdentifierKey), "Languages");
}

} // namespace
} // namespace qv
