#pragma once

#include "platform/range.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_attributes.h"
#include "platform/text/text_input_context.h"
#include "platform/text/text_view_commands.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QRegion>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QVariantAnimation;

namespace qv {

class Event;
class LayoutManager;
class Pasteboard;
struct DraggingInfo;
class ScrollView;
class TextContainer;
class TextStorage;
class TextString;
class TextViewDelegate;

enum class SelectionAffinity { Upstream, Downstream };
enum class SelectionGranularity { Character, Word, Paragraph };

inline const QString TextViewDidChangeSelectionNotification
    = QStringLiteral("NSTextViewDidChangeSelectionNotification");

// A view that shows and (in subclasses) edits the text of a storage through a layout manager and a
// text container. It is a plain widget with a double-precision frame (its widget geometry is the
// frame rounded outward) and acts as the document view of a ScrollView, or stands alone.
//
// Ownership: a text view made without a container builds storage, layout manager and container and
// owns the storage; otherwise the network belongs to whoever made it. GUI thread only.
//
// Drawing goes through drawRect(): view background, then the layout manager's backgrounds
// (attribute backgrounds, selection), glyphs with underlines and attachments, then the caret.
// setNeedsDisplayInRect() posts one display cycle, which calls viewWillDraw() before any painting;
// scrolling, resizing and showing post one for the area they expose. A paint that no display cycle
// prepared (an expose, a grab) calls viewWillDraw() itself first.
//
// In a clip view the widget is only the visible band of the frame (so documents of any height fit
// in Qt's widget size limits); bandOrigin() is the point of the bounds at the widget's top left.
// Geometry in this class's API is always in the frame's coordinates.
class TextView : public QWidget {
    Q_OBJECT
public:
    explicit TextView(
        QRectF frame = QRectF(0, 0, 100, 100), TextContainer* container = nullptr, QWidget* parent = nullptr);
    ~TextView() override;

    TextStorage* textStorage() const;
    LayoutManager* layoutManager() const;
    TextContainer* textContainer() const { return m_container; }
    void replaceTextContainer(TextContainer* container);
    const TextString& string() const;
    ScrollView* enclosingScrollView() const;

    // Geometry (in the parent's coordinates for the frame; bounds start at 0, 0).
    QRectF frame() const { return m_frame; }
    QRectF bounds() const { return QRectF(QPointF(), m_frame.size()); }
    virtual void setFrameSize(QSizeF size);
    virtual void setFrameOrigin(QPointF origin);
    void setFrame(QRectF frame);
    // The size clamped to minSize/maxSize on the resizable axes.
    virtual void setConstrainedFrameSize(QSizeF size);
    // Grows or shrinks the view to its text's used rect plus the insets.
    void sizeToFit();
    QSizeF minSize() const { return m_minSize; }
    void setMinSize(QSizeF size) { m_minSize = size; }
    QSizeF maxSize() const { return m_maxSize; }
    virtual void setMaxSize(QSizeF size) { m_maxSize = size; }
    bool isHorizontallyResizable() const { return m_horizontallyResizable; }
    void setHorizontallyResizable(bool resizable) { m_horizontallyResizable = resizable; }
    bool isVerticallyResizable() const { return m_verticallyResizable; }
    void setVerticallyResizable(bool resizable) { m_verticallyResizable = resizable; }
    QSizeF textContainerInset() const { return m_inset; }
    void setTextContainerInset(QSizeF inset);
    virtual QPointF textContainerOrigin() const { return { m_inset.width(), m_inset.height() }; }
    void invalidateTextContainerOrigin() { setNeedsDisplay(); }
    // The part of the bounds not clipped by an enclosing clip view.
    virtual QRectF visibleRect() const;
    QRectF convertRectToView(QRectF rect, const QWidget* view) const;
    QRectF convertRectFromView(QRectF rect, const QWidget* view) const;
    QPointF convertPointToView(QPointF point, const QWidget* view) const;
    QPointF convertPointFromView(QPointF point, const QWidget* view) const;

    // Scrolling within an enclosing clip view (no effect without one). Points and rects are in
    // this view's coordinates.
    virtual void scrollPoint(QPointF point);
    // Scrolls as little as possible to show rect; true when it scrolled.
    virtual bool scrollRectToVisible(QRectF rect);
    virtual void scrollRangeToVisible(Range range);
    // Lays out the text in rect ahead of showing it (no drawing).
    virtual void prepareContentInRect(QRectF rect);

    // Display.
    virtual void setNeedsDisplayInRect(QRectF rect, bool avoidAdditionalLayout = false);
    void setNeedsDisplay() { setNeedsDisplayInRect(bounds()); }
    bool needsToDrawRect(QRectF rect) const;
    // Something is marked for the next display cycle.
    bool needsDisplay() const { return !m_dirty.isEmpty(); }
    QVector<QRectF> getRectsBeingDrawn() const { return m_rectsBeingDrawn; }
    // The bands a paint of `region` draws one at a time: its rectangles, those that touch or overlap
    // joined, top to bottom; its outline alone when there would be many.
    static QList<QRect> bandsOfRegion(const QRegion& region);
    // Called by the display cycle before the view paints; may lay out, scroll or end edits.
    virtual void viewWillDraw() { }
    // Called by the display cycle with what it is about to mark for this pass (widget coordinates), so
    // that views drawn beside this one can mark theirs for the same pass.
    virtual void displayWillUpdate(const QRegion&) { }
    virtual void drawRect(QPainter& painter, QRectF rect);
    virtual void drawViewBackgroundInRect(QPainter& painter, QRectF rect);
    virtual bool shouldDrawInsertionPoint() const;
    virtual void drawInsertionPointInRect(QPainter& painter, QRectF rect, QColor color, bool turnedOn);
    virtual void updateInsertionPointStateAndRestartTimer(bool restartFlag);
    // Runs a pending display cycle now (tests and printing).
    void displayIfNeeded();
    // Whether the view has painted since it was made. Work that the first screen of a large text need
    // not wait for is handed to afterFirstPaint(), which runs it once that paint is over (at once, queued,
    // when it is over already). A view that is never shown never runs it.
    bool hasPainted() const { return m_painted; }
    void afterFirstPaint(std::function<void()> work);
    // The point of the bounds shown at the widget's top left (not 0, 0 when scrolled in a clip view).
    QPoint bandOrigin() const { return m_bandOrigin; }

    // Appearance.
    QColor backgroundColor() const { return m_backgroundColor; }
    virtual void setBackgroundColor(QColor color);
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws);
    QColor insertionPointColor() const { return m_insertionPointColor; }
    void setInsertionPointColor(QColor color) { m_insertionPointColor = color; }
    virtual void setTextColor(QColor color);
    virtual void setFont(const QFont& font);
    Attributes typingAttributes() const { return m_typingAttributes; }
    void setTypingAttributes(const Attributes& attributes) { m_typingAttributes = attributes; }
    Attributes selectedTextAttributes() const { return m_selectedTextAttributes; }
    void setSelectedTextAttributes(const Attributes& attributes);
    Attributes markedTextAttributes() const { return m_markedTextAttributes; }
    void setMarkedTextAttributes(const Attributes& attributes) { m_markedTextAttributes = attributes; }

    // Selection (kept valid through edits; interaction builds on it).
    virtual QList<Range> selectedRanges() const { return m_selectedRanges; }
    virtual Range selectedRange() const { return m_selectedRanges.value(0); }
    void setSelectedRange(Range range) { setSelectedRanges(QList<Range> { range }); }
    void setSelectedRanges(const QList<Range>& ranges) { setSelectedRanges(ranges, m_affinity, false); }
    // Sorts, clamps and joins the ranges (never empty) and, unless still selecting, posts
    // "NSTextViewDidChangeSelectionNotification" (sender: the view) when the selection changed.
    virtual void setSelectedRanges(const QList<Range>& ranges, SelectionAffinity affinity, bool stillSelecting);
    virtual SelectionAffinity selectionAffinity() const { return m_affinity; }
    // What drawing uses as the selection.
    virtual QList<Range> selectedRangesForLayoutManager() const { return selectedRanges(); }
    bool isEditable() const { return m_editable; }
    virtual void setEditable(bool editable) { m_editable = editable; }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }

    // ---- Interaction: selection, keys, commands, input methods, mouse, pasteboard
    // (text_view_interaction.cpp, text_view_commands.cpp) ----
public:
    TextViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextViewDelegate* delegate) { m_delegate = delegate; }
    SelectionGranularity selectionGranularity() const { return m_granularity; }
    void setSelectionGranularity(SelectionGranularity granularity) { m_granularity = granularity; }
    // The range a proposed selection grows to at a granularity (whole words, whole paragraphs).
    virtual Range selectionRangeForProposedRange(Range proposedRange, SelectionGranularity granularity) const;

    // Text changes made by the view itself: asked, applied in one editing group, announced.
    virtual bool shouldChangeTextInRange(Range range, const QString* replacement);
    virtual void didChangeText();
    // The selected range when editable, else {NotFound, 0}.
    Range rangeForUserTextChange() const;
    // Replaces the replacement range when valid, else the marked text, else the user change range.
    virtual void insertText(const QString& text, Range replacementRange);
    void insertText(const AttributedString& text, Range replacementRange);
    // Delegate first, then the actions registered for the view's class chain, then the responder chain.
    virtual void doCommandBySelector(const QString& selector);
    // Runs the text view's own implementation of a command, whatever subclasses override.
    void performTextViewCommand(const QString& selector, QObject* sender);
    virtual void keyDown(const Event& event);
    void interpretKeyEvents(const QList<Event>& events);
    static const QMap<QString, QString>& standardKeyBindings();

    // Marked text of an input method; it lives in the storage and is shown with markedTextAttributes.
    virtual void setMarkedText(const AttributedString& text, Range selectedRange, Range replacementRange);
    void setMarkedText(const QString& text, Range selectedRange, Range replacementRange);
    virtual void unmarkText();
    bool hasMarkedText() const { return m_markedRange.location != NotFound; }
    Range markedRange() const { return m_markedRange; }
    void setMarkedCharRange(Range range) { m_markedRange = range; }
    // The marked text with its attributes (empty without marked text).
    virtual AttributedStringValue attributedSubstringForMarkedRange() const;
    virtual TextInputContext* inputContext();
    AttributedStringValue attributedSubstringForProposedRange(Range range, Range* actualRange);
    // The first line's rect of range in global coordinates.
    QRectF firstRectForCharacterRange(Range range, Range* actualRange);
    Index characterIndexForPoint(QPointF screenPoint);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Mouse and menus.
    virtual void mouseDown(const Event& event);
    virtual void mouseDragged(const Event& event);
    virtual void mouseUp(const Event& event);
    virtual bool autoscroll(const Event& event);
    virtual QMenu* menuForEvent(const Event& event);

    // Pasteboard.
    virtual bool writeSelectionToPasteboard(Pasteboard& pasteboard, const QStringList& types);
    virtual bool readSelectionFromPasteboard(Pasteboard& pasteboard, const QString& type);
    virtual QStringList writablePasteboardTypes() const;
    virtual QStringList readablePasteboardTypes() const;
    // Asked before a drop is read; the default places the caret at the drop point.
    virtual bool prepareForDragOperation(const DraggingInfo& info);

    // A yellow highlight of range that fades out over a second.
    virtual void showFindIndicatorForRange(Range range);
    Range findIndicatorRange() const { return m_findIndicatorRange; }

    // The standard commands, each registered under its selector ("moveWordLeft:").
#define QV_DECLARE_TEXT_VIEW_COMMAND(method, selector) virtual void method(QObject* sender);
    QV_TEXT_VIEW_COMMANDS(QV_DECLARE_TEXT_VIEW_COMMAND)
#undef QV_DECLARE_TEXT_VIEW_COMMAND

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawFindIndicator(QPainter& painter, QRectF rect);

private:
    // The rounded boxes of the find indicator around its range's boxes, in view coordinates.
    QVector<QRectF> findIndicatorBoxes();
    // Marks where the indicator was and is drawn: each step of its fade draws only there.
    void setNeedsDisplayForFindIndicator();
    // Replaces range with text through the change path; false when refused.
    bool changeText(Range range, const QString& text, const Attributes* attributes = nullptr);
    // A selection made by the user (keys, mouse): leaves marked text when it moves outside it.
    void setUserSelection(
        Range range, SelectionAffinity affinity = SelectionAffinity::Downstream, bool stillSelecting = false);
    void moveSelection(Index (TextView::*step)(Index) const, bool modify, bool fromEnd, bool collapseOnly = false);
    void moveVertically(double distance, bool modify);
    void dragSelection();
    Index characterIndexAtViewPoint(QPointF point) const;
    // An event's location in the bounds (events arrive in widget coordinates).
    QPointF locationInView(const Event& event) const;
    QRectF firstRectInView(Range range) const;
    // Caret steps used by the commands.
    Index nextCharacter(Index index) const;
    Index previousCharacter(Index index) const;
    Index nextWordEnd(Index index) const;
    Index previousWordStart(Index index) const;
    Index lineStart(Index index) const;
    Index lineEnd(Index index) const;
    Index paragraphStart(Index index) const;
    Index paragraphContentsEnd(Index index) const;
    Index documentStart(Index) const
    {
        return 0;
    }
    Index documentEnd(Index) const;
    Range wordRangeAt(Index index) const;
    void replaceWords(const std::function<QString(const QString&)>& transform);
    void scrollBy(double dy);

    TextViewDelegate* m_delegate = nullptr;
    SelectionGranularity m_granularity = SelectionGranularity::Character;
    Range m_markedRange { NotFound, 0 };
    Index m_anchor = NotFound; // the fixed end of a selection being extended
    double m_goalX = -1; // the x vertical moves keep
    Index m_goalXLocation = NotFound; // the caret that goal belongs to
    bool m_keyHandled = false;
    std::unique_ptr<TextInputContext> m_inputContext;
    Range m_mouseAnchorRange { NotFound, 0 };
    bool m_mouseSelecting = false;
    bool m_mayDragSelection = false; // the press fell inside the selection
    Range m_draggedRange { NotFound, 0 };
    QTimer* m_autoscrollTimer = nullptr;
    QPointF m_lastMousePoint;
    Range m_findIndicatorRange { NotFound, 0 };
    double m_findIndicatorOpacity = 0;
    QVariantAnimation* m_findIndicatorAnimation = nullptr;
    // Where the indicator was last marked to be drawn, in view coordinates.
    QRectF m_findIndicatorMarked;
    // ---- end of interaction ----

protected:
    friend class LayoutManager;
    friend class ClipView;
    // After the layout manager processed an edit: carries the selection through it and sizes the view.
    virtual void layoutManagerDidProcessEditing(int editMask, Range newCharRange, Index delta);
    // Layout changed the used rect (exact heights replaced estimates): the view resizes itself once
    // the current event is done, never in the middle of drawing.
    void layoutManagerDidChangeUsedRect();
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void updateWidgetGeometry();
    // Where the widget shows the frame for now (a subclass that slides or pulses moves it away from
    // the frame for a while); in the parent's coordinates.
    virtual QRectF presentationFrame() const { return m_frame; }

private:
    void adjustContainerToFrame();
    void runAfterFirstPaintWork();
    QRectF caretRect() const;

    std::unique_ptr<TextStorage> m_ownedStorage;
    TextContainer* m_container = nullptr;
    QRectF m_frame;
    QSizeF m_minSize { 0, 0 };
    QSizeF m_maxSize { std::numeric_limits<double>::max(), std::numeric_limits<double>::max() };
    bool m_horizontallyResizable = false;
    bool m_verticallyResizable = true;
    QSizeF m_inset { 0, 0 };
    QPoint m_bandOrigin;
    QRegion m_dirty; // in the bounds
    bool m_painted = false;
    std::vector<std::function<void()>> m_afterFirstPaint;
    QRegion m_prepared; // in the bounds: what the last display cycle asked Qt to paint
    bool m_displayPosted = false;
    bool m_sizeToFitPosted = false;
    QVector<QRectF> m_rectsBeingDrawn;
    QColor m_backgroundColor = Qt::white;
    bool m_drawsBackground = true;
    QColor m_insertionPointColor = Qt::black;
    Attributes m_typingAttributes;
    Attributes m_selectedTextAttributes;
    Attributes m_markedTextAttributes;
    QList<Range> m_selectedRanges { Range { 0, 0 } };
    SelectionAffinity m_affinity = SelectionAffinity::Downstream;
    bool m_selectionChangePending = false;
    bool m_editable = true;
    bool m_selectable = true;
    bool m_caretOn = true;
    QTimer m_caretTimer;
};

} // namespace qv
