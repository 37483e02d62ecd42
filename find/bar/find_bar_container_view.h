#pragma once

#include "find/bar/find_bar_container.h"

#include <QPointer>
#include <QWidget>

namespace qv {

// Places a find bar in a strip along its top edge and a content view in the rest. The bar keeps its own
// height; a hidden bar takes no room. GUI thread only.
class FindBarContainerView : public QWidget, public FindBarContainer {
    Q_OBJECT
public:
    explicit FindBarContainerView(QWidget* parent = nullptr);

    QWidget* findBarView() const override { return m_findBarView; }
    // The bar becomes a child of the container, hidden until shown.
    void setFindBarView(QWidget* view) override;
    // The bar has this container as parent and is not hidden.
    bool isFindBarVisible() const override;
    void setFindBarVisible(bool visible) override;
    void findBarViewDidChangeHeight() override;
    QWidget* contentView() const override { return m_contentView; }
    // Becomes a child of the container.
    void setContentView(QWidget* view);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_findBarView;
    QPointer<QWidget> m_contentView;
};

} // namespace qv
