/*
 * Appends quarter-ellipse curves to a QPainterPath and rotates or mirrors whole paths in place.
 * The Center variants take the middle of the path's bounding rectangle and pass it to their Point
 * variants, which all go through transformAbout. Each transform overwrites the caller's path, so
 * successive calls add up.
 */
#include "controls/bezier_path.h"

#include <QTransform>

namespace qv::BezierPath {

namespace {

constexpr double QuarterCircleConstant = 0.55228474983;

void transformAbout(QPainterPath& path, QPointF point, const QTransform& transform)
{
    // Qt applies the leftmost factor first: point moves to the origin, the transform acts, then
    // point moves back. Mirroring x = 12 about 10 gives 2, then -2, then 8.
    const QTransform whole = QTransform::fromTranslate(-point.x(), -point.y()) * transform
        * QTransform::fromTranslate(point.x(), point.y());
    path = whole.map(path);
}

} // namespace

void quarterCircleCurveToPoint(QPainterPath& path, QPointF end, bool clockwise)
{
    const QPointF start = path.currentPosition();
    const double dx = end.x() - start.x();
    const double dy = end.y() - start.y();
    if (dx == 0 || dy == 0)
        return;
    // Turning right with y up means a vertical start when dx and dy have the same sign.
    const bool sameSign = (dx > 0) == (dy > 0);
    // Clockwise from (0,0) to (1,1) has equal signs, so the curve leaves vertically, with control
    // points (0, k) and (1 - k, 1).
    const bool verticalStart = clockwise == sameSign;
    const double k = QuarterCircleConstant;
    if (verticalStart)
        path.cubicTo(QPointF(start.x(), start.y() + k * dy), QPointF(end.x() - k * dx, end.y()), end);
    else
        path.cubicTo(QPointF(start.x() + k * dx, start.y()), QPointF(end.x(), end.y() - k * dy), end);
}

void relativeQuarterCircleCurveToPoint(QPainterPath& path, QPointF offset, bool clockwise)
{
    quarterCircleCurveToPoint(path, path.currentPosition() + offset, clockwise);
}

void rotateAroundPoint(QPainterPath& path, QPointF centre, double degrees)
{
    transformAbout(path, centre, QTransform().rotate(degrees));
}

void rotateAroundCenter(QPainterPath& path, double degrees)
{
    rotateAroundPoint(path, path.boundingRect().center(), degrees);
}

void flipVerticalAroundPoint(QPainterPath& path, QPointF point)
{
    transformAbout(path, point, QTransform::fromScale(1, -1));
}

void flipVerticalAroundCenter(QPainterPath& path)
{
    flipVerticalAroundPoint(path, path.boundingRect().center());
}

void flipHorizontalAroundPoint(QPainterPath& path, QPointF point)
{
    transformAbout(path, point, QTransform::fromScale(-1, 1));
}

void flipHorizontalAroundCenter(QPainterPath& path)
{
    flipHorizontalAroundPoint(path, path.boundingRect().center());
}

} // namespace qv::BezierPath
