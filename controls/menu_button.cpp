/*
 * Decides for each left or right press whether the button opens its menu or sends its own action.
 * A press either opens the menu straight away, bypassing the base class, or starts a timer while
 * the base class tracks the press; the click or the timeout, whichever comes first, settles the
 * outcome. m_ignoreSendAction carries that decision from the timeout to the click slot, and the
 * next press clears it.
 */
#include "controls/menu_button.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace qv {

namespace {

// Depth first: an item that opens a submenu is itself passed to apply before the submenu's items.
void forEachItem(QMenu* menu, const std::function<void(QAction*)>& apply)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        apply(action);
        if (action->menu())
            forEachItem(action->menu(), apply);
    }
}

} // namespace

MenuButton::MenuButton(QWidget* parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
    m_delayedTimer.setSingleShot(true);
    m_delayedTimer.setInterval(HoldInterval);
    connect(&m_delayedTimer, &QTimer::timeout, this, [this] {
        // The release that ends this press goes to the open menu; should the button see it anyway,
        // it must not send the action.
        m_ignoreSendAction = true;
        setDown(false);
        showMenu();
    });
    connect(this, &QPushButton::clicked, this, &MenuButton::clicked);
}

void MenuButton::showMenu()
{
    if (!m_buttonMenu)
        return;
    // Emitted before the pop-up so that items added by a directly connected receiver are there
    // when popUpMenu() sets fonts and measures.
    Q_EMIT menuNeedsUpdate(m_buttonMenu);
    popUpMenu(m_buttonMenu, this);
}

void MenuButton::mousePressEvent(QMouseEvent* event)
{
    m_ignoreSendAction = false;
    if (event->button() == Qt::RightButton || (event->button() == Qt::LeftButton && !m_delayed)) {
        event->accept();
        showMenu();
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_delayedTimer.start();
    QPushButton::mousePressEvent(event);
}

void MenuButton::clicked()
{
    m_delayedTimer.stop();
    if (m_ignoreSendAction) {
        m_ignoreSendAction = false;
        return;
    }
    Q_EMIT actionSent();
}

void MenuButton::popUpMenu(QMenu* menu, QPushButton* button)
{
    if (!menu || !button)
        return;
    button->setDown(true);
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    forEachItem(menu, [&](QAction* action) { action->setFont(font); });

    // Measured after the fonts are set, since they change the size that the placement relies on.
    const QSize size = menu->sizeHint();
    QPoint location = button->mapToGlobal(QPoint(0, button->height() + 3));
    QScreen* screen = button->screen();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    if (visible.isValid()) {
        // A 24-pixel-high button at y 700 puts the menu at 727; a 200-pixel-high menu that does
        // not fit there moves up by 230 to 497 and ends 3 pixels above the button.
        if (location.y() + size.height() > visible.bottom())
            location.ry() -= button->height() + 3 + 3 + size.height();
        if (location.x() + size.width() > visible.right())
            location.rx() += button->width() - size.width();
    }
    // popup() returns while the menu is open, so the cleanup waits for aboutToHide; being
    // single-shot, the connections do not pile up over repeated openings.
    QObject::connect(
        menu, &QMenu::aboutToHide, button,
        [menu, button = QPointer<QPushButton>(button)] {
            if (button)
                button->setDown(false);
            forEachItem(menu, [](QAction* action) { action->setFont(QFont()); });
        },
        Qt::SingleShotConnection);
    menu->popup(location);
}

void MenuButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if ((!m_delayed && !m_alwaysDisplayHoverArrow) || !isEnabled())
        return;
    if (!trackingBounds().contains(mapFromGlobal(QCursor::pos())) && !testAttribute(Qt::WA_UnderMouse))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 1));
    const QPointF start(width() - 9, height() - 7);
    const QPointF points[] = { start, start + QPointF(2, 2), start + QPointF(4, 0) };
    painter.drawPolyline(points, 3);
}

void MenuButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // The arrow depends on hover, so entering and leaving each need a repaint.
    update();
}

void MenuButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    update();
}

} // namespace qv
