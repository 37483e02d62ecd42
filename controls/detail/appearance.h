#pragma once

#include <QColor>

class QRectF;
class QWidget;

namespace qv::detail {

// Whether a widget draws dark: the lightness of its palette's window colour (the application palette
// for null). Widgets are forced dark or light by giving them a dark or light palette.
bool drawsDark(const QWidget* widget);

// The rect grown outward to whole device pixels at the painter's device pixel ratio.
QRectF alignedOutward(const QRectF& rect, double devicePixelRatio);

// The colour with its alpha multiplied by opacity.
QColor withAlphaFactor(QColor color, double factor);

} // namespace qv::detail
