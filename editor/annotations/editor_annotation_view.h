#pragma once

#include "editor/annotations/editor_annotation.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class QWidget;

namespace qv {

class Editor;

// The view that shows the annotations of one editor line, laid over the editor's text by the editor's
// annotation layout. It holds its annotations (sorted by the layout) and points each of them back at
// itself; the layout decides where it goes and how large it may be, the view decides what it shows in
// that room. The class is the part the layout relies on; a concrete view supplies the widget, the
// measuring and the animation. GUI thread only.
//
// The object is its own widget: deleting widget() deletes the view.
class EditorAnnotationView {
public:
    EditorAnnotationView() = default;
    EditorAnnotationView(const EditorAnnotationView&) = delete;
    EditorAnnotationView& operator=(const EditorAnnotationView&) = delete;
    // Clears the back pointer of every annotation that still points here.
    virtual ~EditorAnnotationView();

    virtual QWidget* widget() = 0;
    Editor* editor() const { return m_editor; }
    virtual void setEditor(Editor* editor) { m_editor = editor; }

    // -- Annotations (each insertion sets the annotation's view, each removal clears it) --
    const QList<EditorAnnotationPtr>& annotations() const { return m_annotations; }
    virtual void insertAnnotation(const EditorAnnotationPtr& annotation, qsizetype index);
    virtual void removeAnnotation(const EditorAnnotationPtr& annotation);
    // Puts `replacement` where `annotation` is, without any new layout (a diagnostic reported again).
    virtual void replaceAnnotationWithFunctionallyEqualAnnotation(
        const EditorAnnotationPtr& annotation, const EditorAnnotationPtr& replacement);
    // The annotations shown while the view fades out (unset when it does not).
    const std::optional<QList<EditorAnnotationPtr>>& dismissingAnnotations() const { return m_dismissing; }
    void setDismissingAnnotations(std::optional<QList<EditorAnnotationPtr>> annotations)
    {
        m_dismissing = std::move(annotations);
    }

    // -- State the layout reads --
    bool isExpanded() const { return m_expanded; }
    virtual void setExpanded(bool expanded) { m_expanded = expanded; }
    virtual bool canExpand() const { return false; }
    virtual bool isTruncated() const { return false; }
    double fontSize() const { return m_fontSize; }
    virtual void setFontSize(double size) { m_fontSize = size; }
    double lineHeight() const { return m_lineHeight; }
    virtual void setLineHeight(double height) { m_lineHeight = height; }
    // The size the view wants within maxWidth; with unexpandIfNeeded an expanded view that no longer fits
    // its width may collapse.
    virtual QSizeF sizeWithMaxWidth(double maxWidth, bool unexpandIfNeeded) = 0;
    // The line highlight the view had the editor draw (editor coordinates; null when none).
    QRectF drawnLineRect() const { return m_drawnLineRect; }
    void setDrawnLineRect(QRectF rect) { m_drawnLineRect = rect; }
    QRectF lastExpandedParagraphStyleFrame() const { return m_lastExpandedParagraphStyleFrame; }
    void setLastExpandedParagraphStyleFrame(QRectF frame) { m_lastExpandedParagraphStyleFrame = frame; }

    // -- Placement, in the editor's coordinates --
    QRectF frame() const { return m_frame; }
    // Moves the widget at once.
    virtual void setFrame(QRectF frame);
    // Slides to `frame` and fades to `opacity`; an animation that ends at opacity 0 calls the editor's
    // removeAnnotationView(). `startDate` continues an animation requested earlier.
    virtual void animateFrame(QRectF frame, double opacity, bool scrolling, std::optional<QDateTime> startDate);
    // A slide is running now.
    virtual bool isAnimatingPosition() const { return false; }
    // Calls attention to the view.
    virtual void flash(Editor* editor) { }

    // The smallest width a view may have in the editor.
    static double minimumWidthForEditor(const Editor& editor);
    // How long a slide or fade lasts, in seconds.
    static double animationDurationForEditor(const Editor& editor);

    // Makes the views of every editor (a plain view unless replaced; an empty function restores it).
    using Factory = std::function<EditorAnnotationView*(Editor& editor)>;
    static void setFactory(Factory factory);
    static EditorAnnotationView* make(Editor& editor);

private:
    Editor* m_editor = nullptr; // the editor owns its views
    QList<EditorAnnotationPtr> m_annotations;
    std::optional<QList<EditorAnnotationPtr>> m_dismissing;
    bool m_expanded = false;
    double m_fontSize = 0;
    double m_lineHeight = 0;
    QRectF m_drawnLineRect;
    QRectF m_lastExpandedParagraphStyleFrame;
    QRectF m_frame;
};

} // namespace qv
