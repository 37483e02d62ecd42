#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>

class QScrollBar;

namespace qv {

class ScrollView;

inline const QString ViewBoundsDidChangeNotification = QStringLiteral("NSViewBoundsDidChangeNotification");
inline const QString ScrollViewWillStartLiveScrollNotification
    = QStringLiteral("NSScrollViewWillStartLiveScrollNotification");
inline const QString ScrollViewDidEndLiveScrollNotification
    = QStringLiteral("NSScrollViewDidEndLiveScrollNotification");

// The viewport of a ScrollView. Its bounds origin is the scroll offset in document coordinates; the
// document view is its child, placed at minus that origin (rounded to pixels). A move of the origin
// posts "NSViewBoundsDidChangeNotification" with the clip view as sender.
class ClipView : public QWidget {
    Q_OBJECT
public:
    explicit ClipView(QWidget* parent = nullptr);

    // Subclasses may override bounds() and frame() (to apply a pending scroll position first); the
    // clip view itself places its document from scrollOrigin().
    virtual QRectF bounds() const { return QRectF(m_origin, QSizeF(size())); }
    virtual QRectF frame() const { return QRectF(QPointF(pos()), QSizeF(size())); }
    // The proposed bounds moved so that they stay within the document (origin >= 0).
    virtual QRectF constrainBoundsRect(QRectF proposed) const;
    void scrollToPoint(QPointF origin);
    QPointF scrollOrigin() const { return m_origin; }
    QWidget* documentView() const { return m_documentView; }
    void setDocumentView(QWidget* view);
    // The document's size (a text view's double-precision frame); a subclass may extend it.
    virtual QSizeF documentSize() const;
    QRectF documentVisibleRect() const;
    void setPostsBoundsChangedNotifications(bool posts) { m_postsBoundsChanged = posts; }
    bool postsBoundsChangedNotifications() const { return m_postsBoundsChanged; }
    // True while a wheel or scroll-bar move scrolls.
    bool isScrollDueToUserAction() const { return m_userScroll; }
    void addFloatingSubview(QWidget* view, Qt::Orientation axis);
    // Re-reads the document's size: constrains the origin and updates the scroll bars.
    void documentFrameChanged();

protected:
    friend class ScrollView;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void placeDocumentAndFloaters();
    void setUserScroll(bool user) { m_userScroll = user; }

private:
    struct Floating {
        QPointer<QWidget> view;
        Qt::Orientation axis;
        QPoint pinned;
    };
    ScrollView* scrollView() const;

    QPointer<QWidget> m_documentView;
    QPointF m_origin;
    bool m_postsBoundsChanged = true;
    bool m_userScroll = false;
    QList<Floating> m_floating;
};

// A scroll area whose viewport is a ClipView holding one document view; the scroll bars reflect
// the clip view's bounds. A TextView set as document view follows the clip view's width unless it
// is horizontally resizable. A press and release of a scroll bar post
// "NSScrollViewWillStartLiveScrollNotification" / "NSScrollViewDidEndLiveScrollNotification" with the
// scroll view as sender. A wheel notch scrolls QApplication::wheelScrollLines() lines, a touchpad
// by its pixels. The scroll view never takes the focus itself. No animated or elastic scrolling.
class ScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ScrollerStyle { Legacy, Overlay };

    explicit ScrollView(QWidget* parent = nullptr);

    ClipView* contentView() const { return m_clipView; }
    void setContentView(ClipView* clipView);
    QWidget* documentView() const { return m_clipView->documentView(); }
    void setDocumentView(QWidget* view);
    QRectF documentVisibleRect() const { return m_clipView->documentVisibleRect(); }
    bool hasVerticalScroller() const { return verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff; }
    void setHasVerticalScroller(bool has);
    bool hasHorizontalScroller() const { return horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff; }
    void setHasHorizontalScroller(bool has);
    QScrollBar* verticalScroller() const { return verticalScrollBar(); }
    void setVerticalScroller(QScrollBar* scroller) { setVerticalScrollBar(scroller); }
    QScrollBar* horizontalScroller() const { return horizontalScrollBar(); }
    void setHorizontalScroller(QScrollBar* scroller) { setHorizontalScrollBar(scroller); }
    ScrollerStyle scrollerStyle() const;
    void setDrawsBackground(bool draws);
    void setBackgroundColor(QColor color);
    // A subview of the clip view that scrolls along one axis only: Qt::Horizontal keeps its x
    // (it floats over horizontal scrolling), Qt::Vertical keeps its y.
    void addFloatingSubview(QWidget* view, Qt::Orientation axis) { m_clipView->addFloatingSubview(view, axis); }
    // A bar shown above the clip view (placed by others).
    QWidget* findBarView() const { return m_findBarView; }
    void setFindBarView(QWidget* view);
    // A view in the left margin beside the clip view (a gutter): it keeps its place when the document
    // scrolls sideways and draws itself for the clip view's vertical position. Not owned.
    QWidget* leadingMarginView() const { return m_leadingMarginView; }
    void setLeadingMarginView(QWidget* view, double width);
    // Syncs the scroll bars with the clip view; false when nothing changed.
    virtual bool reflectScrolledClipView(ClipView* clipView);
    // The distance of one line step (the scroll bars' arrows, a wheel notch scrolls several): set,
    // or else the default line height of a text view document's typing font.
    double lineScroll() const;
    void setLineScroll(double distance);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void layoutFindBar();

    ClipView* m_clipView = nullptr;
    QPointer<QWidget> m_findBarView;
    QPointer<QWidget> m_leadingMarginView;
    int m_leadingMarginWidth = 0;
    double m_lineScroll = 0;
    bool m_reflecting = false;
    double m_reflectedY = 0;
};

} // namespace qv
