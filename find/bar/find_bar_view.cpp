/*
 * Holds the two containers for the find bar's rows, one built on LayoutView and one on a plain
 * QVBoxLayout. Both pass finder actions on to their controller and drop them while none is set.
 * The narrow bar computes its own height: showing or hiding a row reaches its event filter, which
 * runs updateHeight(), and that tells the controller.
 */
#include "find/bar/find_bar_view.h"

#include "find/bar/find_bar_view_controller.h"
#include "platform/action_registry.h"

#include <QEvent>
#include <QVBoxLayout>

namespace qv {

FindBarView::FindBarView(QWidget* parent)
    : LayoutView(parent)
{
    setObjectName(QStringLiteral("findBar"));
    setVertical(true);
    setFlipped(true);
}

QSize FindBarView::sizeHint() const
{
    // Rounded up, so a fractional total does not cut off the last row.
    return QSize(400, int(std::ceil(requiredSizeToDisplayAllViews())));
}

void FindBarView::resizeEvent(QResizeEvent* event)
{
    // The rows get their new width before the base class handles the resize.
    for (QWidget* row : subviews()) {
        if (row->width() != width())
            row->resize(width(), row->height());
    }
    LayoutView::resizeEvent(event);
}

void FindBarView::performTextFinderAction(QObject* sender)
{
    if (m_controller)
        m_controller->performTextFinderAction(sender);
}

void FindBarView::registerActions(ActionRegistry& registry)
{
    QV_REGISTER_ACTION(registry, FindBarView, "performTextFinderAction:", performTextFinderAction);
    // Every find item stays enabled while the bar has the focus: the finder decides when it runs.
    registry.setValidator(&FindBarView::staticMetaObject, [](QObject*, const QString&) { return true; });
}

NarrowFindBarView::NarrowFindBarView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("narrowFindBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NarrowFindBarView::addRow(QWidget* row)
{
    row->setParent(this);
    // A row that already has a height keeps it, so size the row before adding it.
    row->setFixedHeight(row->height() > 0 ? row->height() : row->sizeHint().height());
    static_cast<QVBoxLayout*>(layout())->addWidget(row);
    row->installEventFilter(this);
    m_rows.append(row);
    updateHeight();
}

int NarrowFindBarView::rowsHeight() const
{
    int total = 0;
    for (const QPointer<QWidget>& row : m_rows) {
        // isHidden() rather than isVisible(), so rows count even while the bar itself is not on
        // screen. The maximum is the height fixed in addRow(): visible rows of 52 and 26 give 78.
        if (row && !row->isHidden())
            total += row->maximumHeight();
    }
    return total;
}

QSize NarrowFindBarView::sizeHint() const
{
    return QSize(200, rowsHeight());
}

void NarrowFindBarView::updateHeight()
{
    const int height = rowsHeight();
    const int width = parentWidget() ? parentWidget()->width() : this->width();
    // Compared before setFixedHeight(), which would make both sides equal and lose the report.
    const bool changed = height != this->height();
    setFixedHeight(height);
    resize(width, height);
    if (changed && m_controller)
        m_controller->findBarViewDidChangeHeight();
}

bool NarrowFindBarView::eventFilter(QObject* watched, QEvent* event)
{
    // Sent when a row itself is shown or hidden, even inside a bar that is not visible.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        updateHeight();
    return QWidget::eventFilter(watched, event);
}

void NarrowFindBarView::performTextFinderAction(QObject* sender)
{
    if (m_controller)
        m_controller->performTextFinderAction(sender);
}

void NarrowFindBarView::registerActions(ActionRegistry& registry)
{
    QV_REGISTER_ACTION(registry, NarrowFindBarView, "performTextFinderAction:", performTextFinderAction);
    registry.setValidator(&NarrowFindBarView::staticMetaObject, [](QObject*, const QString&) { return true; });
}

} // namespace qv
