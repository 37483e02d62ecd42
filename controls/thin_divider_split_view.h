#pragma once

#include "platform/observer_token.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSplitter>

namespace qv {

inline const QString ThinDividerSplitViewDidCollapseViewNotification
    = QStringLiteral("ThinDividerSplitViewDidCollapseViewNotification");

// A splitter with a hairline divider in the window background colour: half a point thick at two or
// more pixels per point, else one point. It repaints on colour-theme changes. When a drag collapses a
// pane, the pane stays visible and "ThinDividerSplitViewDidCollapseViewNotification" is posted (sender
// the splitter; "view": the pane as a QObject pointer, "frame": its geometry before the drag).
class ThinDividerSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit ThinDividerSplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    double dividerThickness() const;

protected:
    QSplitterHandle* createHandle() override;

private:
    friend class ThinDividerHandle;
    void dragStarted();
    void dragEnded();

    ObserverToken m_themeObserver;
    QHash<QWidget*, QRect> m_framesBeforeDrag;
};

} // namespace qv
