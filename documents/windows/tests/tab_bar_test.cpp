/*
 * Drives a real tab bar widget through a TabView and synthetic mouse events, and checks where its
 * cells end up, what it animates and what it asks of its delegate. Changes to the TabView make the
 * bar lay itself out again, while user actions go to the RecordingDelegate, which notes them and
 * carries out tab moves on the TabView. Platform drags are replaced by a scripted one. Tests that
 * need an animation to progress must run the event loop themselves, with a time limit.
 */
#include "documents/windows/tab_bar.h"
#include "documents/windows/tab_bar_buttons.h"
#include "documents/windows/tab_bar_cell.h"
#include "documents/windows/tests/tab_bar_test_support.h"
#include "documents/windows/tests/window_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMouseEvent>

namespace qv {
namespace {

using testing::WindowTest;

using testing::RecordingDelegate;
using testing::sendMouse;

class TabBarTest : public WindowTest {
protected:
    // A bar with 500 points of room left of the add button.
    void makeBar(int tabs, int height = TabBar::Height)
    {
        // The tabs go in before the bar is given the view, so the bar meets them all at once and
        // not one by one. Tabs already in tabView stay there, so a test that calls this twice has
        // to empty the view in between.
        bar = std::make_unique<testing::ScriptedDragTabBar>();
        bar->setFixedHeight(height);
        bar->resize(533, height);
        bar->setDelegate(&delegate);
        delegate.views = { &tabView };
        for (int i = 0; i < tabs; ++i)
            addDocument();
        tabView.selectItem(0);
        bar->setTabView(&tabView);
    }
    Document* addDocument()
    {
        // The title is the count before insertion, so the sixth tab is T5.
        Document* document = newDocument(QStringLiteral("T%1").arg(tabView.count()));
        tabView.insertItem(tabView.count(), document, document->displayName(), nullptr);
        return document;
    }
    QList<int> lefts() const
    {
        // Reads the frame a cell is heading for, not its current geometry, so the result is right
        // while an animation is still running. Hidden cells give -1.
        QList<int> result;
        for (TabBarCell* cell : bar->cells())
            result.append(cell->isHidden() ? -1 : cell->animatorFrame().x());
        return result;
    }
    void drag(TabBarCell* cell, QPointF to)
    {
        // Positions are relative to the cell, so the distance dragged is measured from x = 50, not
        // from the cell's edge.
        sendMouse(cell, QEvent::MouseButtonPress, QPointF(50, 12));
        sendMouse(cell, QEvent::MouseMove, to);
        sendMouse(cell, QEvent::MouseButtonRelease, to);
    }

    // The order matters at destruction: bar goes first, while the delegate and the view it was
    // given pointers to still exist.
    TabView tabView;
    RecordingDelegate delegate;
    std::unique_ptr<testing::ScriptedDragTabBar> bar;
};

TEST_F(TabBarTest, OverflowShowsTheChosenTabInTheLastSlot)
{
    makeBar(5);
    EXPECT_EQ(lefts(), (QList<int> { 7, 107, 207, 307, 407 }));
    EXPECT_FALSE(bar->overflowButton()->isVisibleTo(bar.get()));
    addDocument();
    EXPECT_EQ(lefts(), (QList<int> { 7, 102, 197, 292, 387, -1 }));
    EXPECT_TRUE(bar->overflowButton()->isVisibleTo(bar.get()));
    EXPECT_EQ(bar->overflowButton()->geometry(), QRect(482, 0, 25, 24));

    // The menu lists the overflow cell and the hidden one; choosing the hidden one shows it last.
    QMenu menu;
    bar->fillOverflowMenu(menu);
    // Five slots for six tabs: T4 holds the last slot and T5 is hidden, so T5 is the second entry.
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions().at(1)->text(), QStringLiteral("T5"));
    menu.actions().at(1)->trigger();
    EXPECT_EQ(tabView.selectedIndex(), 5);
    EXPECT_EQ(bar->overflowCell(), bar->cells().at(5));
    EXPECT_EQ(bar->cells().at(5)->geometry().x(), 387);
    EXPECT_TRUE(bar->cells().at(4)->isHidden());
    EXPECT_TRUE(bar->overflowButton()->drawAsSelected());

    // Selecting a tab that is already in the row leaves T5 in the last slot; only the button's
    // selected look goes.
    tabView.selectItem(1);
    EXPECT_EQ(bar->overflowCell(), bar->cells().at(5));
    EXPECT_FALSE(bar->overflowButton()->drawAsSelected());

    // Move Tab Right on the overflow cell wraps it to the front.
    bar->moveTab(bar->overflowCell(), 1);
    // Index 5 plus 1 reaches the count of 6 and becomes 0. The title check below holds because the
    // delegate really moves the tab.
    EXPECT_EQ(delegate.moves, QList<int> { 0 });
    EXPECT_EQ(tabView.documentAt(0)->displayName(), QStringLiteral("T5"));
}

TEST_F(TabBarTest, OnlySingleChangesAnimate)
{
    makeBar(0);
    addDocument(); // the first layout of an empty bar
    EXPECT_EQ(bar->animatedLayoutCount(), 0);
    addDocument();
    EXPECT_EQ(bar->animatedLayoutCount(), 1);
    EXPECT_TRUE(bar->cells().at(1)->isAnimating());
    tabView.removeItem(0);
    EXPECT_EQ(bar->animatedLayoutCount(), 2);

    // Grouping turns the two insertions into one layout, and a change of two tabs at once is not
    // animated, so the count stays at 2.
    bar->beginLayoutGrouping();
    addDocument();
    addDocument();
    bar->endLayoutGrouping();
    EXPECT_EQ(bar->animatedLayoutCount(), 2);

    bar->setDisableAnimations(true);
    addDocument();
    EXPECT_EQ(bar->animatedLayoutCount(), 2);
    tabView.selectItem(0);
    EXPECT_EQ(bar->animatedLayoutCount(), 2);
}

TEST_F(TabBarTest, AnAnimationStartsFromWhereTheCellIs)
{
    makeBar(1);
    TabBarCell* cell = bar->cells().at(0);
    const QRect start = cell->geometry();
    // Asking for the frame the cell already has must not start an animation.
    cell->setAnimatorFrame(start);
    EXPECT_FALSE(cell->isAnimating());

    int completions = 0;
    cell->setAnimatorFrame(start.translated(200, 0));
    // Set after the animation has started, so it belongs to the run towards +200 that is cut short
    // below.
    cell->setAnimationCompletionHandler([&] { ++completions; });
    QElapsedTimer timer;
    timer.start();
    // Stops at the first visible step, which leaves the cell between its two frames.
    while (cell->geometry() == start && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QRect midway = cell->geometry();
    EXPECT_NE(midway, start);
    // Turning back midway ends the first run, whose handler is called at once and only once, and
    // starts a new run from the present position.
    cell->setAnimatorFrame(start);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(cell->isAnimating());
    EXPECT_EQ(cell->animatorFrame(), start);
    EXPECT_GE(cell->geometry().x(), start.x());
    timer.restart();
    while (cell->isAnimating() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(cell->geometry(), start);
}

// Runs the event loop until done() holds, for at most a few seconds.
template <typename Done> bool waitFor(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asks once more, so a condition met during the last round of events still counts as success.
    return done();
}

TEST_F(TabBarTest, AClosedTabFadesOutWhileItsNeighboursSlide)
{
    makeBar(3);
    // A child widget counts as visible only when its parents are shown, which the isVisible check
    // below needs.
    bar->show();
    // Becomes null when the cell is deleted, which is how the test sees the fade finish.
    QPointer<TabBarCell> closed = bar->cells().at(1);
    tabView.removeItem(1);
    ASSERT_TRUE(closed);
    // The cell leaves the list at once, so indexes match the remaining tabs, while its widget
    // lives on to fade. Until it is gone it must not catch clicks meant for the cells sliding
    // beneath it.
    EXPECT_FALSE(bar->cells().contains(closed.data()));
    EXPECT_TRUE(closed->isVisible());
    EXPECT_TRUE(closed->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(closed->graphicsEffect()), nullptr);
    EXPECT_TRUE(bar->cells().at(1)->isAnimating());
    EXPECT_TRUE(waitFor([&] { return closed.isNull(); }));

    // Without animations a closed tab goes at once.
    bar->setDisableAnimations(true);
    QPointer<TabBarCell> first = bar->cells().at(0);
    tabView.removeItem(0);
    // Accepts a cell that is already deleted or one merely hidden, so the moment of deletion is
    // left open.
    EXPECT_TRUE(!first || first->isHidden());
}

TEST_F(TabBarTest, ANewTabGrowsFromThePreviousTabsEdge)
{
    makeBar(3);
    bar->show();
    const QRect firstBefore = bar->cells().at(0)->geometry();
    // 500 / 3 = 166.67, rounded down plus one, is 167.
    EXPECT_EQ(firstBefore, QRect(7, 0, 167, 24));

    // Inserted after the first tab and selected: it starts at the first tab's old right edge, empty.
    bar->beginLayoutGrouping();
    Document* document = newDocument(QStringLiteral("New"));
    tabView.insertItem(1, document, document->displayName(), nullptr);
    tabView.selectItem(1);
    bar->endLayoutGrouping();
    TabBarCell* grown = bar->cells().at(1);
    // QRect::right() is x + width - 1, so the edge is 173 + 1 = 174. The target follows from four
    // tabs of 125: 7 + 125 = 132, drawn 126 wide.
    EXPECT_EQ(grown->geometry(), QRect(firstBefore.right() + 1, 0, 0, 24));
    EXPECT_EQ(grown->animatorFrame(), QRect(132, 0, 126, 24));
    ASSERT_TRUE(waitFor([&] { return !grown->isAnimating(); }));

    // Not selected, a new tab at the end also grows out of its left neighbour's edge.
    const QRect lastBefore = bar->cells().at(3)->geometry();
    addDocument();
    TabBarCell* appended = bar->cells().at(4);
    EXPECT_EQ(appended->geometry(), QRect(lastBefore.right() + 1, 0, 0, 24));
    EXPECT_EQ(appended->animatorFrame(), QRect(407, 0, 101, 24));
}

TEST_F(TabBarTest, ATabPushedOutOfTheRowShrinksIntoTheOverflowSlot)
{
    makeBar(5);
    bar->show();
    tabView.selectItem(4);
    TabBarCell* pushed = bar->cells().at(4);
    // Adding and selecting must reach the bar as one layout, in which the new tab takes the last
    // slot straight from the old one. A group that adds a single tab is still animated.
    bar->beginLayoutGrouping();
    Document* document = addDocument();
    tabView.selectItem(tabView.indexOfDocument(document));
    bar->endLayoutGrouping();
    ASSERT_EQ(bar->overflowCell(), bar->cells().at(5));
    EXPECT_FALSE(pushed->isHidden());
    // The last slot starts at 7 + 4 * 95 = 387. The cell stays visible while it narrows to nothing
    // there.
    EXPECT_EQ(pushed->animatorFrame(), QRect(387, 0, 0, 24));
    ASSERT_TRUE(waitFor([&] { return !pushed->isAnimating(); }));
    EXPECT_TRUE(pushed->isHidden());
    // Once hidden, the cell gets the full slot width back instead of staying 0 wide.
    EXPECT_EQ(pushed->geometry(), QRect(387, 0, 96, 24));
    EXPECT_EQ(bar->overflowCell()->geometry(), QRect(387, 0, 96, 24));
}

TEST_F(TabBarTest, CloseButtonsMenusAndTitles)
{
    for (const auto& [height, expected] :
        { std::pair { 24, QRect(5, 4, 16, 16) }, std::pair { 36, QRect(7, 8, 20, 20) } }) {
        makeBar(1, height);
        // The button is centred in height: (24 - 16) / 2 = 4 and (36 - 20) / 2 = 8.
        EXPECT_EQ(bar->cells().at(0)->closeButton()->geometry(), expected) << height;
        // Empties the shared view, so the next makeBar starts from no tabs.
        tabView.removeItem(0);
    }
    makeBar(3);
    TabBarCell* first = bar->cells().at(0);
    // Alt alone keeps this tab and closes the others; with Shift added, or with no modifier, just
    // this tab is closed. The delegate only records these requests, so the same cell can be used
    // three times.
    first->close(Qt::AltModifier);
    first->close(Qt::AltModifier | Qt::ShiftModifier);
    first->close({});
    EXPECT_EQ(delegate.kept, QList<Document*> { first->document() });
    EXPECT_EQ(delegate.closed, (QList<Document*> { first->document(), first->document() }));

    auto titles = [](TabBarCell* cell) {
        QStringList result;
        const std::unique_ptr<QMenu> menu = cell->makeMenu();
        for (QAction* action : menu->actions())
            result.append(action->text());
        return result;
    };
    EXPECT_FALSE(titles(bar->cells().at(0)).contains(QStringLiteral("Move Tab Left")));
    EXPECT_TRUE(titles(bar->cells().at(0)).contains(QStringLiteral("Move Tab Right")));
    EXPECT_FALSE(titles(bar->cells().at(2)).contains(QStringLiteral("Move Tab Right")));
    EXPECT_TRUE(titles(bar->cells().at(2)).contains(QStringLiteral("Move Tab to New Window")));
    // The higher index goes first, since removing tab 1 would renumber tab 2.
    tabView.removeItem(2);
    tabView.removeItem(1);
    const QStringList single = titles(bar->cells().at(0));
    EXPECT_FALSE(single.contains(QStringLiteral("Move Tab Left")) || single.contains(QStringLiteral("Move Tab Right"))
        || single.contains(QStringLiteral("Move Tab to New Window")));

    // A short title is centred but stays right of the close button; a long one is limited to the tab.
    TabBarCell* cell = bar->cells().at(0);
    cell->setTitle(QStringLiteral("a"));
    EXPECT_NEAR(cell->titleRect().center().x(), cell->width() / 2.0, 4);
    cell->setTitle(QString(200, QLatin1Char('w')));
    EXPECT_GE(cell->titleRect().x(), cell->closeButton()->geometry().right() + 1);
    EXPECT_LE(cell->titleRect().right(), cell->renderWidth());
}

TEST_F(TabBarTest, DraggingAlongTheBar)
{
    makeBar(3);
    TabBarCell* first = bar->cells().at(0);
    // Left of the margin it stays at 7; right it stops a pixel past the add button.
    sendMouse(first, QEvent::MouseButtonPress, QPointF(50, 12));
    sendMouse(first, QEvent::MouseMove, QPointF(-100, 12));
    EXPECT_EQ(first->x(), 7);
    sendMouse(first, QEvent::MouseMove, QPointF(2000, 76)); // 64 below the bar still moves
    // 507 + 1 = 508, the same limit the layout test uses for clamping.
    EXPECT_EQ(first->geometry().right() + 1, bar->addButton()->x() + 1);
    EXPECT_EQ(bar->draggedCell(), first);
    sendMouse(first, QEvent::MouseButtonRelease, QPointF(2000, 76));
    // Far past the end counts as the last of the three slots, index 2.
    EXPECT_EQ(delegate.moves, QList<int> { 2 });
    EXPECT_EQ(tabView.documentAt(2), first->document());
    EXPECT_EQ(bar->draggedCell(), nullptr);

    TabBarCell* cell = bar->cells().at(0);
    drag(cell, QPointF(50 + 167 * 0.45, 12)); // less than half a tab
    // 0.45 of a tab rounds to no shift, so the delegate is not asked again and the earlier move
    // remains the only one.
    EXPECT_EQ(delegate.moves.size(), 1);

    // 65 points below the bar the tab leaves it for a drag of its own; let go at once, it stays.
    sendMouse(cell, QEvent::MouseButtonPress, QPointF(50, 12));
    sendMouse(cell, QEvent::MouseMove, QPointF(60, 24 + 65));
    EXPECT_EQ(bar->draggedCell(), nullptr);
    EXPECT_EQ(bar->detachedCell(), cell);
    // Checked before the event loop runs: the cell has left the row but is still held as the
    // detached one. After processEvents the scripted drag has run once and, having no script,
    // returned a default outcome, which puts the cell back.
    EXPECT_EQ(bar->cells().size(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->drags, 1);
    EXPECT_EQ(bar->detachedCell(), nullptr);
    EXPECT_TRUE(delegate.newWindows.empty());
    EXPECT_EQ(bar->cells().size(), 3);
}

TEST_F(TabBarTest, DoubleClickOnTheEmptyBarAsksForATab)
{
    makeBar(1);
    // A single tab is capped at 260, so it ends near 268 and x = 400 is empty bar. The second
    // double click lands on the tab and must not add another.
    sendMouse(bar.get(), QEvent::MouseButtonDblClick, QPointF(400, 12));
    EXPECT_EQ(delegate.added, 1);
    sendMouse(bar->cells().at(0), QEvent::MouseButtonDblClick, QPointF(60, 12));
    EXPECT_EQ(delegate.added, 1);
}

TEST_F(TabBarTest, AButtonActsOnlyWhenReleasedInside)
{
    TabBarAddButton button;
    button.resize(26, 24);
    int actions = 0;
    button.setAction([&] { ++actions; });
    sendMouse(&button, QEvent::MouseButtonPress, QPointF(10, 10));
    sendMouse(&button, QEvent::MouseMove, QPointF(60, 10));
    sendMouse(&button, QEvent::MouseButtonRelease, QPointF(60, 10));
    EXPECT_EQ(actions, 0);
    // Leaving the button does not cancel the press: coming back to x = 12, inside its 26 points,
    // before the release still triggers the action.
    sendMouse(&button, QEvent::MouseButtonPress, QPointF(10, 10));
    sendMouse(&button, QEvent::MouseMove, QPointF(60, 10));
    sendMouse(&button, QEvent::MouseMove, QPointF(12, 10));
    sendMouse(&button, QEvent::MouseButtonRelease, QPointF(12, 10));
    EXPECT_EQ(actions, 1);
}

TEST_F(TabBarTest, TheBarLeavesTheSelectedTabUnpainted)
{
    makeBar(3);
    tabView.selectItem(1);
    const QImage image = bar->grab().toImage();
    // Three tabs start at 7, 173 and 340, so 185 lies in the selected one and 350 in the last. The
    // selected tab must show the plain window colour, with the others darker.
    const QColor behindSelected = image.pixelColor(185, 12);
    const QColor behindOther = image.pixelColor(350, 12);
    EXPECT_EQ(behindSelected, bar->palette().color(QPalette::Window));
    EXPECT_LT(behindOther.lightness(), behindSelected.lightness());
    // The top line is darker than the background below it.
    EXPECT_LT(image.pixelColor(510, 0).lightness(), image.pixelColor(510, 6).lightness());
}

} // namespace
} // namespace qv
