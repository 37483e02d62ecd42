/*
 * Drives the keyboard preferences pane through its real widgets, against binding sets written to
 * temporary folders. A manager reads the two folders, a controller builds the pane on that
 * manager, and the test then filters, switches tabs, selects a row and clicks a cell, checking
 * what the table, pop-up and editor show. The steps build on one another, so their order matters.
 */
#include "keybindings/ui/key_equivalent_cell.h"
#include "keybindings/ui/keyboard_preferences_view_controller.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Map = QVariantMap;
using List = QVariantList;

// The pane's widgets follow the pane: rows, the filter, the tabs, the set pop-up and the code editor.
TEST(KeyboardPreferencesView, WidgetsFollowThePane)
{
    // The active set is remembered in the shared user defaults, so it is reset before the manager
    // is built and again at the end; a leftover choice could otherwise decide which set the pane
    // shows.
    UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
    QTemporaryDir bundled, user;
    ASSERT_TRUE(
        PropertyList::writeFile(Map { { "title", "Default" }, { "readOnly", true },
                                    { "keyBindings",
                                        List { Map { { "keyEquivalent", "@s" }, { "command", "save" } },
                                            Map { { "keyEquivalent", "" }, { "command", "revert" } },
                                            Map { { "title", "Hello" }, { "keyEquivalent", "" },
                                                { "compoundCommandCode", "[\"insertText:\", \"hi\"]" },
                                                { "compoundCommandArray", List { "insertText:", "hi" } } } } } },
            QDir(bundled.path()).filePath("Default.qvBindings")));
    ASSERT_TRUE(PropertyList::writeFile(
        Map { { "title", "_Global_" }, { "readOnly", true } }, QDir(bundled.path()).filePath("Global.qvBindings")));
    KeyBindings manager({ bundled.path(), user.path() });
    KeyboardPreferencesViewController controller(manager);
    QWidget* view = controller.view();
    view->resize(700, 400);
    view->show();

    QTableView* table = controller.tableView();
    // Three bindings were written, but the one with compound command code belongs to the other
    // tab.
    EXPECT_EQ(table->model()->rowCount(), 2);
    controller.filterField()->setText(QStringLiteral("rev"));
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "revert");
    EXPECT_EQ(controller.popup()->itemText(0), "Default");
    EXPECT_EQ(controller.popup()->findText("_Global_"), -1);

    controller.segmentedControl()->setCurrentIndex(KeyboardPane::CompoundCommandsSegment);
    // Switching tabs must empty the filter, or "rev" would go on narrowing the new list.
    EXPECT_EQ(controller.filterField()->text(), "");
    ASSERT_EQ(table->model()->rowCount(), 1);
    table->selectRow(0);
    EXPECT_EQ(controller.compoundCommandTextView()->toPlainText(), "[\"insertText:\", \"hi\"]");

    // A click in the key column starts recording in that row's recorder.
    const QRect rect = table->visualRect(table->model()->index(0, 1));
    // The point lies about a quarter of the column's width in from its left edge.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(rect.width() / 4, 0));
    KeyEquivalentCell* cell = controller.pane().cellForBinding(*controller.pane().tableData()[0]);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isRecording());
    // Ends the recording that the click began, before the pane is torn down.
    cell->endMonitor();
    UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
}

} // namespace
} // namespace qv
