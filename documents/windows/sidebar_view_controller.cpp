/*
 * Holds the file browser and the project search in one stack, under a strip of two checkable
 * buttons whose ids equal the stack indices. A click on a button and a request for a certain pane
 * both end in selectIndex, which keeps button, stack and notifications in step. Observers first
 * hear which pane goes, then which one has come.
 */
#include "documents/windows/sidebar_view_controller.h"

#include "documents/windows/file_browser_pane.h"
#include "documents/windows/search_pane.h"
#include "documents/windows/window_controller.h"
#include "platform/notification_center.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

SidebarViewController::SidebarViewController(
    WindowController* windowController, FileBrowserPane* fileBrowser, SearchPane* searchPane, QWidget* parent)
    : QWidget(parent)
    , m_windowController(windowController)
    , m_fileBrowser(fileBrowser)
    , m_searchPane(searchPane)
    , m_stack(new QStackedWidget(this))
    , m_switcher(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("SidebarViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* topToolbar = new QWidget(this);
    topToolbar->setObjectName(QStringLiteral("topToolbar"));
    auto* strip = new QHBoxLayout(topToolbar);
    strip->setContentsMargins(4, 2, 4, 2);
    int index = 0;
    // The order of this list fixes the indices: files 0, search 1. The same number serves as stack
    // page and button id.
    for (QWidget* pane : { static_cast<QWidget*>(fileBrowser), static_cast<QWidget*>(searchPane) }) {
        const bool files = index == 0;
        pane->setObjectName(files ? QStringLiteral("FileViewController") : QStringLiteral("SearchViewController"));
        m_stack->addWidget(pane);
        auto* button = new QToolButton(topToolbar);
        button->setText(files ? tr("Files") : tr("Search"));
        button->setCheckable(true);
        button->setAutoRaise(true);
        m_switcher->addButton(button, index);
        strip->addWidget(button);
        ++index;
    }
    strip->addStretch(1);
    // Checked directly: the stack already shows its first page, so no notification is due.
    m_switcher->button(0)->setChecked(true);
    layout->addWidget(topToolbar);
    layout->addWidget(m_stack, 1);
    connect(m_switcher, &QButtonGroup::idClicked, this, &SidebarViewController::selectIndex);
}

QWidget* SidebarViewController::selectedViewController() const
{
    return m_stack->currentWidget();
}

void SidebarViewController::selectViewController(QWidget* pane)
{
    // A widget outside the stack gives -1, the same as null.
    const int index = pane ? m_stack->indexOf(pane) : -1;
    if (index < 0)
        return;
    if (m_windowController)
        m_windowController->setSidebarVisible(true, false);
    selectIndex(index);
}

void SidebarViewController::selectIndex(int index)
{
    if (index < 0 || index >= m_stack->count())
        return;
    // Done before the early return, so the button is right even when the page stays. setChecked
    // does not emit idClicked, so this does not call itself.
    m_switcher->button(index)->setChecked(true);
    if (index == m_stack->currentIndex())
        return;
    if (QWidget* hiding = m_stack->currentWidget())
        NotificationCenter::defaultCenter().post(WillHideViewControllerNotification, hiding);
    m_stack->setCurrentIndex(index);
    NotificationCenter::defaultCenter().post(DidSelectViewControllerNotification, m_stack->currentWidget());
}

} // namespace qv
