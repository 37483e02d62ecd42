// The editor's drawing pass: pending work first, visible text parsed, current-line highlights behind
// the text.
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_view_manager.h"
#include "foundation/x_advancement.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <QPainter>

namespace qv {

void Editor::viewWillDraw()
{
    endEditorEventGrouping();
    resolveHolesBeforeDrawing();
    // Scrolled out of the area whose highlight boxes were laid out: lay them out for the new one.
    if (m_highlightedRanges && !m_highlightedRangesCoveredRect.contains(visibleRect()))
        updateHighlightedRangeLayers(false);
    TextView::viewWillDraw();
}

void Editor::resolveHolesBeforeDrawing()
{
    const Range range = rangeToResolveBeforeDrawing();
    if (range.isValid())
        m_textStorage->resolveHolesForDisplayingRange(range);
}

Range Editor::rangeToResolveBeforeDrawing()
{
    const QRectF rect = visibleRectUnobscured();
    if (rect.isEmpty() || !m_textStorage)
        return Range::invalid();
    return rangeInRect(rect, true);
}

QRectF Editor::extendedVisibleRect() const
{
    const QRectF visible = visibleRect();
    return visible.adjusted(-visible.width(), -visible.height(), visible.width(), visible.height());
}

void Editor::drawRect(QPainter& painter, QRectF rect)
{
    const KeyPath keyPath;
    m_drawing = true;
    updateHighlightedLines();
    layoutAnnotationsInRect(rect, false, false);
    TextView::drawRect(painter, rect);
    drawTextFinderRangesInRect(painter, rect);
    drawInsertionPoints(painter, rect);
    // The gutter redraws the band that matches the drawn rect. The display cycle marked it for this pass
    // already, as a rule: marked now, it would take a second pass of its own after this one.
    if (m_viewManager && m_viewManager->rulerView()) {
        EditorRulerView* gutter = m_viewManager->rulerView();
        const QRect band(0, int(rect.y() - bandOrigin().y()), gutter->width(), int(std::ceil(rect.height())) + 1);
        if (!(QRegion(band) - m_gutterBandMarked).isEmpty())
            gutter->update(band);
    }
    m_drawing = false;
}

void Editor::paintEvent(QPaintEvent* event)
{
    TextView::paintEvent(event);
    // Each band of the paint was checked against what the display cycles marked for it.
    m_gutterBandMarked = QRegion();
}

void Editor::displayWillUpdate(const QRegion& region)
{
    TextView::displayWillUpdate(region);
    EditorRulerView* gutter = m_viewManager ? m_viewManager->rulerView() : nullptr;
    if (!gutter)
        return;
    // The gutter's rows beside the marked ones, band by band as the text's paint draws them: a key's line
    // and a row far below it are two bands, not every row between them.
    QRegion bands;
    for (const QRect& rect : TextView::bandsOfRegion(region))
        bands += QRect(0, rect.y(), gutter->width(), rect.height() + 1);
    // Several display cycles can come before one paint: what each marked is marked for that paint.
    m_gutterBandMarked += bands;
    gutter->update(bands);
}

void Editor::drawViewBackgroundInRect(QPainter& painter, QRectF rect)
{
    TextView::drawViewBackgroundInRect(painter, rect);
    // The page guide: a thin line at the guide's column and a faint strip to its right.
    if (m_preferences && m_preferences->showPageGuide() && textContainer()) {
        const double x = textContainerOrigin().x()
            + std::floor(double(m_preferences->pageGuide()) * xAdvancement(font()).width())
            + textContainer()->lineFragmentPadding();
        const bool dark = themeColors().background.isValid() && themeColors().background.toHsv().valueF() < 0.5;
        const QRectF guide(x, rect.top(), 0.5, rect.height());
        painter.fillRect(guide, dark ? QColor::fromRgbF(1, 1, 1, 0.1) : QColor::fromRgbF(0, 0, 0, 0.2));
        painter.fillRect(
            QRectF(QPointF(guide.right(), rect.top()), QPointF(std::max(rect.right(), guide.right()), rect.bottom())),
            dark ? QColor::fromRgbF(1, 1, 1, 0.02) : QColor::fromRgbF(0, 0, 0, 0.02));
    }
    // Current-line highlights lie behind everything the text draws.
    const QColor color = themeColors().lineHighlight;
    for (const QRectF& line : std::as_const(m_highlightedLineRects)) {
        if (line.intersects(rect))
            painter.fillRect(line, color);
    }
    drawAnnotationLineHighlights(painter, rect);
    drawFindDimLayers(painter, rect);
    drawHighlightedRangeLayers(painter, rect);
}

void Editor::updateHighlightedLines()
{
    m_highlightedLinesCoveredRect = extendedVisibleRect();
    QMap<Index, QRectF> lines;
    const QColor color = themeColors().lineHighlight;
    const bool on
        = m_preferences && m_preferences->highlightCurrentLine() && hasFocus() && color.isValid() && color.alpha() != 0;
    LayoutManager* lm = layoutManager();
    if (on && lm && m_textStorage) {
        const Range covered = rangeInRect(m_highlightedLinesCoveredRect, true);
        const Index length = m_textStorage->length();
        for (const Range selection : selectedRanges()) {
            if (selection.length != 0 || !covered.isValid() || selection.location < covered.location
                || selection.location > covered.end())
                continue;
            const Index line = lineIndexForCharacterIndex(selection.location);
            if (lines.contains(line))
                continue;
            const Range lineRange = lineRangeForLineIndex(line);
            QRectF box;
            if (lineRange.length == 0 && lineRange.location == length) {
                box = lm->extraLineFragmentRect();
            } else {
                // Only the part of the line in the covered rect: a line of megabytes is not laid out whole
                // to find where its visible rows are.
                const Index start = std::max(lineRange.location, covered.location);
                Index end = std::min(lineRange.end(), covered.end());
                if (end <= start)
                    end = std::min(lineRange.end(), start + 1);
                const Range part = end > start ? Range { start, end - start } : lineRange;
                lm->enumerateLineFragmentsForGlyphRange(part,
                    [&](QRectF r, QRectF, TextContainer*, Range, bool*) { box = box.isNull() ? r : box.united(r); });
            }
            if (box.isNull())
                continue;
            box.translate(textContainerOrigin());
            lines.insert(line, QRectF(0, box.y(), std::max(box.right(), bounds().width()), box.height()));
        }
    }
    if (lines != m_highlightedLineRects) {
        for (const QRectF& r : std::as_const(m_highlightedLineRects))
            setNeedsDisplayInRect(r, true);
        for (const QRectF& r : std::as_const(lines))
            setNeedsDisplayInRect(r, true);
        m_highlightedLineRects = std::move(lines);
    }
}

} // namespace qv
