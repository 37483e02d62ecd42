#pragma once

#include "documents/document.h"

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QVariantAnimation;

namespace qv {

class SmallProgressIndicator;
class TabBar;
class TabBarCloseButton;

// One tab of the tab bar: its title, a close button shown while hovered, a busy indicator while its
// document runs, separator lines, animated frame changes, and the mouse handling that selects, drags and
// closes the tab. A cell without a document is the transparent placeholder of a dropped tab. Main thread
// only.
class TabBarCell : public QWidget {
    Q_OBJECT
public:
    static constexpr double TearOffDistance = 65;
    static constexpr int AnimationMilliseconds = 300;

    TabBarCell(TabBar* bar, Document* document);

    Document* document() const { return m_document; }
    TabBarCloseButton* closeButton() const { return m_closeButton; }
    SmallProgressIndicator* progressIndicator() const { return m_progressIndicator; }
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // Reads the document's busy state and shows or stops the indicator.
    void updateProcessing();

    double renderWidth() const { return m_renderWidth; }
    void setRenderWidth(double width);

    // The end frame of the running animation, or the frame when none runs.
    QRect animatorFrame() const;
    void setAnimatorFrame(const QRect& frame);
    bool isAnimating() const;
    // Stops a running animation where it is (its completion handler runs).
    void stopAnimation();
    void setAnimationCompletionHandler(std::function<void()> handler) { m_completion = std::move(handler); }
    void setForceCloseButtonVisible(bool visible);
    // A dot stands in the close button's place while the document has unsaved changes and the close
    // button is hidden.
    bool showsEditedMark() const;

    // The close button's action: Alt alone closes the other tabs, anything else this one.
    void close(Qt::KeyboardModifiers modifiers);
    std::unique_ptr<QMenu> makeMenu();

    // Where the title is drawn, in the cell's coordinates.
    QRectF titleRect() const;

    // The placeholder of a dropped tab shows the tab's picture (a running drag's image cannot change).
    QPixmap dragPicture() const { return m_dragPicture; }
    void setDragPicture(const QPixmap& picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void finishAnimation();
    QRect progressIndicatorRect() const;

    TabBar* m_bar = nullptr;
    QPointer<Document> m_document;
    TabBarCloseButton* m_closeButton = nullptr;
    SmallProgressIndicator* m_progressIndicator = nullptr;
    bool m_processing = false;
    QString m_title;
    double m_renderWidth = 0;
    double m_mouseDownX = 0;
    bool m_dragAllowed = false;
    QPixmap m_dragPicture;
    QVariantAnimation* m_animation = nullptr;
    QRect m_animatorOldFrame;
    QRect m_animatorFrame;
    std::function<void()> m_completion;
};

} // namespace qv
