#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

namespace qv {

// A rectangle painted under the text (a highlighted range, a find dim area) whose opacity can fade.
// Times are milliseconds of fadeClock(); a fade starts from the opacity shown at that moment and follows
// the curve (0, 0), (0.3, 1).
class FadingLayer {
public:
    QRectF frame; // editor coordinates
    QColor color;
    double cornerRadius = 0;
    QImage contents; // drawn over the fill at the frame's origin when not null

    double opacityAt(qint64 now) const;
    void fadeTo(double target, qint64 durationMs, qint64 now);
    void setOpacity(double opacity);
    double targetOpacity() const { return m_to; }
    bool isFading(qint64 now) const { return now < m_start + m_duration; }

    // A monotonic clock for the fades.
    static qint64 fadeClock();

private:
    double m_from = 1;
    double m_to = 1;
    qint64 m_start = 0;
    qint64 m_duration = 0;
};

} // namespace qv
