/*
 * Gives the debugger's splitter a wide handle with a thin line painted in its middle.
 * DebuggerSplitView sets the width and overrides createHandle(), from which QSplitter gets its
 * handles; each handle asks the view for the line's thickness whenever it repaints.
 */
#include "debugger/debugger_split_view.h"

#include "controls/view_extensions.h"
#include "preferences/color_controller.h"

#include <QPainter>

namespace qv {

namespace {

class DebuggerSplitHandle : public QSplitterHandle {
public:
    DebuggerSplitHandle(Qt::Orientation orientation, DebuggerSplitView* parent)
        : QSplitterHandle(orientation, parent)
        , m_view(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ColorController::shared().currentBackgroundColor());
        const double thickness = m_view->dividerThickness();
        // A horizontal splitter has an upright line: with width 10 and thickness 1 it starts at x
        // = 4.5 and spans the full height.
        const QRectF line = orientation() == Qt::Horizontal
            ? QRectF((width() - thickness) / 2, 0, thickness, height())
            : QRectF(0, (height() - thickness) / 2, width(), thickness);
        drawBorderInRect(painter, this, line);
    }

private:
    DebuggerSplitView* m_view;
};

} // namespace

DebuggerSplitView::DebuggerSplitView(Qt::Orientation orientation, QWidget* parent)
    : ThinDividerSplitView(orientation, parent)
{
    setHandleWidth(GrabWidth);
    setChildrenCollapsible(false);
}

QSplitterHandle* DebuggerSplitView::createHandle()
{
    return new DebuggerSplitHandle(orientation(), this);
}

} // namespace qv
