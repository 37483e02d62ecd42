#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QSizeF>
#include <QString>

#include <QRectF>

#include <cmath>
#include <optional>

namespace qv {

// Every edge of the rectangle moved to the nearest device pixel.
inline QRectF pixelAlignedRect(const QRectF& rect, double devicePixelRatio)
{
    const auto round = [devicePixelRatio](double v) { return std::round(v * devicePixelRatio) / devicePixelRatio; };
    const double left = round(rect.left());
    const double top = round(rect.top());
    return QRectF(left, top, round(rect.right()) - left, round(rect.bottom()) - top);
}

// The attributes of an editor-bar item's text: set entries replace those of the same name when merged.
struct EditorBarTextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foreground;
    bool truncatesTail = false;

    void merge(const EditorBarTextAttributes& other)
    {
        if (other.font)
            font = other.font;
        if (other.foreground)
            foreground = other.foreground;
        truncatesTail = truncatesTail || other.truncatesTail;
    }
    QFont effectiveFont() const { return font.value_or(QFont()); }
    // The size of one line of text in these attributes.
    QSizeF measure(const QString& text) const
    {
        const QFontMetricsF metrics(effectiveFont());
        return text.isEmpty() ? QSizeF() : QSizeF(metrics.horizontalAdvance(text), metrics.height());
    }
    // The system font at 11 points.
    static EditorBarTextAttributes smallSystemFont()
    {
        QFont font;
        font.setPointSizeF(11);
        return { font, std::nullopt, false };
    }
};

} // namespace qv
