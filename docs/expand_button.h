#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <optional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace qv {

// The tab at the documentation panel's edge that widens the panel or gives the room back. It is
// invisible until the pointer comes near: faint inside its bounds, nearly opaque over the tab itself.
// Only the tab takes clicks; each click flips `expanded`, which chooses the arrow and the tool tip.
// Main thread only.
class ExpandButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int FadeMilliseconds = 500;

    explicit ExpandButton(QWidget* parent = nullptr);

    // The drawn tab: 40 points clear of the top and bottom, 30 points narrower than the view.
    static QRect buttonRectForBounds(const QRect& bounds);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString toolTipText() const;
    // The alpha the button is fading to, and the one it shows now.
    double targetAlpha() const { return m_targetAlpha; }
    double alpha() const;
    bool mouseOver() const { return m_mouseOver; }
    bool mouseOverButton() const { return m_mouseOverButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The pointer at a point in the button, or nowhere.
    void pointerMoved(const std::optional<QPoint>& point);

    bool m_expanded = false;
    bool m_mouseOver = false;
    bool m_mouseOverButton = false;
    double m_targetAlpha = 0;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPointer<QPropertyAnimation> m_fade;
};

} // namespace qv
