#pragma once

#include "documents/windows/tab_bar_interface.h"

#include <QPointer>

class QTabBar;

namespace qv {

// A plain strip of tabs: one tab per item of its tab view, with the document's icon, label and a close
// button; tabs can be dragged within the strip. Main thread only.
class PlainTabBar : public TabBarInterface {
    Q_OBJECT
public:
    static constexpr int Height = 24;

    explicit PlainTabBar(QWidget* parent = nullptr);

    void setTabView(TabView* tabView) override;
    void setDelegate(TabBarDelegate* delegate) override { m_delegate = delegate; }
    void beginLayoutGrouping() override { ++m_grouping; }
    void endLayoutGrouping() override;
    void setCloseButtonToolTip(const QString& toolTip) override { m_closeToolTip = toolTip; }
    void selectTab(int number) override;
    void moveTabLeft() override;
    void moveTabRight() override;

    QTabBar* tabBar() const { return m_tabBar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void moveSelectedTab(int offset);

    QTabBar* m_tabBar = nullptr;
    QPointer<TabView> m_tabView;
    TabBarDelegate* m_delegate = nullptr;
    QString m_closeToolTip;
    int m_grouping = 0;
    bool m_reloading = false;
};

} // namespace qv
