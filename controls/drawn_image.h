#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QMutex>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace qv {

// An image defined by its drawing, rendered whenever it is needed (each resolution and appearance).
// A template image's colour does not matter, only its shape; controls tint it. A flipped image is
// drawn with y down, the others with y up. Immutable after creation, so any thread may draw it.
class DrawnImage {
public:
    // Draws into rect, which is the image's bounds (origin 0, 0) in the image's own space.
    using Drawing = std::function<void(QPainter& painter, const QRectF& rect)>;

    static std::shared_ptr<const DrawnImage> make(QSizeF size, bool isTemplate, bool flipped, Drawing drawing);

    QSizeF size() const { return m_size; }
    bool isTemplate() const { return m_template; }
    bool isFlipped() const { return m_flipped; }
    // For a tinted image: the colour and the untinted image it was made from.
    QColor tintColor() const { return m_tintColor; }
    std::shared_ptr<const DrawnImage> tintSource() const { return m_tintSource; }

    // Draws the image scaled into target (y down, as Qt paints).
    void draw(QPainter& painter, const QRectF& target) const;
    QImage render(double devicePixelRatio) const;
    QIcon icon() const;
    // The rect, in points from the top-left, that bounds the pixels with alpha above 0.05 (rendered at
    // two pixels per point; kept after the first call).
    QRectF opaqueContentRect() const;

private:
    friend std::shared_ptr<const DrawnImage> imageWithColor(
        const std::shared_ptr<const DrawnImage>& image, const QColor& color);
    DrawnImage(QSizeF size, bool isTemplate, bool flipped, Drawing drawing);

    QSizeF m_size;
    bool m_template = false;
    bool m_flipped = false;
    bool m_drawsYDown = false; // a tint draws its source's rendering, already y down
    Drawing m_drawing;
    QColor m_tintColor;
    std::shared_ptr<const DrawnImage> m_tintSource;
    mutable QMutex m_opaqueMutex;
    mutable std::optional<QRectF> m_opaqueRect;
};

// The image's shape filled with color. Tinting a tinted image starts again from its untinted source;
// the colour the image already has returns it unchanged; an invalid colour returns the untinted source.
std::shared_ptr<const DrawnImage> imageWithColor(const std::shared_ptr<const DrawnImage>& image, const QColor& color);

// The rect, in points from the top-left, bounding the pixels of image whose alpha exceeds 0.05.
QRectF opaqueContentRect(const QImage& image);

// Registers the interface glyphs drawn in code under their names; later calls do nothing.
void registerCodeDrawnImages();
// A registered image, or null.
std::shared_ptr<const DrawnImage> imageNamed(const QString& name);

} // namespace qv
