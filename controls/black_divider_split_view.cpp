/*
 * Draws splitter handles as plain black bars in a dark appearance and leaves them to the style
 * otherwise. createHandle supplies the custom handle, which asks its view for the appearance and
 * colour at each paint. A splitter move schedules countPanes, which repaints the handles when the
 * number of open panes has changed.
 */
#include "controls/black_divider_split_view.h"

#include "controls/detail/appearance.h"

#include <QPainter>
#include <QTimer>

namespace qv {

namespace {

class Handle : public QSplitterHandle {
public:
    Handle(Qt::Orientation orientation, BlackDividerSplitView* parent)
        : QSplitterHandle(orientation, parent)
        , m_view(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!detail::drawsDark(m_view)) {
            QSplitterHandle::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.fillRect(rect(), m_view->dividerColor());
    }

private:
    BlackDividerSplitView* m_view;
};

} // namespace

BlackDividerSplitView::BlackDividerSplitView(QWidget* parent)
    : BlackDividerSplitView(Qt::Horizontal, parent)
{
}

BlackDividerSplitView::BlackDividerSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    // The zero timer puts the count off until control returns to the event loop; with this as
    // context, it is dropped if the view is destroyed first.
    connect(this, &QSplitter::splitterMoved, this,
        [this] { QTimer::singleShot(0, this, &BlackDividerSplitView::countPanes); });
}

QColor BlackDividerSplitView::dividerColor() const
{
    return detail::drawsDark(this) ? QColor(Qt::black) : palette().color(QPalette::Mid);
}

QSplitterHandle* BlackDividerSplitView::createHandle()
{
    return new Handle(orientation(), this);
}

void BlackDividerSplitView::countPanes()
{
    int count = 0;
    // Sizes of 200, 0 and 120 count as two panes, since a collapsed one has size 0.
    const QList<int> sizes = this->sizes();
    for (int size : sizes) {
        if (size > 0)
            ++count;
    }
    if (count != m_lastViewCount) {
        m_lastViewCount = count;
        for (int i = 0; i < this->count(); ++i)
            handle(i)->update();
    }
}

} // namespace qv
