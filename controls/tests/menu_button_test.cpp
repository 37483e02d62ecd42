/*
 * Checks when a menu button sends its action and when it opens its menu, then how block menu items
 * call back and find their ancestors. The button tests share a fixture with a shown window, and
 * they drive the button with real mouse events while a signal spy counts the actions sent. In the
 * delayed mode the time between press and release decides the outcome, so those tests wait
 * relative to HoldInterval.
 */
#include "controls/block_menu_item.h"
#include "controls/menu_button.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The button and the menu are children of the window and are deleted with it. The submenu gives
// the font test an item below the top level.
class MenuButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        button = new MenuButton(&window);
        button->setGeometry(10, 10, 80, 24);
        menu = new QMenu(&window);
        menu->addAction(QStringLiteral("One"));
        menu->addSeparator();
        QMenu* sub = menu->addMenu(QStringLiteral("More"));
        subItem = sub->addAction(QStringLiteral("Deep"));
        button->setButtonMenu(menu);
        window.show();
    }
    // Some tests end with the menu still open, so it is closed here before the window and its
    // children are destroyed.
    void TearDown() override { menu->hide(); }
    QWidget window;
    MenuButton* button = nullptr;
    QMenu* menu = nullptr;
    QAction* subItem = nullptr;
};

TEST_F(MenuButtonTest, DelayedButtonClickedQuicklySendsTheActionAndShowsNoMenu)
{
    button->setDelayed(true);
    QSignalSpy sent(button, &MenuButton::actionSent);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(sent.count(), 1);
    // Waiting past the hold interval shows that the release cancelled the pending menu. Checking
    // straight after the click would pass even if a timer were still running.
    QTest::qWait(MenuButton::HoldInterval + 100);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(MenuButtonTest, DelayedButtonHeldShowsTheMenuAndSendsNothingOnRelease)
{
    button->setDelayed(true);
    QSignalSpy sent(button, &MenuButton::actionSent);
    QTest::mousePress(button, Qt::LeftButton);
    // The hold's timer fires once the interval has passed, later on a loaded machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, MenuButton::HoldInterval + 10000));
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(sent.count(), 0);
}

TEST_F(MenuButtonTest, PressShowsTheMenuAtOnceAndRightPressAlways)
{
    QSignalSpy sent(button, &MenuButton::actionSent);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(button->isDown());
    // The menu is closed before the release, so the release reaches a button whose press was
    // already spent on the menu and must not count as a click.
    menu->hide();
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(sent.count(), 0);

    // The delay applies to the left button only: a right press opens the menu without waiting for
    // the hold interval.
    button->setDelayed(true);
    QTest::mousePress(button, Qt::RightButton);
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(MenuButtonTest, TitlesArePlainAgainAfterTheMenuCloses)
{
    MenuButton::popUpMenu(menu, button);
    // The 12 point size has to reach items inside submenus as well as those at the top level.
    EXPECT_EQ(subItem->font().pointSizeF(), 12);
    EXPECT_EQ(menu->actions().first()->font().pointSizeF(), 12);
    menu->hide();
    EXPECT_FALSE(button->isDown());
    // A resolve mask of 0 means that no font property is set on the item itself. Comparing point
    // sizes would not show this, because an explicitly set font can match the default.
    for (QAction* item : { subItem, menu->actions().first() })
        EXPECT_EQ(item->font().resolveMask(), 0u) << item->text().toStdString();
}

TEST(BlockMenuItem, CallsItsBlockAndKnowsItsAncestors)
{
    QMenu top;
    QMenu* sub = top.addMenu(QStringLiteral("Sub"));
    QMenu* deeper = sub->addMenu(QStringLiteral("Deeper"));
    QStringList calls;
    // The block receives the chosen action as its argument, which is how it can record the title.
    // It captures the list by reference, so the list has to outlive the item's last trigger.
    QAction* item = makeBlockMenuItem(
        QStringLiteral("Run"), [&](QAction* chosen) { calls << chosen->text(); }, true, deeper);
    deeper->addAction(item);
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_EQ(calls, QStringList { QStringLiteral("Run") });
    // An empty block replaces the first one, so the count below stays at 1.
    setTargetBlock(item, {});
    item->trigger(); // beeps, calls nothing
    EXPECT_EQ(calls.size(), 1);

    QAction* sibling = top.addAction(QStringLiteral("Other"));
    // An item counts as its own descendant. From there the search climbs through the menu actions
    // of the enclosing menus, so both levels match, while a null ancestor or the reverse direction
    // gives false.
    EXPECT_TRUE(isDescendantOfItem(item, item));
    EXPECT_TRUE(isDescendantOfItem(item, deeper->menuAction()));
    EXPECT_TRUE(isDescendantOfItem(item, sub->menuAction()));
    EXPECT_FALSE(isDescendantOfItem(item, sibling));
    EXPECT_FALSE(isDescendantOfItem(item, nullptr));
    EXPECT_FALSE(isDescendantOfItem(sub->menuAction(), item));
}

} // namespace
} // namespace qv
