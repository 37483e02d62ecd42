#pragma once

#include "documents/windows/tab_bar_interface.h"
#include "documents/windows/tab_bar_layout.h"
#include "documents/windows/tab_view.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace qv {

class TabBarAddButton;
class TabBarCell;
class TabBarOverflowButton;

// The row of document tabs above a window's editor: one cell per item of its tab view, laid out with
// animation, an add button at the right end and, when not every tab fits, an overflow button listing the
// hidden ones. Tabs are closed, moved and dragged through the delegate; the bar never changes documents
// itself. Main thread only.
class TabBar : public TabBarInterface {
    Q_OBJECT
public:
    static constexpr int Height = 24;

    explicit TabBar(QWidget* parent = nullptr);
    ~TabBar() override;

    void setTabView(TabView* tabView) override;
    TabView* tabView() const { return m_tabView; }
    void setDelegate(TabBarDelegate* delegate) override { m_delegate = delegate; }
    TabBarDelegate* delegate() const { return m_delegate; }
    void beginLayoutGrouping() override;
    void endLayoutGrouping() override;
    void setCloseButtonToolTip(const QString& toolTip) override { m_closeToolTip = toolTip; }
    QString closeButtonToolTip() const { return m_closeToolTip; }
    void selectTab(int number) override;
    void moveTabLeft() override { moveTab(nullptr, -1); }
    void moveTabRight() override { moveTab(nullptr, 1); }

    void layOutCells(bool animate);
    void clearCells();
    bool disableAnimations() const { return m_disableAnimations; }
    void setDisableAnimations(bool disable) { m_disableAnimations = disable; }
    // Layouts that opened an animation group since the bar was made.
    int animatedLayoutCount() const { return m_animatedLayouts; }

    const QList<TabBarCell*>& cells() const { return m_cells; }
    TabBarCell* cellForDocument(const Document* document) const;
    TabBarCell* overflowCell() const { return m_overflowCell; }
    TabBarAddButton* addButton() const { return m_addButton; }
    TabBarOverflowButton* overflowButton() const { return m_overflowButton; }
    const TabBarLayout& currentLayout() const { return m_layout; }

    // Requests of the cells and menus.
    void addTab();
    void closeTab(TabBarCell* cell);
    void closeOtherTabs(TabBarCell* cell);
    // Moves the cell's tab (the selected one for null) one place left (-1) or right (1), wrapping around.
    void moveTab(TabBarCell* cell, int direction);
    void moveTabToNewWindow(TabBarCell* cell);
    void hideTabBar();
    void fillOverflowMenu(QMenu& menu);

    // Dragging a cell along the bar.
    TabBarCell* draggedCell() const { return m_draggedCell; }
    double draggedCellOffset() const { return m_draggedCellOffset; }
    void setDraggedCell(TabBarCell* cell, double offset);
    void endDrag();
    // The cell was dragged out of the bar and released at globalPosition.
    void tearOff(TabBarCell* cell, const QPoint& globalPosition);

    std::unique_ptr<QMenu> makeMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void moveItem(Document* document, int index);

    QPointer<TabView> m_tabView;
    TabBarDelegate* m_delegate = nullptr;
    QString m_closeToolTip;
    QList<TabBarCell*> m_cells;
    TabBarCell* m_overflowCell = nullptr;
    TabBarCell* m_draggedCell = nullptr;
    double m_draggedCellOffset = 0;
    TabBarAddButton* m_addButton = nullptr;
    TabBarOverflowButton* m_overflowButton = nullptr;
    TabBarLayout m_layout;
    int m_grouping = 0;
    bool m_groupingAnimate = false;
    bool m_forceAnimate = false;
    bool m_animateOverflowButton = false;
    bool m_disableAnimations = false;
    int m_animatedLayouts = 0;
};

} // namespace qv
