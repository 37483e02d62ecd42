#include "editor/margins/scroller.h"

#include "editor/margins/scroll_marker_view.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace qv {

Scroller::Scroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void Scroller::setScrollMarkerView(ScrollMarkerView* view)
{
    m_scrollMarkerView = view;
    if (view)
        view->updateVisibility();
}

QRect Scroller::knobSlotRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    return groove.isValid() ? groove : rect();
}

void Scroller::resizeEvent(QResizeEvent* event)
{
    QScrollBar::resizeEvent(event);
    if (m_scrollMarkerView)
        m_scrollMarkerView->updateVisibility();
}

QImage Scroller::styleRendering(const QStyleOptionSlider& option) const
{
    const qreal ratio = devicePixelRatioF();
    QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    return image;
}

QImage Scroller::knobPicture(const QStyleOptionSlider& option, QRect knob) const
{
    // Styles draw the knob's outline a little outside its rect.
    QStyleOptionSlider alone = option;
    alone.subControls = QStyle::SC_ScrollBarSlider;
    const qreal ratio = devicePixelRatioF();
    const QRect area = knob.marginsAdded({ KnobMargin, KnobMargin, KnobMargin, KnobMargin });
    QImage picture((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.translate(-area.topLeft());
    style()->drawComplexControl(QStyle::CC_ScrollBar, &alone, &painter, this);
    return picture;
}

QImage Scroller::composed(const QStyleOptionSlider& option) const
{
    QImage image = m_bare.copy();
    image.setDevicePixelRatio(m_bare.devicePixelRatio());
    QPainter painter(&image);
    drawKnob(painter, style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this));
    drawButtons(painter);
    return image;
}

void Scroller::drawKnob(QPainter& painter, QRect knob) const
{
    painter.drawImage(knob.topLeft() - QPoint(KnobMargin, KnobMargin), m_knob);
}

void Scroller::drawButtons(QPainter& painter) const
{
    const qreal ratio = m_buttons.devicePixelRatio();
    for (const QRect& button : m_buttonRects)
        painter.drawImage(QPointF(button.topLeft()), m_buttons,
            QRectF(QPointF(button.topLeft()) * ratio, QSizeF(button.size()) * ratio));
}

QList<QRect> Scroller::buttonRects(const QStyleOptionSlider& option) const
{
    QList<QRect> rects;
    for (const QStyle::SubControl button : ArrowButtons) {
        const QRect rect = style()->subControlRect(QStyle::CC_ScrollBar, &option, button, this);
        if (rect.isValid())
            rects.append(rect);
    }
    return rects;
}

bool Scroller::preparePictures(const QStyleOptionSlider& option, const PictureKey& key)
{
    m_pictureKey = key;
    QStyleOptionSlider bare = option;
    bare.subControls &= ~QStyle::SC_ScrollBarSlider;
    for (const QStyle::SubControl button : ArrowButtons)
        bare.subControls &= ~button;
    m_bare = styleRendering(bare);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    m_knob = knobPicture(option, knob);
    m_knobSize = knob.size();
    QStyleOptionSlider buttons = option;
    buttons.subControls = QStyle::SC_None;
    for (const QStyle::SubControl button : ArrowButtons)
        buttons.subControls |= button;
    m_buttons = styleRendering(buttons);
    m_buttonRects = buttonRects(option);
    // Two places apart tell whether the style draws anything else by where the knob stands.
    m_picturesUnchecked = !picturesCheckable(option);
    m_picturesUsable = false;
    if (m_picturesUnchecked)
        return false;
    for (const int quarter : { 1, 3 }) {
        QStyleOptionSlider at = option;
        at.sliderPosition = at.sliderValue = option.minimum + (option.maximum - option.minimum) / 4 * quarter;
        if (composed(at) != styleRendering(at))
            return false;
    }
    m_picturesUsable = true;
    // At either end the knob meets the buttons, which the style draws over it: drawn from the pictures
    // only where that gives the style's own drawing.
    m_buttonsOverKnobUsable = m_picturesUsable;
    for (const int end : { option.minimum, option.maximum }) {
        QStyleOptionSlider at = option;
        at.sliderPosition = at.sliderValue = end;
        if (m_buttonsOverKnobUsable && touchesButtons(at))
            m_buttonsOverKnobUsable = composed(at) == styleRendering(at);
    }
    return m_picturesUsable;
}

bool Scroller::picturesCheckable(const QStyleOptionSlider& option) const
{
    for (const int quarter : { 1, 3 }) {
        QStyleOptionSlider at = option;
        at.sliderPosition = at.sliderValue = option.minimum + (option.maximum - option.minimum) / 4 * quarter;
        if (touchesButtons(at))
            return false;
    }
    return true;
}

const QImage& Scroller::wholeRendering(const QStyleOptionSlider& option, const PictureKey& key)
{
    const RenderingKey whole { key, option.minimum, option.maximum, option.pageStep, option.sliderPosition };
    if (whole != m_wholeKey) {
        m_whole = styleRendering(option);
        m_wholeKey = whole;
    }
    return m_whole;
}

bool Scroller::touchesButtons(const QStyleOptionSlider& option) const
{
    const QRect knob = style()
                           ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this)
                           .marginsAdded({ KnobMargin, KnobMargin, KnobMargin, KnobMargin });
    const QList<QRect> buttons = buttonRects(option);
    return std::any_of(buttons.begin(), buttons.end(), [&](const QRect& button) { return button.intersects(knob); });
}

void Scroller::paintEvent(QPaintEvent* event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    if (isSliderDown() || underMouse() || option.maximum <= option.minimum
        || style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this)) {
        QScrollBar::paintEvent(event);
        return;
    }
    const PictureKey key { size(), devicePixelRatioF(), style(), palette().cacheKey(), int(option.state),
        layoutDirection(), invertedAppearance() };
    if (key != m_pictureKey || (m_picturesUnchecked && picturesCheckable(option)))
        preparePictures(option, key);
    // Styles draw the arrow buttons over a knob that reaches them.
    if (!m_picturesUsable || (!m_buttonsOverKnobUsable && touchesButtons(option))) {
        QPainter(this).drawImage(0, 0, wholeRendering(option, key));
        return;
    }
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // A knob of another length (the range changed) is drawn again; the bar without it stays.
    if (knob.size() != m_knobSize) {
        m_knob = knobPicture(option, knob);
        m_knobSize = knob.size();
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_bare);
    drawKnob(painter, knob);
    drawButtons(painter);
}

} // namespace qv
