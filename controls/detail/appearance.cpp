/*
 * Tells whether a palette is dark from its window colour's lightness, widens rectangles to whole
 * device pixels and scales a colour's existing alpha.
 */
#include "controls/detail/appearance.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <cmath>

namespace qv::detail {

bool drawsDark(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QRectF alignedOutward(const QRectF& rect, double devicePixelRatio)
{
    // A ratio of 0 or less counts as 1. At 2, a left edge of 10.3 becomes floor(20.6) / 2 = 10, a
    // right one 10.5.
    const double scale = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const double left = std::floor(rect.left() * scale) / scale;
    const double top = std::floor(rect.top() * scale) / scale;
    const double right = std::ceil(rect.right() * scale) / scale;
    const double bottom = std::ceil(rect.bottom() * scale) / scale;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QColor withAlphaFactor(QColor color, double factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

} // namespace qv::detail
