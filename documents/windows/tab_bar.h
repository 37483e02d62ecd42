#pragma once

#include "documents/windows/tab_bar_interface.h"
#include "documents/windows/tab_bar_layout.h"
#include "documents/windows/tab_view.h"

#include <QList>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QDrag;
class QGraphicsOpacityEffect;
class QMimeData;

namespace qv {

class TabBarAddButton;
class TabBarCell;
class TabBarOverflowButton;

// The row of document tabs above a window's editor: one cell per item of its tab view, laid out with
// animation, an add button at the right end and, when not every tab fits, an overflow button listing the
// hidden ones. Tabs are closed, moved and dragged through the delegate; the bar never changes documents
// itself. A tab dragged well above or below the bar leaves it in a drag that any tab bar of the program
// takes (holding a transparent placeholder at the front of its cells while the drag is over it); dropped
// elsewhere, the tab opens in a window of its own. Main thread only.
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
    // Layout passes that ran, and those that opened an animation group, since the bar was made.
    int layoutCount() const { return m_layouts; }
    int animatedLayoutCount() const { return m_animatedLayouts; }
    // 1 while the bar's window draws as the main window (or is full screen), else 0.6.
    double alpha() const { return m_alpha; }
    void windowDidChangeMain();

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

    // Dragging a cell along the bar: the cell (null to stop) follows the mouse offset points from its slot.
    TabBarCell* draggedCell() const { return m_draggedCell; }
    double draggedCellOffset() const { return m_draggedCellOffset; }
    void setDraggedCell(TabBarCell* cell, double offset);
    // Completes a drag in this bar: the dragged cell's tab (or, for the placeholder, source's torn-out tab)
    // moves to where the gap shows.
    void endDrag(TabBar* source);
    void endDrag() { endDrag(this); }

    // A cell torn out of the bar by a drag: hidden and not among the cells until the drag ends. Null
    // deletes the detached cell.
    TabBarCell* detachedCell() const;
    void setDetachedCell(TabBarCell* cell);
    // The transparent cell that holds the gap for a tab dragged in from elsewhere, or null.
    TabBarCell* placeholder() const { return m_placeholder; }

    // Source side. The cell was dragged out of the bar: it becomes the detached cell and a drag starts
    // (on the next pass of the event loop, so that nothing of the cell is on the stack while it runs).
    void tearOff(TabBarCell* cell);
    std::unique_ptr<QMimeData> makeDragData() const;
    // The drag is about to run: a window's only tab takes the whole window along, which disappears.
    void draggingSessionWillBegin();
    // The drag ended with action (Qt::MoveAction when a tab bar took it) at dropPoint (global), the mouse
    // button still down when it was cancelled. Dropped outside every bar, the tab opens in a window of
    // its own there, unless the drag lasted less than ShortDragSeconds.
    void draggingSessionEnded(const QMimeData* data, Qt::DropAction action, const QPoint& dropPoint, bool buttonDown,
        const QSize& dragImageSize = {});
    static constexpr double ShortDragSeconds = 0.2;

    // Destination side (also reached through the drag events). location is in the bar's coordinates.
    bool draggingEntered(const QMimeData* data, const QPointF& location);
    void draggingUpdated(const QPointF& location);
    void draggingExited(const QPointF& location);
    bool performDrop(const QMimeData* data);
    // The picture of source's torn-out tab, width points wide, over the background of this bar's window.
    QPixmap tabPicture(TabBar* source, int width) const;
    // The top-left corner of a torn-off window of windowSize whose drag image of imageSize was dropped
    // with its centre at dropPoint: the window's centre goes to the image's lower left corner.
    static QPoint tornOffWindowPosition(const QPoint& dropPoint, const QSize& imageSize, const QSize& windowSize);

    std::unique_ptr<QMenu> makeMenu();

    struct DragOutcome {
        Qt::DropAction action = Qt::IgnoreAction;
        QPoint dropPoint; // global
        bool buttonDown = false;
    };

protected:
    // Runs the drag until it ends.
    virtual DragOutcome runDrag(QDrag& drag);

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void moveItem(Document* document, int index);
    void runDraggingSession();
    void removeCellNow(TabBarCell* cell);
    void fadeOut(TabBarCell* cell);
    void placeCells(bool group, const QList<TabBarCell*>& inserted, bool newCellInserted, TabBarCell* selected);
    void hideCellsThatDoNotFit(bool group, TabBarCell* selected);
    void watchWindow();
    void updatePlaceholderPicture();
    bool orderedOutForDrag() const { return m_orderedOutWindow != nullptr; }

    QPointer<TabView> m_tabView;
    TabBarDelegate* m_delegate = nullptr;
    QString m_closeToolTip;
    QList<TabBarCell*> m_cells;
    TabBarCell* m_overflowCell = nullptr;
    TabBarCell* m_draggedCell = nullptr;
    double m_draggedCellOffset = 0;
    bool m_shouldUpdateDraggedCellOffset = false;
    QPointer<TabBarCell> m_detachedCell;
    TabBarCell* m_placeholder = nullptr;
    QPointer<TabBar> m_dropSource; // the bar whose tab the placeholder stands for
    QList<TabBarCell*> m_disappearingCells;
    QPointer<QWidget> m_orderedOutWindow; // the window hidden while its only tab is dragged
    QPointer<QWidget> m_watchedWindow;
    QGraphicsOpacityEffect* m_alphaEffect = nullptr;
    double m_alpha = 1;
    TabBarAddButton* m_addButton = nullptr;
    TabBarOverflowButton* m_overflowButton = nullptr;
    TabBarLayout m_layout;
    int m_grouping = 0;
    bool m_groupingAnimate = false;
    bool m_forceAnimate = false;
    bool m_animateOverflowButton = false;
    bool m_disableAnimations = false;
    int m_layouts = 0;
    int m_animatedLayouts = 0;
};

} // namespace qv
