#pragma once

#include "platform/range.h"

#include <QColor>
#include <QWidget>

namespace qv {

class EditorRulerView;

// A breakpoint marker in the gutter: a real one mirrors a breakpoint of the editor, a ghost one previews
// where a click would put one. A ghost lets the mouse through to the gutter; a click on a real one
// removes its breakpoint (unless the same click made it), and dragging it moves the breakpoint to the
// line it is dropped on (off the gutter it is deleted). Faded through `alpha`.
class BreakpointView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
public:
    explicit BreakpointView(Index line, QWidget* parent = nullptr);
    Index line() const { return m_line; }
    void setLine(Index line);
    void setEditorRulerView(EditorRulerView* ruler) { m_ruler = ruler; }
    bool isGhostBreakpoint() const { return m_ghost; }
    void setIsGhostBreakpoint(bool ghost);
    bool wasCreatedOnMouseDown() const { return m_createdOnMouseDown; }
    void setWasCreatedOnMouseDown(bool created) { m_createdOnMouseDown = created; }
    bool usingMaxHeight() const { return m_usingMaxHeight; }
    void setUsingMaxHeight(bool usingMaxHeight);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    // The marker colour: the accent colour, or this blue where the accent is the standard blue.
    static QColor defaultBreakpointColor() { return QColor(29, 111, 206); }
    static QColor breakpointColor();
    // The marker being dragged: the gutter keeps it while its breakpoint is in no list.
    static BreakpointView* draggingBreakpointView();
    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Index lineUnder(QPointF position) const;

    EditorRulerView* m_ruler = nullptr; // the parent
    Index m_line = 0;
    bool m_ghost = false;
    bool m_createdOnMouseDown = false;
    bool m_usingMaxHeight = false;
    bool m_pressed = false;
    bool m_dragging = false;
    double m_alpha = 1.0;
};

// The marker of the line the debugger is paused at: an arrow at the gutter's right edge.
class DebuggerHeadView : public QWidget {
    Q_OBJECT
public:
    explicit DebuggerHeadView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace qv
