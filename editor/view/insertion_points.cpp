/*
 * Lays out, paints and blinks the carets. setLayers() derives each visible frame from the full
 * frame, and draw() fills the visible frames at an opacity chosen by a single flag for the whole
 * set. The blinker flips that flag for one active view at a time and then calls its redraw
 * function. An editor therefore sets its layers, calls activate() on gaining focus and
 * deactivate() on losing it.
 */
#include "editor/view/insertion_points.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace qv {

InsertionPointStyle InsertionPointStyle::named(const QString& name)
{
    // Values follow the field order, so the low opacity is 0.65 and the high 0.9: a block dims
    // between blinks but does not vanish.
    if (name == QLatin1String("block"))
        return { 0.56, 0.56, 0.65, 0.9, true, name };
    if (name == QLatin1String("underline"))
        return { 0.56, 0.56, 0.5, 1.0, true, name };
    return {};
}

void InsertionPoints::setLayers(QList<InsertionPointLayer> layers, const InsertionPointStyle& style)
{
    m_style = style;
    for (InsertionPointLayer& layer : layers)
        layer.visibleFrame = layer.frame;
    if (layers.size() >= 2)
        trimAdjoining(layers, style.name);
    m_layers = std::move(layers);
}

void InsertionPoints::trimAdjoining(QList<InsertionPointLayer>& layers, const QString& style)
{
    const bool vertical = style != QLatin1String("underline");
    const bool horizontal = style == QLatin1String("block") || style == QLatin1String("underline");
    // Neighbours are matched on the untrimmed frames, so the order of the layers does not affect
    // the result. For bars 2 wide and 20 high at (10, 0) and (10, 20), the first ends at 19.5 and
    // the second starts at 20.5.
    QList<QPointF> origins;
    QList<QPointF> corners;
    for (const InsertionPointLayer& layer : layers) {
        origins.append(layer.frame.topLeft());
        corners.append(layer.frame.bottomRight());
    }
    for (InsertionPointLayer& layer : layers) {
        const QRectF f = layer.frame;
        QRectF mask = f;
        if (vertical) {
            if (origins.contains(QPointF(f.x(), f.bottom())))
                mask.setBottom(mask.bottom() - 0.5);
            if (corners.contains(QPointF(f.right(), f.y())))
                mask.setTop(mask.top() + 0.5);
        }
        if (horizontal) {
            if (origins.contains(QPointF(f.right(), f.y())))
                mask.setRight(mask.right() - 0.5);
            if (corners.contains(QPointF(f.x(), f.bottom())))
                mask.setLeft(mask.left() + 0.5);
        }
        layer.visibleFrame = mask;
    }
}

void InsertionPoints::draw(QPainter& painter, QRectF rect, QColor color) const
{
    const double alpha = opacity();
    if (alpha <= 0)
        return;
    painter.save();
    painter.setOpacity(alpha);
    for (const InsertionPointLayer& layer : m_layers) {
        QRectF frame = layer.visibleFrame;
        if (layer.scale != QSizeF(1, 1)) {
            const QPointF centre = frame.center();
            frame.setSize(QSizeF(frame.width() * layer.scale.width(), frame.height() * layer.scale.height()));
            // setSize() keeps the top left corner, so the centre has to be restored.
            frame.moveCenter(centre);
        }
        if (frame.intersects(rect)) {
            // setOpacity() replaces the painter's value instead of multiplying it, so the product
            // is set for each caret.
            painter.setOpacity(alpha * layer.opacity);
            painter.fillRect(frame, color);
        }
    }
    painter.restore();
}

InsertionPointBlinker& InsertionPointBlinker::shared()
{
    static InsertionPointBlinker blinker;
    return blinker;
}

void InsertionPointBlinker::activate(
    QWidget* view, InsertionPoints* points, double blinkDuration, bool reset, std::function<void()> redraw)
{
    // Compared before m_view is overwritten. The points are held by plain pointer and must stay
    // alive while their view is active.
    const bool changed = view != m_view;
    m_view = view;
    m_points = points;
    m_redraw = std::move(redraw);
    if (reset || changed)
        points->setVisible(true);
    if (blinkDuration <= 0) {
        // Without blinking nothing wakes up while the editor idles.
        m_timer.reset();
        points->setVisible(true);
        return;
    }
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { toggle(); });
    }
    const int interval = int(blinkDuration * 1000);
    // A repeated call with the same view and interval and no reset leaves the running phase alone.
    if (changed || !m_timer->isActive() || m_interval != interval) {
        m_interval = interval;
        m_timer->start(interval);
        m_phase.start();
    } else if (reset) {
        m_phase.start();
    }
}

void InsertionPointBlinker::deactivate(QWidget* view)
{
    // A late call from an editor that has already been replaced must not stop the new one's blink.
    if (view != m_view && m_view)
        return;
    m_view = nullptr;
    m_points = nullptr;
    m_redraw = nullptr;
    m_timer.reset();
}

void InsertionPointBlinker::toggle()
{
    if (!m_view || !m_points) {
        m_timer->stop();
        return;
    }
    // Reset since the timer was armed: the toggle comes one interval after the reset.
    if (const qint64 rest = m_interval - m_phase.elapsed(); rest > 0) {
        // With an interval of 560 and a reset at 400 ms, the timer fires with 160 elapsed and
        // waits another 400.
        m_timer->start(int(rest));
        return;
    }
    // After such a shortened wait the timer would keep repeating the short interval, so the full
    // one is put back.
    if (m_timer->interval() != m_interval)
        m_timer->start(m_interval);
    m_phase.start();
    m_points->setVisible(!m_points->isVisible());
    if (m_redraw)
        m_redraw();
}

} // namespace qv
