#pragma once

#include <QColor>
#include <QList>
#include <QRectF>

#include <functional>

class QAbstractButton;
class QPainter;
class QWidget;
struct QMetaObject;

namespace qv {

// Extensions that any widget can use; their state lives with the widget. GUI thread only.

// Fills rect, grown outward to whole device pixels, with the border colour of the widget's appearance:
// a hairline (0.5 thick after alignment) white at 0.25 when dark, black at 0.24 when light; thicker
// borders white at 0.17 or black at 0.176.
void drawBorderInRect(QPainter& painter, const QWidget* widget, const QRectF& rect);
QColor borderColor(bool dark, bool hairline);

// Whether the widget or an ancestor is of the class (or a subclass).
bool isDescendantOfWidgetWithClass(const QWidget* widget, const QMetaObject& metaObject);

// Freezes the widget's display behind a snapshot of it (web views included) until uncacheDisplay(),
// a resize of the snapshot, or the mouse entering it (unless setUncachesDisplayOnMouseOver(false)).
// The snapshot is taken at once; the event loop is not run.
void cacheDisplay(QWidget* widget);
void uncacheDisplay(QWidget* widget);
bool isDisplayCached(const QWidget* widget);
void setUncachesDisplayOnMouseOver(QWidget* widget, bool uncaches);

// Checkable senders set hidden to "not checked"; others invert it.
void toggleHidden(QWidget* widget, const QAbstractButton* sender);
// Centres child in parent (rounded to whole pixels) and makes it a child of parent.
void addCenteredSubview(QWidget* parent, QWidget* child);
void centerInSuperview(QWidget* widget);
// Adds the deltas to the widget's geometry (parents are y-down: dy moves the top edge).
void adjustFrame(QWidget* widget, int dx, int dy, int dw, int dh);
void setFrameIfNeeded(QWidget* widget, const QRect& frame);
bool isFirstResponderOfWindow(const QWidget* widget);

// Called with (widget, visible, window is active, only the window's active state changed) at once and
// whenever the widget or an ancestor is shown or hidden, the widget moves to another parent or window,
// or its window's active or minimised state changes (active-only calls come only while visible).
using VisibilityHandler = std::function<void(QWidget* widget, bool visible, bool keyWindow, bool keyOnly)>;
void addVisibilityObserver(QWidget* widget, VisibilityHandler handler);

// The widget's visible rect less what later siblings of it and of its ancestors cover (hidden,
// transparent and overlay scroll bars do not cover); the bounding rect of what remains.
QRectF visibleRectUnobscuredBySiblings(const QWidget* widget);
// The same against a list of widgets of the same window.
QRectF visibleRectUnobscuredByViews(const QWidget* widget, const QList<QWidget*>& views);

bool isInFullScreen(const QWidget* window);
// The window is the active one or in full screen.
bool drawAsMainWindow(const QWidget* window);

} // namespace qv
