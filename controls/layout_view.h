#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace qv {

inline const QString LayoutViewWillLayoutNotification = QStringLiteral("LayoutViewWillLayoutNotification");
inline const QString LayoutViewDidLayoutNotification = QStringLiteral("LayoutViewDidLayoutNotification");

// How a view is sized and pinned by its container, in the y-up terms the layout code reasons in:
// "min" is the low-coordinate side (left, or bottom of an unflipped container).
enum AutoresizingMask : int {
    ViewNotSizable = 0,
    ViewMinXMargin = 1,
    ViewWidthSizable = 2,
    ViewMaxXMargin = 4,
    ViewMinYMargin = 8,
    ViewHeightSizable = 16,
    ViewMaxYMargin = 32,
};

// Settings that any widget carries for the layout view holding it, stored on the widget itself.
// Every setter but setDetachedInLayoutView asks the widget's parent for a layout pass.
class LayoutSettings {
public:
    // Space before and after the view: unset uses the layout view's spacing, a negative value is added
    // to it.
    static std::optional<double> spacingBefore(const QWidget* view);
    static void setSpacingBefore(QWidget* view, std::optional<double> spacing);
    static std::optional<double> spacingAfter(const QWidget* view);
    static void setSpacingAfter(QWidget* view, std::optional<double> spacing);
    // The lower, the sooner the view is detached when the views do not fit.
    static qint64 visibilityPriority(const QWidget* view);
    static void setVisibilityPriority(QWidget* view, qint64 priority);
    // Axis extent a stretchable view starts from (a self-resizing layout view: its own smallest extent).
    static double minimumSize(const QWidget* view);
    static void setMinimumSize(QWidget* view, double size);
    // Largest axis extent a stretchable view grows to; 0 for none.
    static double maximumSize(const QWidget* view);
    static void setMaximumSize(QWidget* view, double size);
    static bool excludedFromLayout(const QWidget* view);
    static void setExcludedFromLayout(QWidget* view, bool excluded);
    // The view follows the view before it; setting true also excludes it from layout.
    static bool alignWithPreviousView(const QWidget* view);
    static void setAlignWithPreviousView(QWidget* view, bool align);
    static bool detachedInLayoutView(const QWidget* view);
    static int autoresizingMask(const QWidget* view);
    static void setAutoresizingMask(QWidget* view, int mask);

private:
    friend class LayoutView;
    static void setDetachedInLayoutView(QWidget* view, bool detached);
};

// A container that stacks its child widgets along one axis.
//
// Each child has spacing before and after it; stretchable children (sizable along the axis) share the
// spare room a point at a time up to their maxima; a child pinned to the far end (flexible low margin)
// is pushed there with every child after it. When the children do not fit, the view resizes itself
// (resizesSelf) or detaches the child of lowest visibility priority (it stays in the tree, invisible and
// ignored) and tries again; a detached child comes back when there is room for it.
//
// Children are kept in the order they were added (awakeFromNib() sorts them as a designer file would
// leave them). Vertically the first child sits at the bottom unless the view is flipped. Frames are
// computed in points as doubles (frameForSubview()); widgets get them rounded to whole pixels.
// GUI thread only.
class LayoutView : public QWidget {
    Q_OBJECT
public:
    explicit LayoutView(QWidget* parent = nullptr);
    ~LayoutView() override;

    bool isVertical() const { return m_vertical; }
    void setVertical(bool vertical) { m_vertical = vertical; }
    // A flipped vertical view stacks from the top down.
    bool isFlipped() const { return m_flipped; }
    void setFlipped(bool flipped) { m_flipped = flipped; }
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing) { m_spacing = spacing; }
    double edgeInset() const { return m_edgeInset; }
    void setEdgeInset(double inset) { m_edgeInset = inset; }
    bool drawsBorders() const { return m_drawsBorders; }
    void setDrawsBorders(bool draws) { m_drawsBorders = draws; }
    double borderInset() const { return m_borderInset; }
    void setBorderInset(double inset) { m_borderInset = inset; }
    bool drawsBorderAfterSingleView() const { return m_drawsBorderAfterSingleView; }
    void setDrawsBorderAfterSingleView(bool draws) { m_drawsBorderAfterSingleView = draws; }
    bool resizesSelf() const { return m_resizesSelf; }
    void setResizesSelf(bool resizes) { m_resizesSelf = resizes; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    bool interactionDisabled() const { return m_interactionDisabled; }
    // Disabled: clicks and keys are swallowed, the view draws at half opacity and gives up the focus.
    void setInteractionDisabled(bool disabled);
    // The view's opacity: 0.5 while interaction is disabled.
    double alpha() const { return m_interactionDisabled ? 0.5 : 1.0; }

    // The children in layout order.
    QList<QWidget*> subviews() const;
    // Sorts the children: start-pinned fixed, stretchable, far-end pinned stretchable, far-end pinned
    // fixed, excluded; each followed by the children that align with it.
    void awakeFromNib();

    void performLayout();
    // Asks for a layout pass on the next turn of the event loop.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    bool isPerformingLayout() const { return m_isPerformingLayout; }

    double spacingBeforeForSubview(const QWidget* view) const;
    double spacingAfterForSubview(const QWidget* view) const;
    // Detaches the child of lowest priority (the last among equals); false when none is left.
    bool detach();
    // Re-attaches the last detached child; false when none is detached.
    bool attach();
    QList<QWidget*> detachedViews() const;
    // A child's opacity: 0 while detached.
    static double alphaOfSubview(const QWidget* view);
    // Grows (negative delta) or shrinks the view along its axis by delta.
    void resizeSelfWithAvailableSize(double delta);
    double requiredSizeToDisplayAllViews() const;
    qint64 highestVisiblePriority() const;
    // The exact frame (widget coordinates, y down) the last pass gave a child, else its geometry.
    QRectF frameForSubview(const QWidget* view) const;
    // The exact frame of the view itself within its parent.
    QRectF exactGeometry() const;

protected:
    bool event(QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Fills a divider: white at 0.45 when dark, black at 0.5 otherwise.
    virtual void drawDividerInRect(QPainter& painter, const QRectF& rect);

private:
    struct Axis;
    void observe(QWidget* view);
    void unobserve(QWidget* view);
    bool isStretchable(const QWidget* view) const;
    bool isFarEndPinned(const QWidget* view) const;
    bool isShown(const QWidget* view) const;
    double effectiveSpacing(const QWidget* view, bool before) const;
    // Frame conversions between widget coordinates and axis terms (y up unless flipped).
    double axisOrigin(const QRectF& frame) const;
    double axisExtent(const QRectF& frame) const;
    double crossOrigin(const QRectF& frame) const;
    double crossExtent(const QRectF& frame) const;
    QRectF frameFromAxis(double axisOrigin, double axisExtent, double crossOrigin, double crossExtent) const;
    double boundsAxisExtent() const;
    void setSubviewFrame(QWidget* view, const QRectF& frame);
    void finishPass();
    void saveScrollPosition();
    void restoreScrollPosition();

    bool m_vertical = false;
    bool m_flipped = false;
    double m_spacing = 0;
    double m_edgeInset = 0;
    bool m_drawsBorders = false;
    double m_borderInset = 0;
    bool m_drawsBorderAfterSingleView = false;
    bool m_resizesSelf = false;
    bool m_interactionDisabled = false;
    QColor m_backgroundColor;

    QList<QPointer<QWidget>> m_order;
    QList<QPointer<QWidget>> m_detached;
    QHash<const QWidget*, QRectF> m_frames;
    std::optional<QRectF> m_exactGeometry;
    QPointer<QWidget> m_shield;
    bool m_needsLayout = false;
    bool m_isPerformingLayout = false;
    bool m_settingFrames = false;
    QPointF m_scrollPosition;
    int m_savedScrollPositionCounter = 0;
};

} // namespace qv
