/*
 * Checks a menu that filters its items as the user types, a long menu that opens at its checked
 * item, and a table that passes key commands to its owner. The fixture opens a real popup, and the
 * tests send keys to it and then look at which actions are visible, which one is active and which
 * ranges matched. Filtering works by changing the visibility of the actions, so closing the menu
 * has to put it back without revealing items their owner had hidden.
 */
#include "controls/fuzzy_search_menu.h"

#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

class FuzzySearchMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* title : { "openFile", "saveAll", "closeWindow", "settings" })
            items.append(menu.addAction(QString::fromUtf8(title)));
        separator = menu.addSeparator();
        ownerHidden = menu.addAction(QStringLiteral("secret"));
        ownerHidden->setVisible(false);
        // popup() returns at once, unlike exec(), so the test can go on and send keys to the open
        // menu.
        menu.popup(QPoint(10, 10));
        QApplication::processEvents();
    }
    void TearDown() override { menu.hide(); }
    QStringList visibleTitles() const
    {
        QStringList titles;
        for (QAction* item : menu.actions()) {
            if (item->isVisible() && !item->isSeparator())
                titles.append(item->text());
        }
        return titles;
    }
    FuzzySearchMenu menu;
    // The four titled actions in the order they were added: items[2] is closeWindow and items[3]
    // is settings.
    QList<QAction*> items;
    QAction* separator = nullptr;
    QAction* ownerHidden = nullptr;
};

TEST_F(FuzzySearchMenuTest, TypingFiltersBoldsAndHighlights)
{
    QTest::keyClicks(&menu, QStringLiteral("se"));
    EXPECT_EQ(menu.fuzzyQuery(), QStringLiteral("se"));
    // openFile has no s and drops out. The title that begins with the query wins the highlight,
    // with one matched range at 0 of length 2.
    EXPECT_FALSE(visibleTitles().contains(QStringLiteral("openFile")));
    EXPECT_TRUE(visibleTitles().contains(QStringLiteral("settings")));
    EXPECT_FALSE(separator->isVisible());
    EXPECT_FALSE(ownerHidden->isVisible()); // hidden by its owner: never shown
    EXPECT_EQ(FuzzySearchMenu::matchedRanges(items[3]), (QList<Range> { { 0, 2 } }));
    EXPECT_EQ(menu.activeAction(), items[3]);
}

TEST_F(FuzzySearchMenuTest, ALetterThatEmptiesTheMenuIsDropped)
{
    QTest::keyClicks(&menu, QStringLiteral("o"));
    const QStringList before = visibleTitles();
    // With o typed, neither oz nor oq matches a title. Each letter is refused in turn, so the
    // query stays o and the list does not change.
    QTest::keyClick(&menu, Qt::Key_Z);
    QTest::keyClick(&menu, Qt::Key_Q);
    EXPECT_EQ(menu.fuzzyQuery(), QStringLiteral("o"));
    EXPECT_EQ(visibleTitles(), before);
}

TEST_F(FuzzySearchMenuTest, EscapeClearsThenClosesAndClosingRestoresEverything)
{
    QTest::keyClicks(&menu, QStringLiteral("sa"));
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_TRUE(menu.fuzzyQuery().isEmpty());
    EXPECT_TRUE(menu.isVisible());
    // The four titles are back while the menu is still open; the action hidden by its owner is not
    // among them.
    EXPECT_EQ(visibleTitles().size(), 4);
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(separator->isVisible());
    EXPECT_FALSE(ownerHidden->isVisible());
    for (QAction* item : items)
        EXPECT_TRUE(FuzzySearchMenu::matchedRanges(item).isEmpty());
}

TEST_F(FuzzySearchMenuTest, ThePreviouslyHighlightedItemWinsATie)
{
    menu.setActiveAction(items[2]);
    menu.performFuzzySearch(QString()); // every non-empty title ties at rank 1
    EXPECT_EQ(menu.activeAction(), items[2]);
}

TEST(LargeMenu, OpensWithItsOneCheckedItemHighlighted)
{
    LargeMenu menu;
    for (int i = 0; i < 5; ++i) {
        QAction* item = menu.addAction(QStringLiteral("Language %1").arg(i));
        item->setCheckable(true);
        item->setChecked(i == 3);
    }
    menu.popup(QPoint(0, 0));
    // The highlight may arrive only after popup() has returned, so the test waits up to half a
    // second for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.activeAction() != nullptr; }, 500));
    EXPECT_EQ(menu.activeAction(), menu.actions()[3]);
    menu.hide();
}

TEST(ResponderDelegateTableView, HandsCommandsToItsOwner)
{
    ResponderDelegateTableView table;
    QStringList handled;
    table.setSelectorHandler([&](const QString& selector) {
        handled << selector;
        return true;
    });
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&table, Qt::Key_Backspace);
    // Comparing the whole list also shows that each key press reached the handler exactly once and
    // in order.
    EXPECT_EQ(handled, (QStringList { QStringLiteral("copy:"), QStringLiteral("deleteBackward:") }));
}

} // namespace
} // namespace qv
