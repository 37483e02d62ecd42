// Which part of the editor the user sees, and which characters lie in a rect.
#include "editor/margins/layout_manager_enumeration.h"
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_view_manager.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <QScrollBar>

namespace qv {

namespace {

// A fragment counts as visible when the rect holds it wholly in the vertical direction.
bool isVerticallyClipped(QRectF fragment, QRectF rect)
{
    const QRectF band = fragment.intersected(QRectF(rect.x(), 0, rect.width(), 1e15));
    if (band.isEmpty())
        return true;
    return !rect.contains(band);
}

} // namespace

QRectF Editor::visibleRect() const
{
    const_cast<Editor*>(this)->restoreScrollPosition();
    return TextView::visibleRect();
}

QRectF Editor::documentVisibleRectInEditor() const
{
    EditorScrollView* scroll = scrollView();
    if (!scroll)
        return visibleRect();
    return scroll->contentView()->bounds().translated(-frame().topLeft());
}

QRectF Editor::visibleRectUnobscured() const
{
    QRectF rect = visibleRect();
    EditorScrollView* scroll = scrollView();
    // Scroll bars and the gutter lie outside the clip view here; a find bar lies above it.
    if (m_viewManager && m_viewManager->isFindBarVisible() && m_viewManager->findBarView() && scroll
        && m_viewManager->findBarView()->isVisible()) {
        const QWidget* bar = m_viewManager->findBarView();
        // The bar is not an ancestor of the clip view: map through their common window.
        const QWidget* window = bar->window();
        const QPoint barBottomInWindow = bar->mapTo(window, QPoint(0, bar->height()));
        const double barBottom = scroll->contentView()->mapFrom(window, barBottomInWindow).y()
            + scroll->contentView()->bounds().y() - frame().y();
        if (rect.top() < barBottom) {
            rect.setTop(barBottom);
        }
    }
    // The empty area below a short text counts as visible.
    if (scroll && rect.bottom() == bounds().bottom()) {
        const QRectF document = documentVisibleRectInEditor();
        if (document.top() <= rect.bottom() && document.bottom() > rect.bottom())
            rect.setBottom(document.bottom());
    }
    return rect;
}

RangeArray Editor::visibleRangesForDrawing(bool forDrawing)
{
    return rangesInRect(visibleRectUnobscured(), forDrawing);
}

Range Editor::visibleRangeForDrawing(bool forDrawing)
{
    return rangeInRect(visibleRectUnobscured(), forDrawing);
}

Range Editor::rangeInRect(QRectF rect, bool forDrawing)
{
    LayoutManager* lm = layoutManager();
    if (!lm || !m_textStorage)
        return { 0, 0 };
    const QRectF container = rect.translated(-textContainerOrigin());
    const Index length = m_textStorage->length();
    Range range;
    if (m_textStorage->isEditingForLayoutManager()) {
        try {
            range = lm->glyphRangeForBoundingRectWithoutAdditionalLayout(container, textContainer());
        } catch (const RangeException&) {
            return { 0, 0 };
        }
        if (range.location > length)
            range = { length, 0 };
        else if (range.end() > length)
            range.length = length - range.location;
    } else {
        range = lm->glyphRangeForBoundingRect(container, textContainer());
    }
    if (!forDrawing) {
        const RangeArray kept = rangesByRemovingLineFragmentsVerticallyClippedByRect(container, RangeArray { range });
        if (kept.isEmpty())
            return { NotFound, 0 };
        range = kept.at(0);
    }
    if (range == Range { 0, 0 }) {
        const QRectF extra = lm->extraLineFragmentRect();
        if ((forDrawing && container.intersects(extra))
            || (!forDrawing && !extra.isEmpty() && container.contains(extra)))
            return { length, 0 };
    }
    return range;
}

bool Editor::isInsertionPointWellInsideVisibleText(Index position)
{
    LayoutManager* lm = layoutManager();
    const Index length = m_textStorage ? m_textStorage->length() : 0;
    if (!lm || position < 0 || position > length || (position == length && length == 0)
        || m_textStorage->isEditingForLayoutManager())
        return false;
    const QRectF rect = visibleRectUnobscured().translated(-textContainerOrigin());
    // What the rect shows is laid out first, as the visible ranges would lay it out, so that the line's
    // place is the one they would see.
    const Range shown = lm->glyphRangeForBoundingRect(rect, textContainer());
    if (position < shown.location || position > shown.end() || (position == shown.end() && position < length))
        return false;
    // The caret's line and its x: at the text's end (where a user types most) after the last character, or
    // on the empty line after a final line break.
    QRectF fragment;
    double x = 0;
    if (position < length) {
        fragment = lm->lineFragmentRectForGlyphAtIndex(position, nullptr, true);
        x = fragment.x() + lm->locationForGlyphAtIndex(position).x();
    } else if (const char16_t last = m_textStorage->string().characterAtIndex(length - 1); last == u'\n' || last == u'\r') {
        fragment = lm->extraLineFragmentRect();
        x = fragment.x() + (textContainer() ? textContainer()->lineFragmentPadding() : 0);
    } else {
        fragment = lm->lineFragmentRectForGlyphAtIndex(length - 1, nullptr, true);
        x = lm->boundingRectForGlyphRange({ length - 1, 1 }, textContainer()).right();
    }
    if (fragment.isEmpty() || isVerticallyClipped(fragment, rect))
        return false;
    // Views over the text (annotations) hide what lies under them: one that meets the caret's line, in the
    // frame's or the container's coordinates, leaves the answer to the full computation.
    for (QObject* child : children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (!view || !view->isVisible())
            continue;
        const QRectF area = QRectF(view->geometry()).translated(bandOrigin());
        if (area.intersects(fragment) || area.translated(-textContainerOrigin()).intersects(fragment))
            return false;
    }
    // A line's height away from either side, the caret's character is one of those the rect shows; at the
    // text's end, a view scrolled to the lines' start shows the last line from its first column.
    const double left = position == length && rect.left() <= 0 ? rect.left() : rect.left() + fragment.height();
    return x >= left && x <= rect.right() - fragment.height();
}

RangeArray Editor::rangesByRemovingLineFragmentsVerticallyClippedByRect(QRectF rect, const RangeArray& ranges)
{
    LayoutManager* lm = layoutManager();
    if (!lm || ranges.isEmpty() || (ranges.count() == 1 && ranges.at(0).length == 0))
        return ranges;
    auto clipOne = [&](Range range) -> std::optional<Range> {
        if (range.length == 0)
            return range;
        Range g = lm->glyphRangeForCharacterRange(range, nullptr);
        bool dropped = false;
        Range fragment;
        QRectF f = lm->lineFragmentRectForGlyphAtIndex(g.location, &fragment);
        if (isVerticallyClipped(f, rect)) {
            dropped = true;
            if (fragment.end() >= g.end())
                return std::nullopt;
            g = { fragment.end(), g.end() - fragment.end() };
        }
        f = lm->lineFragmentRectForGlyphAtIndex(g.end() - 1, &fragment);
        if (isVerticallyClipped(f, rect)) {
            dropped = true;
            if (fragment.location <= g.location)
                return std::nullopt;
            g.length = fragment.location - g.location;
        }
        if (!dropped)
            return range;
        return lm->characterRangeForGlyphRange(g, nullptr);
    };
    QList<Range> list = ranges.ranges();
    if (auto first = clipOne(list.first()))
        list.first() = *first;
    else
        list.removeFirst();
    if (!list.isEmpty() && ranges.count() > 1) {
        if (auto last = clipOne(list.last()))
            list.last() = *last;
        else
            list.removeLast();
    }
    return RangeArray(std::move(list));
}

RangeArray Editor::rangesInRect(QRectF rect, bool forDrawing)
{
    if (m_wrapsLines)
        return RangeArray { rangeInRect(rect, forDrawing) };
    LayoutManager* lm = layoutManager();
    if (!lm || !m_textStorage)
        return RangeArray { Range { 0, 0 } };
    const Index length = m_textStorage->length();
    const QRectF container = rect.translated(-textContainerOrigin());
    auto collect = [&](QRectF area, bool keepEmpty) {
        RangeArray found;
        enumerateCharacterRangesInBoundingRect(*lm, area, textContainer(), false, true, [&](Range piece, bool*) {
            if (piece.length > 0 || keepEmpty)
                found.append(piece);
        });
        return found;
    };
    RangeArray ranges = collect(container, true).validRangeArray(length);
    if (ranges.isEmpty())
        ranges = RangeArray { Range { length, 0 } };
    if (forDrawing)
        return ranges;
    RangeArray clipped = rangesByRemovingLineFragmentsVerticallyClippedByRect(container, ranges);
    RangeArray covered;
    for (QObject* child : children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (!view || !view->isVisible())
            continue;
        covered = covered.unionRanges(collect(QRectF(view->geometry()).translated(bandOrigin()), false));
    }
    if (!covered.isEmpty())
        return clipped.minusRanges(covered.validRangeArray(length));
    return clipped;
}

} // namespace qv
