#pragma once

#include "languages/docs_sources.h"

#include <QWidget>

#include <functional>

namespace qv {

// The bookmarks strip: the bookmarks of the documentation panel as a column of buttons under the heading
// "Bookmarks", centred in the strip. A press opens its bookmark when released inside the button it began
// in, also after leaving and coming back. Main thread only.
class DocumentationLinksView : public QWidget {
    Q_OBJECT
public:
    explicit DocumentationLinksView(QWidget* parent = nullptr);

    // Ends any press in progress.
    void setLinks(const QList<DocsEntry>& links);
    const QList<DocsEntry>& links() const { return m_links; }
    // 0 without bookmarks, else 50 per bookmark and 108 for the heading and margins.
    double requiredHeight() const;
    QRect buttonRectForButtonAtIndex(int index) const;
    void setClickHandler(std::function<void(const DocsEntry&)> handler) { m_clickHandler = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int buttonAt(const QPoint& point) const;
    bool isDark() const;

    QList<DocsEntry> m_links;
    int m_clickedLinkIndex = -1;
    int m_draggedLinkIndex = -1;
    std::function<void(const DocsEntry&)> m_clickHandler;
};

} // namespace qv
