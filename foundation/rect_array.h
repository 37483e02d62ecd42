#pragma once

#include <QList>
#include <QObject>
#include <QRectF>
#include <memory>

namespace qv {

// A region of the plane held as a list of rectangles that do not overlap (they may share edges),
// with union, subtraction and intersection by a rectangle. The shared controls use it to find
// the part of a view's visible rectangle that other views leave uncovered.
//
// Rectangles are (x, y, width, height) with x, y the minimum corner; an empty rectangle (width or
// height not above 0) is never stored. The list keeps insertion order: a rectangle that replaces
// others goes to the end. Changes are announced synchronously by the signals below.
class RectArray : public QObject {
    Q_OBJECT

public:
    explicit RectArray(QObject* parent = nullptr);

    // A new set holding the same rectangles (signals are not connected).
    std::unique_ptr<RectArray> copy() const;

    // Each of these does nothing at all for an empty rectangle.
    void unionRect(const QRectF& rect);
    void minusRect(const QRectF& rect);
    // Keeps only the part of the region inside rect (an empty set stays as it is).
    void intersectRect(const QRectF& rect);

    bool intersectsRect(const QRectF& rect) const;
    // f(const QRectF& rect, bool& stop) for each rectangle stored when the walk began; f may
    // change the set.
    template <typename F> void enumerateRects(F&& f) const
    {
        const QList<QRectF> snapshot = m_storage;
        bool stop = false;
        for (const QRectF& rect : snapshot) {
            f(rect, stop);
            if (stop)
                break;
        }
    }

    qsizetype count() const { return m_storage.size(); }
    const QList<QRectF>& rects() const { return m_storage; }
    // Empties the set without a signal.
    void removeAllRects() { m_storage.clear(); }
    // The union of all rectangles; the zero rectangle for an empty set.
    QRectF enclosingRect() const;
    QString description() const;

Q_SIGNALS:
    void rectArrayDidChange();
    void rectArrayDidUnionRect(const QRectF& rect);
    void rectArrayDidMinusRect(const QRectF& rect);

private:
    bool add(const QRectF& rect);
    bool subtract(const QRectF& rect);

    QList<QRectF> m_storage;
};

} // namespace qv
