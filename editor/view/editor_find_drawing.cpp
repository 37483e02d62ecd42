// Find matches drawn over the text as filled rounded outlines, and the dimming above and below a
// multiple selection.
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_view_manager.h"
#include "editor/view/rounded_outline.h"
#include "foundation/color_extensions.h"
#include "platform/appearance.h"
#include "platform/text/text_attributes.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {

// How far the dim bands reach past the sides of the view and past the top and bottom of the
// document, in the view's coordinates.
constexpr double DimOverhang = 1000;
constexpr qint64 DimFadeMilliseconds = 300;

// The colours of one kind of match.
struct MatchColors {
    QColor fill;
    QColor glyphs;
    bool shadow = false;
};

// The shadow is the same outline moved down by a third of the radius and painted first, so an
// opaque fill leaves just its lower edge showing. A radius of 6 moves it by 2.
void fillWithShadow(QPainter& painter, const QPainterPath& path, const MatchColors& colors, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (colors.shadow)
        painter.fillPath(path.translated(0, radius / 3), QColor::fromRgbF(0, 0, 0, 0.05));
    painter.fillPath(path, colors.fill);
    painter.restore();
}

} // namespace

QColor Editor::findDimColor(const QColor& background, bool dark)
{
    // Black would hardly show on a nearly black background, so a faint white veil is used there,
    // whatever the appearance mode. An invalid colour falls through to black.
    if (background.isValid() && ColorExtensions::calculatedBrightness(background) < 0.1)
        return QColor::fromRgbF(1, 1, 1, 0.07);
    return QColor::fromRgbF(0, 0, 0, dark ? 0.2 : 0.05);
}

void Editor::drawTextFinderRangesInRect(QPainter& painter, QRectF rect)
{
    // Blue ranges take precedence: while they are set, even to an empty list, the text finder's
    // matches are not drawn.
    if (m_blueFindRanges) {
        drawTextFinderRanges(painter, *m_blueFindRanges, true, rect);
        return;
    }
    const QList<Range> matches = m_textFinder ? m_textFinder->incrementalMatchRanges() : QList<Range> {};
    if (matches.isEmpty())
        hideFindDimLayers();
    else
        drawTextFinderRanges(painter, matches, false, rect);
}

void Editor::drawTextFinderRanges(QPainter& painter, const QList<Range>& ranges, bool blue, QRectF rect)
{
    if (!m_textStorage)
        return;
    // Returning here leaves the dim layers as they were, because an empty visible range says
    // nothing about the selections.
    const Range visible = rangeInRect(rect, true);
    if (!visible.isValid())
        return;
    RangeArray others = RangeArray(ranges).intersectRanges(RangeArray { visible });
    const QList<Range> selectedList = selectedRanges();
    // Matches that are exactly a selection get the strong colour.
    RangeArray exactlySelected;
    for (const Range r : others)
        if (selectedList.contains(r))
            exactlySelected.append(r);
    // Taken out so that each match is painted once, in one colour, and not in both passes.
    if (!exactlySelected.isEmpty())
        others = others.minusRanges(exactlySelected);

    // Dimming marks off the span between the first and last selection, so it needs at least two.
    // Both calls are cheap to repeat on every draw when nothing has changed.
    if (selectedList.size() < 2)
        hideFindDimLayers();
    else
        showFindDimLayers();

    const bool dark = Appearance::darkMode(this);
    const double radius = defaultBezierRadius();
    const EditorThemeColors theme = themeColors();
    if (!others.isEmpty()) {
        MatchColors colors;
        if (dark) {
            colors.fill = ColorExtensions::colorWithOpacity(theme.foreground, 0.3);
        } else {
            // Blended into a solid colour first, so the shadow beneath cannot show through as it
            // would under a translucent fill. Black text on white gives 0.6 of white, a mid grey.
            colors.fill = ColorExtensions::blendWithColorUsingOverCompositing(
                theme.background, ColorExtensions::colorWithOpacity(theme.foreground, 0.4));
            colors.shadow = true;
        }
        colors.glyphs = Qt::white;
        fillWithShadow(painter, bezierWithCharacterRanges(others.ranges(), rect, radius), colors, radius);
        // The fill has covered the text, so the glyphs have to be drawn again on top, in a colour
        // that reads against it.
        redrawGlyphs(painter, others.ranges(), colors.glyphs);
    }
    if (!exactlySelected.isEmpty()) {
        MatchColors colors;
        colors.fill = blue ? QColor::fromRgbF(0.35, 0.43, 1.0) : QColor(Qt::yellow);
        colors.glyphs = blue && !dark ? QColor(Qt::white) : QColor(Qt::black);
        colors.shadow = !dark;
        fillWithShadow(painter, bezierWithCharacterRanges(exactlySelected.ranges(), rect, radius), colors, radius);
        redrawGlyphs(painter, exactlySelected.ranges(), colors.glyphs);
    }
}

void Editor::redrawGlyphs(QPainter& painter, const QList<Range>& ranges, const QColor& color)
{
    EditorLayoutManager* lm = editorLayoutManager();
    if (!lm)
        return;
    // Setting and removing the colour would otherwise ask for another display pass.
    lm->setIgnoreInvalidateDisplay(true);
    for (const Range range : ranges) {
        // The colour is set as a temporary attribute for just this one draw, so the text storage
        // and its own colours are not changed.
        lm->addTemporaryAttribute(ForegroundColorAttributeName, color, range);
        lm->drawGlyphsForGlyphRange(painter, lm->glyphRangeForCharacterRange(range, nullptr), textContainerOrigin());
        lm->removeTemporaryAttribute(ForegroundColorAttributeName, range);
    }
    lm->setIgnoreInvalidateDisplay(false);
}

// Builds one outline for each visible range and joins them into a single path, so all matches of a
// kind are filled together. The result is empty when there is no layout or nothing visible.
QPainterPath Editor::bezierWithCharacterRanges(const QList<Range>& ranges, QRectF rect, double radius)
{
    QPainterPath result;
    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    const Range visible = rangeInRect(rect, true);
    if (!lm || !container || !visible.isValid())
        return result;
    // A tenth of the line height, rounded to whole units: a line of 18 gives 2, a line of 14 gives
    // 1.
    const double padding = std::round(0.1 * lineHeightInPoints());
    const QRectF containerRect(QPointF(), container->size());
    // The layout's rectangles are in container coordinates, so the view's bounds are moved back by
    // the container origin before the two are intersected. The origin itself is handed to the
    // outline separately.
    const QRectF editorBounds = bounds().translated(-textContainerOrigin());
    const auto adjust = [&](QRectF r) { return insetRectForLineHeight(r).intersected(editorBounds); };
    for (const Range range : RangeArray(ranges).intersectRanges(RangeArray { visible })) {
        QList<QRectF> rects;
        // Each match is widened sideways, then cut at the container's edges so the padding cannot
        // stick out. A range that wraps gives several rectangles, which form one outline.
        for (QRectF r : lm->rectArrayForCharacterRange(range, Range::invalid(), container))
            rects.append(r.adjusted(-padding, 0, padding, 0).intersected(containerRect));
        result.addPath(RoundedOutline::pathWithRects(rects, radius, textContainerOrigin(), adjust));
    }
    return result;
}

// ---- Dim layers ----

void Editor::showFindDimLayers()
{
    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    const QList<Range> selections = selectedRanges();
    if (!lm || !container || selections.size() < 2)
        return;
    const qint64 now = FadingLayer::fadeClock();
    const bool added = !m_findDimLayers;
    // Only newly made layers start at opacity 0 and fade in; later calls just move or recolour the
    // existing pair, so the fade does not restart on each draw.
    if (added) {
        m_findDimLayers.emplace();
        for (FadingLayer& layer : *m_findDimLayers) {
            layer.setOpacity(0);
            layer.fadeTo(1, DimFadeMilliseconds, now);
        }
        startHighlightFadeTimerIfNeeded();
    }
    const QColor color = findDimColor(themeColors().background, Appearance::darkMode(this));
    const QPointF origin = textContainerOrigin();
    const auto bounding = [&](Range range) {
        return lm->boundingRectForGlyphRange(lm->glyphRangeForCharacterRange(range, nullptr), container)
            .translated(origin);
    };
    const double width = bounds().width() + 2 * DimOverhang;
    const double documentHeight = m_viewManager ? m_viewManager->documentSize().height() : bounds().height();
    // The bands are taken from the list's first and last entries, so this relies on the selections
    // being in text order.
    const QRectF first = bounding(selections.first());
    const QRectF last = bounding(selections.last());
    // One band ends at the top of the first selection, the other starts at the bottom of the last.
    // With a top of 200 the first runs from -1000 to 200, height 1200. With a bottom of 260 in a
    // document 900 high, the second has height 640 + 1000. The max keeps a selection that ends
    // below the document from shrinking the overhang.
    const QRectF frames[2] = {
        QRectF(-DimOverhang, -DimOverhang, width, first.top() + DimOverhang),
        QRectF(-DimOverhang, last.bottom(), width, std::max(0.0, documentHeight - last.bottom()) + DimOverhang),
    };
    for (int i = 0; i < 2; ++i) {
        FadingLayer& layer = (*m_findDimLayers)[i];
        // This is reached from drawing, so asking for display when nothing has changed would cause
        // one repaint after another. New layers always go on, since their frame and colour are not
        // set yet.
        if (!added && layer.frame == frames[i] && layer.color == color)
            continue;
        // The old and new frames are joined so that the area a band has left is repainted too.
        setNeedsDisplayInRect(layer.frame.united(frames[i]).intersected(bounds()), true);
        layer.frame = frames[i];
        layer.color = color;
    }
}

void Editor::hideFindDimLayers()
{
    if (!m_findDimLayers)
        return;
    const qint64 now = FadingLayer::fadeClock();
    for (FadingLayer& layer : *m_findDimLayers) {
        layer.fadeTo(0, DimFadeMilliseconds, now);
        // The fading copies keep their last frame and colour, while the reset below frees the
        // slot. A show during the fade-out therefore starts a new pair, and both are drawn until
        // the old one is gone.
        m_fadingFindDimLayers.append(layer);
    }
    m_findDimLayers.reset();
    startHighlightFadeTimerIfNeeded();
}

// Asks for a repaint of the layers still in motion, drops those that have finished fading out, and
// returns whether another step is needed.
bool Editor::stepFindDimLayerFades(qint64 now)
{
    bool fading = false;
    // Runs backwards so that removeAt() does not shift entries still to be visited.
    for (qsizetype i = m_fadingFindDimLayers.size() - 1; i >= 0; --i) {
        // Requested before the test, so a layer that has just finished gets one last repaint that
        // clears its remains.
        setNeedsDisplayInRect(m_fadingFindDimLayers[i].frame.intersected(bounds()), true);
        if (m_fadingFindDimLayers[i].isFading(now))
            fading = true;
        else
            m_fadingFindDimLayers.removeAt(i);
    }
    if (m_findDimLayers) {
        for (const FadingLayer& layer : *m_findDimLayers) {
            // Layers that are fully shown need no more repaints, so they are skipped.
            if (layer.isFading(now)) {
                setNeedsDisplayInRect(layer.frame.intersected(bounds()), true);
                fading = true;
            }
        }
    }
    return fading;
}

void Editor::drawFindDimLayers(QPainter& painter, QRectF rect) const
{
    const qint64 now = FadingLayer::fadeClock();
    auto draw = [&](const FadingLayer& layer) {
        const QRectF area = layer.frame.intersected(rect);
        // Opacity is worked out from the clock at drawing time; the timer steps only ask for
        // repaints and store no progress.
        const double opacity = layer.opacityAt(now);
        if (area.isEmpty() || opacity <= 0)
            return;
        painter.save();
        painter.setOpacity(opacity);
        painter.fillRect(area, layer.color);
        painter.restore();
    };
    for (const FadingLayer& layer : m_fadingFindDimLayers)
        draw(layer);
    if (m_findDimLayers)
        for (const FadingLayer& layer : *m_findDimLayers)
            draw(layer);
}

} // namespace qv
