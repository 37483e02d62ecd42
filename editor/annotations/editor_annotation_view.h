#pragma once

#include "editor/annotations/editor_annotation.h"
#include "platform/observer_token.h"
#include "platform/text/layout_manager_delegate.h"
#include "platform/text/text_view.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class QAction;
class QGraphicsOpacityEffect;
class QMenu;
class QVariantAnimation;
class QWheelEvent;

namespace qv {

class ButtonTextAttachmentCell;
class Editor;

// The small read-only text view that the editor's annotation layout lays over one text line to show
// that line's annotations: per annotation an icon, its message, its action buttons and, expanded, the
// actions' explanations. The layout gives it its annotations (sorted), its font size and line height,
// asks it for its size within a width, and places, animates and removes it. The view holds its
// annotations and points each back at itself.
//
// Concerns live in separate files: state and colours (editor_annotation_view.cpp), composing the text
// (_text.cpp), measuring and drawing (_drawing.cpp), mouse, keys and swipes (_interaction.cpp), the
// contextual menu (_menu.cpp) and the slide, fade and pulse (_animation.cpp).
//
// Its frame is in the editor's coordinates (the editor's frame, not its visible band). The view is a
// widget owned by the editor; deleting it is how the editor drops it. GUI thread only.
class EditorAnnotationView : public TextView, public LayoutManagerDelegate {
    Q_OBJECT
public:
    // Names of the text attributes the composed text carries.
    static inline const QString AnnotationAttributeName = QStringLiteral("annotation"); // EditorAnnotationPtr
    static inline const QString ActionAttributeName = QStringLiteral("action"); // EditorAnnotationActionPtr
    static inline const QString SpacingAttributeName = QStringLiteral("spacing"); // true

    explicit EditorAnnotationView(QWidget* parent = nullptr);
    // Clears the back pointer of every annotation that still points here.
    ~EditorAnnotationView() override;

    QWidget* widget() { return this; }
    Editor* editor() const;
    virtual void setEditor(Editor* editor);

    // ---- Annotations (each insertion sets the annotation's view, each removal clears it) ----
    const QList<EditorAnnotationPtr>& annotations() const { return m_annotations; }
    void addAnnotation(const EditorAnnotationPtr& annotation) { insertAnnotation(annotation, m_annotations.size()); }
    virtual void insertAnnotation(const EditorAnnotationPtr& annotation, qsizetype index);
    virtual void removeAnnotation(const EditorAnnotationPtr& annotation);
    // Puts `replacement` where `annotation` is without composing the text again (a diagnostic reported
    // again): the text's references move to the replacement, and no redraw is asked for.
    virtual void replaceAnnotationWithFunctionallyEqualAnnotation(
        const EditorAnnotationPtr& annotation, const EditorAnnotationPtr& replacement);
    // The annotations shown while the view fades out (unset when it does not).
    const std::optional<QList<EditorAnnotationPtr>>& dismissingAnnotations() const { return m_dismissing; }
    void setDismissingAnnotations(std::optional<QList<EditorAnnotationPtr>> annotations)
    {
        m_dismissing = std::move(annotations);
    }
    // The exclusive annotation of lowest type when there is one, else the one of lowest type (the
    // earlier on ties); null for an empty list.
    EditorAnnotationPtr highestPriorityAnnotation() const;
    // What the text shows: that exclusive annotation alone, or all of them.
    QList<EditorAnnotationPtr> shownAnnotations() const;
    bool hasExclusiveAnnotation() const;

    // ---- State the layout reads and sets ----
    bool isExpanded() const { return m_expanded; }
    // Forgets the measurement; expanding also ends a running slide.
    virtual void setExpanded(bool expanded);
    virtual bool canExpand() const;
    virtual bool isTruncated() const { return m_truncated; }
    void setTruncated(bool truncated) { m_truncated = truncated; }
    double fontSize() const { return m_fontSize; }
    virtual void setFontSize(double size);
    double lineHeight() const { return m_lineHeight; }
    virtual void setLineHeight(double height) { m_lineHeight = height; }
    // round(fontSize × 0.5) when expanded, else 0.
    double rightPadding() const;
    // The line highlight the editor drew for the view (editor coordinates; null when none).
    QRectF drawnLineRect() const { return m_drawnLineRect; }
    void setDrawnLineRect(QRectF rect) { m_drawnLineRect = rect; }
    QRectF lastExpandedParagraphStyleFrame() const { return m_lastExpandedParagraphStyleFrame; }
    void setLastExpandedParagraphStyleFrame(QRectF frame) { m_lastExpandedParagraphStyleFrame = frame; }
    // The opacity the editor paints lineHighlightColor() with behind the line; fades with the view.
    double lineHighlightOpacity() const { return m_lineHighlightOpacity; }

    // ---- Text and colours (editor_annotation_view_text.cpp) ----
    void invalidateString() { m_stringNeedsUpdate = true; }
    bool stringNeedsUpdate() const { return m_stringNeedsUpdate; }
    // Composes the text now: collapsed on one clipped line (with ellipses and a count of what does not
    // fit), icon-only when the editor asks for it, or expanded over several wrapped lines.
    void updateString();
    // The theme background with 30 % of the annotation's colour brought to a fixed luminance.
    QColor backgroundColorForAnnotation(const EditorAnnotationPtr& annotation) const;
    // Invalid unless the editor highlights annotated lines.
    QColor lineHighlightColor() const;
    // How many times the text was composed (a replacement or a cached measurement composes nothing).
    quint64 compositionCount() const { return m_compositionCount; }

    // ---- Size and drawing (editor_annotation_view_drawing.cpp) ----
    // The smallest width a view may have in the editor.
    static double minimumWidthForEditor(const Editor& editor);
    // The size the view wants within maxWidth; with unexpandIfNeeded an expanded view asked for another
    // width than last time is collapsed through the editor. A repeated question is answered from the
    // last measurement.
    virtual QSizeF sizeWithMaxWidth(double maxWidth, bool unexpandIfNeeded);
    quint64 measurementCount() const { return m_measurementCount; }
    Index numberOfLineFragments() const { return m_numberOfLineFragments; }
    // Keeps the height at least the line count times the line height.
    void boundsChanged();
    void drawRect(QPainter& painter, QRectF rect) override;
    void setNeedsDisplayInRect(QRectF rect, bool avoidAdditionalLayout = false) override;
    // The view never scrolls what holds it (it has no scroll view of its own).
    void scrollPoint(QPointF) override { }
    bool scrollRectToVisible(QRectF) override { return false; }
    void scrollRangeToVisible(Range) override { }
    bool autoscroll(const Event&) override { return false; }
    // The inherited description and the annotations.
    QString description() const;
    std::optional<Attributes> layoutManagerShouldUseTemporaryAttributes(LayoutManager* layoutManager,
        const Attributes& attributes, bool forDrawingToScreen, Index characterIndex, Range* effectiveRange) override;
    // The rounded bands behind the annotations, in the order drawn (the last one of a collapsed view
    // reaches the right edge); bounds coordinates.
    struct Band {
        QRectF rect;
        QColor color;
        bool joinsNext = false; // carries the strip that joins it to an equal neighbour
    };
    QList<Band> backgroundBands();

    // ---- Placement and animation (editor_annotation_view_animation.cpp) ----
    // Moves the view at once (editor coordinates).
    virtual void setFrame(QRectF frame);
    void setFrameSize(QSizeF size) override;
    void setFrameOrigin(QPointF origin) override;
    // Sets the frame at once and slides the visible view horizontally from where it is now, fading it
    // to `opacity`; a fade that ends at 0 makes the editor remove the view. `startDate` continues an
    // animation requested earlier (its progress is skipped).
    virtual void animateFrame(QRectF frame, double opacity, bool scrolling, std::optional<QDateTime> startDate);
    // A slide is running now.
    virtual bool isAnimatingPosition() const;
    bool isAnimating() const { return isAnimatingPosition(); }
    // Ends a running slide and fade at their end values.
    void abortAnimation();
    // The frame with the x where the running slide shows the view now.
    QRectF animationAdjustedFrame() const;
    // Calls attention to the view with a short pulse (not while it slides).
    virtual void flash(Editor* editor);
    // The frame size restored when the running slide ends (empty when the view was not widened for it).
    QSizeF animationCompletionFrameSize() const { return m_animationCompletionFrameSize; }
    // How long a slide or fade lasts, in seconds.
    static double animationDurationForEditor(const Editor& editor);
    // The running animations (null when none), for those who must step them.
    QVariantAnimation* positionAnimation() const { return m_slide.animation; }
    QVariantAnimation* opacityAnimation() const { return m_fade.animation; }
    // The view's alpha (the line highlight follows it).
    double opacity() const { return m_opacity; }
    void setAlphaValue(double opacity);
    double flashScale() const { return m_flashScale; }
    bool isFlashing() const { return m_flash != nullptr; }
    // The x the running slide starts from (the frame's x without one).
    double slideStartX() const { return m_slide.animation ? m_slide.fromX : frame().x(); }
    double fadeStartValue() const { return m_fade.animation ? m_fade.from : m_opacity; }

    // ---- Interaction (editor_annotation_view_interaction.cpp, _menu.cpp) ----
    struct Hit {
        EditorAnnotationPtr annotation; // the annotation of the last icon before the point
        bool onImage = false;
        ButtonTextAttachmentCell* actionCell = nullptr; // a button under the point
        QRectF cellFrame;
        EditorAnnotationActionPtr action;
    };
    // What lies under a point of the bounds.
    Hit hitTest(QPointF point);
    // Before reading the ranges of actions held since the last edit.
    void settleAnnotationRanges() const;
    bool hasPersistentAnnotation() const;
    QList<EditorAnnotationActionPtr> implicitActionsForAnnotation(const EditorAnnotationPtr& annotation) const;
    void performImplicitActionsForAnnotation(const EditorAnnotationPtr& annotation);
    // The cursor a hover over a point shows.
    Qt::CursorShape cursorForPoint(QPointF point);
    void buttonAttachmentCellClicked(ButtonTextAttachmentCell* cell);
    // Removes the view's annotations that may go; from a swipe (sender this view) they are also
    // ignored in the document.
    void dismiss(QObject* sender);
    // The message text of an annotation to the clipboard (the selection, when text is selected).
    void copyAnnotation(const EditorAnnotationPtr& annotation);
    Range selectionRangeForProposedRange(Range proposedRange, SelectionGranularity granularity) const override;
    void mouseDown(const Event& event) override;
    void mouseUp(const Event& event) override;
    QMenu* menuForEvent(const Event& event) override;
    // The contextual menu for a point of the bounds; null when the lint controller has another
    // document in front.
    QMenu* menuForPoint(QPointF point);
    // One step of a horizontal swipe (a gesture with pixel deltas and phases); everything else scrolls
    // the editor.
    void scrollWheel(QWheelEvent& event);
    double deltaX() const { return m_deltaX; }
    bool isSwiping() const { return m_swiping; }

    // Makes the views of every editor (this class unless replaced; an empty function restores it).
    using Factory = std::function<EditorAnnotationView*(Editor& editor)>;
    static void setFactory(Factory factory);
    static EditorAnnotationView* make(Editor& editor);

protected:
    QRectF presentationFrame() const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Composition;
    // Appends the buttons and explanations of an annotation; true when collapsed buttons share titles.
    bool appendActions(Composition& c, const EditorAnnotationPtr& annotation, double indent);
    void fitCollapsedText(Composition& c);
    bool insertOverflowSummary(Composition& c, Index overflow);
    void applyParagraphStyles(const EditorAnnotationPtr& lastShown, Index lastIconPosition);
    double iconAndBlankWidth(Index iconPosition);
    void setComposedText(const AttributedStringValue& text);
    QFont viewFont() const;
    bool isDark() const;
    void forwardWheelToEditor(QWheelEvent& event);
    void setSwipeTranslation(double dx);
    // How far the running slide has come, along its timing curve (0 to 1).
    double slideProgress() const;

    struct Slide {
        QVariantAnimation* animation = nullptr;
        double fromX = 0;
        double toX = 0;
        double y = 0;
        double duration = 0; // seconds
    };
    struct Fade {
        QVariantAnimation* animation = nullptr;
        double from = 1;
        double to = 1;
    };
    void slideFinished();
    void fadeFinished(double endValue);
    void removeSlide();
    void removeFade();
    void updatePresentation();

    QList<EditorAnnotationPtr> m_annotations;
    double m_fontSize = 0;
    double m_lineHeight = 0;
    bool m_truncated = false;
    bool m_updatingString = false;
    QSizeF m_currentStringBoundsSize;
    QSizeF m_currentStringMaxSize { 0, 0 }; // zero: no measurement is valid
    bool m_stringNeedsUpdate = true;
    Index m_numberOfLineFragments = 1;
    double m_deltaX = 0;
    bool m_deltaXIncreasing = false;
    bool m_swiping = false;
    QSizeF m_animationCompletionFrameSize;
    bool m_expanded = false;
    QPointer<Editor> m_editor;
    std::optional<QList<EditorAnnotationPtr>> m_dismissing;
    QRectF m_drawnLineRect;
    QRectF m_lastExpandedParagraphStyleFrame;
    double m_lineHighlightOpacity = 1;
    bool m_suppressDisplay = false;

    quint64 m_compositionCount = 0;
    quint64 m_measurementCount = 0;
    Slide m_slide;
    Fade m_fade;
    double m_opacity = 1;
    double m_presentedX = 0; // where the slide shows the view now
    double m_swipeTranslation = 0; // how far a swipe has pushed the view to the right
    std::optional<QRectF> m_measuringFrame; // the frame shown while measuring resizes the view
    bool m_gestureStarting = false; // a gesture began and has not moved yet
    double m_flashScale = 1;
    QVariantAnimation* m_flash = nullptr;
    QGraphicsOpacityEffect* m_opacityEffect = nullptr;
    ObserverToken m_colorsObserver;
    // A press in the view, kept for the click decided at the release.
    struct Press {
        bool active = false;
        QPointF point; // bounds
        Range selectionBefore;
        QPointF inParent; // editor frame coordinates
    } m_press;
};

} // namespace qv
