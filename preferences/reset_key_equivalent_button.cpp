/*
 * Paints a small button from its palette, font and state. Both the outline and the title start
 * from outlineColor(), so the two change together with the appearance and the emphasis.
 */
#include "preferences/reset_key_equivalent_button.h"

#include "platform/appearance.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

ResetKeyEquivalentButton::ResetKeyEquivalentButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void ResetKeyEquivalentButton::setEmphasized(bool emphasized)
{
    m_emphasized = emphasized;
    update();
}

QSize ResetKeyEquivalentButton::sizeHint() const
{
    // A title 40 wide in a font 16 high gives 54x20.
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text()) + 14, metrics.height() + 4 };
}

QColor ResetKeyEquivalentButton::outlineColor() const
{
    QColor color = palette().color(QPalette::WindowText);
    double alpha = 0.5;
    // Emphasis changes the colour in the light appearance only; in the dark one the text colour is
    // kept.
    if (!Appearance::darkMode(this) && m_emphasized) {
        color = Qt::white;
        alpha = 0.75;
    }
    color.setAlphaF(alpha);
    return color;
}

void ResetKeyEquivalentButton::paintEvent(QPaintEvent*)
{
    const bool dark = Appearance::darkMode(this);
    const QColor outline = outlineColor();
    // The same colour without transparency, for the title and as the base of the pressed fill.
    QColor full = outline;
    full.setAlphaF(1);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the pen, which reaches half a pixel beyond the path.
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const double radius = 0.2 * height();
    QPainterPath path;
    path.addRoundedRect(frame, radius, radius);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
    if (isDown()) {
        QColor fill = full;
        fill.setAlphaF(dark ? 0.2 : 0.3);
        painter.fillPath(path, fill);
    }
    const QFontMetricsF metrics(font());
    // A title wider than the button is cut with an ellipsis.
    const QString title = metrics.elidedText(text(), Qt::ElideRight, width());
    const double top = std::round((height() - metrics.height()) / 2);
    painter.setPen(full);
    painter.drawText(QRectF(0, top, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, title);
}

} // namespace qv
