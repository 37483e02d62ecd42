// Tab drags between bars and out of them. The platform's drag (QDrag::exec) needs a real pointer, so
// these tests run the bars' drags through a script that delivers the drag events to the bars and
// answers how the drag ended.
#include "documents/windows/tab_bar.h"
#include "documents/windows/tab_bar_buttons.h"
#include "documents/windows/tab_bar_cell.h"
#include "documents/windows/tab_bar_drag_data.h"
#include "documents/windows/tests/tab_bar_test_support.h"
#include "documents/windows/tests/window_test_support.h"

#include <QApplication>
#include <QElapsedTimer>

namespace qv {
namespace {

using testing::dragOver;
using testing::RecordingDelegate;
using testing::ScriptedDragTabBar;
using testing::sendMouse;
using testing::WindowTest;
using DragOutcome = TabBar::DragOutcome;

// Marks a drag as begun a second ago, longer than a short drag.
void ageDrag(QDrag& drag)
{
    // Overwrites the start time the drag carries, in the text form that TabBarDragData::began()
    // reads back. The bar judges a drag's length by it, so no test has to wait.
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-1);
    drag.mimeData()->setData(TabBarDragData::mimeType(), earlier.toString(Qt::ISODateWithMs).toLatin1());
}

// Presses on the cell and drags it 65 points below its bar: it leaves the bar.
void tearOut(TabBarCell* cell)
{
    // Both points are in the cell's coordinates. The move only detaches the cell; the drag itself,
    // and with it the script, runs from the event loop, so a test has to call processEvents()
    // before it looks at the outcome.
    sendMouse(cell, QEvent::MouseButtonPress, QPointF(50, 12));
    sendMouse(cell, QEvent::MouseMove, QPointF(60, TabBar::Height + 65));
}

// Keeps bars, tab views and the delegate that carries out the bars' requests. The delegate holds
// plain pointers to the views, so a view that lives shorter than the fixture has to be taken off
// its list.
class TabBarDragTest : public WindowTest {
protected:
    // A bar with 500 points of room left of the add button, in a window of its own, showing a tab view
    // of the given tabs; the first is selected.
    ScriptedDragTabBar* makeBar(TabView& view, const QStringList& titles)
    {
        auto window = std::make_unique<QWidget>();
        window->resize(533, 300);
        auto* bar = new ScriptedDragTabBar;
        bar->setParent(window.get());
        bar->setGeometry(0, 0, 533, TabBar::Height);
        bar->setDelegate(&delegate);
        delegate.views.append(&view);
        for (const QString& title : titles) {
            Document* document = newDocument(title);
            view.insertItem(view.count(), document, title, nullptr);
        }
        // The tab view is filled and has its selection before the bar sees it, so the bar starts
        // out with the complete row.
        view.selectItem(0);
        bar->setTabView(&view);
        windows.push_back(std::move(window));
        return bar;
    }
    static QStringList titles(const TabView& view)
    {
        QStringList result;
        for (int i = 0; i < view.count(); ++i)
            result.append(view.labelAt(i));
        return result;
    }
    // Takes the left edges from animatorFrame() and not from geometry(), so a test can check a row
    // without waiting for an animation. The order is that of cells(), which need not be the order
    // on the screen.
    static QList<int> animatorLefts(const TabBar* bar)
    {
        QList<int> result;
        for (TabBarCell* cell : bar->cells())
            result.append(cell->animatorFrame().x());
        return result;
    }

    RecordingDelegate delegate;
    TabView first;
    TabView second;
    // Declared last and so destroyed first: the windows own the bars, and the bars point to the
    // views and the delegate above.
    std::vector<std::unique_ptr<QWidget>> windows;
};

TEST_F(TabBarDragTest, DraggingAlongTheBarOpensTheGapOneSlotAtATime)
{
    ScriptedDragTabBar* bar = makeBar(first, { "A", "B", "C" });
    TabBarCell* dragged = bar->cells().at(0);
    TabBarCell* next = bar->cells().at(1);
    // Three tabs share the 500 points, about 166.7 each.
    const double tab = 500.0 / 3;
    sendMouse(dragged, QEvent::MouseButtonPress, QPointF(50, 12));
    // The mouse offset points from where it was pressed, in the moving cell's coordinates.
    auto moveBy = [&](QEvent::Type type, double offset) {
        // The row starts at 7 and the press was at 50 in the cell, so the mouse is at 57 + offset
        // in the bar. The cell follows the mouse, so its present x has to be taken off at each
        // event: for an offset of 100 with the cell at 73, the point is 157 - 73 = 84.
        sendMouse(dragged, type, QPointF(7 + 50 + offset - dragged->x(), 12));
    };
    // Offsets in tab widths: the drop slot, and whether the row was laid out again to show it.
    const struct {
        double tabs;
        int dropSlot;
        bool relayout;
    } steps[] = { { 0.4, 0, true }, { 0.6, 1, true }, { 1.4, 1, false }, { 1.6, 2, true }, { 1.45, 1, true } };
    // The slot changes when the tab has passed half of the next width: 0.6 gives 1, 1.4 is still
    // 1, 1.6 gives 2, and 1.45 falls back to 1. The first step lays out the row although the slot
    // stays 0, because the drag begins there; at 1.4 nothing changes and no layout may run.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tabs);
        const int layouts = bar->layoutCount();
        moveBy(QEvent::MouseMove, step.tabs * tab);
        EXPECT_EQ(bar->currentLayout().dropSlot, step.dropSlot);
        EXPECT_EQ(bar->layoutCount() > layouts, step.relayout);
    }
    EXPECT_EQ(next->animatorFrame().x(), 7); // the gap is where the first tab was
    // Released at the offset of the last step, so A lands in slot 1, behind B.
    moveBy(QEvent::MouseButtonRelease, 1.45 * tab);
    EXPECT_EQ(titles(first), (QStringList { "B", "A", "C" }));
}

TEST_F(TabBarDragTest, ATabFromAnotherBarLandsWhereTheGapShows)
{
    ScriptedDragTabBar* target = makeBar(first, { "A", "B", "C" });
    ScriptedDragTabBar* source = makeBar(second, { "D", "E" });
    TabBarCell* placeholder = nullptr;
    int pictureWidth = 0;
    QList<int> gap;
    // Runs in place of the platform's drag. The two points enter the target bar near its left end
    // and then go far past its right end, which means the last slot. The picture's width and the
    // gap are noted during the drag because the placeholder is gone once the tab has dropped.
    source->script = [&](QDrag& drag) {
        const QList<QPointF> path { QPointF(60, 12), QPointF(1000, 12) };
        const Qt::DropAction action = dragOver(target, drag.mimeData(), path, true, [&](int step) {
            if (step == 0) {
                placeholder = target->placeholder();
                pictureWidth = placeholder ? placeholder->dragPicture().width() : 0;
            } else {
                gap = animatorLefts(target);
            }
        });
        // The outcome holds the drop action, the point where the drag ended and whether the mouse
        // button was still down. A button still down stands for a cancelled drag.
        return DragOutcome { action, {}, false };
    };
    TabBarCell* torn = source->cells().at(1);
    tearOut(torn);
    // Already true before the event loop runs: the cell is detached and hidden, and the source bar
    // has closed up to one tab.
    EXPECT_EQ(source->detachedCell(), torn);
    EXPECT_TRUE(torn->isHidden());
    EXPECT_EQ(source->cells().size(), 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(source->drags, 1);

    // Over the bar a placeholder, first among the cells, held a picture of the tab as wide as a slot;
    // at the far right the three tabs closed up to its left.
    ASSERT_NE(placeholder, nullptr);
    // Four slots share the 500 points, 125 each, and a cell is one point wider than its slot,
    // which makes 126.
    EXPECT_EQ(pictureWidth, 126);
    // The placeholder comes first in the list and shows at 7 + 3 * 125 = 382; A, B and C follow at
    // 7, 132 and 257.
    EXPECT_EQ(gap, (QList<int> { 382, 7, 132, 257 }));

    // The delegate is asked once, for index 3, behind the three tabs of the target.
    EXPECT_EQ(delegate.moves, QList<int> { 3 });
    EXPECT_EQ(titles(first), (QStringList { "A", "B", "C", "E" }));
    EXPECT_EQ(titles(second), QStringList { "D" });
    EXPECT_EQ(target->placeholder(), nullptr);
    EXPECT_EQ(source->detachedCell(), nullptr);
    EXPECT_EQ(target->cells().size(), 4);
    EXPECT_EQ(source->cells().size(), 1);
    // The tab takes the place the gap already held open, so nothing is left to slide.
    for (TabBarCell* cell : target->cells())
        EXPECT_FALSE(cell->isAnimating());
    EXPECT_EQ(target->cells().at(3)->geometry(), QRect(382, 0, 126, 24));
}

TEST_F(TabBarDragTest, ATabTornOutAndDroppedBackLandsAtTheGapWithoutAnimation)
{
    ScriptedDragTabBar* bar = makeBar(first, { "A", "B", "C" });
    // Three tabs before and after mean the same three slots, so these edges have to come back
    // unchanged even though the tabs have changed places.
    const QList<int> before = animatorLefts(bar);
    bar->script = [&](QDrag& drag) {
        return DragOutcome { dragOver(bar, drag.mimeData(), { QPointF(40, 12), QPointF(1000, 12) }), {}, false };
    };
    tearOut(bar->cells().at(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(first), (QStringList { "B", "C", "A" }));
    // The index counts the row without the torn tab: B and C remain, so the place at the far right
    // is 2.
    EXPECT_EQ(delegate.moves, QList<int> { 2 });
    ASSERT_EQ(bar->cells().size(), 3);
    for (TabBarCell* cell : bar->cells())
        EXPECT_FALSE(cell->isAnimating());
    EXPECT_EQ(animatorLefts(bar), before);
    EXPECT_EQ(bar->detachedCell(), nullptr);
}

TEST_F(TabBarDragTest, OnlyTabsOfThisProgramAreTaken)
{
    ScriptedDragTabBar* bar = makeBar(first, { "A", "B" });
    // Carries the right format and a valid time but is no TabBarDragData, so the format alone does
    // not get a tab accepted.
    QMimeData foreign;
    foreign.setData(TabBarDragData::mimeType(), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1());
    EXPECT_EQ(dragOver(bar, &foreign, { QPointF(40, 12) }), Qt::IgnoreAction);
    // A tab of this program whose drag already ended is refused too.
    TabBarDragData stale(bar);
    EXPECT_EQ(dragOver(bar, &stale, { QPointF(40, 12) }), Qt::IgnoreAction);
    EXPECT_EQ(bar->placeholder(), nullptr);
    EXPECT_EQ(bar->cells().size(), 2);
}

TEST_F(TabBarDragTest, LeavingABarTakesThePlaceholderAway)
{
    ScriptedDragTabBar* target = makeBar(first, { "A", "B" });
    ScriptedDragTabBar* source = makeBar(second, { "C", "D" });
    source->script = [&](QDrag& drag) {
        // The last argument false makes the drag leave the bar without a drop.
        dragOver(target, drag.mimeData(), { QPointF(200, 12) }, false);
        // Ignored with the button still down is a cancelled drag: no window opens, and the source
        // bar takes its tab back.
        return DragOutcome { Qt::IgnoreAction, {}, true };
    };
    tearOut(source->cells().at(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(target->placeholder(), nullptr);
    EXPECT_EQ(target->cells().size(), 2);
    EXPECT_EQ(target->draggedCell(), nullptr);
    EXPECT_EQ(titles(second), (QStringList { "C", "D" }));
    EXPECT_EQ(source->cells().size(), 2);
}

TEST_F(TabBarDragTest, ATabDroppedOutsideEveryBarOpensInAWindowThere)
{
    const QPoint dropPoint(700, 500);
    // The offscreen platform gives a window a thin frame once it shows.
    const int FrameSlack = 8;
    // The expected point works out as 700 - 40 / 2 - 400 / 2 = 480 across and 500 + 30 / 2 - 300 /
    // 2 = 365 down.
    EXPECT_EQ(TabBar::tornOffWindowPosition(dropPoint, QSize(40, 30), QSize(400, 300)), QPoint(480, 365));
    // A tab dropped outside the bars gets a window only if the drag lasted long enough, was not
    // cancelled and leaves another tab behind. An only tab moves its present window instead, as a
    // new one would leave the old one empty.
    const struct {
        const char* name;
        int tabs;
        bool aged;
        bool buttonDown;
        bool newWindow;
        bool ownWindowMoves;
    } cases[] = {
        { "two tabs: a window for the tab", 2, true, false, true, false },
        { "two tabs, a short drag is no drag", 2, false, false, false, false },
        { "two tabs, cancelled", 2, true, true, false, false },
        { "the only tab moves its own window", 1, true, false, false, true },
        { "the only tab, a short drag", 1, false, false, false, false },
        { "the only tab, cancelled", 1, true, true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TabView view;
        QStringList names { "A", "B" };
        ScriptedDragTabBar* bar = makeBar(view, names.mid(0, c.tabs));
        QWidget* own = bar->window();
        // A known starting place, so that a window which must not move can be checked exactly.
        own->move(10, 20);
        bar->script = [&](QDrag& drag) {
            // The age is set while the script runs, after the bar has put in the real start time
            // and before it judges the drag.
            if (c.aged)
                ageDrag(drag);
            return DragOutcome { Qt::IgnoreAction, dropPoint, c.buttonDown };
        };
        delegate.newWindows.clear();
        tearOut(bar->cells().at(0));
        QCoreApplication::processEvents();
        ASSERT_EQ(bar->drags, 1);
        // The window goes along with its only tab: it disappears for the drag.
        EXPECT_EQ(bar->windowOpacityDuringDrag, c.tabs == 1 ? 0.0 : 1.0);
        // The drag shows the window at a tenth of its size, four tenths when it goes along.
        EXPECT_EQ(bar->dragImageSize, c.tabs == 1 ? QSize(213, 120) : QSize(53, 30));
        // The opacity has to be back after every outcome, also after a cancelled or short drag, or
        // the window would stay invisible.
        EXPECT_EQ(own->windowOpacity(), 1.0);
        ASSERT_EQ(delegate.newWindows.size(), c.newWindow ? 1U : 0U);
        if (c.newWindow) {
            QWidget* window = delegate.newWindows.front().get();
            EXPECT_EQ(delegate.displays.last(), false);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->windowOpacity(), 1.0);
            // The position is worked out from the size the window really has. The distance is the
            // sum of both offsets, so the slack covers across and down together.
            EXPECT_LE((window->pos() - TabBar::tornOffWindowPosition(dropPoint, bar->dragImageSize, window->size()))
                          .manhattanLength(),
                FrameSlack);
            EXPECT_EQ(view.count(), c.tabs - 1);
        } else {
            EXPECT_EQ(view.count(), c.tabs);
        }
        if (c.ownWindowMoves) {
            EXPECT_LE(
                (own->pos() - TabBar::tornOffWindowPosition(dropPoint, bar->dragImageSize, own->size())).manhattanLength(),
                FrameSlack);
            EXPECT_TRUE(own->isVisible());
        } else {
            EXPECT_EQ(own->pos(), QPoint(10, 20));
        }
        EXPECT_EQ(bar->detachedCell(), nullptr);
        // No placeholder may be left over and no cell lost: the bar has one cell for each item of
        // its view.
        EXPECT_EQ(bar->cells().size(), view.count());
        // The view is a local of this round, so the bars that show it have to go before it does,
        // and the delegate must not keep its address.
        windows.clear();
        delegate.views.clear();
    }
}

TEST_F(TabBarDragTest, TheTabPictureIsTheTabOverItsWindowsBackground)
{
    ScriptedDragTabBar* bar = makeBar(first, { "A", "B" });
    TabBarCell* cell = bar->cells().at(0);
    const QRect frame = cell->geometry();
    // The picture is made of the detached cell, so the cell has to be detached first, which also
    // hides it.
    bar->setDetachedCell(cell);
    const QImage picture = bar->tabPicture(bar, 120).toImage();
    ASSERT_EQ(picture.size(), QSize(120, 24));
    const QColor window = bar->window()->palette().color(QPalette::Window);
    // The middle of the top edge has the plain background colour, so no line runs along the top
    // between the corners.
    EXPECT_EQ(picture.pixelColor(60, 2), window);
    EXPECT_EQ(picture.pixelColor(60, 0), window);
    // Lines on both sides, the two top corners and the bottom close the picture.
    for (const QPoint point : { QPoint(0, 10), QPoint(119, 10), QPoint(0, 0), QPoint(119, 0), QPoint(60, 23) }) {
        // Packs the point into one number for the failure message: (119, 10) reads 11910. This is
        // unambiguous while y stays under 100.
        SCOPED_TRACE(point.x() * 100 + point.y());
        EXPECT_LT(picture.pixelColor(point).lightness(), window.lightness());
    }
    // The close button shows.
    bool closeDrawn = false;
    // Searches the 16 by 16 square from (5, 4) for a pixel that differs from the background. That
    // is enough to show that the button was drawn, without fixing its looks.
    for (int x = 5; x < 21; ++x) {
        for (int y = 4; y < 20; ++y)
            closeDrawn = closeDrawn || picture.pixelColor(x, y) != window;
    }
    EXPECT_TRUE(closeDrawn);
    // The cell is as it was.
    EXPECT_EQ(cell->geometry(), frame);
    // Drawing needs the cell and its close button shown, but both have to be hidden again
    // afterwards, or they would appear in the bar during the drag.
    EXPECT_TRUE(cell->isHidden());
    EXPECT_TRUE(cell->closeButton()->isHidden());
    bar->setDetachedCell(nullptr);
}

TEST_F(TabBarDragTest, TheDragCarriesTheMomentItBegan)
{
    ScriptedDragTabBar* bar = makeBar(first, { "A" });
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const std::unique_ptr<QMimeData> data = bar->makeDragData();
    // Exactly one format: a drag offers no text or file that another program could take.
    EXPECT_EQ(data->formats(), QStringList { QStringLiteral("application/x-com.ostrel.Quorvel.draggedTab") });
    const std::optional<QDateTime> began = TabBarDragData::began(data.get());
    ASSERT_TRUE(began);
    // The time is stored as text in milliseconds; one millisecond of slack allows for rounding.
    EXPECT_GE(*began, before.addMSecs(-1));
    EXPECT_LE(*began, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(TabBarDragData::sourceOf(data.get()), bar);
    QMimeData garbled;
    // Text that is no date gives an empty optional and not some default time.
    garbled.setData(TabBarDragData::mimeType(), "yesterday");
    EXPECT_FALSE(TabBarDragData::began(&garbled));
}

// Real document windows: their controllers move the documents.
class TabDragWindowTest : public WindowTest {
protected:
    // Windows get the scripted bar through their services, so the code under test makes and wires
    // it as it would its usual bar.
    void configureServices(WindowServices& services) override
    {
        services.makeTabBar = [] { return std::make_unique<ScriptedDragTabBar>(); };
    }
    void SetUp() override
    {
        WindowTest::SetUp();
        UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    }
    static ScriptedDragTabBar* barOf(WindowController* window)
    {
        // The cast holds because the tab bars of these windows come from makeTabBar above. A test
        // that replaces that service must not use this helper.
        return static_cast<ScriptedDragTabBar*>(window->tabBarControl());
    }
    // The mode has to be set before open(), since tabs are preferred here and the document would
    // otherwise join an existing window.
    Document* openInNewWindow(const QString& name)
    {
        registry->setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Window);
        return open(name);
    }
};

TEST_F(TabDragWindowTest, AWindowsOnlyTabDroppedOnAnotherWindowMovesThereAndItsWindowCloses)
{
    Document* a = open(QStringLiteral("A"));
    open(QStringLiteral("B"));
    open(QStringLiteral("C"));
    Document* d = openInNewWindow(QStringLiteral("D"));
    WindowController* target = windowOf(a);
    WindowController* source = windowOf(d);
    ASSERT_NE(target, source);
    ScriptedDragTabBar* targetBar = barOf(target);
    ScriptedDragTabBar* sourceBar = barOf(source);
    sourceBar->script = [&](QDrag& drag) {
        // Five points from the right edge lies beyond the last tab, so D goes behind C.
        const QPointF farRight(targetBar->width() - 5, 12);
        return DragOutcome { dragOver(targetBar, drag.mimeData(), { farRight }), {}, false };
    };
    tearOut(sourceBar->cells().at(0));
    QCoreApplication::processEvents();
    // The source window has only this tab and goes along with the drag, so it is invisible
    // meanwhile.
    EXPECT_EQ(sourceBar->windowOpacityDuringDrag, 0.0);
    EXPECT_EQ(names(target->documents()), (QStringList { "A", "B", "C", "D" }));
    EXPECT_EQ(target->tabView()->selectedDocument(), d);
    EXPECT_EQ(windowOf(d), target);
    // The source window has lost its last document and has to be gone from the registry, not just
    // empty.
    EXPECT_EQ(registry->windowControllers(), QList<WindowController*> { target });
}

TEST_F(TabDragWindowTest, TheBarOfAWindowThatIsNotMainIsFaded)
{
    WindowController* one = windowOf(open(QStringLiteral("A")));
    WindowController* two = windowOf(openInNewWindow(QStringLiteral("B")));
    // Goes through both directions, so each bar is seen fading and also coming back to full
    // strength.
    for (WindowController* active : { one, two }) {
        WindowController* other = active == one ? two : one;
        active->window()->activateWindow();
        QApplication::setActiveWindow(active->window());
        QElapsedTimer timer;
        timer.start();
        // Activation is only a request that the platform answers through events, so the loop keeps
        // handling them until the window is active. After 3 seconds it gives up, and the checks
        // below then report the failure instead of the test hanging.
        while (!active->window()->isActiveWindow() && timer.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(barOf(active)->alpha(), 1.0);
        EXPECT_EQ(barOf(other)->alpha(), 0.6);
    }
}

} // namespace
} // namespace qv
