#include "editor/view/rounded_outline.h"

#include <algorithm>
#include <cmath>

namespace qv::RoundedOutline {

namespace {

double sign(double v)
{
    return v < 0 ? -1.0 : 1.0;
}

QPointF topMiddle(QRectF r)
{
    return { r.center().x(), r.top() };
}

QPointF bottomMiddle(QRectF r)
{
    return { r.center().x(), r.bottom() };
}

QPointF rightMiddle(QRectF r)
{
    return { r.right(), r.center().y() };
}

QPointF leftMiddle(QRectF r)
{
    return { r.left(), r.center().y() };
}

} // namespace

void cornerStep(QPainterPath& path, QPointF target, double r, bool verticalFirst)
{
    const QPointF c = path.currentPosition();
    const double dx = target.x() - c.x();
    const double dy = target.y() - c.y();
    if (dy == 0) {
        path.lineTo(target);
        return;
    }
    if (dx == 0)
        return;
    const double rx = std::min(std::abs(dx), r);
    const double ry = std::min(std::abs(dy), r);
    const double sx = sign(dx);
    const double sy = sign(dy);
    const bool horizontalFirst = sx == sy || !verticalFirst;
    const double k = ArcControlFactor;
    if (horizontalFirst) {
        const QPointF p0(target.x() - sx * rx, c.y());
        const QPointF p1(target.x(), c.y() + sy * ry);
        path.lineTo(p0);
        if (r > 0)
            path.cubicTo(QPointF(p0.x() + sx * k * rx, p0.y()), QPointF(p1.x(), p1.y() - sy * k * ry), p1);
        else
            path.lineTo(p1);
    } else {
        const QPointF p0(c.x(), target.y() - sy * ry);
        const QPointF p1(c.x() + sx * rx, target.y());
        path.lineTo(p0);
        if (r > 0)
            path.cubicTo(QPointF(p0.x(), p0.y() + sy * k * ry), QPointF(p1.x() - sx * k * rx, p1.y()), p1);
        else
            path.lineTo(p1);
    }
    path.lineTo(target);
}

QPainterPath pathWithRects(
    const QList<QRectF>& rects, double radius, QPointF origin, const std::function<QRectF(QRectF)>& adjustCurrent)
{
    QPainterPath path;
    if (rects.isEmpty())
        return path;
    const qsizetype last = rects.size() - 1;
    auto current = [&](qsizetype i) { return adjustCurrent ? adjustCurrent(rects[i]) : rects[i]; };

    path.moveTo(topMiddle(current(0)));
    // Down the right-hand side.
    for (qsizetype i = 0; i <= last; ++i) {
        const QRectF rect = current(i);
        cornerStep(path, rightMiddle(rect), radius, i == 0);
        if (i < last)
            cornerStep(path, QPointF((rect.right() + rects[i + 1].right()) / 2, rect.bottom()), radius, true);
    }
    // Round the bottom of the last rect.
    const QRectF bottom = current(last);
    cornerStep(path, bottomMiddle(bottom), radius, true);
    cornerStep(path, leftMiddle(bottom), radius, true);
    // Up the left-hand side. A rect whose left edge differs from the rect above is left at its top, so
    // that the next step runs along that boundary; one whose left edge the rect above shares is left at
    // its left middle, so that the straight line up never cuts across it.
    for (qsizetype j = last - 1; j >= 0; --j) {
        const QRectF rect = rects[j];
        const QRectF below = rects[j + 1];
        if (rect.left() == below.left()) {
            path.lineTo(leftMiddle(rect));
        } else {
            cornerStep(path, QPointF((rect.left() + below.left()) / 2, below.top()), radius, true);
            cornerStep(path, leftMiddle(rect), radius, false);
            if (j > 0 && rects[j - 1].left() != rect.left())
                cornerStep(path, topMiddle(rect), radius, true);
        }
    }
    const QRectF reached = last == 0 ? bottom : rects[0];
    cornerStep(path, topMiddle(current(0)), radius, path.currentPosition().x() == reached.left());
    path.translate(origin);
    return path;
}

} // namespace qv::RoundedOutline
