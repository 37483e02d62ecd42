#pragma once

#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <functional>

namespace qv {

// Smooth outlines of text ranges for find matches. Coordinates grow downward, as in the editor.
namespace RoundedOutline {

// The control factor of a cubic curve approximating a quarter circle.
inline constexpr double ArcControlFactor = 0.55228474983;

// Extends the path from its current point to target as an L with a rounded corner of radius r (at most
// the legs' lengths). A horizontal target is reached by a line; a vertical one adds nothing (the next
// step takes the move). The corner goes horizontally first when the move's x and y have the same sign;
// otherwise vertically first when verticalFirst is set.
void cornerStep(QPainterPath& path, QPointF target, double r, bool verticalFirst);

// One outline around rects (line fragments of one range, top to bottom), translated by origin. Its right
// side changes width half-way between two lines' ends; its left side at the line boundaries.
// adjustCurrent (when given) adjusts each rect while the right side passes it.
QPainterPath pathWithRects(
    const QList<QRectF>& rects, double radius, QPointF origin, const std::function<QRectF(QRectF)>& adjustCurrent = {});

} // namespace RoundedOutline

} // namespace qv
