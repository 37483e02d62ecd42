#pragma once

#include "controls/layout_view.h"

#include <QPointer>
#include <QWidget>

class QAction;

namespace qv {

class ActionRegistry;
class FindBarViewController;

// The wide find bar of an editor: a vertical stack of rows (find, replace, progress), as high as its
// visible rows together. Its rows are layout views too, so a row too narrow for all its controls
// detaches the least important ones. GUI thread only.
class FindBarView : public LayoutView {
    Q_OBJECT
public:
    explicit FindBarView(QWidget* parent = nullptr);
    FindBarViewController* findBarViewController() const { return m_controller; }
    void setFindBarViewController(FindBarViewController* controller) { m_controller = controller; }
    // The sum of the visible rows.
    QSize sizeHint() const override;
    void performTextFinderAction(QObject* sender);

    static void registerActions(ActionRegistry& registry);

protected:
    // The rows take the bar's whole width.
    void resizeEvent(QResizeEvent* event) override;

private:
    FindBarViewController* m_controller = nullptr; // owns this view
};

// The narrow find bar of a pane: its visible rows one below the other; hidden rows take no room, and
// the bar is always as high as its visible rows together and as wide as its parent. Reports each change
// of its height to its controller. GUI thread only.
class NarrowFindBarView : public QWidget {
    Q_OBJECT
public:
    explicit NarrowFindBarView(QWidget* parent = nullptr);
    FindBarViewController* findBarViewController() const { return m_controller; }
    void setFindBarViewController(FindBarViewController* controller) { m_controller = controller; }
    // Adds a row; its height is fixed, and showing or hiding it changes the bar's height.
    void addRow(QWidget* row);
    // The heights of the visible rows added up.
    int rowsHeight() const;
    QSize sizeHint() const override;
    void performTextFinderAction(QObject* sender);
    // Takes the height of its visible rows (and its parent's width) and reports a change.
    void updateHeight();

    static void registerActions(ActionRegistry& registry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FindBarViewController* m_controller = nullptr; // owns this view
    QList<QPointer<QWidget>> m_rows;
};

} // namespace qv
