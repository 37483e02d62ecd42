/*
 * Draws a splitter's dividers as a hairline and reports when a drag has collapsed a pane. The
 * handles call back into the split view: a press records the pane frames, and a release compares
 * the new sizes with them. A collapse is posted as a notification carrying the pane and the frame
 * it had before the drag. A separate observer repaints the handles when the colours change.
 */
#include "controls/thin_divider_split_view.h"

#include "controls/border_view.h"
#include "controls/view_extensions.h"
#include "platform/notification_center.h"

#include <QMouseEvent>
#include <QPainter>

namespace qv {

class ThinDividerHandle : public QSplitterHandle {
public:
    ThinDividerHandle(Qt::Orientation orientation, ThinDividerSplitView* parent)
        : QSplitterHandle(orientation, parent)
        , m_view(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The background is filled first because the line's colour is partly transparent, and on
        // dense screens the line covers only half of the handle.
        QPainter painter(this);
        const double thickness = m_view->dividerThickness();
        const QRectF line
            = orientation() == Qt::Horizontal ? QRectF(0, 0, thickness, height()) : QRectF(0, 0, width(), thickness);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        drawBorderInRect(painter, this, line);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Frames are recorded before the base class handles the press, while no pane has moved
        // yet.
        m_view->dragStarted();
        QSplitterHandle::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base class finishes the drag first, so that dragEnded() reads the final sizes.
        QSplitterHandle::mouseReleaseEvent(event);
        m_view->dragEnded();
    }

private:
    ThinDividerSplitView* m_view;
};

ThinDividerSplitView::ThinDividerSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    setHandleWidth(1);
    m_themeObserver = NotificationCenter::defaultCenter().addObserver(
        ColorsChangedNotification, nullptr, [this](const Notification&) {
            // Handles are widgets of their own, so each one has to be updated by itself.
            for (int i = 0; i < count(); ++i)
                handle(i)->update();
        });
}

double ThinDividerSplitView::dividerThickness() const
{
    // Half a point is exactly one device pixel at a ratio of 2.
    return devicePixelRatioF() >= 2 ? 0.5 : 1.0;
}

QSplitterHandle* ThinDividerSplitView::createHandle()
{
    return new ThinDividerHandle(orientation(), this);
}

// The map is keyed by pane pointers and filled only for the length of a drag, so it never holds
// panes from an earlier one.
void ThinDividerSplitView::dragStarted()
{
    m_framesBeforeDrag.clear();
    for (int i = 0; i < count(); ++i)
        m_framesBeforeDrag.insert(widget(i), widget(i)->geometry());
}

void ThinDividerSplitView::dragEnded()
{
    const QList<int> sizes = this->sizes();
    for (int i = 0; i < count(); ++i) {
        if (sizes.value(i) != 0)
            continue;
        QWidget* pane = widget(i);
        pane->show();
        // A pane that had no area before the drag is not announced. One that went from 120 by 300
        // to a size of 0 is, together with its old frame, from which a listener can restore it.
        if (m_framesBeforeDrag.contains(pane)
            && m_framesBeforeDrag.value(pane).width() * m_framesBeforeDrag.value(pane).height() > 0) {
            NotificationCenter::defaultCenter().post(ThinDividerSplitViewDidCollapseViewNotification, this,
                { { QStringLiteral("view"), QVariant::fromValue(static_cast<QObject*>(pane)) },
                    { QStringLiteral("frame"), m_framesBeforeDrag.value(pane) } });
        }
        break;
    }
    m_framesBeforeDrag.clear();
}

} // namespace qv
