/*
 * Draws images from stored callbacks, tints them and measures their visible bounds. draw() is the
 * common path: it maps the image's own space onto a target and runs the callback, while render()
 * calls it on a transparent image and icon() on request. A tint renders its source the same way
 * and recolours the result. Once an image is handed out as const, only its cached bounds change,
 * under a mutex.
 */
#include "controls/drawn_image.h"

#include "controls/detail/appearance.h"
#include "controls/detail/painted_icon.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <mutex>

namespace qv {

DrawnImage::DrawnImage(QSizeF size, bool isTemplate, bool flipped, Drawing drawing)
    : m_size(size)
    , m_template(isTemplate)
    , m_flipped(flipped)
    , m_drawing(std::move(drawing))
{
}

std::shared_ptr<const DrawnImage> DrawnImage::make(QSizeF size, bool isTemplate, bool flipped, Drawing drawing)
{
    return std::shared_ptr<const DrawnImage>(new DrawnImage(size, isTemplate, flipped, std::move(drawing)));
}

void DrawnImage::draw(QPainter& painter, const QRectF& target) const
{
    // An empty size would divide by zero in the scaling below.
    if (m_size.isEmpty() || !m_drawing)
        return;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / m_size.width(), target.height() / m_size.height());
    // Turns the y axis over for a y-up drawing: at height 16, its y 0 lands on the bottom edge and
    // its y 16 on the top.
    if (!m_flipped && !m_drawsYDown) {
        painter.translate(0, m_size.height());
        painter.scale(1, -1);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    m_drawing(painter, QRectF(QPointF(0, 0), m_size));
    painter.restore();
}

QImage DrawnImage::render(double ratio) const
{
    // A size of 18 x 18 at ratio 2 gives 36 x 36 pixels; one that rounds to nothing still gets a
    // single pixel, so the painter has a valid device.
    const QSize pixels = (m_size * ratio).toSize();
    QImage image(pixels.isEmpty() ? QSize(1, 1) : pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    draw(painter, QRectF(QPointF(0, 0), m_size));
    return image;
}

QIcon DrawnImage::icon() const
{
    // The lambda shares ownership of the copy, so the icon still draws after this image is gone.
    auto copy = std::shared_ptr<DrawnImage>(new DrawnImage(m_size, m_template, m_flipped, m_drawing));
    copy->m_drawsYDown = m_drawsYDown;
    return detail::paintedIcon([copy](QPainter& painter, const QRect& rect) { copy->draw(painter, rect); });
}

QRectF DrawnImage::opaqueContentRect() const
{
    // Held through the render, so concurrent first callers wait for one result. The mutex is not
    // recursive: a drawing must not ask for its own image's opaque rect.
    QMutexLocker lock(&m_opaqueMutex);
    if (!m_opaqueRect)
        m_opaqueRect = qv::opaqueContentRect(render(2));
    return *m_opaqueRect;
}

std::shared_ptr<const DrawnImage> imageWithColor(const std::shared_ptr<const DrawnImage>& image, const QColor& color)
{
    if (!image)
        return nullptr;
    if (image->m_tintColor.isValid() && image->m_tintColor == color)
        return image;
    const std::shared_ptr<const DrawnImage> source = image->m_tintSource ? image->m_tintSource : image;
    if (!color.isValid())
        return source;
    // The tinted image keeps its source and colour itself: nothing is registered by name.
    std::shared_ptr<DrawnImage> tinted(new DrawnImage(
        source->m_size, source->m_template, image->m_flipped, [source, color](QPainter& painter, const QRectF& rect) {
            // Rendered through a layer so that the fill takes the shape of the source alone.
            const double scale = std::max(2.0, painter.transform().m11() * painter.device()->devicePixelRatioF());
            // A painter scaled by 1.5 on a device of ratio 2 gets three pixels per point.
            QImage shape = source->render(scale);
            {
                QPainter fill(&shape);
                // SourceIn weights the new colour by the alpha already there, so soft edges stay
                // soft.
                fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
                fill.fillRect(QRectF(QPointF(0, 0), source->size()), color);
            }
            painter.drawImage(rect, shape);
        }));
    // Without this, draw() would flip a y-up image a second time.
    tinted->m_drawsYDown = true;
    tinted->m_tintColor = color;
    tinted->m_tintSource = source;
    return tinted;
}

QRectF opaqueContentRect(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    int x = 0, y = 0, width = pixels.width(), height = pixels.height();
    // The limit is 12.75, so alpha 12 counts as clear and 13 as opaque.
    auto opaque = [&](int px, int py) { return qAlpha(pixels.pixel(px, py)) > 0.05 * 255; };
    auto rowHas = [&](int row) {
        for (int px = x; px < x + width; ++px) {
            if (opaque(px, row))
                return true;
        }
        return false;
    };
    auto columnHas = [&](int column) {
        for (int py = y; py < y + height; ++py) {
            if (opaque(column, py))
                return true;
        }
        return false;
    };
    // Rows are trimmed first, then columns within the rows that remain. In a fully clear image the
    // height reaches 0 and the columns are skipped, which leaves an empty rect of full width.
    while (height > 0 && !rowHas(y)) {
        ++y;
        --height;
    }
    while (height > 0 && !rowHas(y + height - 1))
        --height;
    if (height > 0) {
        while (width > 0 && !columnHas(x)) {
            ++x;
            --width;
        }
        while (width > 0 && !columnHas(x + width - 1))
            --width;
    }
    const double scale = image.devicePixelRatio();
    return QRectF(x / scale, y / scale, width / scale, height / scale);
}

} // namespace qv
