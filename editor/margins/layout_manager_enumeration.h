#pragma once

#include "platform/range.h"

#include <QRectF>

#include <functional>

namespace qv {

class LayoutManager;
class TextContainer;

// Walks over line fragments and the character ranges of a rectangle, for drawing, invalidation, mouse
// handling, column selection, the annotation layout and the gutter. Unlike the layout manager's own walk,
// the fragment walk can do without laying anything out, and the extra line fragment (the empty line
// after a final line break, or the only line of an empty text) counts as a line. Glyph indexes equal
// character indexes; rectangles are in text-container coordinates. GUI thread only.

using LineFragmentBlock
    = std::function<void(QRectF rect, QRectF usedRect, TextContainer* container, Range glyphRange, bool* stop)>;

// Calls `block` for each line fragment of `glyphRange` (the one fragment holding its location when it is
// empty). The empty range at the end of the text reports the extra line fragment once. With
// `withoutAdditionalLayout`, fragments not laid out yet are passed over.
void enumerateLineFragmentsForGlyphRange(
    LayoutManager& layoutManager, Range glyphRange, bool withoutAdditionalLayout, const LineFragmentBlock& block);

// Calls `block` with the character range that `rect` covers on each line fragment it meets: from the
// glyph boundary nearest its left edge to the one nearest its right edge (a point in the right half of a
// glyph counts after it). `usedRectsOnly` measures against the used part of each fragment only;
// `includeNewlines` lets a rectangle right of a line's end take in the line break. Without used rects,
// a rectangle that meets no text reports (0, 0) when it lies above the text and the empty range at the
// end otherwise.
void enumerateCharacterRangesInBoundingRect(LayoutManager& layoutManager, QRectF rect, TextContainer* container,
    bool usedRectsOnly, bool includeNewlines, const std::function<void(Range range, bool* stop)>& block);

// The union of the ranges reported for `rect` (not used rects only, newlines included); the empty range
// at the end of the text when none is.
Range characterRangeForBoundingRect(LayoutManager& layoutManager, QRectF rect, TextContainer* container);

} // namespace qv
