/*
 * Drives a controller through duplicating, deleting, adding, resetting, importing, exporting,
 * editing and renaming themes. GoogleTest builds a new fixture for each test, so each one starts
 * from the two shipped themes with "Dark" current, and no state leaks between tests. Results are
 * read back through the theme list, the current theme dictionary, the user defaults, the recorded
 * alerts and the files on disk. Tests that look at files first force the pending write or wait for
 * it, because an edit reaches memory before it reaches disk.
 */
#include "foundation/color_extensions.h"
#include "platform/property_list.h"
#include "platform/trash.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "preferences/tests/theme_test_support.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace ThemeDictionaries;

using ThemeActionsTest = testing_themes::ThemeFixture;
using testing_themes::theme;

TEST_F(ThemeActionsTest, DuplicatesTakeTheNextFreeNumber)
{
    controller->duplicateTheme(indexOf("Dark"));
    EXPECT_EQ(current(), "Dark 2");
    // The copy of "Dark 2" is "Dark 3" and not "Dark 2 2", which matches uniqueName: it drops the
    // trailing number before it starts counting.
    controller->duplicateTheme(indexOf("Dark 2"));
    EXPECT_EQ(current(), "Dark 3");
    // A copy needs its own uuid; normalize and outputForm only fill in a missing one, so a uuid
    // carried over from the source would stay shared.
    EXPECT_NE(controller->currentTheme().value("uuid"), "S-DARK");
    EXPECT_EQ(defaults.stringForKey("ColorTheme"), "Dark 3");
}

TEST_F(ThemeActionsTest, DeletingTheOnlyThemeDoesNothingAndAnUnwrittenThemeGoesWithoutAsking)
{
    controller->deleteTheme(indexOf("Dawn"));
    ASSERT_EQ(controller->themeList(), QStringList({ "Dark" }));
    // Drops the confirmation recorded while deleting "Dawn", so the emptiness check below covers
    // only the attempt on the last theme.
    alerts.clear();
    EXPECT_FALSE(controller->deleteTheme(indexOf("Dark")));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(controller->themeList().size(), 1);

    controller->addThemeLight(true); // no file until the write
    EXPECT_TRUE(controller->deleteTheme(indexOf("Light")));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(current(), "Dark");
}

TEST_F(ThemeActionsTest, AThemeWhoseTrashMoveFailsIsKeptAndTheUserTold)
{
    // Fails without touching the file, which lets the checks below prove that a failed move leaves
    // both the list entry and the file in place.
    controller->setTrashFunction([](const QString& path) -> Result<QString> {
        return Error { TrashErrorDomain, 1, "Cannot trash " + path };
    });
    EXPECT_FALSE(controller->deleteTheme(indexOf("Dawn")));
    // Two alerts are expected in this order: the question, answered with the fixture's default 0,
    // and then the failure message.
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0], "Are you sure you want to delete the theme \"Dawn\"?");
    EXPECT_EQ(alerts[1], "The theme \"Dawn\" could not be moved to the Trash.");
    EXPECT_TRUE(controller->themeList().contains("Dawn"));
    EXPECT_TRUE(QFile::exists(locations.themeDirectory + "/Dawn.tmTheme"));

    controller->setTrashFunction([](const QString& path) -> Result<QString> {
        QFile::remove(path);
        return path;
    });
    // "Dark" is the current theme here, so deleting it must also move the selection to the one
    // that remains.
    EXPECT_TRUE(controller->deleteTheme(indexOf("Dark")));
    EXPECT_EQ(current(), "Dawn");
}

TEST_F(ThemeActionsTest, AddDarkThemeInvertsTheTemplateAndBecomesCurrent)
{
    controller->addThemeLight(false);
    // The name still comes from the template, even though the colours are inverted.
    EXPECT_EQ(current(), "Light");
    const QColor background = ColorExtensions::colorWithHexString(
        globalSettings(controller->currentTheme()).value("background").toString());
    EXPECT_TRUE(ColorExtensions::isDark(background));
    EXPECT_TRUE(controller->isDarkTheme());
    // Inverting twice comes back close to the start.
    ThemeDictionary twice = controller->currentTheme();
    ColorController::invertThemeDictionary(twice);
    const QColor back = ColorExtensions::colorWithHexString(globalSettings(twice).value("background").toString());
    // The template background is #FFFFFF, lightness 255; the margin down to 240 allows for
    // rounding in the two inversions.
    EXPECT_GT(back.lightness(), 240);
}

TEST_F(ThemeActionsTest, ResetRefusesAUserThemeAndRestoresAShippedOne)
{
    controller->addThemeLight(true);
    const QString uuid = controller->currentTheme().value("uuid").toString();
    // "Light" comes from the template, which lies outside the shipped themes folder, so there is
    // no shipped theme to go back to.
    EXPECT_FALSE(controller->resetTheme(indexOf("Light")));
    EXPECT_EQ(alerts.last(), "The theme \"Light\" cannot be reset.");

    // Adding "Light" made it current, and the edits below act on the current theme.
    controller->selectThemeAtIndex(indexOf("Dark"));
    // Row 0 is "Keyword", stored at index 1 of the settings list because the global item at index
    // 0 is not listed.
    controller->setListedItemValue(0, "foreground", "#123456");
    // After this no shipped theme has the current name, so the reset must find the original by
    // something other than the name.
    controller->renameCurrentTheme("Mine");
    // Puts the renamed theme on disk before the reset; otherwise the check that Mine.tmTheme is
    // gone would prove nothing.
    controller->writeCurrentThemeNow();
    EXPECT_TRUE(controller->resetTheme(indexOf("Mine")));
    EXPECT_EQ(current(), "Dark");
    EXPECT_FALSE(controller->themeList().contains("Mine"));
    EXPECT_FALSE(QFile::exists(locations.themeDirectory + "/Mine.tmTheme"));
    EXPECT_EQ(
        controller->currentTheme().value("settings").toList()[1].toMap().value("settings").toMap().value("foreground"),
        "#FF0000");
    Q_UNUSED(uuid);
}

TEST_F(ThemeActionsTest, ResetAllRemovesUserThemes)
{
    controller->addThemeLight(true);
    controller->writeCurrentThemeNow();
    ASSERT_TRUE(QFile::exists(locations.themeDirectory + "/Light.tmTheme"));
    // Answer 1 declines the confirmation and must leave the themes alone; 0, set further down,
    // accepts it.
    answer = 1;
    EXPECT_FALSE(controller->resetThemes());
    EXPECT_TRUE(controller->themeList().contains("Light"));
    answer = 0;
    EXPECT_TRUE(controller->resetThemes());
    EXPECT_EQ(controller->themeList(), QStringList({ "Dark", "Dawn" }));
    EXPECT_FALSE(QFile::exists(locations.themeDirectory + "/Light.tmTheme"));
}

TEST_F(ThemeActionsTest, ImportNamesALegacyThemeAfterItsFileAndRejectsUnreadableFiles)
{
    QFile bad(dir.filePath("bad.tmTheme"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a plist");
    bad.close();
    // Snapshot for the comparison after both failed imports: a rejected file must not leave an
    // entry behind.
    const QStringList before = controller->themeList();
    const Result<void> unreadable = controller->importWithURL(bad.fileName());
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().message.contains("bad.tmTheme")) << unreadable.error().message.toStdString();
    write({ { "FontSize", 12 } }, "settings.tmTheme"); // a property list, but no theme
    const Result<void> noTheme = controller->importWithURL(dir.filePath("settings.tmTheme"));
    ASSERT_FALSE(noTheme);
    EXPECT_TRUE(noTheme.error().message.contains("not a colour theme")) << noTheme.error().message.toStdString();
    EXPECT_EQ(controller->themeList(), before);
    // An empty settings list is enough for hasThemeKeys, which tests the type and not the content.
    // The dictionary has no name, so the theme ends up as "Untitled".
    write({ { "settings", QVariantList() } }, "plain.tmTheme");
    EXPECT_TRUE(controller->importWithURL(dir.filePath("plain.tmTheme")));
    EXPECT_EQ(current(), "Untitled");
    // The name is taken from inside the file, not from "again", and it clashes with the existing
    // "Dark", hence "Dark 2".
    write(theme("Dark", {}, "X"), "again.tmTheme");
    EXPECT_TRUE(controller->importWithURL(dir.filePath("again.tmTheme")));
    EXPECT_EQ(current(), "Dark 2");
}

TEST_F(ThemeActionsTest, ExportWritesAtomicallyAndReportsFailure)
{
    const QString target = dir.filePath("out.tmTheme");
    ASSERT_TRUE(controller->exportTheme(target));
    EXPECT_EQ(PropertyList::readFile(target)->toMap().value("name"), "Dark");
    // The parent folder does not exist, and the export must fail instead of creating it.
    EXPECT_FALSE(controller->exportTheme(dir.filePath("missing/folder/out.tmTheme")));
}

TEST_F(ThemeActionsTest, ListedItemsHideSpecialScopesUnlessAllAreShown)
{
    QStringList names;
    // "Dark" stores four items: global 0, "Keyword" 1, "Link" 2 and "String" 3. The list holds
    // indexes into that array, so each must be used on the settings list and not as a row number.
    for (int index : controller->listedItemIndexes())
        names.append(controller->currentTheme().value("settings").toList()[index].toMap().value("name").toString());
    EXPECT_EQ(names, QStringList({ "Keyword", "String" }));
    controller->setShowsAllItems(true);
    // Showing all brings back "Link" but not the global item, so three of the four are listed.
    EXPECT_EQ(controller->listedItemIndexes().size(), 3);
}

TEST_F(ThemeActionsTest, NewItemGoesRightAfterTheSelectedItemWhereverItIs)
{
    // Row 1 is "String" at index 3 (the hidden "Link" sits before it).
    int row = controller->addItem(1);
    QVariantList items = controller->currentTheme().value("settings").toList();
    EXPECT_EQ(items[4].toMap().value("name"), "Untitled");
    // Rows count listed items only: "Keyword" 0, "String" 1, new item 2, although its index in the
    // settings list is 4.
    EXPECT_EQ(row, 2);
    // With -1, meaning no selected row, the item goes to the end.
    row = controller->addItem(-1);
    items = controller->currentTheme().value("settings").toList();
    EXPECT_EQ(items.last().toMap().value("name"), "Untitled");
    EXPECT_EQ(row, controller->listedItemIndexes().size() - 1);

    // A theme without a global item.
    controller->editCurrentTheme([](ThemeDictionary& t) {
        // QVariant hands out a copy of the list, so the shortened list has to be inserted again.
        QVariantList all = t.value("settings").toList();
        all.removeFirst();
        t.insert("settings", all);
    });
    // Without the global item, row 0 is "Keyword" at index 0, so the new item belongs at index 1.
    // Code that assumed a global item in front would be off by one here.
    row = controller->addItem(0);
    EXPECT_EQ(controller->currentTheme().value("settings").toList()[1].toMap().value("name"), "Untitled");
    EXPECT_EQ(row, 1);
}

TEST_F(ThemeActionsTest, EditsNotifyAndWriteOnTheirOwnClocks)
{
    const QString file = locations.themeDirectory + "/Dark.tmTheme";
    // Reads the file again on each call, so it can be polled; index 1 is "Keyword", the item
    // behind row 0.
    auto foregroundOnDisk = [&] {
        return PropertyList::readFile(file)
            ->toMap()
            .value("settings")
            .toList()[1]
            .toMap()
            .value("settings")
            .toMap()
            .value("foreground");
    };
    // Flushes a change that may still be pending, so the state checked next comes from the scope
    // edit.
    controller->postNotificationNow();
    controller->setListedItemValue(0, "scope", "keyword.control");
    EXPECT_TRUE(controller->isPendingThemeChange());
    EXPECT_EQ(controller->pendingThemeChangeDelay(), 1000); // a scope edit recolours after 1.0 s
    EXPECT_TRUE(controller->isPendingWrite());
    EXPECT_EQ(controller->pendingWriteDelay(), 500);
    // A second edit while the first is pending replaces the 1000 ms delay with 200 ms.
    controller->setListedItemValue(0, "bold", true);
    EXPECT_EQ(controller->pendingThemeChangeDelay(), 200); // other edits after 0.2 s
    ASSERT_TRUE(waitUntil([&] { return !controller->isPendingThemeChange(); }));

    controller->setListedItemValue(0, "foreground", "#00000000"); // alpha 0 removes the key
    EXPECT_FALSE(controller->currentTheme()
                     .value("settings")
                     .toList()[1]
                     .toMap()
                     .value("settings")
                     .toMap()
                     .contains("foreground"));
    // The key is gone from memory at once but from the file only after the delayed write, so the
    // disk is polled. An absent key reads as an invalid QVariant.
    ASSERT_TRUE(waitUntil([&] { return !foregroundOnDisk().isValid(); }));

    // Choosing a line highlight colour also switches the highlighting itself on in the defaults.
    controller->setGlobalColor("lineHighlight", "#FF000040");
    EXPECT_TRUE(defaults.boolForKey("HighlightCurrentLine"));
}

TEST_F(ThemeActionsTest, RenamingTheCurrentThemeFollowsItInTheSettings)
{
    // One setting names the theme being renamed and the other does not; only the first may change.
    defaults.setObject("Dark", "ColorThemeLight");
    defaults.setObject("Dawn", "ColorThemeDark");
    controller->renameCurrentTheme("dawn");
    EXPECT_EQ(current(), "dawn 2"); // names compare case-insensitively
    EXPECT_EQ(defaults.stringForKey("ColorTheme"), "dawn 2");
    EXPECT_EQ(defaults.stringForKey("ColorThemeLight"), "dawn 2");
    EXPECT_EQ(defaults.stringForKey("ColorThemeDark"), "Dawn");
    // Forces the write so the folder can be checked: the new file must exist and the old one must
    // be gone, or the theme would be there twice.
    controller->writeCurrentThemeNow();
    EXPECT_TRUE(QFile::exists(locations.themeDirectory + "/dawn 2.tmTheme"));
    EXPECT_FALSE(QFile::exists(locations.themeDirectory + "/Dark.tmTheme"));
}

} // namespace
} // namespace qv
