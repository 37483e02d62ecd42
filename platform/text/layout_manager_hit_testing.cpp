// Geometry of glyph ranges and points: bounding rects, selection rects, glyph and character
// indexes under a point, insertion points.

#include "platform/text/detail/shaped_paragraph.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_storage.h"

#include <QTextLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace qv {

using detail::LineFragment;
using detail::ShapedParagraph;

Range LayoutManager::glyphRangeForBoundingRect(QRectF rect, TextContainer* container)
{
    ensureLaidOutBetween(rect.top(), rect.bottom());
    return glyphRangeForBoundingRectWithoutAdditionalLayout(rect, container);
}

namespace {

bool keepsRectAnswers = true;

} // namespace

void LayoutManager::setKeepsRectAnswersForTesting(bool keeps)
{
    keepsRectAnswers = keeps;
}

Range LayoutManager::glyphRangeForBoundingRectWithoutAdditionalLayout(QRectF rect, TextContainer* container)
{
    // Text edited but not processed yet is not what the table describes: such questions are worked out.
    if (!keepsRectAnswers || !m_textStorage || m_textStorage->editedMask() != 0)
        return rangeInRect(rect, container);
    const Index length = numberOfGlyphs();
    for (const RectAnswer& answer : m_rectAnswers) {
        // Compared exactly: QRectF's own comparison is fuzzy.
        if (answer.generation == m_layoutGeneration && answer.length == length && answer.x == rect.x()
            && answer.y == rect.y() && answer.width == rect.width() && answer.height == rect.height())
            return answer.range;
    }
    const quint64 generation = m_layoutGeneration;
    const Range range = rangeInRect(rect, container);
    // Working it out lays nothing out, but stays on the safe side should that change.
    if (generation == m_layoutGeneration) {
        m_rectAnswers[m_nextRectAnswer] = { rect.x(), rect.y(), rect.width(), rect.height(), generation, length, range };
        m_nextRectAnswer = (m_nextRectAnswer + 1) % m_rectAnswers.size();
    }
    return range;
}

Range LayoutManager::rangeInRect(QRectF rect, TextContainer*)
{
    if (m_paragraphs.isEmpty() || rect.bottom() < 0 || rect.top() >= m_paragraphs.height())
        return { rect.top() >= m_paragraphs.height() ? numberOfGlyphs() : 0, 0 };
    const Index length = numberOfGlyphs();
    // A rect's bottom edge is outside it: the line that begins there is not in the rect (a redraw of one
    // line would otherwise draw the next one too). A rect of no height still meets the line it lies on.
    const auto beginsBelow
        = [&rect](double top) { return rect.height() > 0 ? top >= rect.bottom() : top > rect.bottom(); };
    const auto meets = [&](double paragraphTop) {
        return [&rect, &beginsBelow, paragraphTop](const LineFragment& fragment) {
            const QRectF r = fragment.rect.translated(0, paragraphTop);
            return r.bottom() > rect.top() && !beginsBelow(r.top());
        };
    };
    // Only the paragraphs at the rect's two edges decide the answer: the first line in it is cut at the
    // rect's left edge, the last at its right edge, so that a narrow rect over a very long line covers
    // only the glyphs under it. A paragraph not laid out counts whole. What lies between is not read.
    const Position topmost = m_paragraphs.findByY(rect.top());
    Position first = topmost;
    Index start = NotFound;
    for (; !m_paragraphs.isEnd(first) && !beginsBelow(first.top); m_paragraphs.advance(first)) {
        const detail::Paragraph& paragraph = m_paragraphs.at(first);
        if (!paragraph.laidOut) {
            start = first.start;
            break;
        }
        const detail::LineFragments fragments = m_paragraphs.fragments(first);
        if (!fragments)
            continue;
        const auto it = std::find_if(fragments->begin(), fragments->end(), meets(first.top));
        if (it != fragments->end()) {
            start = glyphAtX(linesOf(first), *it, rect.left(), false);
            break;
        }
    }
    if (start == NotFound)
        return { std::min(length, topmost.start), 0 };
    // Back from the paragraph at the bottom edge to the last one with a line in the rect (first has one).
    Position last = m_paragraphs.findByY(rect.bottom());
    if (last.block < first.block || (last.block == first.block && last.item < first.item))
        last = first;
    Index end = start;
    for (;; m_paragraphs.retreat(last)) {
        const detail::Paragraph& paragraph = m_paragraphs.at(last);
        if (!beginsBelow(last.top)) {
            if (!paragraph.laidOut) {
                end = last.start + paragraph.length;
                break;
            }
            if (const detail::LineFragments fragments = m_paragraphs.fragments(last)) {
                const auto it = std::find_if(fragments->rbegin(), fragments->rend(), meets(last.top));
                if (it != fragments->rend()) {
                    end = glyphAtX(linesOf(last), *it, rect.right(), true);
                    break;
                }
            }
        }
        if (last == first)
            break;
    }
    start = std::min(start, length);
    end = std::clamp(end, start, length);
    return { start, end - start };
}

Index LayoutManager::glyphAtX(const Lines& lines, const LineFragment& fragment, double x, bool after) const
{
    const Range glyphs = lines.glyphRange(fragment);
    // Only a paragraph still shaped is cut: this query never lays out.
    const std::shared_ptr<ShapedParagraph> shaped = m_shaped.value(m_paragraphs.at(lines.position).id);
    if (!shaped || glyphs.length == 0)
        return after ? glyphs.end() : glyphs.location;
    const QTextLine line = shaped->layout.lineAt(fragment.line);
    // Past either end of the line, no shaping is asked.
    if (after && x >= line.x() + line.naturalTextWidth())
        return glyphs.end();
    if (!after && x <= line.x())
        return glyphs.location;
    const int display = shaped->cursorAtX(fragment.line, x, QTextLine::CursorOnCharacter);
    Index index = lines.start()
        + shaped->displayToChar[std::size_t(std::clamp(display, 0, int(shaped->displayToChar.size()) - 1))];
    if (after)
        index
            = m_textStorage->string().rangeOfComposedCharacterSequenceAtIndex(std::min(index, glyphs.end() - 1)).end();
    return std::clamp(index, glyphs.location, glyphs.end());
}

QRectF LayoutManager::boundingRectForGlyphRange(Range range, TextContainer*)
{
    const Index length = numberOfGlyphs();
    if (range.length == 0) {
        // The caret box: zero width, as tall as its fragment.
        if (range.location >= length && !m_extraRect.isNull()) {
            const QRectF extra = extraLineFragmentRect();
            return QRectF(extraLineFragmentUsedRect().left(), extra.top(), 0, extra.height());
        }
        if (length == 0)
            return QRectF();
        const std::optional<Hit> hit = fragmentForGlyph(range.location, nullptr, false);
        if (!hit)
            return QRectF();
        const QRectF rect = hit->lines.absolute(hit->fragment.rect);
        return QRectF(
            xForIndex(hit->lines, hit->fragment, std::min(range.location, length)), rect.top(), 0, rect.height());
    }
    QRectF result;
    for (const QRectF& r : glyphRects(range, false))
        result = result.isNull() ? r : result.united(r);
    return result;
}

QVector<QRectF> LayoutManager::rectArrayForCharacterRange(Range range, Range, TextContainer*)
{
    if (range.length == 0) {
        QVector<QRectF> rects;
        const QRectF caret = boundingRectForGlyphRange(range, m_container.get());
        if (!caret.isNull() || numberOfGlyphs() == 0)
            rects.append(caret);
        return rects;
    }
    return glyphRects(range, true);
}

QVector<QRectF> LayoutManager::rectArrayForGlyphRange(Range range, Range selected, TextContainer* container)
{
    return rectArrayForCharacterRange(range, selected, container);
}

QVector<QRectF> LayoutManager::glyphRects(Range range, bool toEdge)
{
    QVector<QRectF> rects;
    range = glyphRangeForCharacterRange(range, nullptr);
    ensureLayoutForCharacterRange(range);
    for (Position p = m_paragraphs.findByIndex(range.location); !m_paragraphs.isEnd(p) && p.start < range.end();
         m_paragraphs.advance(p)) {
        if (!shaped(p))
            continue;
        const Lines lines = linesOf(p);
        for (const LineFragment& fragment : *lines.fragments) {
            const Range glyphs = lines.glyphRange(fragment);
            if (glyphs.end() <= range.location || glyphs.location >= range.end())
                continue;
            const QRectF rect = lines.absolute(fragment.rect);
            const double x1 = xForIndex(lines, fragment, std::max(range.location, glyphs.location));
            const bool continues = range.end() > glyphs.end()
                || (range.end() == glyphs.end() && lines.start() + fragment.contentsEnd < glyphs.end());
            const double x2
                = continues && toEdge ? rect.right() : xForIndex(lines, fragment, std::min(range.end(), glyphs.end()));
            rects.append(QRectF(std::min(x1, x2), rect.top(), std::abs(x2 - x1), rect.height()));
        }
    }
    return rects;
}

std::optional<LayoutManager::Hit> LayoutManager::hitTest(QPointF point, bool betweenCharacters)
{
    ensureLaidOutBetween(point.y(), point.y());
    Hit hit;
    hit.lines = linesOf(ensureParagraph(m_paragraphs.findByY(point.y()).start, false));
    const std::shared_ptr<ShapedParagraph> s = shaped(hit.lines.position);
    const std::vector<LineFragment>& fragments = *hit.lines.fragments;
    if (!s || fragments.empty())
        return std::nullopt;
    const double y = point.y() - hit.lines.position.top;
    auto it
        = std::find_if(fragments.begin(), fragments.end(), [y](const LineFragment& f) { return y < f.rect.bottom(); });
    hit.fragment = it == fragments.end() ? fragments.back() : *it;
    const int display = s->cursorAtX(hit.fragment.line, point.x(),
        betweenCharacters ? QTextLine::CursorBetweenCharacters : QTextLine::CursorOnCharacter);
    hit.index
        = hit.lines.start() + s->displayToChar[std::size_t(std::clamp(display, 0, int(s->displayToChar.size()) - 1))];
    const Range glyphs = hit.lines.glyphRange(hit.fragment);
    hit.fragmentStart = glyphs.location;
    hit.fragmentEnd = glyphs.end();
    hit.contentsEnd = hit.lines.start() + hit.fragment.contentsEnd;
    return hit;
}

Index LayoutManager::glyphIndexForPoint(QPointF point, TextContainer*, double* fraction)
{
    if (fraction)
        *fraction = 0;
    if (numberOfGlyphs() == 0)
        return 0;
    const std::optional<Hit> hit = hitTest(point, false);
    if (!hit)
        return m_paragraphs.findByY(point.y()).start;
    // Right of the line's contents: the fragment's last glyph (its terminator, if any), all the way through.
    if (point.x() >= xForIndex(hit->lines, hit->fragment, hit->contentsEnd) || hit->fragmentEnd == hit->fragmentStart) {
        if (fraction)
            *fraction = 1.0;
        return std::max(hit->fragmentStart, hit->fragmentEnd - 1);
    }
    const TextString& string = m_textStorage->string();
    Index index = std::clamp(hit->index, hit->fragmentStart, std::max(hit->fragmentStart, hit->fragmentEnd - 1));
    const Range cluster = string.rangeOfComposedCharacterSequenceAtIndex(index);
    index = cluster.location;
    if (fraction) {
        const double x1 = xForIndex(hit->lines, hit->fragment, cluster.location);
        const double x2 = xForIndex(hit->lines, hit->fragment, cluster.end());
        *fraction = x2 > x1 ? std::clamp((point.x() - x1) / (x2 - x1), 0.0, 1.0) : (point.x() >= x1 ? 1.0 : 0.0);
    }
    return index;
}

double LayoutManager::fractionOfDistanceThroughGlyphForPoint(QPointF point, TextContainer* container)
{
    double fraction = 0;
    glyphIndexForPoint(point, container, &fraction);
    return fraction;
}

Index LayoutManager::characterIndexForPoint(QPointF point, TextContainer*, double* fraction)
{
    if (fraction)
        *fraction = 0;
    const Index length = numberOfGlyphs();
    if (length == 0)
        return 0;
    if (point.y() >= m_paragraphs.height() && !m_extraRect.isNull()) {
        ensureLaidOutBetween(point.y(), point.y());
        if (point.y() >= m_paragraphs.height())
            return length;
    }
    const std::optional<Hit> hit = hitTest(point, true);
    if (!hit)
        return m_paragraphs.findByY(point.y()).start;
    Index index = std::clamp(hit->index, hit->fragmentStart, hit->contentsEnd);
    // Right of everything on the line: its last insertion point. The shaper stops before a wrapped
    // line's trailing space; the caret after it (upstream of the wrap) belongs here.
    if (point.x() > xForIndex(hit->lines, hit->fragment, hit->contentsEnd))
        index = hit->contentsEnd;
    if (fraction) {
        // Share of the way from the insertion point at or before x to the next one.
        const TextString& string = m_textStorage->string();
        const double x = xForIndex(hit->lines, hit->fragment, index);
        Index other = index;
        if (point.x() >= x && index < hit->contentsEnd)
            other = string.rangeOfComposedCharacterSequenceAtIndex(index).end();
        else if (point.x() < x && index > hit->fragmentStart)
            other = string.rangeOfComposedCharacterSequenceAtIndex(index - 1).location;
        const double xOther = xForIndex(hit->lines, hit->fragment, other);
        const double x1 = std::min(x, xOther), x2 = std::max(x, xOther);
        *fraction = x2 > x1 ? std::clamp((point.x() - x1) / (x2 - x1), 0.0, 1.0) : 0.0;
    }
    return index;
}

Index LayoutManager::getLineFragmentInsertionPointsForCharacterAtIndex(
    Index characterIndex, bool, bool, QVector<double>* positions, QVector<Index>* characterIndexes)
{
    if (numberOfGlyphs() == 0)
        return 0;
    const std::optional<Hit> hit = fragmentForGlyph(characterIndex, nullptr, false);
    if (!hit || !shaped(hit->lines.position))
        return 0;
    const TextString& string = m_textStorage->string();
    Index count = 0;
    Index i = hit->lines.glyphRange(hit->fragment).location;
    const Index end = hit->lines.start() + hit->fragment.contentsEnd;
    while (true) {
        if (positions)
            positions->append(xForIndex(hit->lines, hit->fragment, i));
        if (characterIndexes)
            characterIndexes->append(i);
        ++count;
        if (i >= end)
            break;
        i = std::min(end, string.rangeOfComposedCharacterSequenceAtIndex(i).end());
    }
    return count;
}

} // namespace qv
