#pragma once

#include <QPainterPath>
#include <QPointF>

namespace qv {

// Geometric operations on painter paths for drawing code. Angles are in degrees, counter-clockwise
// positive in a y-up space (the usual rotation matrix). The curve operations need a current point.
namespace BezierPath {

// Appends one cubic curve from the current point to end approximating a quarter ellipse that turns
// right (clockwise) or left, as seen with y up. Nothing is appended when end shares an x or a y with
// the current point.
void quarterCircleCurveToPoint(QPainterPath& path, QPointF end, bool clockwise);
void relativeQuarterCircleCurveToPoint(QPainterPath& path, QPointF offset, bool clockwise);

void rotateAroundPoint(QPainterPath& path, QPointF centre, double degrees);
void rotateAroundCenter(QPainterPath& path, double degrees);
// Mirrors top to bottom about the horizontal line through the point (or the bounds' centre).
void flipVerticalAroundPoint(QPainterPath& path, QPointF point);
void flipVerticalAroundCenter(QPainterPath& path);
// Mirrors left to right about the vertical line through the point (or the bounds' centre).
void flipHorizontalAroundPoint(QPainterPath& path, QPointF point);
void flipHorizontalAroundCenter(QPainterPath& path);

} // namespace BezierPath

} // namespace qv
