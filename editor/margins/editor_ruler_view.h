#pragma once

#include "editor/margins/breakpoint_view.h"
#include "platform/observer_token.h"
#include "platform/range.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace qv {

class Editor;
class GutterBreakpoints;

// The gutter at the left of an editor: line numbers (those of selected lines stronger, relative to the
// caret's line when asked), an optional separator at its right edge, and the markers of breakpoints and
// of the paused line. Line numbers are 1-based; line indexes of the editor's line table 0-based. It sits
// beside the clip view and draws for the clip view's vertical position. GUI thread only.
class EditorRulerView : public QWidget {
    Q_OBJECT
public:
    explicit EditorRulerView(Editor* editor, QWidget* parent = nullptr);
    ~EditorRulerView() override;
    Editor* editor() const;

    // -- Font, attributes, width --
    // Follows the editor's font: the UI font at three quarters of its size.
    void editorFontChanged();
    QFont numberFont() const { return m_font; }
    void setNumberFont(const QFont& font);
    double fontHeight() const { return m_fontHeight; }
    QColor numberColor() const { return m_color; }
    QColor currentLineNumberColor() const { return m_currentColor; }
    bool showsLineNumbers() const { return m_showsLineNumbers; }
    void setShowsLineNumbers(bool shows);
    int numberOfDigitsForDefaultWidth() const { return m_digits; }
    void setNumberOfDigitsForDefaultWidth(int digits) { m_digits = digits; }
    double requiredThickness() const { return requiredThicknessWithNumberOfDigitsForDefaultWidth(m_digits); }
    // The width that holds the line count's digits, and at least `digits` cells (0: 4).
    double requiredThicknessWithNumberOfDigitsForDefaultWidth(int digits) const;
    // The strip at the right edge left to the editor's background.
    double insetWidth() const;
    QString displayStringForLineNumber(Index line) const;
    // The character whose line is the reference of relative numbers.
    Index currentRelativeToLineLocation() const;
    // What assistive technology reads for the gutter: the line of the first selection.
    QString accessibilityLabel() const;
    static QString accessibilityLabelForLine(Index line);
    void updateAttributes();

    // -- Selection --
    void selectionChangedWithNewRanges(const QList<Range>& ranges);
    // Null while the editor does not have the focus.
    const std::optional<QList<Range>>& selectedRanges() const { return m_selectedRanges; }
    QList<QRectF> drawnHighlightedLineNumberRects() const { return m_drawnHighlightRects; }
    QRectF drawnHighlightedLineNumberUnionRect() const;
    // Whether line `line` (with character range `lineRange`) is drawn highlighted.
    bool isLineHighlighted(Index line, Range lineRange) const;

    // -- Geometry --
    // For each line of [first, first + count): its number, character range, rect in gutter coordinates
    // (the whole gutter wide) and used rect in editor coordinates. Lays nothing out.
    void enumerateLineRectsForLines(Index first, Index count,
        const std::function<void(Index line, Range characterRange, QRectF rect, QRectF usedRect)>& fn) const;
    QPointF editorToGutter(QPointF point) const;
    // The line whose number area holds point (gutter coordinates): only the first fragment of a line
    // counts; 0 for none.
    Index lineNumberForPoint(QPointF point) const;
    // The numbers and their highlight, for the rect (gutter coordinates), as drawing lays them out.
    struct DrawnNumber {
        Index line;
        QString text;
        QRectF rect;
        bool highlighted;
    };
    QList<DrawnNumber> numbersInRect(QRectF rect);
    // The numbers the last paint drew, in the order drawn.
    QList<DrawnNumber> drawnNumbers() const { return m_drawnNumbers; }

    // -- Breakpoints (not owned; null: the editor keeps none) --
    GutterBreakpoints* breakpoints() const { return m_breakpoints; }
    void setBreakpoints(GutterBreakpoints* breakpoints);
    // The marker room the gutter needs is noticed at the next layout of the markers.
    void breakpointsDidChange();
    void layoutViews();
    QList<BreakpointView*> breakpointViews() const { return m_breakpointViews; }
    DebuggerHeadView* debuggerHeadView() const { return m_debuggerHeadView; }
    BreakpointView* breakpointViewForLine(Index line) const;
    void setGhostBreakpointVisible(bool visible, Index line);
    void clearGhostBreakpoints();
    void ignoreGhostBreakpointAtLine(Index line) { m_ignoreGhostLine = line; }
    Index ignoredGhostBreakpointLine() const { return m_ignoreGhostLine; }
    // The gutter's context menu at point (gutter coordinates), or null for the default.
    std::unique_ptr<QMenu> menuForPoint(QPointF point);
    // A press at point with the modifiers held: adds a breakpoint, or a temporary one with Ctrl (Alt
    // clicks are taken by window managers).
    void clickAtPoint(QPointF point, Qt::KeyboardModifiers modifiers);
    void mouseMovedToPoint(QPointF point);
    void mouseExited();
    void mouseReleased();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void editorFirstResponderDidChange(bool firstResponder);
    void colorThemeChanged();
    void askViewManagerToUpdate();
    int lineCountDigits() const;
    QRectF lineRectForMarker(Index line, double maxHeight, bool* clamped) const;
    BreakpointView* addMarker(Index line, bool ghost);

    QPointer<Editor> m_editor;
    QFont m_font;
    double m_fontHeight = 0;
    QColor m_color;
    QColor m_currentColor;
    bool m_showsLineNumbers = true;
    int m_digits = 0;
    std::optional<QList<Range>> m_selectedRanges;
    QList<QRectF> m_drawnHighlightRects;
    QList<DrawnNumber> m_drawnNumbers;
    // The digits of the line count the width was last asked for.
    mutable int m_lineCountDigits = 0;
    ObserverToken m_textObserver;
    Range m_relativePreviousLineRange = Range::invalid();
    // The line the accessible name tells of.
    Index m_labelledLine = NotFound;
    ObserverToken m_selectionObserver;
    ObserverToken m_firstResponderObserver;
    ObserverToken m_colorsObserver;

    GutterBreakpoints* m_breakpoints = nullptr;
    QList<BreakpointView*> m_breakpointViews;
    QPointer<DebuggerHeadView> m_debuggerHeadView;
    bool m_hasBreakpoints = false;
    Index m_ignoreGhostLine = 0;
};

} // namespace qv
