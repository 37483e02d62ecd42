#pragma once

#include "editor/margins/editor_ruler_view.h"
#include "editor/margins/scroll_marker_view.h"
#include "platform/text/scroll_view.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace qv {

class Editor;
class EditorGutterBreakpoints;
class EditorViewManager;

// Takes an editor's place in a window; its view manager builds the views around the editor in it.
class EditorContainerView : public QWidget {
    Q_OBJECT
public:
    explicit EditorContainerView(QWidget* parent = nullptr);
    ~EditorContainerView() override;
    EditorViewManager* viewManager() const { return m_viewManager; }
    void setViewManager(EditorViewManager* manager) { m_viewManager = manager; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    EditorViewManager* m_viewManager = nullptr; // owned by the editor
};

// The viewport of the editor's scroll view. Reading its geometry first applies a pending scroll
// position of the editor; the document it scrolls is the editor plus the room below the text.
class EditorClipView : public ClipView {
    Q_OBJECT
public:
    explicit EditorClipView(Editor* editor, QWidget* parent = nullptr);
    ~EditorClipView() override;
    Editor* editor() const;
    void setViewManager(EditorViewManager* manager) { m_manager = manager; }
    void setEditor(Editor* editor);
    QRectF bounds() const override;
    QRectF frame() const override;
    QRectF constrainBoundsRect(QRectF proposed) const override;
    QSizeF documentSize() const override;
    // What a click at point (clip view coordinates, as its bounds are) reaches: the editor, also in the
    // empty space below its text, else null (the clip view itself).
    QWidget* hitTest(QPointF point) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<Editor> m_editor;
    // A press handed to the editor that the editor leaves comes back here as its parent's.
    bool m_forwardingPress = false;
    EditorViewManager* m_manager = nullptr;
};

// The scroll view of an editor: a wheel turn begins an implicit live scroll session of the editor.
// Linux window managers put no transparent title bar over content, so nothing keeps it from under one.
class EditorScrollView : public ScrollView {
    Q_OBJECT
public:
    explicit EditorScrollView(Editor* editor, QWidget* parent = nullptr);
    Editor* editor() const;
    // The scroll bars follow the clip view only when the editor agrees.
    bool reflectScrolledClipView(ClipView* clipView) override;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointer<Editor> m_editor;
};

// Builds the views around an editor in its container (scroll view, clip view, gutter, find bar) and
// lays them out by hand. Made by the editor the first time it is asked for it; owned by the editor.
class EditorViewManager {
public:
    // Builds the tree; throws std::logic_error when the editor's parent is not an EditorContainerView.
    explicit EditorViewManager(Editor* editor);
    virtual ~EditorViewManager();
    // The container and clip view tell their manager when they go, before their children (the editor
    // among them) do, so that the editor's tear-down never reaches a half-destroyed view.
    void containerViewGoes() { m_containerView = nullptr; }
    void clipViewGoes() { m_clipView = nullptr; }
    EditorViewManager(const EditorViewManager&) = delete;
    EditorViewManager& operator=(const EditorViewManager&) = delete;

    Editor* editor() const;
    EditorContainerView* containerView() const { return m_containerView; }
    EditorScrollView* scrollView() const { return m_scrollView; }
    EditorClipView* clipView() const { return m_clipView; }
    EditorRulerView* rulerView() const { return m_rulerView; }
    QWidget* findBarView() const { return m_findBarView; }
    void setFindBarView(QWidget* view);

    // Asks for a layout pass at the next turn of the event loop.
    virtual void updateViews();
    // Runs a pending layout pass now.
    virtual void updateViewsImmediatelyIfNeeded();
    bool needsLayout() const { return m_needsLayout; }
    // The layout pass.
    void updateViewsNow();

    enum class View { FindBar, ScrollView, DocumentView, Ruler, Editor };
    // The frame a managed view must have for the editor's usage size (container coordinates for the
    // find bar and the scroll view, document coordinates for the rest).
    QRectF frameForView(View view, QSizeF usageSize) const;
    // The scrollable room below the text (about half a view when scrolling past the end is allowed).
    double scrollPastEndHeight() const;
    static double scrollPastEndHeightFor(
        double scrollViewHeight, double lineHeight, double containerOriginY, double editorHeight, double usedHeight);
    // The size of what the clip view scrolls over: the text area and the room below it.
    QSizeF documentSize() const { return m_documentSize; }

    // A one-line field shows no scroll bars: its text still scrolls to follow the caret.
    bool showsScrollBars() const { return m_showsScrollBars; }
    void setShowsScrollBars(bool shows);

    virtual void colorThemeChanged();
    bool isFindBarVisible() const { return m_findBarVisible; }
    void setFindBarVisible(bool visible);
    void findBarViewDidChangeHeight() { updateViews(); }

    virtual void documentViewSetNeedsDisplay();
    virtual void removeViewsFromSuperviews();
    // The gutter.
    virtual void setShowsLineNumbers(bool shows);
    virtual void gutterSetNeedsDisplay();
    virtual void editorFontChanged();
    // The scroll-marker overlay of the vertical scroll bar; its delegate supplies the ticks (the editor
    // when it is one).
    ScrollMarkerView* scrollMarkerView() const { return m_scrollMarkerView; }
    void setScrollMarkerViewDelegate(ScrollMarkerViewDelegate* delegate);
    virtual void updateScrollMarkers();
    virtual void setBackgroundColor(const QColor& color);

private:
    QPointer<Editor> m_editor;
    QPointer<EditorContainerView> m_containerView;
    QPointer<EditorScrollView> m_scrollView;
    QPointer<EditorClipView> m_clipView;
    QPointer<EditorRulerView> m_rulerView;
    std::unique_ptr<EditorGutterBreakpoints> m_gutterBreakpoints; // what the gutter shows of the editor's list
    QPointer<QWidget> m_findBarView;
    QPointer<ScrollMarkerView> m_scrollMarkerView;
    QSizeF m_documentSize;
    bool m_updatingViews = false;
    bool m_findBarVisible = false;
    bool m_showsScrollBars = true;
    bool m_needsLayout = false;
    bool m_layoutPosted = false;
};

} // namespace qv
