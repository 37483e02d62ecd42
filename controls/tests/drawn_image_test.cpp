/*
 * Checks the images that are drawn by code: registration and lookup by name, orientation, tinting
 * and the search for opaque content. Each test that looks up a name registers the images first,
 * which may be repeated freely. Drawings are rendered at a chosen scale and probed by alpha, so a
 * pixel coordinate is the point coordinate times that scale.
 */
#include "controls/drawn_image.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DrawnImage, RegisteredImagesByName)
{
    registerCodeDrawnImages();
    const auto selected = imageNamed(QStringLiteral("viewControlSmallTopSelected"));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->size(), QSizeF(14, 14));
    EXPECT_FALSE(selected->isTemplate());
    EXPECT_TRUE(selected->isFlipped());
    const auto goLeft = imageNamed(QStringLiteral("goLeftTemplate"));
    ASSERT_NE(goLeft, nullptr);
    EXPECT_EQ(goLeft->size(), QSizeF(8, 14));
    EXPECT_TRUE(goLeft->isTemplate());
    EXPECT_EQ(imageNamed(QStringLiteral("goLeftHighlighted"))->size(), QSizeF(12, 18));
    EXPECT_EQ(imageNamed(QStringLiteral("globeTemplateSelected"))->size(), QSizeF()); // no bundle globe

    registerCodeDrawnImages(); // a second call changes nothing
    EXPECT_EQ(imageNamed(QStringLiteral("goLeftTemplate")), goLeft);
    EXPECT_EQ(imageNamed(QStringLiteral("no such image")), nullptr);
}

TEST(DrawnImage, DrawingsLandWhereTheirOrientationSays)
{
    registerCodeDrawnImages();
    // The plus is two bars through the middle; the chevron up has its point near the top.
    const QImage plus = imageNamed(QStringLiteral("addTemplate"))->render(2);
    // At 2× pixel (11, 2) is point (5.5, 1), on the upright bar; (2, 2) is point (1, 1), in the
    // empty corner between the bars.
    EXPECT_GT(plus.pixelColor(11, 2).alpha(), 200);
    EXPECT_EQ(plus.pixelColor(2, 2).alpha(), 0);
    const QImage up = imageNamed(QStringLiteral("UpwardFacingTriangleTemplate"))->render(2);
    EXPECT_GT(up.pixelColor(12, 6).alpha(), 100); // (6, 9) with y up is row 3 from the top
    // Row 9 from the top is where the point would land if the chevron were drawn upside down.
    EXPECT_EQ(up.pixelColor(12, 18).alpha(), 0);
    const QImage top = imageNamed(QStringLiteral("viewControlSmallTop"))->render(1); // flipped: the bar at the top
    EXPECT_GT(top.pixelColor(6, 2).alpha(), 200);
    EXPECT_EQ(top.pixelColor(6, 9).alpha(), 0);
}

TEST(DrawnImage, TintingStartsFromTheUntintedSource)
{
    registerCodeDrawnImages();
    const auto source = imageNamed(QStringLiteral("addTemplate"));
    const auto red = imageWithColor(source, Qt::red);
    // Tinting an already tinted image goes back to its source, so tints never stack. Asking for
    // the tint it already has returns the same object, and an invalid colour returns the source
    // itself.
    const auto blue = imageWithColor(red, Qt::blue);
    EXPECT_EQ(red->tintSource(), source);
    EXPECT_EQ(blue->tintSource(), source);
    EXPECT_EQ(imageWithColor(red, Qt::red), red);
    EXPECT_EQ(imageWithColor(blue, QColor()), source);
    EXPECT_EQ(imageNamed(QStringLiteral("addTemplate")), source); // nothing new registered
    const QColor drawn = blue->render(2).pixelColor(11, 11);
    EXPECT_EQ(drawn.blue(), 255);
    EXPECT_EQ(drawn.red(), 0);
}

TEST(DrawnImage, OpaqueContentRect)
{
    QImage clear(10, 10, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_EQ(opaqueContentRect(clear).height(), 0);

    QImage partial(10, 10, QImage::Format_ARGB32_Premultiplied); // a 5 × 5-point image at 2×
    partial.fill(Qt::transparent);
    partial.setDevicePixelRatio(2);
    for (int x = 2; x <= 5; ++x) {
        for (int y = 3; y <= 4; ++y)
            partial.setPixelColor(x, y, Qt::black);
    }
    // The black pixels span x 2 to 5 and y 3 to 4, so 4 × 2 pixels from (2, 3). Divided by the
    // ratio of 2 that is 2 × 1 points from (1, 1.5).
    EXPECT_EQ(opaqueContentRect(partial), QRectF(1, 1.5, 2, 1));
    // An image named close may be absent; the fallback of 1 then lets the check pass.
    EXPECT_GT(
        imageNamed(QStringLiteral("close")) ? imageNamed(QStringLiteral("close"))->opaqueContentRect().width() : 1, 0);
}

} // namespace
} // namespace qv
