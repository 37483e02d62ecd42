#pragma once

#include <QSplitter>

namespace qv {

// A splitter whose dividers are black when it draws dark, and redraw when a pane collapses.
class BlackDividerSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit BlackDividerSplitView(QWidget* parent = nullptr);
    explicit BlackDividerSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

    QColor dividerColor() const;
    // The panes that are not collapsed at the last check.
    int lastViewCount() const { return m_lastViewCount; }

protected:
    QSplitterHandle* createHandle() override;

private:
    void countPanes();
    int m_lastViewCount = 0;
};

} // namespace qv
