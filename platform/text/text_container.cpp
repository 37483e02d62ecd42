/*
 * Holds a container's geometry and its links to layout manager and view, and reports real geometry
 * changes to the manager.
 */
#include "platform/text/text_container.h"

#include "platform/text/layout_manager.h"
#include "platform/text/text_view.h"

namespace qv {

void TextContainer::setSize(QSizeF size)
{
    if (size == m_size)
        return;
    // Stored before the manager is told, so it finds the new size when it asks.
    m_size = size;
    if (m_layoutManager)
        m_layoutManager->textContainerChangedGeometry(this);
}

void TextContainer::setLineFragmentPadding(double padding)
{
    if (padding == m_lineFragmentPadding)
        return;
    m_lineFragmentPadding = padding;
    if (m_layoutManager)
        m_layoutManager->textContainerChangedGeometry(this);
}

void TextContainer::replaceLayoutManager(LayoutManager* layoutManager)
{
    if (m_layoutManager == layoutManager)
        return;
    LayoutManager* old = m_layoutManager;
    // The old manager lets go before the new one takes over; null skips the second step.
    if (old)
        old->releaseTextContainer(this);
    if (layoutManager)
        layoutManager->addTextContainer(this);
}

TextView* TextContainer::textView() const
{
    return m_textView.data();
}

void TextContainer::setTextView(TextView* textView)
{
    m_textView = textView;
}

} // namespace qv
