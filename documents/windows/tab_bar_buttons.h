#pragma once

#include <QIcon>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace qv {

// A borderless image button of the tab bar: it tracks hover and press and acts on release inside it.
// Main thread only.
class TabBarButton : public QWidget {
    Q_OBJECT
public:
    explicit TabBarButton(QWidget* parent = nullptr);

    void setAction(std::function<void()> action) { m_action = std::move(action); }
    void setImage(const QIcon& image);
    double imageFraction() const { return m_imageFraction; }
    void setImageFraction(double fraction) { m_imageFraction = fraction; }
    bool isMouseOver() const { return m_mouseOver; }
    bool isMouseDown() const { return m_mouseDown; }

protected:
    virtual void drawBackground(QPainter& painter) { (void)painter; }
    virtual void mouseDidEnter() { }
    virtual void mouseDidExit() { }
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_action;
    QIcon m_image;
    double m_imageFraction = 1.0;
    bool m_mouseOver = false;
    bool m_mouseDown = false;
};

// The cross inside each tab.
class TabBarCloseButton : public TabBarButton {
    Q_OBJECT
public:
    explicit TabBarCloseButton(QWidget* parent = nullptr);

protected:
    void drawBackground(QPainter& painter) override;
};

// The add button at the right end of the bar.
class TabBarAddButton : public TabBarButton {
    Q_OBJECT
public:
    explicit TabBarAddButton(QWidget* parent = nullptr);

protected:
    void drawBackground(QPainter& painter) override;
};

// The pull-down listing the tabs that do not fit; it can take on the selected tab's look.
class TabBarOverflowButton : public QToolButton {
    Q_OBJECT
public:
    explicit TabBarOverflowButton(QWidget* parent = nullptr);

    bool drawAsSelected() const { return m_drawAsSelected; }
    void setDrawAsSelected(bool selected, bool animate);
    bool isMouseDown() const { return m_mouseDown; }
    // Called just before the menu opens, to fill it.
    void setAboutToPopUp(std::function<void(QMenu&)> fill) { m_fill = std::move(fill); }
    void popUp();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(QMenu&)> m_fill;
    bool m_drawAsSelected = false;
    bool m_mouseDown = false;
};

// Colours of the bar, its cells and buttons.
struct TabBarColors {
    static QColor background(bool dark);
    static QColor topLine(bool dark, double px);
    static QColor separator(bool dark, double px);
    static QColor bottomLine(bool dark, double px);
};

// One device pixel of the widget, in points.
double tabBarPixel(const QWidget* widget);

} // namespace qv
