/*
 * Computes a layer's opacity purely from its stored end points, start and duration and the time
 * passed in, so nothing ticks here. The caller repaints while a fade runs.
 */
#include "editor/view/fading_layer.h"

#include "foundation/animation_completion.h"

#include <QElapsedTimer>

#include <algorithm>

namespace qv {

namespace {

const TimingFunction& fadeTiming()
{
    static const TimingFunction timing({ 0, 0 }, { 0.3, 1.0 });
    return timing;
}

} // namespace

double FadingLayer::opacityAt(qint64 now) const
{
    // A zero duration leaves here, before the division below.
    if (m_duration <= 0 || now >= m_start + m_duration)
        return m_to;
    const double x = std::clamp(double(now - m_start) / double(m_duration), 0.0, 1.0);
    return m_from + (m_to - m_from) * fadeTiming().valueForX(x);
}

void FadingLayer::fadeTo(double target, qint64 durationMs, qint64 now)
{
    // Sampled before the fields change, so an interrupted fade continues from the opacity on
    // screen.
    m_from = opacityAt(now);
    m_to = target;
    m_start = now;
    m_duration = std::max<qint64>(0, durationMs);
}

void FadingLayer::setOpacity(double opacity)
{
    m_from = m_to = opacity;
    m_duration = 0;
}

qint64 FadingLayer::fadeClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace qv
