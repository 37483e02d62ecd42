/*
 * Walks text line by line and turns a rectangle into the characters it covers on each line. The
 * first walk steps through the fragments by index arithmetic. The second takes its fragments from
 * the layout manager, hands each to a helper that hit-tests the rectangle's left and right edges,
 * and then deals with the extra line fragment on its own. The union at the end is built on that
 * second walk.
 */
#include "editor/margins/layout_manager_enumeration.h"

#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"

#include <algorithm>

namespace qv {

void enumerateLineFragmentsForGlyphRange(
    LayoutManager& lm, Range glyphRange, bool withoutAdditionalLayout, const LineFragmentBlock& block)
{
    const Index glyphs = lm.numberOfGlyphs();
    const Range endOfText = lm.glyphRangeForCharacterRange({ glyphs, 0 }, nullptr);
    // Handled before the loop, which a range starting at the glyph count would never enter.
    if (glyphRange == endOfText) {
        bool ignored = false;
        block(lm.extraLineFragmentRect(), lm.extraLineFragmentUsedRect(), lm.extraLineFragmentTextContainer(),
            glyphRange, &ignored);
        return;
    }
    Index L = glyphRange.location;
    Index N = glyphRange.length;
    while (L < glyphs) {
        Range containerRange;
        TextContainer* container = lm.textContainerForGlyphAtIndex(L, &containerRange, withoutAdditionalLayout);
        if (!container)
            return;
        while (containerRange.contains(L)) {
            Range fragment;
            const QRectF rect = lm.lineFragmentRectForGlyphAtIndex(L, &fragment, withoutAdditionalLayout);
            const QRectF used = lm.lineFragmentUsedRectForGlyphAtIndex(L, nullptr, withoutAdditionalLayout);
            if (fragment.end() <= L)
                return; // no progress: nothing more is known here
            // A fragment not laid out has no rectangle to report.
            if (!rect.isNull()) {
                bool stop = false;
                block(rect, used, container, fragment, &stop);
                if (stop)
                    return;
            }
            // L + N stays the end of the requested range. For { 5, 10 } and a fragment ending at
            // 8, E is 15, so N becomes 7 and L 8. An empty range has E equal to L, which lies
            // before F, so the walk ends after one fragment.
            const Index E = L + N;
            const Index F = fragment.end();
            if (E <= F)
                return;
            N = E - F;
            L = F;
        }
    }
}

namespace {

struct CharacterRangeWalk {
    LayoutManager& lm;
    TextContainer* container;
    QRectF rect;
    bool usedRectsOnly;
    bool includeNewlines;
    Index length;
    QRectF extra;
    const std::function<void(Range, bool*)>& block;

    // The empty range just after glyph g (or after s, its character, when g is the last glyph).
    Range emptyAfter(Index g, Index s) const { return g + 1 < length ? Range { g + 1, 0 } : Range { s + 1, 0 }; }

    // A fraction of exactly 1.0 counts as past the glyph; without newlines it does not move the
    // boundary on, which keeps the line break out. With g1 at 3 and the right edge at 0.6 of glyph
    // 7, g2 becomes 8 and the range { 3, 5 }.
    Range rightEdgeRange(Index g1, Index s, QRectF I, double y, Range glyphs) const
    {
        double f2 = 0;
        Index g2 = lm.glyphIndexForPoint({ I.right(), y }, container, &f2);
        if (f2 >= 0.5 && (f2 != 1.0 || includeNewlines) && g2 < glyphs.end())
            ++g2;
        const Index end = std::max(g1, g2);
        return { s, std::max<Index>(0, end - s) };
    }

    // Reports the range of one fragment; returns the block's stop flag.
    bool fragment(QRectF fragmentRect, QRectF usedRect, Range glyphs) const
    {
        const QRectF W = usedRectsOnly ? usedRect : fragmentRect;
        const QRectF I = rect.intersected(W);
        if (I.isEmpty())
            return false;
        // The middle of the overlap keeps both hit tests on this line when the rectangle spans
        // several.
        const double y = I.center().y();
        double f1 = 0;
        Index g1 = lm.glyphIndexForPoint({ I.left(), y }, container, &f1);
        if (f1 >= 0.5 && f1 != 1.0 && g1 < glyphs.end())
            ++g1;
        const Index s = g1;
        Range range;
        if (f1 != 1.0) {
            range = rightEdgeRange(g1, s, I, y, glyphs);
        } else if (!includeNewlines) {
            // The left edge lies past the line's text. On the last glyph with no extra line after
            // it, the result is the empty range at the end of the text. Elsewhere a right edge on
            // the same glyph gives { s, 0 }, just before the line break.
            if (s + 1 != length || (extra.width() > 0 && fragmentRect != extra))
                range = rightEdgeRange(g1, s, I, y, glyphs);
            else
                range = emptyAfter(g1, s);
        } else if (fragmentRect == extra) {
            range = emptyAfter(g1, s);
        } else if (g1 + 1 < length) {
            range = { s, g1 + 1 - s };
        } else {
            // An extra line means the last character is a line break, which is taken; otherwise
            // the range is empty after it.
            range = extra.width() > 0 ? Range { s, 1 } : Range { s + 1, 0 };
        }
        bool stop = false;
        block(range, &stop);
        return stop;
    }
};

} // namespace

void enumerateCharacterRangesInBoundingRect(LayoutManager& lm, QRectF rect, TextContainer* container,
    bool usedRectsOnly, bool includeNewlines, const std::function<void(Range, bool*)>& block)
{
    // A rectangle without width or height still hits text.
    rect.setWidth(std::max(rect.width(), 0.001));
    rect.setHeight(std::max(rect.height(), 0.001));
    const Index length = lm.numberOfGlyphs();
    const CharacterRangeWalk walk { lm, container, rect, usedRectsOnly, includeNewlines, length,
        lm.extraLineFragmentRect(), block };
    const Range glyphs = length == 0 ? Range { 0, 0 } : lm.glyphRangeForBoundingRect(rect, container);
    bool stopped = false;
    if (glyphs.length > 0) {
        lm.enumerateLineFragmentsForGlyphRange(
            glyphs, [&](QRectF fragment, QRectF used, TextContainer*, Range range, bool* stop) {
                if (walk.fragment(fragment, used, range)) {
                    stopped = true;
                    *stop = true;
                }
            });
    }
    // A stop must also hold back the extra line and the fallback, which lie outside the walk.
    if (stopped)
        return;
    const QRectF extra = lm.extraLineFragmentRect();
    if (extra.width() > 0 && rect.intersects(extra)) {
        walk.fragment(extra, lm.extraLineFragmentUsedRect(), lm.glyphRangeForCharacterRange({ length, 0 }, nullptr));
    } else if (glyphs.length == 0 && !usedRectsOnly) {
        bool stop = false;
        block(rect.top() <= 0 ? Range { 0, 0 } : Range { length, 0 }, &stop);
    }
}

Range characterRangeForBoundingRect(LayoutManager& lm, QRectF rect, TextContainer* container)
{
    // Starts invalid, since { 0, 0 } would pull the union to the start of the text.
    Range result = Range::invalid();
    enumerateCharacterRangesInBoundingRect(lm, rect, container, false, true, [&](Range range, bool*) {
        if (!range.isValid())
            return;
        result = result.isValid() ? unionRange(result, range) : range;
    });
    return result.isValid() ? result : Range { lm.numberOfGlyphs(), 0 };
}

} // namespace qv
