/*
 * Tests the filter bar in a shown window 300 wide, on which the expected positions rest. A
 * recording delegate receives selections, title clicks and height changes, and the tests compare
 * its log with the bar's own state. Items and title share the bar: while a title is set the
 * buttons are gone, and clearing it brings them back. Fades are waited for in the event loop.
 */
#include "controls/small_progress_indicator.h"
#include "docs/filter_bar.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qv {
namespace {

class RecordingDelegate : public FilterBarDelegate {
public:
    void didSelectItemWithIdentifier(FilterBar&, const QVariant& identifier) override { selected << identifier; }
    void didClickTitle(FilterBar&) override { ++titleClicks; }
    void didChangeFrameHeight(FilterBar& bar, double oldHeight) override
    {
        heights << QPair<double, int>(oldHeight, bar.height());
        // Takes the top during the call, so that a bar that moved first and was put back later
        // would be noticed.
        topWhenTold = bar.y();
    }
    QVariantList selected;
    int titleClicks = 0;
    QList<QPair<double, int>> heights;
    int topWhenTold = -1;
};

class FilterBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        auto* layout = new QVBoxLayout(&window);
        // The top margin keeps the bar off y = 0, and the stretch below takes the spare height.
        layout->setContentsMargins(0, 10, 0, 0);
        layout->setSpacing(0);
        bar = new FilterBar(&window);
        layout->addWidget(bar);
        layout->addStretch();
        bar->setDelegate(&delegate);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }

    QWidget window;
    FilterBar* bar = nullptr;
    RecordingDelegate delegate;
};

TEST_F(FilterBarTest, ButtonsWrapOntoASecondRowAndTheBarGrowsDownwards)
{
    ASSERT_EQ(bar->width(), 300);
    bar->setItems({ "Python", "Python 2" }, { "a", "b" }, std::nullopt);
    EXPECT_EQ(bar->height(), 26);
    // 26 is the height of one row, which the empty bar already had, so nothing is told.
    EXPECT_TRUE(delegate.heights.isEmpty());
    EXPECT_EQ(delegate.selected, QVariantList { "a" });

    const int top = bar->y();
    bar->setItems({ "Python Reference", "Python Library", "Django Reference" }, { "a", "b", "c" }, 2);
    // A second row adds 20 to the 26 of one row.
    EXPECT_EQ(bar->height(), 46);
    ASSERT_EQ(delegate.heights.size(), 1);
    EXPECT_EQ(delegate.heights[0].first, 26.0);
    EXPECT_EQ(delegate.topWhenTold, top);
    QApplication::processEvents();
    EXPECT_EQ(bar->y(), top);
    // Two on the first row at the top, the third 20 points below at the left margin; all left of the spinner.
    const QList<FilterBarButton*>& buttons = bar->buttons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->geometry(), QRect(7, 5, buttons[0]->width(), 17));
    EXPECT_EQ(buttons[1]->geometry(), QRect(7 + buttons[0]->width() + 3, 5, buttons[1]->width(), 17));
    EXPECT_EQ(buttons[2]->geometry(), QRect(7, 25, buttons[2]->width(), 17));
    // QRect::right() is the last column inside, hence the + 1. The limit of 273 leaves room for
    // the spinner, which starts at 278.
    for (FilterBarButton* button : buttons)
        EXPECT_LE(button->geometry().right() + 1, 300 - 27) << button->text().toStdString();
    EXPECT_TRUE(buttons[2]->isChecked());
    EXPECT_EQ(delegate.selected.last(), QVariant("c"));
}

TEST_F(FilterBarTest, AButtonTooWideForAnyRowIsClippedOnTheFirstRow)
{
    bar->setItems({ QString(80, 'W') }, { 1 }, std::nullopt);
    ASSERT_EQ(bar->buttons().size(), 1);
    // The width is all that the row has: 300 less 7 on the left and 27 on the right.
    EXPECT_EQ(bar->buttons()[0]->geometry(), QRect(7, 5, 300 - 34, 17));
    EXPECT_EQ(bar->height(), 26);
}

TEST_F(FilterBarTest, SelectionFollowsAdditionsRemovalsAndClicks)
{
    bar->setItems({ "A", "B", "C" }, { "a", "b", "c" }, 2);
    // Drops the "c" told by setItems, so that only later selections are counted.
    delegate.selected.clear();

    // Removing one before the selected keeps the selected one.
    bar->removeItemWithIdentifier("a");
    EXPECT_EQ(bar->selectedItemIdentifier(), QVariant("c"));
    EXPECT_TRUE(delegate.selected.isEmpty());
    // Removing the selected one selects the first and tells the delegate.
    bar->removeItemWithIdentifier("c");
    EXPECT_EQ(delegate.selected, QVariantList { "b" });
    // Selecting it again tells again; unknown identifiers and duplicates are ignored.
    bar->selectItemWithIdentifier("b");
    bar->selectItemWithIdentifier("zzz");
    bar->addItem("B again", "b");
    // One "b" comes from the removal of "c", one from the repeated selection; the unknown
    // identifier and the duplicate add none.
    EXPECT_EQ(delegate.selected, (QVariantList { "b", "b" }));
    EXPECT_EQ(bar->items(), QStringList { "B" });

    bar->addItem("D", "d");
    QTest::mouseClick(bar->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(bar->selectedItemIdentifier(), QVariant("d"));
    EXPECT_TRUE(bar->buttons()[1]->isChecked());
    EXPECT_FALSE(bar->buttons()[0]->isChecked());

    // Emptied, then a first item is selected and told.
    bar->setItems({}, {}, std::nullopt);
    // The last entry was "d", so emptying the bar must itself have told the delegate, with an
    // invalid value.
    EXPECT_FALSE(delegate.selected.last().isValid());
    bar->addItem("E", "e");
    EXPECT_EQ(delegate.selected.last(), QVariant("e"));
    EXPECT_THROW(bar->setItems({ "A" }, { "a" }, 3), std::invalid_argument);
}

TEST_F(FilterBarTest, ATitleFadesInInsteadOfTheButtonsAndAClickReachesTheDelegate)
{
    bar->setItems({ "A", "B" }, { "a", "b" }, std::nullopt);
    bar->setTitle(QStringLiteral("No Documentation Sources. Configure..."));
    EXPECT_TRUE(bar->buttons().isEmpty());
    // The buttons go at once, but the title starts faint and rises to 0.8, its full strength.
    EXPECT_LT(bar->titleOpacity(), 0.5);
    EXPECT_TRUE(waitInEventLoop([&] { return bar->titleOpacity() == 0.8 && bar->buttonContainerOpacity() == 0; }, 2000));
    EXPECT_EQ(bar->titleLabel()->toolTip(), QStringLiteral("No Documentation Sources. Configure..."));

    // The same title again does nothing.
    bar->setTitle(QStringLiteral("No Documentation Sources. Configure..."));
    // Read without waiting: a restarted fade would show a lower value.
    EXPECT_EQ(bar->titleOpacity(), 0.8);

    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(150, 12));
    EXPECT_EQ(delegate.titleClicks, 1);

    // The two items were kept while the title was shown, so their buttons can be made again.
    bar->setTitle(std::nullopt);
    EXPECT_EQ(bar->buttons().size(), 2);
    EXPECT_TRUE(waitInEventLoop([&] { return bar->titleOpacity() == 0 && bar->buttonContainerOpacity() == 1; }, 2000));
}

TEST_F(FilterBarTest, TheSpinnerNarrowsTheTitle)
{
    bar->setTitle(QStringLiteral("Short"));
    EXPECT_EQ(bar->titleLabel()->geometry(), QRect(5, 4, 290, 22));
    EXPECT_FALSE(bar->isLoading());
    bar->startLoading();
    EXPECT_TRUE(bar->isLoading());
    EXPECT_EQ(bar->loader()->geometry(), QRect(300 - 22, 5, 16, 16));
    // Both sides give up 20: 290 - 40 = 250, starting at 25.
    EXPECT_EQ(bar->titleLabel()->geometry(), QRect(25, 4, 250, 22)) << "a short title stays centred";
    bar->setTitle(QString(60, 'M'));
    // Only the spinner's side gives up 20: 290 - 20 = 270.
    EXPECT_EQ(bar->titleLabel()->geometry(), QRect(5, 4, 270, 22)) << "a long one gives up the right only";
    bar->stopLoading();
    EXPECT_FALSE(bar->isLoading());
    EXPECT_EQ(bar->titleLabel()->geometry(), QRect(5, 4, 290, 22));
}

TEST_F(FilterBarTest, TheBarDimsWhileItsWindowIsInactive)
{
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitInEventLoop([&] { return window.isActiveWindow(); }, 2000));
    EXPECT_EQ(bar->barOpacity(), 1.0);
    // A second window is activated because that is what takes the active state from the first.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitInEventLoop([&] { return !window.isActiveWindow(); }, 2000));
    EXPECT_EQ(bar->barOpacity(), 0.6);
}

} // namespace
} // namespace qv
