/*
 * Gives the snapshot up for the live parent: the constructor and the first resize only set flags,
 * while later entries that the parent's property allows, and later resizes, call uncacheDisplay().
 */
#include "controls/cached_display_image_view.h"

#include "controls/view_extensions.h"

#include <QCursor>

namespace qv {

CachedDisplayImageView::CachedDisplayImageView(QWidget* parent)
    : QLabel(parent)
{
    if (parent && parent->rect().contains(parent->mapFromGlobal(QCursor::pos())))
        m_suppressMouseEntered = true;
}

void CachedDisplayImageView::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    // Reads and clears the flag in one step, so just one entry is swallowed.
    if (std::exchange(m_suppressMouseEntered, false))
        return;
    if (parentWidget() && parentWidget()->property("qvUncachesDisplayOnMouseOver").toBool())
        uncacheDisplay(parentWidget());
}

void CachedDisplayImageView::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The first size is the one it was made with.
    if (std::exchange(m_sized, true) && parentWidget())
        uncacheDisplay(parentWidget());
}

} // namespace qv
