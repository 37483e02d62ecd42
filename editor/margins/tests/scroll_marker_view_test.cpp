/*
 * Checks the marker ticks laid over a vertical scroll bar: how they are spread and sorted, found
 * by point, and clicked. Marker positions are fractions of the height, from 0 at the top to 1 at
 * the bottom. A delegate supplies the markers, updateMarkers() only asks for a refresh, and the
 * event loop must run before the new ones can be read. Mouse events are sent to the scroll bar
 * rather than to the overlay, and the tests watch the clip view's origin, the marker's block or
 * the bar's own actions for the result.
 */
#include "editor/margins/scroll_marker_view.h"
#include "editor/margins/scroller.h"
#include "editor/view/tests/editor_test_support.h"
#include "platform/text/scroll_view.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Titles number the markers in the order given, so a test can still tell them apart after sorting.
std::vector<ScrollMarker> at(std::initializer_list<double> positions)
{
    std::vector<ScrollMarker> markers;
    int i = 0;
    for (const double p : positions)
        markers.push_back({ p, Qt::red, true, QString::number(i++), {} });
    return markers;
}

std::vector<double> positionsOf(const std::vector<ScrollMarker>& markers)
{
    std::vector<double> result;
    for (const auto& m : markers)
        result.push_back(std::round(m.position * 1e6) / 1e6);
    return result;
}

TEST(ScrollMarkers, TicksSharingAPositionSpreadOverTheRoomToTheNext)
{
    // Ticks at one position are spaced by the room to the next position, or to 1.0 after the last,
    // divided by their number, and by 0.005 at most. Three at 0.5 with the next at 0.6 have 0.1 /
    // 3 to spare and get 0.005; with the next at 0.503 they get 0.003 / 3 = 0.001. At 1.0 no room
    // is left, so both stay there.
    const struct {
        std::vector<ScrollMarker> input;
        std::vector<double> expected;
    } cases[] = {
        { at({ 0.6, 0.5, 0.5, 0.5 }), { 0.5, 0.505, 0.51, 0.6 } },
        { at({ 0.5, 0.5, 0.5, 0.503 }), { 0.5, 0.501, 0.502, 0.503 } },
        { at({ 0.97, 0.97, 0.97 }), { 0.97, 0.975, 0.98 } },
        { at({ 1.0, 1.0 }), { 1.0, 1.0 } },
        { at({ 0.999, 0.999, 0.999 }), { 0.999, 0.9993333, 0.9996667 } },
        { at({ 0.2 }), { 0.2 } },
    };
    // Taken by value because spreadMarkers() sorts and moves the markers in place, while the table
    // is const.
    for (auto c : cases) {
        ScrollMarkerView::spreadMarkers(c.input);
        const auto actual = positionsOf(c.input);
        ASSERT_EQ(actual.size(), c.expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], c.expected[i], 1e-6) << i;
    }
    // Equal positions keep the delegate's order.
    auto markers = at({ 0.5, 0.1, 0.5 });
    ScrollMarkerView::spreadMarkers(markers);
    EXPECT_EQ(markers[1].title, "0");
    EXPECT_EQ(markers[2].title, "2");
}

struct Delegate : ScrollMarkerViewDelegate {
    std::vector<ScrollMarker> markers;
    int calls = 0;
    std::vector<ScrollMarker> markersForScrollMarkerView(ScrollMarkerView*) override
    {
        ++calls;
        return markers;
    }
};

// A scroll view over a plain document twice its height, with the overlay on a Scroller.
struct Overlay {
    ScrollView scrollView;
    QWidget* document = new QWidget;
    Delegate delegate;
    ScrollMarkerView* view = nullptr;

    Overlay()
    {
        scrollView.setVerticalScroller(new Scroller(Qt::Vertical));
        scrollView.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scrollView.resize(300, 200);
        scrollView.setDocumentView(document);
        // Twice the visible height, so the origin can move by exactly one view height; the clip
        // view is then told of the new size by hand.
        document->resize(280, 2 * scrollView.contentView()->height());
        scrollView.contentView()->documentFrameChanged();
        view = new ScrollMarkerView(&scrollView, &delegate);
        scrollView.show();
        QCoreApplication::processEvents();
    }
    // The update is deferred, so events are processed here to have view->markers() up to date on
    // return.
    void setMarkers(std::vector<ScrollMarker> markers)
    {
        delegate.markers = std::move(markers);
        view->updateMarkers();
        QCoreApplication::processEvents();
    }
    // The index counts the view's sorted markers, not the order they were given in. The result is
    // in the scroll bar's coordinates, as send() expects.
    QPoint pointOf(std::size_t index) const
    {
        return view->mapTo(view->scroller(), view->rectForMarker(view->markers().at(index)).center().toPoint());
    }
    void send(QEvent::Type type, QPoint point)
    {
        // On a release the left button is the one that changed but is no longer among those held,
        // hence NoButton for the held buttons.
        QMouseEvent event(type, point, view->scroller()->mapToGlobal(point), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->scroller(), &event);
    }
};

TEST(ScrollMarkers, UpdatesCoalesceAndTheOverlayCoversTheKnobSlot)
{
    Overlay overlay;
    // The delegate was already asked while the overlay was set up, so only the increase counts:
    // two requests lead to one call.
    const int before = overlay.delegate.calls;
    overlay.view->updateMarkers();
    overlay.view->updateMarkers();
    EXPECT_TRUE(overlay.view->updatePending());
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay.delegate.calls, before + 1);
    EXPECT_EQ(overlay.view->alpha(), 1.0);
    auto* scroller = qobject_cast<Scroller*>(overlay.view->scroller());
    ASSERT_TRUE(scroller);
    EXPECT_EQ(overlay.view->geometry(), scroller->knobSlotRect());
    EXPECT_EQ(scroller->scrollMarkerView(), overlay.view);
}

TEST(ScrollMarkers, HitsAndToolTipsFindTheFirstTickWithinTwoPoints)
{
    Overlay overlay;
    overlay.setMarkers(at({ 0.25, 0.75 }));
    const QRectF first = overlay.view->rectForMarker(overlay.view->markers()[0]);
    EXPECT_EQ(first.height(), 1);
    EXPECT_EQ(first.y(), std::round(0.25 * overlay.view->height()));
    // Two points above the tick still hits it and 3.5 does not. The result is an optional index,
    // so 0 is a hit and differs from no marker.
    EXPECT_EQ(overlay.view->markerForPoint(QPointF(1, first.y() - 2)), 0u);
    EXPECT_FALSE(overlay.view->markerForPoint(QPointF(1, first.y() - 3.5)));
    EXPECT_EQ(overlay.view->toolTipForPoint(QPointF(1, first.y())), "0");
    EXPECT_TRUE(overlay.view->toolTipForPoint(QPointF(1, first.y() + 20)).isEmpty());
}

TEST(ScrollMarkers, AClickWithoutABlockCentresItsPlaceAndABlockRunsInstead)
{
    Overlay overlay;
    int ran = 0;
    auto markers = at({ 0.5, 0.0, 0.9 });
    // Index 2 as given is the tick at 0.9, which is also last once sorted; the other two change
    // places.
    markers[2].block = [&] { ++ran; };
    overlay.setMarkers(markers);
    ClipView* clip = overlay.scrollView.contentView();
    const double document = clip->documentSize().height();
    const double visible = clip->bounds().height();
    // Sorted: 0.0, 0.5, 0.9.
    overlay.send(QEvent::MouseButtonPress, overlay.pointOf(1));
    overlay.send(QEvent::MouseButtonRelease, overlay.pointOf(1));
    // The document is twice the visible height, so its middle is centred by scrolling half a view.
    // The tick at 0.0 would need minus half a view and is held at 0.
    EXPECT_EQ(clip->scrollOrigin().y(), std::round(document * 0.5 - visible * 0.5));
    overlay.send(QEvent::MouseButtonPress, overlay.pointOf(0));
    overlay.send(QEvent::MouseButtonRelease, overlay.pointOf(0));
    EXPECT_EQ(clip->scrollOrigin().y(), 0) << "never above the top";
    overlay.send(QEvent::MouseButtonPress, overlay.pointOf(2));
    overlay.send(QEvent::MouseButtonRelease, overlay.pointOf(2));
    EXPECT_EQ(ran, 1);
    // Still 0 after the click at 0.9: running the block takes the place of scrolling.
    EXPECT_EQ(clip->scrollOrigin().y(), 0);
}

TEST(ScrollMarkers, APressHeldForFourTenthsOfASecondBecomesAScrollBarPress)
{
    Overlay overlay;
    overlay.setMarkers(at({ 0.8 }));
    // Shows when the scroll bar itself acts on the press. While the press is held back there is no
    // action and the marker is highlighted; once the bar takes over, the highlight goes.
    QSignalSpy actions(overlay.view->scroller(), &QAbstractSlider::actionTriggered);
    overlay.send(QEvent::MouseButtonPress, overlay.pointOf(0));
    EXPECT_EQ(actions.count(), 0) << "held back";
    EXPECT_TRUE(overlay.view->highlightedMarker().has_value());
    ASSERT_TRUE(waitUntil([&] { return actions.count() > 0; }, 10000));
    EXPECT_FALSE(overlay.view->highlightedMarker().has_value());
    // Read after the bar has acted, since its action may have scrolled the view; the release must
    // add nothing to that.
    const double origin = overlay.scrollView.contentView()->scrollOrigin().y();
    overlay.send(QEvent::MouseButtonRelease, overlay.pointOf(0));
    EXPECT_EQ(overlay.scrollView.contentView()->scrollOrigin().y(), origin) << "the release is the bar's, not a click";
}

TEST(ScrollMarkers, TheEditorsScrollBarCarriesTheOverlayAndAClickScrollsTheEditor)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    EditorInContainer fixture(QSize(400, 300), text);
    ScrollMarkerView* view = fixture.manager()->scrollMarkerView();
    ASSERT_TRUE(view);
    Delegate delegate;
    delegate.markers = at({ 0.5 });
    fixture.manager()->setScrollMarkerViewDelegate(&delegate);
    fixture.container->show();
    // The markers arrive through a deferred update, and the point below cannot be worked out until
    // there is one.
    ASSERT_TRUE(waitUntil([&] { return view->markers().size() == 1; }));
    const QPoint point = view->mapTo(view->scroller(), view->rectForMarker(view->markers()[0]).center().toPoint());
    for (const auto type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, point, view->scroller()->mapToGlobal(point), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->scroller(), &event);
    }
    fixture.settle();
    const ClipView* clip = fixture.clip();
    EXPECT_NEAR(clip->scrollOrigin().y(), clip->documentSize().height() * 0.5 - clip->bounds().height() * 0.5, 2);
    // The delegate is a local declared after the fixture and so is destroyed first; detaching it
    // keeps the overlay from holding a dangling pointer.
    fixture.manager()->setScrollMarkerViewDelegate(nullptr);
}

} // namespace
} // namespace qv
