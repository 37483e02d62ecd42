/*
 * Checks the BezierPath helpers, which append quarter circles to a QPainterPath or flip and rotate
 * one in place. Results are read back element by element: the start point is element 0, and one
 * curve adds three more, its two control points and its end. Bounding boxes serve where only the
 * overall shape matters.
 */
#include "controls/bezier_path.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A path element converts to QPointF, so the tests can pass elementAt() results straight in. The
// tolerance absorbs floating-point rounding.
void expectNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

TEST(BezierPath, QuarterCurveControlPoints)
{
    // Control points lie 0.5522847498 of the radius along each tangent. For (0, 0) to (10, 10)
    // clockwise the curve leaves along y, giving (0, 5.52), and arrives along x, giving (10 -
    // 5.52, 10) = (4.48, 10). Counter-clockwise swaps the two axes.
    struct Case {
        QPointF start, end;
        bool clockwise;
        QPointF first, second;
    } const cases[] = {
        { { 0, 0 }, { 10, 10 }, true, { 0, 5.5228474983 }, { 4.4771525017, 10 } },
        { { 0, 0 }, { 10, 10 }, false, { 5.5228474983, 0 }, { 10, 4.4771525017 } },
        { { 10, 10 }, { 0, 0 }, true, { 10, 4.4771525017 }, { 5.5228474983, 0 } },
        { { 0, 0 }, { -10, 10 }, true, { -5.5228474983, 0 }, { -10, 4.4771525017 } },
        { { 0, 0 }, { 10, -10 }, false, { 0, -5.5228474983 }, { 4.4771525017, -10 } },
    };
    for (const Case& row : cases) {
        QPainterPath path(row.start);
        BezierPath::quarterCircleCurveToPoint(path, row.end, row.clockwise);
        ASSERT_EQ(path.elementCount(), 4);
        expectNear(path.elementAt(1), row.first);
        expectNear(path.elementAt(2), row.second);
        expectNear(path.elementAt(3), row.end);
    }
    QPainterPath relative(QPointF(5, 5));
    BezierPath::relativeQuarterCircleCurveToPoint(relative, { 10, 10 }, true);
    expectNear(relative.elementAt(3), { 15, 15 });
}

TEST(BezierPath, CurveAlongALineAppendsNothing)
{
    // With no distance in x or in y there is no quarter circle to draw, so the path keeps just its
    // start point.
    for (const QPointF end : { QPointF(10, 0), QPointF(0, 10), QPointF(0, 0) }) {
        QPainterPath path(QPointF(0, 0));
        BezierPath::quarterCircleCurveToPoint(path, end, true);
        EXPECT_EQ(path.elementCount(), 1);
    }
}

TEST(BezierPath, DoubleVerticalFlipIsTheIdentityAndRotationKeepsTheCentre)
{
    QPainterPath path(QPointF(1, 2));
    path.lineTo(7, 3);
    path.cubicTo(QPointF(8, 9), QPointF(2, 11), QPointF(4, 6));
    const QPainterPath original = path;
    BezierPath::flipVerticalAroundCenter(path);
    EXPECT_EQ(path.boundingRect(), original.boundingRect());
    BezierPath::flipVerticalAroundCenter(path);
    for (int i = 0; i < original.elementCount(); ++i)
        expectNear(path.elementAt(i), original.elementAt(i));

    QPainterPath flipped = original;
    BezierPath::flipHorizontalAroundPoint(flipped, { 0, 0 });
    expectNear(flipped.elementAt(1), { -7, 3 });

    QPainterPath rect;
    rect.addRect(0, 0, 10, 20);
    // A quarter turn swaps the 10 × 20 sides to 20 × 10 and leaves the centre at (5, 10).
    BezierPath::rotateAroundCenter(rect, 90);
    const QRectF bounds = rect.boundingRect();
    EXPECT_NEAR(bounds.width(), 20, 1e-9);
    EXPECT_NEAR(bounds.height(), 10, 1e-9);
    expectNear(bounds.center(), { 5, 10 });

    QPainterPath point(QPointF(1, 0));
    BezierPath::rotateAroundPoint(point, { 0, 0 }, 90); // counter-clockwise with y up
    expectNear(point.elementAt(0), { 0, 1 });
}

} // namespace
} // namespace qv
