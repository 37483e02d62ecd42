#include "controls/detail/appearance.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <cmath>

namespace qv::detail {

bool drawsDark(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor borderColor(bool dark)
{
    return dark ? QColor::fromRgbF(0, 0, 0, 0.85) : QColor::fromRgbF(0, 0, 0, 0.2);
}

QRectF alignedOutward(const QRectF& rect, double devicePixelRatio)
{
    const double scale = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const double left = std::floor(rect.left() * scale) / scale;
    const double top = std::floor(rect.top() * scale) / scale;
    const double right = std::ceil(rect.right() * scale) / scale;
    const double bottom = std::ceil(rect.bottom() * scale) / scale;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void drawBorderInRect(QPainter& painter, const QWidget* widget, const QRectF& rect)
{
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.fillRect(alignedOutward(rect, ratio), borderColor(drawsDark(widget)));
    painter.restore();
}

QColor withAlphaFactor(QColor color, double factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

} // namespace qv::detail
