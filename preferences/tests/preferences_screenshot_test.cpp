/*
 * Renders the preference panes in a light and a dark palette and checks chosen pixels as well as
 * widget state. Each test builds a pane, has grab() show it and turn it into an image, then looks
 * at corners, backgrounds or child widgets. Checks on the window palette expect a lightness below
 * 128 just when the run is dark, while theme colours are compared exactly and are the same in both
 * runs. Visibility checks depend on grab() having shown the view first.
 */
#include "platform/user_defaults_controller.h"
#include "preferences/colors_preferences_view_controller.h"
#include "preferences/settings_view_preferences_view_controller.h"
#include "preferences/shell_preferences_view_controller.h"
#include "preferences/shell_variable_controller.h"
#include "preferences/tests/theme_test_support.h"
#include "testsupport/screenshot_palette.h"
#include "testsupport/wait_until.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Grabs a pane's view in a palette; saved as PNG when QV_SAVE_SCREENSHOTS names a folder.
QImage grab(QWidget* view, bool dark, const QString& name)
{
    view->setPalette(screenshotPalette(dark));
    // Makes the view paint the palette's window colour behind its children, which the corner
    // checks read.
    view->setAutoFillBackground(true);
    // Takes the larger of hint and minimum in each direction: a hint of 300x100 with a minimum of
    // 200x150 gives 300x150.
    view->resize(view->sizeHint().expandedTo(view->minimumSize()));
    view->show();
    // Lets the event loop run, so that pending show, layout and paint events are handled before
    // the grab.
    QTest::qWait(20);
    const QImage image = view->grab().toImage();
    if (const QString folder = qEnvironmentVariable("QV_SAVE_SCREENSHOTS"); !folder.isEmpty())
        image.save(QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
    return image;
}

// The colour in the middle of a child widget, as grabbed with its parent.
QColor probe(const QImage& image, QWidget* root, QWidget* child, QPoint offset = {})
{
    // The offset counts from the child's centre in widget coordinates, not from its corner.
    const QPoint at = child->mapTo(root, QPoint(child->width() / 2, child->height() / 2) + offset);
    // The image is in device pixels: at a ratio of 2, widget point (10, 20) is read at (20, 40).
    return image.pixelColor(at * image.devicePixelRatio());
}

// The parameter is true for the dark palette. The fixture is already a test class, so only the
// parameter interface is added here.
class PreferencesScreenshotTest : public testing_themes::ThemeFixture, public ::testing::WithParamInterface<bool> { };

TEST_P(PreferencesScreenshotTest, SettingsPane)
{
    const bool dark = GetParam();
    UserDefaultsController values(defaults);
    const QVariantList items { QVariantMap { { "identifier", "general/Files/SetAsDefaultEditor" },
                                   { "title", "Make this the default editor" }, { "type", "boolean" },
                                   { "value", true } },
        QVariantMap { { "identifier", "general/Files/Width" }, { "title", "Width:" }, { "type", "number" },
            { "value", 4 }, { "min", 1 }, { "max", 16 } } };
    SettingsViewPreferencesViewController pane("General", "General", {}, "general", false, items, values);
    QWidget* view = pane.view();
    const QImage image = grab(view, dark, "general");
    auto* box = qobject_cast<QCheckBox*>(pane.settingsView()->viewForItem(pane.items().first()));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isChecked());
    const QColor corner = image.pixelColor(4, 4);
    EXPECT_EQ(corner.lightness() < 128, dark);
    // Each row has a header, from different sources: the check box takes "Files:" from the third
    // part of its identifier, the number row uses its own title, "Width:".
    ASSERT_EQ(pane.settingsView()->headerLabels().size(), 2);
    EXPECT_EQ(pane.settingsView()->headerLabels().first()->text(), "Files:");
    EXPECT_EQ(pane.settingsView()->headerLabels().last()->text(), "Width:");
    // The header sits left of its row, right-aligned.
    EXPECT_LT(pane.settingsView()->headerLabels().first()->mapTo(view, QPoint()).x(), box->mapTo(view, QPoint()).x());
}

TEST_P(PreferencesScreenshotTest, TextEditingPaneShowsOneCategoryAtATime)
{
    const bool dark = GetParam();
    UserDefaultsController values(defaults);
    QVariantMap guide { { "identifier", "text/editing/Display/ShowPageGuide" },
        { "title", "Show page guide at column %@" }, { "type", "boolean" }, { "value", true } };
    guide.insert("children", QVariantList { QVariantMap { { "type", "number" }, { "value", 80 }, { "min", 1 } } });
    const QVariantList items { guide,
        QVariantMap { { "identifier", "text/editing/Display/HighlightCurrentLine" },
            { "title", "Highlight current line" }, { "type", "boolean" }, { "value", false },
            { "informativeText", "The line of the caret is drawn tinted." } },
        QVariantMap { { "identifier", "text/indentation/Tabs/DefaultTabModeSoftTabs" },
            { "title", "Indent with spaces" }, { "type", "boolean" }, { "value", true } } };
    // The true turns on categories, which the settings pane above leaves off. They follow the
    // second part of the identifiers, here "editing" and "indentation".
    SettingsViewPreferencesViewController pane("Text Editing", "Text Editing", {}, "text", true, items, values);
    QWidget* view = pane.view();
    const QImage image = grab(view, dark, "text-editing");
    SettingsView* settings = pane.settingsView();
    ASSERT_NE(settings->categorySegmentedControl(), nullptr);
    EXPECT_EQ(settings->categorySegmentedControl()->tabText(1), "Indentation");
    EXPECT_NE(settings->viewForItem(pane.items()[0]), nullptr);
    // This item belongs to the second category, so it has no view while the first is shown.
    // Callers of viewForItem must expect null.
    EXPECT_EQ(settings->viewForItem(pane.items()[2]), nullptr);
    // The form's background is the base colour while categories are shown.
    const QColor base
        = probe(image, view, settings->documentView(), QPoint(0, settings->documentView()->height() / 2 - 4));
    // The probe lies 4 pixels above the form's lower edge, away from the rows: for a height of 600
    // it is 300 + 296 = 596.
    EXPECT_EQ(base.lightness() < 128, dark);
    EXPECT_EQ(pane.minimumViewSize(), QSize(627, 649));
}

TEST_P(PreferencesScreenshotTest, ThemesPaneDrawsItsItemsInTheThemeColours)
{
    const bool dark = GetParam();
    ColorsPreferencesViewController pane(*controller);
    QWidget* view = pane.view();
    QImage image = grab(view, dark, "themes");
    QTableWidget* table = pane.settingsTableView();
    // Below the last row the table shows the theme's background ("Dark": black).
    QWidget* viewport = table->viewport();
    const QColor below = image.pixelColor(viewport->mapTo(view, QPoint(viewport->width() / 2, viewport->height() - 4)));
    // Black is expected in the light run too, because the table takes its background from the
    // theme and not from the palette.
    EXPECT_EQ(below, QColor(0, 0, 0));
    EXPECT_EQ(table->item(0, 0)->foreground().color(), QColor("#FF0000"));

    // Nothing tells the pane to refresh: it has to follow the controller's selection by itself
    // before the second grab.
    controller->selectThemeAtIndex(int(controller->themeList().indexOf("Dawn")));
    image = grab(view, dark, "themes-dawn");
    const QColor dawn = image.pixelColor(viewport->mapTo(view, QPoint(viewport->width() / 2, viewport->height() - 4)));
    EXPECT_EQ(dawn, QColor(255, 255, 255));
    // The area round the table still follows the palette, even with the white theme selected.
    const QColor chrome = image.pixelColor(2, 2);
    EXPECT_EQ(chrome.lightness() < 128, dark);
}

TEST_P(PreferencesScreenshotTest, ShellPane)
{
    const bool dark = GetParam();
    // With this default on, the pane fills in the path itself, which is why its editor is expected
    // to be read-only.
    defaults.registerDefaults({ { "AutomaticallyDeterminePATH", true } });
    // A fixed path from the first callback keeps the result independent of the machine's own shell
    // setup.
    ShellPreferencesViewController pane(
        defaults, ShellPathSource { [] { return QStringLiteral("/usr/bin:/bin"); }, {}, {} });
    QWidget* view = pane.view();
    // The path arrives asynchronously, so a grab before this point could show the editor without
    // it.
    ASSERT_TRUE(waitUntil([&] { return !pane.isDetermining(); }));
    const QImage image = grab(view, dark, "shell");
    EXPECT_EQ(pane.pathEditor()->toPlainText(), "/usr/bin:/bin");
    EXPECT_TRUE(pane.pathEditor()->isReadOnly());
    EXPECT_EQ(image.pixelColor(4, image.height() - 4).lightness() < 128, dark);
    EXPECT_EQ(probe(image, view, pane.variableController()->tableView()->viewport()).lightness() < 128, dark);
}

// The generator gives readable names, such as Appearance/PreferencesScreenshotTest.ShellPane/Dark,
// in place of the indices 0 and 1.
INSTANTIATE_TEST_SUITE_P(Appearance, PreferencesScreenshotTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace qv
