/*
 * Fills a bar with a translucent white tint, framed by optional border lines and backed by an
 * optional view for the light appearance. The border lines are made once, in awakeFromNib(), from
 * flags that must be set by then. Resizing repositions the parts, and a palette or theme change
 * recolours them.
 */
#include "controls/visual_effect_bar.h"

#include "controls/border_view.h"
#include "controls/detail/appearance.h"
#include "controls/layout_view.h"

#include <QEvent>
#include <QPainter>

namespace qv {

VisualEffectBar::VisualEffectBar(QWidget* parent)
    : QWidget(parent)
{
}

void VisualEffectBar::setLightView(QWidget* view)
{
    if (m_lightView)
        m_lightView->deleteLater();
    // The bar becomes the parent and so the owner; null just removes the former view.
    m_lightView = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->lower();
    }
    // setParent() hid the view, and the colour update shows it again when the appearance is light.
    updateColors();
}

void VisualEffectBar::awakeFromNib()
{
    if (m_awake)
        return;
    m_awake = true;
    if (m_topBorder) {
        m_topBorderView = new BorderView(this);
        LayoutSettings::setAutoresizingMask(m_topBorderView, ViewWidthSizable | ViewMinYMargin);
    }
    if (m_bottomBorder) {
        m_bottomBorderView = new BorderView(this);
        LayoutSettings::setAutoresizingMask(m_bottomBorderView, ViewWidthSizable | ViewMaxYMargin);
    }
    placeBorders();
    updateColors();
}

void VisualEffectBar::placeBorders()
{
    if (m_topBorderView) {
        m_topBorderView->setGeometry(0, 0, width(), 1);
        m_topBorderView->raise();
    }
    if (m_bottomBorderView) {
        // The line takes the last pixel row: y 29 in a bar 30 high.
        m_bottomBorderView->setGeometry(0, height() - 1, width(), 1);
        m_bottomBorderView->raise();
    }
    if (m_lightView)
        m_lightView->setGeometry(rect());
}

void VisualEffectBar::updateColors()
{
    const bool dark = detail::drawsDark(this);
    const QColor border = dark ? QColor::fromRgbF(1, 1, 1, 0.2f) : QColor::fromRgbF(0, 0, 0, 0.3f);
    m_tintAlpha = dark ? 0.08 : 0.5;
    // Both pointers are null before awakeFromNib(), and a border that was not requested stays
    // null.
    for (BorderView* view : { m_topBorderView.data(), m_bottomBorderView.data() }) {
        if (view)
            view->setCustomColor(border);
    }
    if (m_lightView)
        m_lightView->setVisible(!dark);
    // The new tint takes effect only when paintEvent() reads it.
    update();
}

void VisualEffectBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange)
        updateColors();
}

void VisualEffectBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBorders();
}

void VisualEffectBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, float(m_tintAlpha)));
}

} // namespace qv
