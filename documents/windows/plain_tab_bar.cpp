/*
 * Shows a TabView's items in a QTabBar and turns the user's actions into requests. Changes in the
 * tab view reach the strip through reload() or a new current index. In the other direction a
 * selection goes straight to the tab view, while closing, moving, adding and the context menu go
 * to m_delegate. m_reloading keeps signals caused by the strip's own update from being taken for
 * user actions. While m_grouping is above zero, updates wait for the one reload in
 * endLayoutGrouping.
 */
#include "documents/windows/plain_tab_bar.h"

#include "documents/document.h"
#include "documents/windows/tab_view.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>

namespace qv {

std::unique_ptr<QMenu> TabBarDelegate::tabBarMenuForTab(Document* document)
{
    (void)document;
    // Null stands for no context menu; eventFilter tests for it.
    return nullptr;
}

PlainTabBar::PlainTabBar(QWidget* parent)
    : TabBarInterface(parent)
    , m_tabBar(new QTabBar(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabBar, 1);
    setFixedHeight(Height);
    m_tabBar->setDocumentMode(true);
    m_tabBar->setTabsClosable(true);
    m_tabBar->setMovable(true);
    m_tabBar->setExpanding(false);
    m_tabBar->setElideMode(Qt::ElideMiddle);
    // Mouse and context menu events go to the child strip, not to this widget, so they have to be
    // caught there.
    m_tabBar->installEventFilter(this);

    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_reloading && m_tabView)
            m_tabView->selectItem(index);
    });
    // Alt-click (or Shift-click, where the window manager takes Alt-click) closes the other tabs.
    connect(m_tabBar, &QTabBar::tabCloseRequested, this, [this](int index) {
        Document* document = m_tabView ? m_tabView->documentAt(index) : nullptr;
        if (!m_delegate || !document)
            return;
        const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
        if (modifiers & (Qt::AltModifier | Qt::ShiftModifier))
            m_delegate->tabBarShouldCloseAllTabsExcept(document);
        else
            m_delegate->tabBarShouldCloseTab(document);
    });
    // A drag has already moved the tab in the strip; the owner moves the item, and the strip follows it.
    connect(m_tabBar, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (m_reloading || !m_tabView)
            return;
        // The tab view has not moved its item yet, so the dragged document is still found at the
        // old index.
        Document* document = m_tabView->documentAt(from);
        if (m_delegate && document)
            m_delegate->tabBarShouldMoveTab(document, m_tabView, to);
        // Queued so that the tabs are not changed while QTabBar is still emitting tabMoved. If the
        // owner did not move the item, this also puts the tab back.
        QMetaObject::invokeMethod(this, &PlainTabBar::reload, Qt::QueuedConnection);
    });
}

void PlainTabBar::setTabView(TabView* tabView)
{
    if (m_tabView)
        disconnect(m_tabView, nullptr, this, nullptr);
    m_tabView = tabView;
    if (tabView) {
        connect(tabView, &TabView::itemsChanged, this, [this] {
            if (m_grouping == 0)
                reload();
        });
        connect(tabView, &TabView::selectionChanged, this, [this](int index) {
            // The strip can have fewer tabs than the view until it is reloaded; reload() sets the
            // current tab itself.
            if (m_grouping > 0 || index < 0 || index >= m_tabBar->count())
                return;
            m_reloading = true;
            m_tabBar->setCurrentIndex(index);
            m_reloading = false;
        });
    }
    reload();
}

void PlainTabBar::endLayoutGrouping()
{
    // Nested groups count down, 2 to 1 to 0, and only the last step reloads. A surplus call does
    // nothing, as the count stays at 0.
    if (m_grouping > 0 && --m_grouping == 0)
        reload();
}

void PlainTabBar::reload()
{
    m_reloading = true;
    const int count = m_tabView ? m_tabView->count() : 0;
    // Tabs are added and removed at the end only, then filled by position. When the first of three
    // items goes, the last tab is removed and the other two take over the labels of the items that
    // moved up.
    while (m_tabBar->count() > count)
        m_tabBar->removeTab(m_tabBar->count() - 1);
    while (m_tabBar->count() < count)
        m_tabBar->addTab(QString());
    // Each change of a tab lays out the whole strip again: only what differs is set.
    for (int i = 0; i < count; ++i) {
        Document* document = m_tabView->documentAt(i);
        const QString label = m_tabView->labelAt(i);
        if (m_tabBar->tabText(i) != label) {
            m_tabBar->setTabText(i, label);
            m_tabBar->setTabToolTip(i, label);
        }
        // The document's pointer marks whose tab this is, so the delegate is asked for an icon
        // only when another document takes the position.
        const QVariant identity = QVariant::fromValue(static_cast<QObject*>(document));
        if (m_tabBar->tabData(i) != identity) {
            m_tabBar->setTabData(i, identity);
            m_tabBar->setTabIcon(i, m_delegate && document ? m_delegate->tabBarIconForTab(document) : QIcon());
        }
        // The style decides on which side the close button sits, so there may be none here.
        if (QWidget* button = m_tabBar->tabButton(i, QTabBar::RightSide); button && button->toolTip() != m_closeToolTip)
            button->setToolTip(m_closeToolTip);
    }
    // Done while m_reloading is still set, or the strip would report this as a selection by the
    // user.
    if (m_tabView && m_tabView->selectedIndex() >= 0)
        m_tabBar->setCurrentIndex(m_tabView->selectedIndex());
    m_reloading = false;
}

void PlainTabBar::selectTab(int number)
{
    // Numbers start at 1, so 1 selects index 0; a number outside the tabs is ignored.
    if (m_tabView && number >= 1 && number <= m_tabView->count())
        m_tabView->selectItem(number - 1);
}

void PlainTabBar::moveTabLeft()
{
    moveSelectedTab(-1);
}

void PlainTabBar::moveTabRight()
{
    moveSelectedTab(1);
}

void PlainTabBar::moveSelectedTab(int offset)
{
    if (!m_tabView || !m_delegate)
        return;
    const int from = m_tabView->selectedIndex();
    const int to = from + offset;
    // There is no wrapping round: with three tabs and the last one selected, moving right gives 3
    // and nothing happens.
    if (from < 0 || to < 0 || to >= m_tabView->count())
        return;
    m_delegate->tabBarShouldMoveTab(m_tabView->documentAt(from), m_tabView, to);
}

bool PlainTabBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tabBar && m_delegate && m_tabView) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A negative index means the empty part of the strip. A double click on a tab goes on
            // to QTabBar.
            if (m_tabBar->tabAt(mouse->position().toPoint()) < 0) {
                m_delegate->tabBarShouldAddNewTab();
                return true;
            }
        } else if (event->type() == QEvent::ContextMenu) {
            const auto* request = static_cast<QContextMenuEvent*>(event);
            Document* document = m_tabView->documentAt(m_tabBar->tabAt(request->pos()));
            if (document) {
                // exec() returns only when the menu has closed, so the pointer keeps the menu
                // alive for as long as it shows.
                std::unique_ptr<QMenu> menu = m_delegate->tabBarMenuForTab(document);
                if (menu && !menu->isEmpty())
                    menu->exec(request->globalPos());
                // Once a document is hit the event counts as handled, with or without a menu, and
                // goes no further.
                return true;
            }
        }
    }
    return TabBarInterface::eventFilter(watched, event);
}

} // namespace qv
