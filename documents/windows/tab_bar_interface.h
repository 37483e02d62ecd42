#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <memory>

class QMenu;

namespace qv {

class Document;
class TabView;

// What the tab bar asks of its owner (the document window). Every answer has a default that does
// nothing. Main thread only.
class TabBarDelegate {
public:
    virtual ~TabBarDelegate() = default;

    // The user asked for a new tab (the bar's add button or a double click on its empty part).
    virtual void tabBarShouldAddNewTab() { }
    virtual void tabBarShouldCloseTab(Document* document) { (void)document; }
    virtual void tabBarShouldCloseAllTabsExcept(Document* document) { (void)document; }
    // Moves the document's tab to index of destination (this window's tab view or another's).
    virtual void tabBarShouldMoveTab(Document* document, TabView* destination, int index)
    {
        (void)document;
        (void)destination;
        (void)index;
    }
    // A window for a tab dropped outside every tab bar; null when none was made.
    virtual QWidget* tabBarNewWindowForMovedTab(Document* document, bool display)
    {
        (void)document;
        (void)display;
        return nullptr;
    }
    virtual QIcon tabBarIconForTab(Document* document)
    {
        (void)document;
        return {};
    }
    // The tab's context menu; may be empty.
    virtual std::unique_ptr<QMenu> tabBarMenuForTab(Document* document);
    virtual void tabBarShouldHide() { }
};

// The strip of tabs above a window's documents. It shows the tabs of its tab view, selects a tab when
// clicked, and reports the user's requests to its delegate. Main thread only.
class TabBarInterface : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setTabView(TabView* tabView) = 0;
    virtual void setDelegate(TabBarDelegate* delegate) = 0;
    // Changes between these two calls are shown together, once, at the end.
    virtual void beginLayoutGrouping() = 0;
    virtual void endLayoutGrouping() = 0;
    virtual void setCloseButtonToolTip(const QString& toolTip) = 0;
    // Selects tab number (1-based) when there is one.
    virtual void selectTab(int number) = 0;
    virtual void moveTabLeft() = 0;
    virtual void moveTabRight() = 0;
};

} // namespace qv
