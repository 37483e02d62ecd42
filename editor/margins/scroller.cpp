#include "editor/margins/scroller.h"

#include "editor/margins/scroll_marker_view.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <functional>

namespace qv {

namespace {

// A painter on the bar starts with the bar's font, pen and background (which a style's opaque pattern
// fills show); one on a picture of it starts the same.
void setUpLikeOnTheBar(QPainter& painter, const QWidget* bar)
{
    painter.setFont(bar->font());
    painter.setPen(bar->palette().color(bar->foregroundRole()));
    painter.setBackground(bar->palette().brush(bar->backgroundRole()));
}

// Draws the bar's knob into `area` of a picture a band of rows at a time. Qt's raster engine splits a
// fill of more than about a hundred rows across its pool's threads, and the wake-ups and waits that takes
// cost a tall knob ten times its drawing; a band of at most 64 rows is filled here. The bands fall on whole
// device pixels, so the picture is the one a single drawing makes (for a style that draws within the
// painter's clip: `banded` says whether this one was seen to).
void drawInBands(QPainter& painter, QRect area, qreal ratio, bool banded, const std::function<void()>& draw)
{
    constexpr int BandHeight = 16;
    const qreal rows = BandHeight * ratio;
    if (!banded || rows != std::floor(rows) || rows > 64) {
        draw();
        return;
    }
    for (int top = area.top(); top <= area.bottom(); top += BandHeight) {
        painter.setClipRect(QRect(area.left(), top, area.width(), BandHeight));
        draw();
    }
    painter.setClipping(false);
}

} // namespace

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
    setUpLikeOnTheBar(painter, this);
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
    setUpLikeOnTheBar(painter, this);
    painter.translate(-area.topLeft());
    drawInBands(painter, area, ratio, m_drawsInBands, [&] { style()->drawComplexControl(QStyle::CC_ScrollBar, &alone, &painter, this); });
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
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    m_drawsInBands = false;
    const QImage knobDrawnWhole = knobPicture(option, knob);
    m_drawsInBands = true;
    m_knob = knobPicture(option, knob);
    m_drawsInBands = m_knob == knobDrawnWhole;
    if (!m_drawsInBands)
        m_knob = knobDrawnWhole;
    QStyleOptionSlider bare = option;
    bare.subControls &= ~QStyle::SC_ScrollBarSlider;
    for (const QStyle::SubControl button : ArrowButtons)
        bare.subControls &= ~button;
    m_bare = styleRendering(bare);
    m_knobSize = knob.size();
    m_keptKnobs.clear();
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

bool Scroller::drawsAloneAsOverItsBackground(const QStyleOptionSlider& option) const
{
    const QImage alone = styleRendering(option);
    for (const QColor below : { QColor(Qt::black), QColor(Qt::white) }) {
        QImage over(alone.size(), QImage::Format_ARGB32_Premultiplied);
        over.setDevicePixelRatio(alone.devicePixelRatio());
        over.fill(below);
        QImage direct = over.copy();
        QPainter(&over).drawImage(0, 0, alone);
        QPainter painter(&direct);
        setUpLikeOnTheBar(painter, this);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        painter.end();
        if (over != direct)
            return false;
    }
    return true;
}

const QImage* Scroller::wholeRendering(const QStyleOptionSlider& option, const PictureKey& key)
{
    const bool empty = option.maximum <= option.minimum;
    if (!m_wholeCheckedFor || m_wholeCheckedFor->first != key || m_wholeCheckedFor->second != empty) {
        m_wholeCheckedFor = std::pair { key, empty };
        m_wholeUsable = drawsAloneAsOverItsBackground(option);
        m_wholeKey.reset();
    }
    if (!m_wholeUsable)
        return nullptr;
    const RenderingKey whole { key, option.minimum, option.maximum, option.pageStep, option.sliderPosition };
    if (whole != m_wholeKey) {
        m_whole = styleRendering(option);
        m_wholeKey = whole;
    }
    return &m_whole;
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
    if (isSliderDown() || underMouse() || style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this)) {
        QScrollBar::paintEvent(event);
        return;
    }
    const PictureKey key { size(), devicePixelRatioF(), style(), palette().cacheKey(), int(option.state),
        layoutDirection(), invertedAppearance() };
    // With nothing to scroll there is no knob to place: the bar is what the style drew last.
    if (option.maximum <= option.minimum) {
        drawWhole(event, option, key);
        return;
    }
    if (key != m_pictureKey || (m_picturesUnchecked && picturesCheckable(option)))
        preparePictures(option, key);
    // Styles draw the arrow buttons over a knob that reaches them.
    if (!m_picturesUsable || (!m_buttonsOverKnobUsable && touchesButtons(option))) {
        drawWhole(event, option, key);
        return;
    }
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // A knob of another length (the range changed) is drawn again; the bar without it stays.
    if (knob.size() != m_knobSize) {
        // Return and Backspace at the end of a short text make the knob longer and shorter by turns: the
        // last few lengths are kept.
        const auto kept = std::find_if(m_keptKnobs.begin(), m_keptKnobs.end(),
            [&](const std::pair<QSize, QImage>& picture) { return picture.first == knob.size(); });
        QImage next;
        if (kept != m_keptKnobs.end()) {
            next = kept->second;
            m_keptKnobs.erase(kept);
        } else {
            next = knobPicture(option, knob);
        }
        m_keptKnobs.prepend({ m_knobSize, m_knob });
        if (m_keptKnobs.size() > KeptKnobs)
            m_keptKnobs.removeLast();
        m_knob = next;
        m_knobSize = knob.size();
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_bare);
    drawKnob(painter, knob);
    drawButtons(painter);
}

void Scroller::drawWhole(QPaintEvent* event, const QStyleOptionSlider& option, const PictureKey& key)
{
    if (const QImage* whole = wholeRendering(option, key))
        QPainter(this).drawImage(0, 0, *whole);
    else
        QScrollBar::paintEvent(event);
}

} // namespace qv
