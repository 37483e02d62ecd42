/*
 * Keeps a region as a list of rectangles and changes it by union, subtraction and clipping with
 * one rectangle. unionRect and minusRect drop empty input and emit the signals, while add and
 * subtract do the geometry on m_storage and report whether it changed. Those two call each other:
 * add cuts away an overlap before it stores a rectangle, and subtract hands leftover pieces back
 * to add, which may merge them. A nested call can remove or reorder entries, so an index held
 * across it is stale.
 */
#include "foundation/rect_array.h"

#include <QStringList>
#include <array>

namespace qv {

namespace {

bool isEmptyRect(const QRectF& r)
{
    return r.width() <= 0 || r.height() <= 0;
}

// The common part, or the zero rectangle when they only share an edge or lie apart.
QRectF intersection(const QRectF& a, const QRectF& b)
{
    const qreal left = std::max(a.left(), b.left());
    const qreal top = std::max(a.top(), b.top());
    const qreal right = std::min(a.x() + a.width(), b.x() + b.width());
    const qreal bottom = std::min(a.y() + a.height(), b.y() + b.height());
    if (right <= left || bottom <= top)
        return QRectF();
    return QRectF(left, top, right - left, bottom - top);
}

// The smallest rectangle holding both; an empty rectangle adds nothing.
QRectF unionOf(const QRectF& a, const QRectF& b)
{
    if (isEmptyRect(a))
        return isEmptyRect(b) ? QRectF() : b;
    if (isEmptyRect(b))
        return a;
    const qreal left = std::min(a.x(), b.x());
    const qreal top = std::min(a.y(), b.y());
    const qreal right = std::max(a.x() + a.width(), b.x() + b.width());
    const qreal bottom = std::max(a.y() + a.height(), b.y() + b.height());
    return QRectF(left, top, right - left, bottom - top);
}

// Shared edges count as inside, so a rectangle lies inside itself and add rejects a duplicate.
bool liesInside(const QRectF& a, const QRectF& b)
{
    return a.x() >= b.x() && a.y() >= b.y() && a.x() + a.width() <= b.x() + b.width()
        && a.y() + a.height() <= b.y() + b.height();
}

// A real common part has a width above 0 and the zero rectangle does not, so touching edges do not
// count.
bool overlap(const QRectF& a, const QRectF& b)
{
    return intersection(a, b).width() != 0;
}

// Compares exactly, unlike QRectF's own ==, which allows for rounding.
bool same(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

RectArray::RectArray(QObject* parent)
    : QObject(parent)
{
}

std::unique_ptr<RectArray> RectArray::copy() const
{
    auto result = std::make_unique<RectArray>();
    result->m_storage = m_storage;
    return result;
}

bool RectArray::add(const QRectF& rect)
{
    for (qsizetype i = 0; i < m_storage.size(); ++i) {
        const QRectF existing = m_storage.at(i);
        if (liesInside(rect, existing))
            return false;
        const QRectF joined = unionOf(rect, existing);
        // Same left and right edges and no gap: (0,0,10,10) and (0,10,10,5) join to height 15, not
        // above 10 + 5. With the second at y 12 the height is 17 and they stay apart.
        const bool stacked = rect.left() == existing.left() && rect.right() == existing.right()
            && joined.height() <= rect.height() + existing.height();
        const bool sideBySide = rect.top() == existing.top() && rect.bottom() == existing.bottom()
            && joined.width() <= rect.width() + existing.width();
        if (stacked || sideBySide) {
            if (same(joined, existing))
                return false;
            m_storage.removeAt(i);
            // The joined rectangle may touch or overlap others, so it goes through the whole walk
            // again.
            add(joined);
            return true;
        }
        if (overlap(rect, existing)) {
            // Cuts only the common part out of existing, then starts over with all of rect;
            // overlaps with further rectangles are met in that new walk.
            subtract(intersection(rect, existing));
            add(rect);
            return true;
        }
    }
    m_storage.append(rect);
    return true;
}

bool RectArray::subtract(const QRectF& rect)
{
    bool changed = false;
    for (qsizetype i = 0; i < m_storage.size();) {
        const QRectF existing = m_storage.at(i);
        if (!overlap(rect, existing)) {
            ++i;
            continue;
        }
        m_storage.removeAt(i);
        changed = true;
        if (liesInside(existing, rect))
            continue;
        // Add back what is left of the partly covered rectangle: the cells of the grid made by
        // the edges of the union and of the overlap, except the overlap itself, row by row.
        const QRectF u = unionOf(rect, existing);
        const QRectF cut = intersection(rect, existing);
        const std::array<qreal, 4> xs { u.left(), cut.left(), cut.x() + cut.width(), u.x() + u.width() };
        const std::array<qreal, 4> ys { u.top(), cut.top(), cut.y() + cut.height(), u.y() + u.height() };
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                if (row == 1 && column == 1)
                    continue;
                // With existing (0,0,10,10) and rect (5,5,10,10) the edges are 0, 5, 10, 15 both
                // ways. The cells (0,0,5,5), (5,0,5,5) and (0,5,5,5) pass the test below, and in
                // an otherwise empty set add merges the first two into (0,0,10,5).
                const QRectF cell(xs[column], ys[row], xs[column + 1] - xs[column], ys[row + 1] - ys[row]);
                if (cell.width() > 0 && cell.height() > 0 && liesInside(cell, existing) && !liesInside(cell, rect))
                    add(cell);
            }
        }
        // The add calls may have moved entries, so i is stale; a fresh walk handles the rest.
        subtract(rect);
        return true;
    }
    return changed;
}

void RectArray::unionRect(const QRectF& rect)
{
    if (isEmptyRect(rect))
        return;
    if (add(rect))
        Q_EMIT rectArrayDidChange();
    Q_EMIT rectArrayDidUnionRect(rect);
}

void RectArray::minusRect(const QRectF& rect)
{
    if (isEmptyRect(rect))
        return;
    if (subtract(rect))
        Q_EMIT rectArrayDidChange();
    Q_EMIT rectArrayDidMinusRect(rect);
}

void RectArray::intersectRect(const QRectF& rect)
{
    if (m_storage.isEmpty())
        return;
    bool changed = false;
    for (qsizetype i = 0; i < m_storage.size();) {
        const QRectF existing = m_storage.at(i);
        if (isEmptyRect(intersection(existing, rect))) {
            m_storage.removeAt(i);
            changed = true;
        } else if (liesInside(existing, rect)) {
            ++i;
        } else {
            m_storage.removeAt(i);
            // unionRect also emits its own signals, so listeners hear of each clipped piece while
            // later rectangles may still be unclipped.
            unionRect(intersection(existing, rect));
            changed = true;
            // The piece went to the end or merged, so the walk restarts; rectangles already inside
            // rect are passed over.
            i = 0;
        }
    }
    if (changed)
        Q_EMIT rectArrayDidChange();
}

bool RectArray::intersectsRect(const QRectF& rect) const
{
    for (const QRectF& r : m_storage) {
        if (!isEmptyRect(intersection(r, rect)))
            return true;
    }
    return false;
}

QRectF RectArray::enclosingRect() const
{
    // Starts as the zero rectangle, which unionOf ignores; otherwise the origin would be drawn
    // into the result.
    QRectF result;
    for (const QRectF& r : m_storage)
        result = unionOf(result, r);
    return result;
}

QString RectArray::description() const
{
    QStringList rects;
    for (const QRectF& r : m_storage)
        rects.append(QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    return QStringLiteral("<RectArray %1> (%2 rects) (%3)")
        .arg(QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
        .arg(m_storage.size())
        .arg(rects.join(QStringLiteral(", ")));
}

} // namespace qv
