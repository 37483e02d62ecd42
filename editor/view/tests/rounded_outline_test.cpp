#include "editor/view/rounded_outline.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

QList<QPointF> vertices(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement || e.type == QPainterPath::LineToElement)
            points.append(QPointF(e.x, e.y));
        else if (e.type == QPainterPath::CurveToElement)
            points.append(QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y)); // the curve's end
    }
    return points;
}

// Every straight segment runs horizontally or vertically: the outline never cuts across a line.
bool axisAligned(const QPainterPath& path)
{
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type != QPainterPath::LineToElement)
            continue;
        QPointF previous(path.elementAt(i - 1).x, path.elementAt(i - 1).y);
        if (path.elementAt(i - 1).type == QPainterPath::CurveToDataElement)
            previous = QPointF(path.elementAt(i - 1).x, path.elementAt(i - 1).y);
        if (previous.x() != e.x && previous.y() != e.y)
            return false;
    }
    return true;
}

TEST(RoundedOutline, CornerStepsTurnOnTheRightSideOfTheMove)
{
    struct Case {
        QPointF target;
        bool verticalFirst;
        QPointF corner; // the end of the first leg
    };
    const Case cases[] = {
        { { 10, 10 }, false, { 8, 0 } }, // same signs: horizontal first
        { { 10, 10 }, true, { 8, 0 } },
        { { 10, -10 }, true, { 0, -8 } }, // signs differ: vertical first when asked
        { { 10, -10 }, false, { 8, 0 } },
        { { -10, 10 }, true, { 0, 8 } },
    };
    for (const Case& c : cases) {
        QPainterPath path;
        path.moveTo(0, 0);
        RoundedOutline::cornerStep(path, c.target, 2, c.verticalFirst);
        ASSERT_GE(path.elementCount(), 3);
        EXPECT_EQ(QPointF(path.elementAt(1).x, path.elementAt(1).y), c.corner);
        EXPECT_EQ(path.currentPosition(), c.target);
    }
    // The arc's first control point continues the arriving leg by k times the radius.
    QPainterPath path;
    path.moveTo(0, 0);
    RoundedOutline::cornerStep(path, { 10, 10 }, 2, false);
    EXPECT_NEAR(path.elementAt(2).x, 8 + 2 * RoundedOutline::ArcControlFactor, 1e-9);
    EXPECT_EQ(path.elementAt(2).y, 0);

    // A horizontal move is a line; a vertical one adds nothing.
    QPainterPath flat;
    flat.moveTo(0, 0);
    RoundedOutline::cornerStep(flat, { 5, 0 }, 2, true);
    EXPECT_EQ(flat.elementCount(), 2);
    RoundedOutline::cornerStep(flat, { 5, 9 }, 2, true);
    EXPECT_EQ(flat.elementCount(), 2);
    EXPECT_EQ(flat.currentPosition(), QPointF(5, 0));
}

TEST(RoundedOutline, OneRectIsARoundedRectangle)
{
    const QPainterPath path = RoundedOutline::pathWithRects({ QRectF(0, 0, 40, 10) }, 3, { 5, 7 });
    EXPECT_EQ(path.boundingRect(), QRectF(5, 7, 40, 10));
    EXPECT_TRUE(axisAligned(path));
    EXPECT_FALSE(path.contains(QPointF(5.2, 7.2))); // the corner is cut
    EXPECT_TRUE(path.contains(QPointF(25, 12)));
    // Without a radius the corners are sharp.
    EXPECT_TRUE(RoundedOutline::pathWithRects({ QRectF(0, 0, 40, 10) }, 0, {}).contains(QPointF(0.2, 0.2)));
}

TEST(RoundedOutline, AMultiLineOutlineChangesWidthHalfWayBetweenLineEnds)
{
    const QList<QRectF> lines { QRectF(20, 0, 80, 10), QRectF(0, 10, 40, 10), QRectF(0, 20, 60, 10) };
    const QPainterPath path = RoundedOutline::pathWithRects(lines, 0, {});
    const QList<QPointF> points = vertices(path);
    EXPECT_TRUE(points.contains(QPointF(70, 10))); // half-way between 100 and 40, at the first line's bottom
    EXPECT_TRUE(points.contains(QPointF(50, 20)));
    EXPECT_TRUE(points.contains(QPointF(10, 10))); // the left side steps at the line boundary
    EXPECT_TRUE(axisAligned(path));
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 100, 30));

    // Equal right edges add no elements for the run between them; the left side adds its one line.
    const QList<QRectF> equal { QRectF(0, 0, 40, 10), QRectF(0, 10, 40, 10) };
    const QList<QRectF> single { QRectF(0, 0, 40, 20) };
    EXPECT_EQ(RoundedOutline::pathWithRects(equal, 2, {}).elementCount(),
        RoundedOutline::pathWithRects(single, 2, {}).elementCount() + 1);
}

TEST(RoundedOutline, TheLeftSideNeverCutsAcrossAMiddleLine)
{
    // A middle line that starts further right than the lines around it.
    const QList<QRectF> lines { QRectF(0, 0, 60, 10), QRectF(30, 10, 30, 10), QRectF(10, 20, 50, 10),
        QRectF(10, 30, 50, 10) };
    const QPainterPath path = RoundedOutline::pathWithRects(lines, 2, {});
    EXPECT_TRUE(axisAligned(path));
    EXPECT_FALSE(path.contains(QPointF(20, 15)));
    // A middle line indented like the line above it.
    const QList<QRectF> indented { QRectF(10, 0, 50, 10), QRectF(10, 10, 50, 10), QRectF(0, 20, 60, 10) };
    const QPainterPath second = RoundedOutline::pathWithRects(indented, 2, {});
    EXPECT_TRUE(axisAligned(second));
    EXPECT_FALSE(second.contains(QPointF(5, 10)));
    EXPECT_TRUE(second.contains(QPointF(12, 10)));
}

} // namespace
} // namespace qv
