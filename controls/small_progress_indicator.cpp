/*
 * Draws a ring of fading spokes and turns it with a timer. Each tick advances the current step and
 * requests a repaint, and the paint code derives every spoke's opacity from its distance to that
 * step. Starting and stopping also show or hide the widget when it is set to hide while stopped.
 */
#include "controls/small_progress_indicator.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {

constexpr int Spokes = 12;

} // namespace

SmallProgressIndicator::SmallProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(Size, Size);
    // Integer division gives 83 ms a step, so a full turn takes about a second.
    m_timer.setInterval(1000 / Spokes);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % Spokes;
        update();
    });
    hide();
}

void SmallProgressIndicator::setHidesWhenStopped(bool hides)
{
    if (hides == m_hidesWhenStopped)
        return;
    m_hidesWhenStopped = hides;
    // While animating only the flag changes; stopAnimating acts on it later.
    if (!m_animating)
        setVisible(!hides);
}

void SmallProgressIndicator::startAnimating()
{
    if (m_animating)
        return;
    m_animating = true;
    m_timer.start();
    if (m_hidesWhenStopped)
        show();
}

void SmallProgressIndicator::stopAnimating()
{
    if (!m_animating)
        return;
    m_animating = false;
    m_timer.stop();
    if (m_hidesWhenStopped)
        hide();
}

void SmallProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0;
    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < Spokes; ++i) {
        // The spoke at the current step is darkest; the others fade behind it.
        const int age = (m_step - i + Spokes) % Spokes;
        // Adding Spokes above keeps age from going negative: at step 2, spoke 11 has age 3 and
        // alpha 0.79. The oldest spoke, age 11, still has 0.23.
        color.setAlphaF(m_animating ? float(1.0 - 0.07 * age) : 0.3f);
        painter.setPen(QPen(color, radius / 5, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / Spokes);
        // With a 16-point widget the radius is 8, so a spoke runs from 3.6 to 7.2 points above the
        // centre before rotation.
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

} // namespace qv
