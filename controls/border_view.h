#pragma once

#include "platform/observer_token.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace qv {

inline const QString ColorsChangedNotification = QStringLiteral("ColorsChangedNotification");

// A one-point line, horizontal or vertical (taller than wide), in the border colour of its appearance
// on the window background, or in a custom colour. A line that lies on the window's outer edge is
// not drawn. At two or more pixels per point a one-point line is drawn half a point thick on the side
// the view is pinned to (its autoresizing mask, see LayoutSettings). Redraws on colour-theme changes
// and when its parent moves or resizes. GUI thread only.
class BorderView : public QWidget {
    Q_OBJECT
public:
    explicit BorderView(QWidget* parent = nullptr);

    QColor customColor() const { return m_customColor; }
    void setCustomColor(const QColor& color);

    // The rect the view fills for a device pixel ratio; empty when it draws nothing.
    QRectF lineRect(double devicePixelRatio, bool* full = nullptr) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_customColor;
    QPointer<QWidget> m_observedParent;
    ObserverToken m_themeObserver;
};

} // namespace qv
