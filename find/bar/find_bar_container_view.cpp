/*
 * Stacks a find bar strip and a content view by setting their geometry directly. Handing over a
 * view, showing or hiding the bar and resizing lead to findBarViewDidChangeHeight(), which works
 * out both rectangles from the current state, so no layout result is stored between calls.
 */
#include "find/bar/find_bar_container_view.h"

#include <algorithm>

namespace qv {

FindBarContainerView::FindBarContainerView(QWidget* parent)
    : QWidget(parent)
{
}

void FindBarContainerView::setFindBarView(QWidget* view)
{
    if (m_findBarView == view)
        return;
    // The replaced bar is hidden but neither deleted nor reparented; one that has already moved to
    // another parent is left alone.
    if (m_findBarView && m_findBarView->parentWidget() == this)
        m_findBarView->hide();
    m_findBarView = view;
    if (view && view->parentWidget() != this) {
        // An explicit hide outlasts setParent(); without it Qt would show the bar together with
        // the container.
        view->hide();
        view->setParent(this);
    }
    findBarViewDidChangeHeight();
}

bool FindBarContainerView::isFindBarVisible() const
{
    // isHidden() rather than isVisible(), so a shown bar counts even while its window is not on
    // screen.
    return m_findBarView && m_findBarView->parentWidget() == this && !m_findBarView->isHidden();
}

void FindBarContainerView::setFindBarVisible(bool visible)
{
    if (visible == isFindBarVisible())
        return;
    if (m_findBarView) {
        if (visible) {
            if (m_findBarView->parentWidget() != this)
                m_findBarView->setParent(this);
            m_findBarView->show();
            m_findBarView->raise();
        } else {
            m_findBarView->hide();
        }
    }
    findBarViewDidChangeHeight();
}

void FindBarContainerView::setContentView(QWidget* view)
{
    if (m_contentView == view)
        return;
    m_contentView = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    findBarViewDidChangeHeight();
}

void FindBarContainerView::findBarViewDidChangeHeight()
{
    const int w = width();
    const int total = height();
    int barHeight = 0;
    if (isFindBarVisible()) {
        barHeight = m_findBarView->height();
        // A bar that was never laid out yet has no height of its own: take the one it asks for.
        if (barHeight <= 0)
            barHeight = m_findBarView->sizeHint().height();
        // In a container 20 high a bar of 30 is cut to 20, and the content gets height 0 instead
        // of a negative one.
        barHeight = std::clamp(barHeight, 0, total);
        m_findBarView->setGeometry(0, 0, w, barHeight);
    }
    if (m_contentView)
        m_contentView->setGeometry(0, barHeight, w, total - barHeight);
}

void FindBarContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    findBarViewDidChangeHeight();
}

} // namespace qv
