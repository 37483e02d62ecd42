#pragma once

#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace qv {

// A button that carries a menu and shows it under itself: at once on a press, or, when delayed, only
// after the press is held for half a second (a quick click then sends the button's own action,
// actionSent()). A right press always shows the menu. GUI thread only.
class MenuButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int HoldInterval = 500; // milliseconds

    explicit MenuButton(QWidget* parent = nullptr);

    QMenu* buttonMenu() const { return m_buttonMenu; }
    void setButtonMenu(QMenu* menu) { m_buttonMenu = menu; }
    bool isDelayed() const { return m_delayed; }
    void setDelayed(bool delayed) { m_delayed = delayed; }
    bool alwaysDisplayHoverArrowOnHover() const { return m_alwaysDisplayHoverArrow; }
    void setAlwaysDisplayHoverArrowOnHover(bool display) { m_alwaysDisplayHoverArrow = display; }
    QRect trackingBounds() const { return rect().adjusted(1, 2, -1, -2); }

    // Shows menu under button (above it when it does not fit below, right-aligned with it when it
    // would pass the screen's right edge), with its item titles in the 12-point UI font until it
    // closes; the button looks pressed meanwhile. Returns at once.
    static void popUpMenu(QMenu* menu, QPushButton* button);

Q_SIGNALS:
    // The button's own action: a click that did not show the menu.
    void actionSent();
    // The button's menu is about to be shown (a chance to fill it).
    void menuNeedsUpdate(QMenu* menu);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showMenu();
    void clicked();

    QPointer<QMenu> m_buttonMenu;
    bool m_delayed = false;
    bool m_alwaysDisplayHoverArrow = false;
    bool m_ignoreSendAction = false;
    QTimer m_delayedTimer;
};

} // namespace qv
