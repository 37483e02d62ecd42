/*
 * Operates the colours pane through its widgets and checks that the theme controller, the stored
 * defaults and the lists stay in step. Changes run both ways: clicks, edits and the colour panel
 * alter the current theme, while changes made on the controller must show up in the pane. The
 * tests share a fixture whose theme "Dark" is current at the start and whose "Dawn" lists no
 * scoped items.
 */
#include "platform/user_defaults.h"
#include "preferences/colors_preferences_view_controller.h"
#include "preferences/tests/theme_test_support.h"
#include "testsupport/wait_until.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The base fixture is constructed first, so its controller exists when the pane takes it. Calling
// view() then builds the widgets before a test asks for them.
class ColorsPaneTest : public testing_themes::ThemeFixture {
protected:
    ColorsPaneTest()
        : pane(*controller)
    {
        pane.view();
    }
    QStringList listedNames() const
    {
        QStringList names;
        for (int row = 0; row < pane.settingsTableView()->rowCount(); ++row)
            names.append(pane.settingsTableView()->item(row, 0)->text());
        return names;
    }
    ColorsPreferencesViewController pane;
};

// "Link" is a hidden item, and showing it keeps its place between the other two. The second click
// must hide it again.
TEST_F(ColorsPaneTest, HiddenItemsAppearOnlyWithShowAll)
{
    EXPECT_EQ(listedNames(), QStringList({ "Keyword", "String" }));
    pane.showAllButton()->click();
    EXPECT_EQ(listedNames(), QStringList({ "Keyword", "Link", "String" }));
    pane.showAllButton()->click();
    EXPECT_EQ(listedNames(), QStringList({ "Keyword", "String" }));
}

TEST_F(ColorsPaneTest, ThemeListIsSortedAndSelectingMakesCurrent)
{
    QListWidget* list = pane.tableView();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Dark");
    EXPECT_EQ(list->currentRow(), 0);
    list->setCurrentRow(1);
    EXPECT_EQ(controller->currentTheme().value("name"), "Dawn");
    EXPECT_EQ(defaults.stringForKey("ColorTheme"), "Dawn");

    controller->duplicateTheme(controller->selectionIndex());
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentItem()->text(), "Dawn 2");

    // Renaming to a taken name gives the next free one, and the list must show the name actually
    // given rather than the typed text.
    list->currentItem()->setText("Dark"); // an edit that ends on a taken name
    EXPECT_EQ(controller->currentTheme().value("name"), "Dark 2");
    EXPECT_EQ(list->currentItem()->text(), "Dark 2");
}

TEST_F(ColorsPaneTest, EditingTheCurrentLineColourTurnsOnItsHighlighting)
{
    // Switched off first, so the true value below can only come from the colour edit. The alpha 64
    // is hexadecimal 40 and is written last, hence "#FF000040".
    defaults.setBool(false, "HighlightCurrentLine");
    pane.colorWell("lineHighlight")->click();
    ASSERT_NE(pane.colorPanel(), nullptr);
    pane.colorPanel()->setCurrentColor(QColor(255, 0, 0, 64));
    EXPECT_TRUE(defaults.boolForKey("HighlightCurrentLine"));
    EXPECT_EQ(ThemeDictionaries::globalSettings(controller->currentTheme()).value("lineHighlight"), "#FF000040");
    pane.colorPanel()->close();
}

TEST_F(ColorsPaneTest, AddedItemFollowsTheSelectedRowAndColoursComeFromThePanel)
{
    pane.settingsTableView()->selectRow(0);
    pane.addItem();
    EXPECT_EQ(listedNames(), QStringList({ "Keyword", "Untitled", "String" }));
    EXPECT_EQ(pane.settingsTableView()->currentRow(), 1);
    pane.editItemColor("foreground");
    ASSERT_NE(pane.colorPanel(), nullptr);
    pane.colorPanel()->setCurrentColor(QColor(0x12, 0x34, 0x56));
    const QVariantList items = controller->currentTheme().value("settings").toList();
    // The table leaves out the unscoped item at index 0, so the new row 1 is item 2 of the theme.
    // Mixing up the two numberings would recolour "Keyword".
    EXPECT_EQ(items[2].toMap().value("settings").toMap().value("foreground"), "#123456");
    pane.colorPanel()->close();
    EXPECT_EQ(pane.selectItemWithScope("string"), 2);
    EXPECT_EQ(pane.selectItemWithScope("meta.link"), -1); // hidden items are not searched
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST_F(ColorsPaneTest, NameEditorUsesTheThemeColours)
{
    pane.view()->show();
    QTableWidget* table = pane.settingsTableView();
    // Opening the editor creates a line edit inside the table's viewport, which is why it is
    // looked up there and only after this call.
    table->editItem(table->item(0, 0));
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(0, 0, 0)); // "Dark"
    EXPECT_EQ(editor->palette().color(QPalette::Text), controller->currentCaretColor());
    editor->setText("Keywords");
    QTest::keyClick(editor, Qt::Key_Return); // the table commits on its next turn
    EXPECT_TRUE(waitUntil(
        [&] { return controller->currentTheme().value("settings").toList()[1].toMap().value("name") == "Keywords"; }));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST_F(ColorsPaneTest, ThemeChosenElsewhereIsSelectedInTheList)
{
    controller->setTheme("Dawn");
    EXPECT_EQ(pane.tableView()->currentItem()->text(), "Dawn");
    // The table is refilled as well: "Dawn" has no rows to list, so none of the items of "Dark"
    // may remain.
    EXPECT_EQ(pane.settingsTableView()->rowCount(), 0);
}

} // namespace
} // namespace qv
