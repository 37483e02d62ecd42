/*
 * Evaluates cubic timing curves and reports when an animation stops and how far it has come. A
 * curve's value is found by solving its x polynomial for the parameter t and then evaluating y at
 * that t. The completion handler lives in a named child object of the animation, which listens for
 * its state changes; progress can be passed through a curve.
 */
#include "foundation/animation_completion.h"

#include <QAbstractAnimation>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// One coordinate of the curve. The end points 0 and 1 are built in, so the term for the first one
// vanishes and the last has weight 1.
double bezier(double t, double p1, double p2)
{
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2)
{
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

// Owns the handler as a child of the animation, so it goes away with it.
class CompletionDelegate final : public QObject {
public:
    CompletionDelegate(QAbstractAnimation* animation, std::function<void(bool)> handler)
        : QObject(animation)
        , m_handler(std::move(handler))
    {
        // setCompletionHandler() finds an earlier delegate by this name.
        setObjectName(QStringLiteral("AnimationCompletionDelegate"));
        connect(animation, &QAbstractAnimation::stateChanged, this,
            [this, animation](QAbstractAnimation::State now, QAbstractAnimation::State) {
                if (now != QAbstractAnimation::Stopped || !m_handler)
                    return;
                // totalDuration() is -1 when the end is undetermined, as with endless loops, so
                // such an animation never counts as finished.
                const int total = animation->totalDuration();
                const bool finished = total >= 0 && animation->currentTime() >= total;
                // Moved to a local so that it outlives this delegate if the handler installs
                // another one; clearing the member keeps it to a single call.
                auto handler = std::move(m_handler);
                m_handler = nullptr;
                handler(finished);
            });
    }

private:
    std::function<void(bool)> m_handler;
};

} // namespace

double TimingFunction::valueForX(double x) const
{
    x = std::clamp(x, 0.0, 1.0);
    // Newton steps on x(t) = x, with bisection as the fallback where the slope vanishes.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(t, m_c1.x(), m_c2.x()) - x;
        if (std::abs(error) < 1e-7)
            return bezier(t, m_c1.y(), m_c2.y());
        const double slope = bezierSlope(t, m_c1.x(), m_c2.x());
        // A slope near zero would throw the next step far off the curve.
        if (std::abs(slope) < 1e-6)
            break;
        t -= error / slope;
    }
    // Halves the bracket around t, relying on x(t) rising from 0 to 1, which holds while both
    // control points have x within 0 to 1.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 60; ++i) {
        const double value = bezier(t, m_c1.x(), m_c2.x());
        if (std::abs(value - x) < 1e-7)
            break;
        (value < x ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return bezier(t, m_c1.y(), m_c2.y());
}

TimingFunction TimingFunction::reversedFunction() const
{
    // The points also swap places: (0.42, 0) and (0.58, 1) give the same curve again, apart from
    // rounding.
    auto mirrored = [](QPointF p) { return QPointF(float(1 - float(p.x())), float(1 - float(p.y()))); };
    return { mirrored(m_c2), mirrored(m_c1) };
}

namespace AnimationCompletion {

void setCompletionHandler(QAbstractAnimation* animation, std::function<void(bool)> handler)
{
    for (QObject* child : animation->children())
        if (child->objectName() == QLatin1String("AnimationCompletionDelegate"))
            delete child;
    if (handler)
        new CompletionDelegate(animation, std::move(handler));
}

double progress(const QAbstractAnimation* animation, const TimingFunction* timing)
{
    // The length of one loop, so progress starts over with each loop: 500 ms into a 2000 ms loop
    // gives 0.25.
    const int duration = animation->duration();
    double p = 0;
    if (duration > 0)
        p = std::min(1.0, double(animation->currentLoopTime()) / duration);
    else if (animation->state() == QAbstractAnimation::Stopped && animation->currentTime() > 0)
        p = 1;
    return timing ? timing->valueForX(p) : p;
}

} // namespace AnimationCompletion

} // namespace qv
