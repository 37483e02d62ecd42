/*
 * Draws and drives the small buttons of the tab bar: simple image buttons that track hover and
 * press themselves, and a pull-down that opens a menu on press. Their images are line drawings
 * made once in the constructors, while backgrounds and lines are painted at each repaint from the
 * current dark or light mode. Mouse handlers only change flags and request a repaint; the paint
 * code reads those flags. What a button does, and what the menu holds, comes from callbacks
 * supplied by the owner.
 */
#include "documents/windows/tab_bar_buttons.h"

#include "platform/appearance.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

namespace qv {

namespace {

enum class Glyph { Close, Add, Overflow };

// The button images, drawn in the control text colour.
QIcon glyphImage(Glyph glyph, const QColor& color)
{
    // Sizes are in points and the pixmap holds twice as many pixels, so the coordinates below run
    // from 0 to 8 (12 for the overflow image) whatever the screen.
    const QSize size = glyph == Glyph::Overflow ? QSize(12, 12) : QSize(8, 8);
    QPixmap pixmap(size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap));
    switch (glyph) {
    case Glyph::Close:
        painter.drawLine(QPointF(1, 1), QPointF(7, 7));
        painter.drawLine(QPointF(7, 1), QPointF(1, 7));
        break;
    case Glyph::Add:
        painter.drawLine(QPointF(4, 0.5), QPointF(4, 7.5));
        painter.drawLine(QPointF(0.5, 4), QPointF(7.5, 4));
        break;
    case Glyph::Overflow:
        painter.drawLine(QPointF(2, 3), QPointF(5, 6));
        painter.drawLine(QPointF(5, 6), QPointF(2, 9));
        painter.drawLine(QPointF(6, 3), QPointF(9, 6));
        painter.drawLine(QPointF(9, 6), QPointF(6, 9));
        break;
    }
    return QIcon(pixmap);
}

QColor grey(double white, double alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

} // namespace

// Callers compare the result with exactly 1.0 to choose alphas and insets, so it must stay either
// 1.0 or 0.5.
double tabBarPixel(const QWidget* widget)
{
    return widget->devicePixelRatioF() == 1.0 ? 1.0 : 0.5;
}

QColor TabBarColors::background(bool dark)
{
    return dark ? grey(0, 0.2) : grey(0, 0.05);
}

QColor TabBarColors::topLine(bool dark, double px)
{
    // In light mode a half-point line gets twice the alpha of a full-point one, 0.2 against 0.1,
    // so both look about equally strong.
    return dark ? grey(1, 0.15) : grey(0, px == 1.0 ? 0.1 : 0.2);
}

QColor TabBarColors::separator(bool dark, double px)
{
    return dark ? grey(1, 0.15) : grey(0, px == 1.0 ? 0.1 : 0.2);
}

QColor TabBarColors::bottomLine(bool dark, double px)
{
    return dark ? grey(0, 1) : grey(0, px == 1.0 ? 0.08 : 0.16);
}

TabBarButton::TabBarButton(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

void TabBarButton::setImage(const QIcon& image)
{
    m_image = image;
    update();
}

void TabBarButton::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBackground(painter);
    if (m_image.isNull())
        return;
    // The icon reports its size in pixels, drawn at two per point: 16 by 16 becomes 8 by 8 points,
    // which a 16-point button places at (4, 4).
    const QSize size = m_image.availableSizes().value(0, QSize(8, 8)) / 2;
    const QPointF origin = QPointF((width() - size.width()) * 0.5, (height() - size.height()) * 0.5);
    // Set after the background is drawn, so the fraction dims the image alone.
    painter.setOpacity(m_imageFraction);
    painter.drawPixmap(origin.toPoint(), m_image.pixmap(size, devicePixelRatioF()));
}

void TabBarButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // The flag changes before the hook runs, so an override already sees the new hover state.
    m_mouseOver = true;
    mouseDidEnter();
    update();
}

void TabBarButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_mouseOver = false;
    mouseDidExit();
    update();
}

void TabBarButton::mousePressEvent(QMouseEvent* event)
{
    // The base class ignores the event, which lets other buttons' presses, such as a right click,
    // reach the parent widget.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_mouseDown = true;
    update();
}

void TabBarButton::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging off the button with the left button held releases it visually and dragging back
    // presses it again, so the release handler needs only this flag to know whether the pointer is
    // inside.
    m_mouseDown = (event->buttons() & Qt::LeftButton) && rect().contains(event->position().toPoint());
    update();
}

void TabBarButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_mouseDown)
        return;
    m_mouseDown = false;
    update();
    // The action runs last: it finds the button no longer pressed, and no member is used after it
    // returns.
    if (m_action)
        m_action();
}

TabBarCloseButton::TabBarCloseButton(QWidget* parent)
    : TabBarButton(parent)
{
    setImage(glyphImage(Glyph::Close, palette().color(QPalette::ButtonText)));
    setImageFraction(0.6);
    setGeometry(0, 0, 16, 16);
    setToolTip(tr("Click to close this tab\nAlt-click to close all tabs except this one"));
}

void TabBarCloseButton::drawBackground(QPainter& painter)
{
    if (!isMouseDown() && !isMouseOver())
        return;
    const bool dark = Appearance::darkMode(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 2, 2);
    painter.fillPath(path, grey(dark ? 1 : 0, isMouseDown() ? 0.2 : 0.12));
}

TabBarAddButton::TabBarAddButton(QWidget* parent)
    : TabBarButton(parent)
{
    setImage(glyphImage(Glyph::Add, palette().color(QPalette::ButtonText)));
    setImageFraction(0.5);
    setToolTip(tr("Create a new tab"));
}

void TabBarAddButton::drawBackground(QPainter& painter)
{
    if (!isMouseDown() && !isMouseOver())
        return;
    const bool dark = Appearance::darkMode(this);
    const double alpha = dark ? (isMouseDown() ? 0.06 : 0.03) : (isMouseDown() ? 0.16 : 0.08);
    // The fill starts half a point down, leaving the top edge of the bar uncovered.
    painter.fillRect(QRectF(0, 0.5, width(), height() - 0.5), grey(dark ? 1 : 0, alpha));
}

TabBarOverflowButton::TabBarOverflowButton(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setIcon(glyphImage(Glyph::Overflow, palette().color(QPalette::ButtonText)));
}

void TabBarOverflowButton::setDrawAsSelected(bool selected, bool animate)
{
    if (animate && selected != m_drawAsSelected && isVisible()) {
        // The old look fades out over the button, which draws the new one.
        auto* snapshot = new QLabel(this);
        // The picture must be taken before the label is shown, or it would contain the label, and
        // before m_drawAsSelected changes, or it would show the new look.
        snapshot->setPixmap(grab());
        snapshot->setGeometry(rect());
        auto* effect = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(effect);
        snapshot->show();
        auto* fade = new QPropertyAnimation(effect, "opacity", snapshot);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(250);
        // The effect and the animation are children of the label, so deleting it removes all
        // three.
        connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
        fade->start();
    }
    m_drawAsSelected = selected;
    update();
}

void TabBarOverflowButton::popUp()
{
    QMenu menu(this);
    if (m_fill)
        m_fill(menu);
    // This blocks until the menu closes, so the button keeps its pressed look meanwhile.
    menu.exec(mapToGlobal(QPoint(0, height())));
    // Whether or not an item was chosen, the button no longer looks pressed.
    m_mouseDown = false;
    update();
}

void TabBarOverflowButton::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    const bool dark = Appearance::darkMode(this);
    const double px = tabBarPixel(this);
    // Leaves one line's thickness free at the top and bottom: in a 24-point button it runs from 1
    // to 23, or from 0.5 to 23.5 with half-point lines.
    const QRectF rightLine(width() - px, px, px, height() - (px == 1.0 ? 2 : 1));
    if (m_drawAsSelected) {
        painter.fillRect(rightLine, TabBarColors::background(dark));
        painter.fillRect(rightLine, TabBarColors::topLine(dark, px));
    } else {
        painter.fillRect(rightLine, TabBarColors::separator(dark, px));
    }
    const QSize size(12, 12);
    painter.setOpacity(m_mouseDown ? 1.0 : 0.7);
    painter.drawPixmap(
        QPoint(3, int(std::round((height() - size.height()) * 0.5))), icon().pixmap(size, devicePixelRatioF()));
}

void TabBarOverflowButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QToolButton::mousePressEvent(event);
    // Set before popUp, which returns only once the menu has closed and clears the flag itself.
    m_mouseDown = true;
    update();
    popUp();
}

void TabBarOverflowButton::mouseReleaseEvent(QMouseEvent* event)
{
    (void)event;
    if (m_mouseDown) {
        m_mouseDown = false;
        update();
    }
}

} // namespace qv
