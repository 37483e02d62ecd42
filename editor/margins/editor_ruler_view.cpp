/*
 * Draws an editor's gutter: line numbers, highlights of the selected lines, breakpoint markers and
 * the arrow of the paused line. Editor notifications set m_selectedRanges and ask for a repaint of
 * the rows that changed. Painting first calls layoutViews, which brings the marker widgets in line
 * with m_breakpoints, then numbersInRect, which finds the lines in the dirty rect. Positions pass
 * from text container to editor frame to gutter through editorToGutter; lineNumberForPoint goes
 * the other way for the mouse. Line numbers count from 1 with 0 for none, while the editor's line
 * indexes count from 0.
 */
#include "editor/margins/editor_ruler_view.h"

#include "editor/margins/breakpoint_view.h"
#include "editor/margins/gutter_breakpoints.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "foundation/color_extensions.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "preferences/color_controller.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// A QFont whose size was set in pixels reports a point size of -1; its pixel size then stands in,
// so that callers can scale by the result.
double pointSizeOf(const QFont& font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
}

// Both ranges are half-open, so ranges that only touch do not overlap: {0, 5} and the empty last
// line {5, 0} fail on 5 < 5. A selection running to the end of a text with a final newline
// therefore leaves the empty last line unlit.
bool rangesOverlap(Range a, Range b)
{
    return a.location < b.end() && b.location < a.end();
}

constexpr int GhostFadeMilliseconds = 300;

// The band of text that the glyphs' lines take: only its top and height are read. Glyphs within one
// laid-out fragment of normal height (a caret's line, as while typing) take that fragment's band, known
// without measuring them; any other range takes the bounding rect of its glyphs.
QRectF lineBand(LayoutManager& layoutManager, Range glyphs, TextContainer* container)
{
    Range fragmentRange;
    const QRectF fragment = layoutManager.lineFragmentRectForGlyphAtIndex(glyphs.location, &fragmentRange, true);
    if (fragment.height() >= 1.0 && fragmentRange.location <= glyphs.location && glyphs.end() <= fragmentRange.end())
        return QRectF(fragment.left(), fragment.top(), 0, fragment.height());
    // An empty range has no last glyph, and end() - 1 below would name the glyph before it.
    if (glyphs.length <= 0)
        return layoutManager.boundingRectForGlyphRange(glyphs, container);
    // From the first line's top to the last one's bottom: only the lines at the two ends are laid out, however
    // long the lines between them (a selection in a line of megabytes).
    const QRectF first = layoutManager.lineFragmentRectForGlyphAtIndex(glyphs.location, nullptr);
    const QRectF last = layoutManager.lineFragmentRectForGlyphAtIndex(glyphs.end() - 1, nullptr);
    return QRectF(first.left(), first.top(), 0, std::max(first.bottom(), last.bottom()) - first.top());
}

} // namespace

EditorRulerView::EditorRulerView(Editor* editor, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
{
    // Without tracking, Qt sends move events only while a button is held, and the ghost marker
    // could not follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (editor) {
        m_selectedRanges = editor->selectedRanges();
        m_selectionObserver
            = center.addObserver(EditorDidChangeSelectionNotification, editor, [this](const Notification& note) {
                  selectionChangedWithNewRanges(note.userInfo.value(QStringLiteral("newRanges")).value<QList<Range>>());
              });
        m_firstResponderObserver
            = center.addObserver(EditorFirstResponderDidChangeNotification, editor, [this](const Notification& note) {
                  editorFirstResponderDidChange(note.userInfo.value(QStringLiteral("firstResponder")).toBool());
              });
        // The number column widens (and narrows) with the digits of the line count.
        m_textObserver = center.addObserver(EditorDidChangeTextNotification, editor, [this](const Notification&) {
            // m_lineCountDigits is the count the width was last worked out with, so only a step
            // such as 99 to 100 lines, or back, asks for a new layout, not each edit.
            if (m_editor && m_showsLineNumbers && lineCountDigits() != m_lineCountDigits)
                askViewManagerToUpdate();
        });
        if (EditorPreferences* preferences = editor->preferences())
            m_showsLineNumbers = preferences->lineNumbersEnabled();
    }
    m_colorsObserver = center.addObserver(
        ColorController::ColorsChangedNotification, nullptr, [this](const Notification&) { colorThemeChanged(); });
    // Comes after the preference is read: it ends by asking the view manager to update, and the
    // gutter's width depends on m_showsLineNumbers.
    editorFontChanged();
}

EditorRulerView::~EditorRulerView() = default;

Editor* EditorRulerView::editor() const
{
    return m_editor;
}

// ---- font, attributes, width ----

void EditorRulerView::editorFontChanged()
{
    QFont font = QApplication::font();
    font.setWeight(QFont::Normal);
    // The numbers are three quarters of the editor's size: 12 points give about 9. The lower bound
    // of 1 keeps the size valid for QFont, which wants it above 0.
    font.setPointSizeF(std::max(1.0, (m_editor ? pointSizeOf(m_editor->font()) : 13.0) / 1.333));
    setNumberFont(font);
}

void EditorRulerView::setNumberFont(const QFont& font)
{
    // The font is stored first because updateAttributes measures the digits with it; the view
    // manager follows because the width is worked out from the font's size.
    m_font = font;
    updateAttributes();
    askViewManagerToUpdate();
}

void EditorRulerView::setShowsLineNumbers(bool shows)
{
    m_showsLineNumbers = shows;
    askViewManagerToUpdate();
    update();
}

void EditorRulerView::askViewManagerToUpdate()
{
    if (m_editor && m_editor->viewManager())
        m_editor->viewManager()->updateViews();
}

void EditorRulerView::updateAttributes()
{
    ColorController& colors = ColorController::shared();
    const QColor base = colors.isDarkTheme() ? Qt::white : Qt::black;
    const QColor background = colors.currentBackgroundColor().toRgb();
    // The mean of the three channels, from 0 for black to 1 for white. It takes the opacity of
    // plain numbers from 0.26 to 0.41 and that of highlighted ones from 0.75 to 1.
    const double m = (background.redF() + background.greenF() + background.blueF()) / 3;
    m_color = base;
    m_color.setAlphaF(std::clamp(0.15 * m + 0.26, 0.0, 1.0));
    m_currentColor = base;
    m_currentColor.setAlphaF(std::clamp(0.25 * m + 0.75, 0.0, 1.0));
    m_fontHeight = QFontMetricsF(m_font).boundingRect(QStringLiteral("0123456789")).height();
}

void EditorRulerView::colorThemeChanged()
{
    updateAttributes();
    update();
}

// The strip at the right edge, as wide as the text's own padding, that the tips of the markers
// reach into. Numbers, separator and clicks stop short of it. A gutter that shows neither numbers
// nor markers has none.
double EditorRulerView::insetWidth() const
{
    if (!m_showsLineNumbers && !(m_breakpoints && m_breakpoints->keepsBreakpoints()))
        return 0;
    TextContainer* container = m_editor ? m_editor->textContainer() : nullptr;
    return container ? container->lineFragmentPadding() : 0;
}

// `n` is the least number of digits to leave room for, with 0 or less meaning 4. At 10 points with
// an inset of 5, a cell is 6.06 wide: up to 9999 lines need 24.24 + 5 + 18, rounded up to 48, and
// five digits need 54. Without numbers the markers alone take 22 + 5 = 27.
double EditorRulerView::requiredThicknessWithNumberOfDigitsForDefaultWidth(int n) const
{
    const double size = pointSizeOf(m_font);
    if (!m_showsLineNumbers) {
        if (!m_breakpoints || !m_breakpoints->keepsBreakpoints())
            return 0;
        return std::round(size * 2.2 + insetWidth());
    }
    const int digits = lineCountDigits();
    // Noted although the method is const: the text observer compares later line counts with the
    // digits this width was made for.
    m_lineCountDigits = digits;
    const double cell = size / 1.65;
    return std::ceil(insetWidth() + std::max(cell * (n > 0 ? n : 4), cell * digits) + 9 + 9);
}

int EditorRulerView::lineCountDigits() const
{
    // At least one line, since the logarithm of 0 is minus infinity. 999 lines give 2 + 1 = 3
    // digits and 1000 give 3 + 1 = 4.
    const Index lines = m_editor ? std::max<Index>(1, m_editor->numberOfLines()) : 1;
    return int(std::floor(std::log10(double(lines)))) + 1;
}

QString EditorRulerView::displayStringForLineNumber(Index n) const
{
    if (m_editor && m_editor->preferences() && m_editor->preferences()->relativeLineNumbers()) {
        const Index k = m_editor->lineIndexForCharacterIndex(m_editor->latestSelectedRangeMovingEdge());
        return QString::number(std::abs(n - (k + 1)));
    }
    return QString::number(n);
}

Index EditorRulerView::currentRelativeToLineLocation() const
{
    if (!m_editor)
        return 0;
    // Only a selection extended forwards is moved back: in one extended backwards the moving edge
    // is not the end, and a caret has length 0, so both keep their own line. Selecting all of a
    // first line of three units puts the edge at 3, the start of the second line, and the answer
    // is 2.
    const Range latest = m_editor->latestSelectedRange();
    const Index e = m_editor->latestSelectedRangeMovingEdge();
    // A selection that ends at the start of a line counts for the line before.
    if (latest.length > 0 && e == latest.end() && e > 0
        && m_editor->lineLocationForLineIndex(m_editor->lineIndexForCharacterIndex(e)) == e)
        return e - 1;
    return e;
}

QString EditorRulerView::accessibilityLabel() const
{
    // With no ranges held, as after the editor lost the focus, the label names the line of
    // character 0.
    const Index location = m_selectedRanges && !m_selectedRanges->isEmpty() ? m_selectedRanges->first().location : 0;
    return accessibilityLabelForLine(m_editor ? m_editor->lineIndexForCharacterIndex(location) : 0);
}

QString EditorRulerView::accessibilityLabelForLine(Index line)
{
    return QStringLiteral("LineNumberView, current line %1").arg(line + 1);
}

// ---- selection ----

QRectF EditorRulerView::drawnHighlightedLineNumberUnionRect() const
{
    QRectF united;
    for (const QRectF& r : m_drawnHighlightRects)
        united = united.isNull() ? r : united.united(r);
    return united;
}

void EditorRulerView::editorFirstResponderDidChange(bool firstResponder)
{
    if (firstResponder && m_editor) {
        selectionChangedWithNewRanges(m_editor->selectedRanges());
        return;
    }
    // The region to repaint is taken from the drawn rects, so it must be asked for before they are
    // cleared. With m_selectedRanges reset, isLineHighlighted answers false and the numbers come
    // out in the plain colour.
    update(drawnHighlightedLineNumberUnionRect().toAlignedRect());
    m_drawnHighlightRects.clear();
    m_selectedRanges.reset();
}

void EditorRulerView::selectionChangedWithNewRanges(const QList<Range>& ranges)
{
    if (!m_editor)
        return;
    Editor& editor = *m_editor;
    // Relative numbers count from the caret's line, so when that line changes, each number does.
    // The markers paint their own number over the gutter's and have to be updated one by one.
    if (editor.preferences() && editor.preferences()->relativeLineNumbers()) {
        const Range line
            = editor.lineRangeForLineIndex(editor.lineIndexForCharacterIndex(currentRelativeToLineLocation()));
        if (line != m_relativePreviousLineRange) {
            update();
            for (BreakpointView* view : std::as_const(m_breakpointViews))
                view->update();
        }
        m_relativePreviousLineRange = line;
    }
    // Stored before the layout manager is asked for, since painting and the accessibility label
    // read the ranges whatever becomes of the rects below.
    m_selectedRanges = ranges;
    // A caret's first and last line, and the label's line, are one lookup.
    Index lookedUp = NotFound, lineLookedUp = 0;
    const auto lineOf = [&](Index location) {
        if (location != lookedUp) {
            lookedUp = location;
            lineLookedUp = editor.lineIndexForCharacterIndex(location);
        }
        return lineLookedUp;
    };
    // Only a new line number is news to assistive tools; the caret moves within a line on every key.
    if (const Index line = lineOf(ranges.isEmpty() ? 0 : ranges.first().location); line != m_labelledLine) {
        m_labelledLine = line;
        setAccessibleName(accessibilityLabelForLine(line));
    }
    LayoutManager* lm = editor.layoutManager();
    if (!lm)
        return;
    QList<Range> sorted = ranges;
    // In text order, a selection reported in another order gives the same list of rects and
    // compares equal to the drawn one below, which spares a repaint.
    std::sort(sorted.begin(), sorted.end(), [](Range a, Range b) { return a.location < b.location; });
    const Range visible = editor.visibleRangeForDrawing(true);
    QList<QRectF> retained;
    const QRectF gutterBounds(QPointF(0, 0), QSizeF(size()));
    for (const Range s : std::as_const(sorted)) {
        // Ranges that only touch the visible text are kept, so a caret standing exactly at its end
        // still gets its highlight.
        if (!visible.isValid() || s.end() < visible.location || s.location > visible.end())
            continue;
        const Index first = lineOf(s.location);
        const Index last = lineOf(s.end());
        // The selection is widened to whole lines. With lines {0, 3} and {3, 3}, the selection {1,
        // 3} runs from the first into the second and becomes {0, 6}.
        const Index start = editor.lineLocationForLineIndex(first);
        const Range lines(start, editor.lineRangeForLineIndex(last).end() - start);
        QRectF box;
        // An empty line behind the last glyph has no glyph to ask about; the layout manager keeps
        // its rect apart as the extra line fragment.
        if (lines.length == 0 && lines.location >= lm->numberOfGlyphs())
            box = lm->extraLineFragmentRect();
        else
            box = lineBand(*lm, lm->glyphRangeForCharacterRange(lines, nullptr), editor.textContainer());
        box.translate(editor.textContainerOrigin());
        const QPointF topLeft = editorToGutter(box.topLeft());
        // Only the height and the vertical place come from the text; the band spans the gutter.
        // Cutting it to the bounds drops rows scrolled out of view.
        const QRectF r = QRectF(0, topLeft.y(), width(), box.height()).intersected(gutterBounds);
        if (!r.isEmpty())
            retained.append(r);
    }
    if (retained != m_drawnHighlightRects && !(retained.isEmpty() && m_drawnHighlightRects.isEmpty())) {
        // Covers the old rects as well as the new ones, so that numbers which lost the highlight
        // are painted again in the plain colour.
        QRectF dirty = drawnHighlightedLineNumberUnionRect();
        for (const QRectF& r : std::as_const(retained))
            dirty = dirty.isNull() ? r : dirty.united(r);
        update(dirty.toAlignedRect());
        m_drawnHighlightRects = retained;
    }
}

bool EditorRulerView::isLineHighlighted(Index line, Range r) const
{
    if (!m_selectedRanges || !m_editor)
        return false;
    // A caret at a line's end is at the start of the next line and lights that one. The last line
    // has no next line, so there the end counts too: with last line {2, 1}, a caret at 3 lights it
    // only through the third test.
    const bool lastLine = line == m_editor->numberOfLines();
    for (const Range s : *m_selectedRanges) {
        if (s.length > 0 && rangesOverlap(s, r))
            return true;
        if (s.length == 0 && r.location <= s.location && s.location < r.end())
            return true;
        if (s.length == 0 && lastLine && r.location <= s.location && s.location <= r.end())
            return true;
    }
    return false;
}

// ---- geometry ----

QPointF EditorRulerView::editorToGutter(QPointF point) const
{
    if (!m_editor)
        return point;
    // Within one window the offset is the difference of the two positions in it; the screen is asked
    // only when the two live in different windows.
    // The editor's widget is only the band of its frame that is scrolled into view: a frame point sits
    // at the band origin's distance from the widget's top left.
    const QPointF inWidget = point - QPointF(m_editor->bandOrigin());
    QWidget* const top = window();
    // With a band origin of (0, 500), the editor at (40, 30) and the gutter at (0, 30) in the
    // window, the frame point (10, 520) is (10, 20) in the widget and (50, 20) in the gutter.
    if (m_editor->window() == top)
        return inWidget + QPointF(m_editor->mapTo(top, QPoint(0, 0)) - mapTo(top, QPoint(0, 0)));
    return inWidget + QPointF(mapFromGlobal(m_editor->mapToGlobal(QPoint(0, 0))));
}

void EditorRulerView::enumerateLineRectsForLines(Index first, Index count,
    const std::function<void(Index line, Range characterRange, QRectF rect, QRectF usedRect)>& fn) const
{
    if (!m_editor || first < 1)
        return;
    Editor& editor = *m_editor;
    LayoutManager* lm = editor.layoutManager();
    if (!lm)
        return;
    const Index end = std::min(first + count - 1, editor.numberOfLines());
    const QPointF origin = editor.textContainerOrigin();
    for (Index i = first - 1; i < end; ++i) {
        const Range characters = editor.lineRangeForLineIndex(i);
        QRectF fragment;
        QRectF used;
        // The character index is used as a glyph index, so this counts on the two being the same.
        // A start past the last glyph is the empty last line, which has the extra fragment.
        if (lm->isValidGlyphIndex(characters.location)) {
            fragment = lm->lineFragmentRectForGlyphAtIndex(characters.location, nullptr, true);
            used = lm->lineFragmentUsedRectForGlyphAtIndex(characters.location, nullptr, true);
        } else {
            fragment = lm->extraLineFragmentRect();
            used = lm->extraLineFragmentUsedRect();
        }
        // A line with no fragment of any width is passed over and `fn` is not called, so callers
        // must cope with getting no rect.
        if (fragment.width() < 0.1)
            continue;
        used.translate(origin);
        const double y = editorToGutter(used.topLeft()).y();
        // The height is that of the line's first fragment, so the number of a wrapped line sits
        // beside its first row.
        fn(i + 1, characters, QRectF(0, y, width(), used.height()), used);
    }
}

Index EditorRulerView::lineNumberForPoint(QPointF point) const
{
    if (!m_editor)
        return 0;
    // The inset strip counts as outside the gutter, so a click on the tip of a marker's row names
    // no line.
    if (!QRectF(0, 0, width() - insetWidth(), height()).contains(point))
        return 0;
    Editor& editor = *m_editor;
    LayoutManager* lm = editor.layoutManager();
    if (!lm || !editor.scopedTextStorage())
        return 0;
    // editorToGutter of the zero point is where the editor frame's origin lies in the gutter;
    // subtracting it undoes that mapping.
    const QPointF inEditor = point - editorToGutter(QPointF());
    const double y = inEditor.y() - editor.textContainerOrigin().y();
    const TextString& text = editor.scopedTextStorage()->string();
    const QRectF extra = lm->extraLineFragmentRect();
    // The empty last line (or the only line of an empty text).
    if (!extra.isEmpty() && y >= extra.top())
        return y < extra.bottom() ? editor.numberOfLines() : 0;
    if (lm->numberOfGlyphs() == 0)
        return 0;
    double fraction = 0;
    const Index c = lm->glyphIndexForPoint(QPointF(0, y), editor.textContainer(), &fraction);
    if (fraction != 0) {
        bool onlyNewlines = true;
        for (Index i = c; i < text.length() && onlyNewlines; ++i)
            onlyNewlines = TextString::isLineSeparator(text.characterAtIndex(i));
        if (onlyNewlines && !extra.isEmpty())
            return y > extra.bottom() ? 0 : editor.numberOfLines();
    }
    const Index s = editor.lineLocationForLineIndex(editor.lineIndexForCharacterIndex(c));
    // An empty range at the line's start gives the rect of its first row. A point below that row,
    // on a wrapped continuation or under the text, names no line: with a first row from 30 to 45,
    // y = 44 hits and y = 45 does not.
    const QVector<QRectF> rects = lm->rectArrayForCharacterRange({ s, 0 }, Range::invalid(), editor.textContainer());
    if (!rects.isEmpty() && y >= rects.first().bottom())
        return 0;
    return editor.lineIndexForCharacterIndex(c) + 1;
}

QList<EditorRulerView::DrawnNumber> EditorRulerView::numbersInRect(QRectF dirty)
{
    QList<DrawnNumber> numbers;
    if (!m_editor || !m_editor->layoutManager())
        return numbers;
    Editor& editor = *m_editor;
    LayoutManager* lm = editor.layoutManager();
    const QPointF offset = editorToGutter(QPointF());
    // Only the vertical extent comes from the dirty rect; across, the whole editor is taken,
    // because the gutter's x has no meaning in the text.
    const QRectF inContainer(
        0, dirty.y() - offset.y() - editor.textContainerOrigin().y(), editor.width(), dirty.height());
    const Range glyphs = lm->glyphRangeForBoundingRectWithoutAdditionalLayout(inContainer, editor.textContainer());
    const Range characters = lm->characterRangeForGlyphRange(glyphs, nullptr);
    Index first = 0;
    Index last = 0;
    // No characters in the region means an empty text or only the empty last line, and both are
    // answered by the last line.
    if (characters.length == 0) {
        first = last = editor.numberOfLines() - 1;
    } else {
        first = editor.lineIndexForCharacterIndex(characters.location);
        // The end is exclusive and can be the start of the next line. That line is then asked for
        // too, which is how the empty last line of a text with a final newline gets its number:
        // characters {0, 2} of a two-unit line end at 2, in line index 1.
        last = editor.lineIndexForCharacterIndex(characters.end());
    }
    const bool relative = editor.preferences() && editor.preferences()->relativeLineNumbers();
    // -1 stands for absolute numbers, as 0 is a real line index.
    const Index reference = relative ? editor.lineIndexForCharacterIndex(currentRelativeToLineLocation()) : -1;
    const QRectF highlightedUnion = drawnHighlightedLineNumberUnionRect();
    const double inset = insetWidth();
    enumerateLineRectsForLines(first + 1, last - first + 1, [&](Index line, Range r, QRectF rect, QRectF) {
        rect.setWidth(std::max(0.0, rect.width() - inset));
        const bool highlighted = isLineHighlighted(line, r);
        // Highlighted rows that the selection pass did not record, such as rows scrolled in since,
        // are added here, so that the next change of selection repaints them as well.
        if (highlighted && !highlightedUnion.contains(rect))
            m_drawnHighlightRects.append(rect);
        const QString text = QString::number(reference >= 0 ? std::abs(line - (reference + 1)) : line);
        numbers.append({ line, text, rect, highlighted });
    });
    return numbers;
}

// ---- drawing ----

void EditorRulerView::paintEvent(QPaintEvent* event)
{
    // Markers are placed at each paint, so they follow scrolling and edits without being told of
    // them.
    layoutViews();
    if (!m_editor)
        return;
    Editor& editor = *m_editor;
    QPainter painter(this);
    const QRectF dirty = event->rect();
    const double inset = insetWidth();
    const QRectF b(0, 0, width() - inset, height());
    EditorPreferences* preferences = editor.preferences();
    // The gutter sits beside the clip view, not over the scroll view's background: it paints the
    // editor's background itself, over the whole dirty rect.
    painter.fillRect(dirty, editor.backgroundColor());
    // With an opaque background nothing behind the gutter shows, and the widgets behind it (the whole
    // window's chain) are spared a paint of their own at every key. A translucent one lets them show
    // again, from the next paint on.
    const bool opaque = editor.backgroundColor().isValid() && editor.backgroundColor().alpha() == 255;
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque) {
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        if (!opaque)
            update();
    }
    if (preferences && preferences->drawLineNumberSeparator()) {
        const QRectF separator(b.left() + b.width() - 0.5, 0, 0.5, height());
        const QRectF part = separator.intersected(dirty);
        if (part.width() > 0) {
            const bool dark = ColorController::shared().isDarkTheme();
            double alpha = 0.2;
            if (dark) {
                const double brightness = ColorExtensions::calculatedBrightness(editor.backgroundColor());
                // Very dark backgrounds get a stronger line: a brightness of 0.05 gives 0.05 * 3 +
                // 0.3 = 0.45 and black gives 0.6, while from 0.1 up it stays at 0.3.
                alpha = brightness < 0.1 ? (0.1 - brightness) * 3 + 0.3 : 0.3;
            }
            QColor color = dark ? Qt::white : Qt::black;
            color.setAlphaF(std::clamp(alpha, 0.0, 1.0));
            painter.fillRect(part, color);
        }
    }
    // Runs even when no numbers are shown, because it also records the highlighted rows.
    const QList<DrawnNumber> numbers = numbersInRect(dirty);
    m_drawnNumbers = numbers;
    if (!m_showsLineNumbers)
        return;
    painter.setFont(m_font);
    for (const DrawnNumber& number : numbers) {
        painter.setPen(number.highlighted ? m_currentColor : m_color);
        // Centres a box of the digits' height in the row: a row at 100 that is 18 high, with
        // digits 8 high, puts it at 100 + 5 + 0.5 = 105.5.
        const QRectF r(number.rect.x(), number.rect.y() + (number.rect.height() - m_fontHeight) * 0.5 + 0.5,
            number.rect.width(), m_fontHeight);
        painter.drawText(r, Qt::AlignHCenter | Qt::AlignVCenter, number.text);
    }
}

// ---- breakpoints ----

void EditorRulerView::setBreakpoints(GutterBreakpoints* breakpoints)
{
    // A null pointer is allowed and means a gutter without markers; the methods here test for it
    // before use.
    m_breakpoints = breakpoints;
    breakpointsDidChange();
}

void EditorRulerView::breakpointsDidChange()
{
    // Without numbers the gutter is 0 wide, and so never drawn, until its editor keeps breakpoints: the
    // markers' layout cannot be the one to notice that the gutter needs room (the layout pass changes the
    // width only when it must).
    if (!m_showsLineNumbers)
        askViewManagerToUpdate();
    update();
}

BreakpointView* EditorRulerView::breakpointViewForLine(Index line) const
{
    for (BreakpointView* view : m_breakpointViews) {
        if (view->line() == line)
            return view;
    }
    return nullptr;
}

BreakpointView* EditorRulerView::addMarker(Index line, bool ghost)
{
    auto* view = new BreakpointView(line, this);
    view->setEditorRulerView(this);
    view->setIsGhostBreakpoint(ghost);
    m_breakpointViews.append(view);
    // A new child widget goes on top of its siblings, so it is put under the debugger's arrow,
    // which must stay visible on a line that has both.
    if (m_debuggerHeadView)
        view->stackUnder(m_debuggerHeadView);
    view->show();
    return view;
}

QRectF EditorRulerView::lineRectForMarker(Index line, double maxHeight, bool* clamped) const
{
    QRectF frame;
    *clamped = false;
    enumerateLineRectsForLines(line, 1, [&](Index, Range, QRectF rect, QRectF) { frame = rect; });
    // In a line taller than the limit the marker is centred: a row at 100 that is 30 high, with a
    // limit of 18.2, runs from 105.9 to 124.1 and is rounded to 106 and 124. A limit of 0 means
    // none, and a line without a rect stays null.
    if (!frame.isNull() && maxHeight > 0 && frame.height() > maxHeight) {
        const double y = frame.y() + (frame.height() - maxHeight) * 0.5;
        frame = QRectF(QPointF(std::round(frame.x()), std::round(y)),
            QPointF(std::round(frame.right()), std::round(y + maxHeight)));
        *clamped = true;
    }
    return frame;
}

void EditorRulerView::layoutViews()
{
    if (!m_editor)
        return;
    const bool keeps = m_breakpoints && m_breakpoints->keepsBreakpoints();
    if (keeps != m_hasBreakpoints) {
        m_hasBreakpoints = keeps;
        if (!m_showsLineNumbers)
            askViewManagerToUpdate();
    }
    // Markers whose breakpoint went away.
    for (qsizetype i = 0; i < m_breakpointViews.size();) {
        BreakpointView* view = m_breakpointViews.at(i);
        // The marker being dragged has no breakpoint in the list, so without this test it would
        // vanish in the middle of the drag.
        if (!view->isGhostBreakpoint() && view != BreakpointView::draggingBreakpointView()
            && !(keeps && m_breakpoints->hasBreakpointAtLine(view->line()))) {
            m_breakpointViews.removeAt(i);
            // deleteLater waits for the event loop; hiding takes the marker off the gutter at
            // once.
            view->hide();
            view->deleteLater();
            continue;
        }
        ++i;
    }
    const QList<Index> lines = keeps ? m_breakpoints->breakpointLines() : QList<Index>();
    for (const Index line : lines) {
        BreakpointView* view = breakpointViewForLine(line);
        if (view && view == BreakpointView::draggingBreakpointView()) {
            // A breakpoint under the dragged marker keeps a marker of its own.
            view = nullptr;
            for (BreakpointView* other : std::as_const(m_breakpointViews)) {
                if (other->line() == line && other != BreakpointView::draggingBreakpointView())
                    view = other;
            }
        }
        if (view) {
            // A ghost on a line that now has a breakpoint becomes its real marker in place. Its
            // fade is stopped first, or the running animation would overwrite the full opacity.
            if (auto* animation = view->findChild<QPropertyAnimation*>())
                animation->stop();
            view->setAlpha(1.0);
            view->setIsGhostBreakpoint(false);
        } else {
            addMarker(line, false);
        }
    }
    const Index paused = m_breakpoints ? m_breakpoints->highlightedLine() : 0;
    const double maxHeight = paused != 0 || !m_breakpointViews.isEmpty() ? pointSizeOf(m_editor->font()) * 1.4 : 0;
    for (BreakpointView* view : std::as_const(m_breakpointViews)) {
        bool clamped = false;
        const QRectF frame = lineRectForMarker(view->line(), maxHeight, &clamped);
        view->setGeometry(frame.toRect());
        view->setUsingMaxHeight(clamped);
    }
    if (paused != 0) {
        if (!m_debuggerHeadView)
            m_debuggerHeadView = new DebuggerHeadView(this);
        bool clamped = false;
        const QRectF r = lineRectForMarker(paused, maxHeight, &clamped);
        // The arrow covers the inset and a quarter of the row's height: with an inset of 5 and a
        // row 17 high it is 5 + 4 = 9 wide.
        const double w = insetWidth() + std::round((r.height() - 1) * 0.25);
        m_debuggerHeadView->setGeometry(QRectF(r.right() - w, r.y(), w, r.height()).toRect());
        if (children().last() != m_debuggerHeadView)
            m_debuggerHeadView->raise();
        m_debuggerHeadView->show();
    } else if (m_debuggerHeadView) {
        delete m_debuggerHeadView.data();
    }
    // The markers inside the region being painted are painted with it; asking them to repaint here would
    // paint the gutter again, and so on without end.
}

void EditorRulerView::setGhostBreakpointVisible(bool visible, Index line)
{
    const bool keeps = m_breakpoints && m_breakpoints->keepsBreakpoints();
    if (visible && !keeps)
        return;
    // A line with a breakpoint gets no ghost. Hiding returns here as well, so
    // clearGhostBreakpoints may pass the lines of real markers without fading them.
    if (keeps && m_breakpoints->hasBreakpointAtLine(line)) {
        m_ignoreGhostLine = 0;
        if (visible)
            clearGhostBreakpoints();
        return;
    }
    if (visible) {
        // A copy, because each hiding call below takes its marker out of m_breakpointViews.
        const QList<BreakpointView*> views = m_breakpointViews;
        for (BreakpointView* view : views) {
            if (view->isGhostBreakpoint() && view->line() != line)
                setGhostBreakpointVisible(false, view->line());
        }
        // This line's breakpoint was just removed by a click on its marker; a ghost at once would
        // look as if it were still set. Moving to another line ends the wait.
        if (line == m_ignoreGhostLine) {
            setGhostBreakpointVisible(false, line);
            return;
        }
        m_ignoreGhostLine = 0;
    }
    BreakpointView* view = breakpointViewForLine(line);
    if (!view) {
        if (!visible)
            return;
        view = addMarker(line, true);
        view->setAlpha(0);
        bool clamped = false;
        // Placed right away, since layoutViews does not run before the next paint.
        view->setGeometry(lineRectForMarker(line, pointSizeOf(m_editor->font()) * 1.4, &clamped).toRect());
        update();
    } else if (!view->isGhostBreakpoint()) {
        view->setIsGhostBreakpoint(true);
        view->setAlpha(visible ? 1.0 : 0.0);
    }
    auto* animation = view->findChild<QPropertyAnimation*>();
    // Each marker has one animation, its child, which goes with it and which layoutViews finds by
    // type to stop it.
    if (!animation) {
        animation = new QPropertyAnimation(view, "alpha", view);
        animation->setDuration(GhostFadeMilliseconds);
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.3, 1.0), QPointF(1, 1));
        animation->setEasingCurve(curve);
    }
    animation->stop();
    // Starts from the present opacity, so a fade turned round at 0.6 goes on from 0.6 without a
    // jump.
    animation->setStartValue(view->alpha());
    animation->setEndValue(visible ? 1.0 : 0.0);
    animation->start();
    if (!visible) {
        // Off the list at once while the widget still fades, so a ghost asked for on the same line
        // meanwhile gets a widget of its own. With the view as its context, the timer does nothing
        // if the view is gone first.
        m_breakpointViews.removeAll(view);
        QTimer::singleShot(GhostFadeMilliseconds, view, [view] { view->deleteLater(); });
    }
}

void EditorRulerView::clearGhostBreakpoints()
{
    // A copy again, as the hiding calls change the list.
    const QList<BreakpointView*> views = m_breakpointViews;
    for (BreakpointView* view : views)
        setGhostBreakpointVisible(false, view->line());
}

std::unique_ptr<QMenu> EditorRulerView::menuForPoint(QPointF point)
{
    const Index line = lineNumberForPoint(point);
    if (!m_breakpoints || !m_breakpoints->keepsBreakpoints() || line == 0)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    const QString title = m_breakpoints->hasBreakpointAtLine(line) ? tr("Remove Breakpoint") : tr("Set Breakpoint");
    QAction* action = menu->addAction(title);
    action->setData(qlonglong(line));
    // The line is fixed when the menu is made, so scrolling while it is open does not change the
    // target. The breakpoints are tested again because they may have been taken away since.
    connect(action, &QAction::triggered, this, [this, line] {
        if (m_breakpoints) {
            m_breakpoints->toggleBreakpointAtLine(line);
            breakpointsDidChange();
        }
    });
    return menu;
}

void EditorRulerView::clickAtPoint(QPointF point, Qt::KeyboardModifiers modifiers)
{
    const Index line = lineNumberForPoint(point);
    if (line == 0 || !m_breakpoints)
        return;
    // Alt-click sets a temporary breakpoint; window managers often take Alt-click, so Shift and Ctrl
    // do it too.
    if (modifiers & (Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier)) {
        m_breakpoints->addTemporaryBreakpointAtLine(line);
    } else {
        // A press on a line with a breakpoint is its marker's business.
        if (m_breakpoints->hasBreakpointAtLine(line))
            return;
        m_breakpoints->toggleBreakpointAtLine(line);
    }
    // The marker found is usually the ghost under the pointer. The flag keeps the release of this
    // same click from removing the breakpoint it has just set.
    if (BreakpointView* view = breakpointViewForLine(line))
        view->setWasCreatedOnMouseDown(true);
    breakpointsDidChange();
}

void EditorRulerView::mouseMovedToPoint(QPointF point)
{
    if (const Index line = lineNumberForPoint(point))
        setGhostBreakpointVisible(true, line);
    else
        clearGhostBreakpoints();
}

void EditorRulerView::mouseExited()
{
    clearGhostBreakpoints();
    // Once the pointer has left, coming back to the line may show its ghost again.
    m_ignoreGhostLine = 0;
}

void EditorRulerView::mouseReleased()
{
    // Put off until the current event is done, so a release handler that is still to run in it
    // finds the flag set.
    QTimer::singleShot(0, this, [this] {
        for (BreakpointView* view : std::as_const(m_breakpointViews))
            view->setWasCreatedOnMouseDown(false);
    });
}

void EditorRulerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        clickAtPoint(event->position(), event->modifiers());
}

void EditorRulerView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    mouseReleased();
}

void EditorRulerView::mouseMoveEvent(QMouseEvent* event)
{
    mouseMovedToPoint(event->position());
}

void EditorRulerView::leaveEvent(QEvent*)
{
    mouseExited();
}

void EditorRulerView::contextMenuEvent(QContextMenuEvent* event)
{
    if (std::unique_ptr<QMenu> menu = menuForPoint(event->pos()))
        menu->exec(event->globalPos());
    else
        event->ignore();
}

} // namespace qv
