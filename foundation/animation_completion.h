#pragma once

#include <QPointF>

#include <functional>

class QAbstractAnimation;
class QVariantAnimation;

namespace qv {

// A cubic Bézier timing curve through (0, 0), two control points and (1, 1).
class TimingFunction {
public:
    TimingFunction(QPointF c1, QPointF c2)
        : m_c1(c1)
        , m_c2(c2)
    {
    }
    static TimingFunction linear() { return { { 0, 0 }, { 1, 1 } }; }
    static TimingFunction easeInEaseOut() { return { { 0.42, 0 }, { 0.58, 1 } }; }

    // The y of the curve at the point whose x is `x` (0 to 1).
    double valueForX(double x) const;
    // The same curve run backwards: control points (1 - x2, 1 - y2) and (1 - x1, 1 - y1), in single precision.
    TimingFunction reversedFunction() const;
    QPointF controlPoint1() const { return m_c1; }
    QPointF controlPoint2() const { return m_c2; }

private:
    QPointF m_c1;
    QPointF m_c2;
};

namespace AnimationCompletion {

// Calls `handler` once when the animation stops: with true when it ran to its end, false when it
// was stopped early. A later call replaces the earlier handler; an empty handler removes it.
void setCompletionHandler(QAbstractAnimation* animation, std::function<void(bool finished)> handler);

// How far the animation has come, 0 to 1, through the timing function when one is given.
double progress(const QAbstractAnimation* animation, const TimingFunction* timing = nullptr);

} // namespace AnimationCompletion

} // namespace qv
