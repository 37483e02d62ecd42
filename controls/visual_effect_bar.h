#pragma once

#include "controls/border_view.h"

#include <QPointer>
#include <QWidget>

namespace qv {

// A bar on a tinted background with optional one-point borders at its top and bottom and an optional
// view shown only in the light appearance. (The translucent material behind it is not available on
// Linux; the white tint is drawn on the plain window background.) GUI thread only.
class VisualEffectBar : public QWidget {
    Q_OBJECT
public:
    explicit VisualEffectBar(QWidget* parent = nullptr);

    bool topBorder() const { return m_topBorder; }
    void setTopBorder(bool border) { m_topBorder = border; }
    bool bottomBorder() const { return m_bottomBorder; }
    void setBottomBorder(bool border) { m_bottomBorder = border; }
    // A view kept behind the bar's contents and shown in the light appearance only; the bar owns it.
    QWidget* lightView() const { return m_lightView; }
    void setLightView(QWidget* view);

    // Builds the borders once the bar's settings are made.
    void awakeFromNib();
    void updateColors();
    double tintAlpha() const { return m_tintAlpha; }
    BorderView* topBorderView() const { return m_topBorderView; }
    BorderView* bottomBorderView() const { return m_bottomBorderView; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeBorders();

    bool m_topBorder = false;
    bool m_bottomBorder = false;
    bool m_awake = false;
    double m_tintAlpha = 0.5;
    QPointer<QWidget> m_lightView;
    QPointer<BorderView> m_topBorderView;
    QPointer<BorderView> m_bottomBorderView;
};

} // namespace qv
