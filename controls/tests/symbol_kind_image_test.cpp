/*
 * Renders symbol images by kind and checks object identity, single pixels and the drawing
 * parameters behind them. imageForKind() turns a kind, a style and optionally two colours into an
 * image object, and image(ratio, dark) paints that object as a bitmap of 16 points a side. Pixel
 * probes are given in points and multiplied by the ratio, so one expectation serves both
 * resolutions. Other tests call parametersForKind() and glyphStrokeColor() directly, where a pixel
 * would not tell which rule was applied.
 */
#include "controls/symbol_kind_image.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv {
namespace {

using Image = SymbolKindImage;

// Stops at the first pixel with any alpha. An image without pixels also counts as transparent, so
// callers must check the size first.
bool transparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
        }
    }
    return true;
}

// Pointers are compared here, not pixels: leaving out the style and passing 0 must lead to the
// same object, while another style leads to a different one.
TEST(SymbolKindImage, SameKindAndStyleGiveTheSameObject)
{
    // An empty kind gives a null pointer, unlike an unknown kind, which gives an image that draws
    // nothing.
    EXPECT_EQ(Image::imageForKind(QString()), nullptr);
    const auto first = Image::imageForKind(QStringLiteral("class"));
    EXPECT_EQ(first, Image::imageForKind(QStringLiteral("class"), 0));
    const auto badge = Image::imageForKind(QStringLiteral("class"), Image::Badge);
    EXPECT_NE(first, badge);
    EXPECT_EQ(badge->name(), QStringLiteral("SymbolKindImage_class_4"));
    // The name ends in the style as a lower-case hexadecimal number, so style 10 becomes "a".
    EXPECT_EQ(Image::imageForKind(QStringLiteral("block"), 10)->name(), QStringLiteral("SymbolKindImage_block_a"));
    // Images with custom colours are not shared: equal arguments give two objects, and the name
    // stays empty.
    const auto custom = Image::imageForKind(QStringLiteral("class"), 0, Qt::red, Qt::red);
    EXPECT_NE(custom, Image::imageForKind(QStringLiteral("class"), 0, Qt::red, Qt::red));
    EXPECT_TRUE(custom->name().isEmpty());
}

TEST(SymbolKindImage, UnknownOrColourlessKindsDrawNothing)
{
    // "Class" is in the list because kinds are matched with their case; only "class" has a colour.
    for (const char* kind : { "no such kind", "Class", "keyword", "runtime_error" }) {
        const auto image = Image::imageForKind(QString::fromUtf8(kind));
        ASSERT_NE(image, nullptr);
        const QImage pixels = image->image(1, false);
        // The size is checked first because transparent() would also accept an image without
        // pixels.
        EXPECT_EQ(pixels.size(), QSize(16, 16));
        EXPECT_TRUE(transparent(pixels)) << kind;
    }
}

// Each row is painted at both ratios from one image object. The third row asks for the dark look
// through the style while the appearance is light, and must give the same fill as the dark
// appearance in the second row.
TEST(SymbolKindImage, PixelProbesAtOneAndTwoPixelsPerPoint)
{
    struct Case {
        const char* kind;
        int style;
        bool dark;
        QColor fill; // probed inside the fill, left of the glyph
        bool transparentCorner;
    } const cases[] = {
        { "class", 0, false, QColor::fromRgbF(0.8f, 0.5f, 0.8f), false },
        { "class", 0, true, QColor::fromRgbF(0.3f, 0.0762f, 0.2979f), false },
        { "class", Image::Dark, false, QColor::fromRgbF(0.3f, 0.0762f, 0.2979f), false },
        { "method", Image::Badge, false, QColor::fromRgbF(0.25f, 0.45f, 0.9f), true },
        { "todo", Image::Badge, true, QColor(Qt::black), true },
    };
    for (const Case& row : cases) {
        const auto image = Image::imageForKind(QString::fromUtf8(row.kind), row.style);
        for (const double ratio : { 1.0, 2.0 }) {
            SCOPED_TRACE(std::string(row.kind) + (row.dark ? " dark @" : " light @") + std::to_string(int(ratio)));
            const QImage pixels = image->image(ratio, row.dark);
            EXPECT_EQ(pixels.width(), int(16 * ratio));
            // Point (3, 8) is pixel (3, 8) at ratio 1 and pixel (6, 16) at ratio 2.
            const QColor probe = pixels.pixelColor(int(3 * ratio), int(8 * ratio));
            // A difference of 2 per channel leaves room for rounding: 0.0762 of 255 is about 19.4,
            // which no 8-bit channel can hold exactly.
            EXPECT_NEAR(probe.red(), row.fill.red(), 2);
            EXPECT_NEAR(probe.green(), row.fill.green(), 2);
            EXPECT_NEAR(probe.blue(), row.fill.blue(), 2);
            EXPECT_EQ(probe.alpha(), 255);
            if (row.transparentCorner)
                EXPECT_EQ(pixels.pixelColor(int(ratio), int(ratio)).alpha(), 0);
            else
                EXPECT_GT(pixels.pixelColor(int(ratio), int(ratio)).alpha(), 0);
        }
    }
}

// The badge style clears the corner of "notice" but not that of "configuration", because
// parametersForKind() resets the style to 0 for the latter.
TEST(SymbolKindImage, ConfigurationStaysASquareAndPausedShowsTwoBars)
{
    const QImage configuration = Image::imageForKind(QStringLiteral("configuration"), Image::Badge)->image(1, false);
    EXPECT_GT(configuration.pixelColor(1, 1).alpha(), 0);
    const QImage notice = Image::imageForKind(QStringLiteral("notice"), Image::Badge)->image(1, false);
    EXPECT_EQ(notice.pixelColor(1, 1).alpha(), 0);

    const QImage paused = Image::imageForKind(QStringLiteral("paused"))->image(2, false);
    // At ratio 2 the bitmap is 32 pixels wide, so x = 12 is point 6, and x = 16 is the middle
    // between the bars.
    EXPECT_EQ(paused.pixelColor(12, 16), QColor(Qt::black)); // a bar
    EXPECT_EQ(paused.pixelColor(16, 16), QColor(Qt::white)); // between the bars
}

// Colour number 8 has a stroke colour in the light appearance only, and number 6 has none there
// either. The last check makes sure that the two appearances also differ once painted.
TEST(SymbolKindImage, WarningShadowOnlyInTheLightAppearance)
{
    int style = 0;
    Image::Parameters warning;
    Image::parametersForKind(QStringLiteral("warning"), &style, &warning);
    EXPECT_EQ(warning.colorNumber, 8);
    EXPECT_TRUE(Image::glyphStrokeColor(8, Image::Light, QColor()).isValid());
    EXPECT_FALSE(Image::glyphStrokeColor(8, Image::Dark, QColor()).isValid());
    EXPECT_FALSE(Image::glyphStrokeColor(6, Image::Light, QColor()).isValid());
    const auto image = Image::imageForKind(QStringLiteral("warning"));
    EXPECT_NE(image->image(2, false), image->image(2, true));
}

TEST(SymbolKindImage, FontRulesOfTheExclamationMark)
{
    struct Case {
        const char* kind;
        const char* font;
    } const cases[]
        = { { "notice", "" }, { "warning", "ArialRoundedMTBold" }, { "configuration", "ArialRoundedMTBold" } };
    for (const Case& row : cases) {
        // The style is passed by pointer and may be changed by the call, so each row starts again
        // from Badge.
        int style = Image::Badge;
        Image::Parameters parameters;
        Image::parametersForKind(QString::fromUtf8(row.kind), &style, &parameters);
        EXPECT_EQ(parameters.fontName, QString::fromUtf8(row.font)) << row.kind;
        EXPECT_EQ(parameters.glyph, QStringLiteral("!"));
        EXPECT_EQ(style == 0, std::string(row.kind) == "configuration");
    }
    int style = 0;
    Image::Parameters function;
    // Starting from 2 tells the two cases apart: multiplying would give 1.8, setting gives 0.9.
    function.fontScale = 2;
    Image::parametersForKind(QStringLiteral("function"), &style, &function);
    EXPECT_EQ(function.fontScale, 0.9); // set outright, not multiplied
}

// One valid colour without the other is refused for style 0, but the Dark style accepts a missing
// second colour.
TEST(SymbolKindImage, CustomColours)
{
    EXPECT_THROW(Image::imageForKind(QStringLiteral("color"), 0, Qt::red, QColor()), std::invalid_argument);
    const auto dark = Image::imageForKind(QStringLiteral("color"), Image::Dark, Qt::green, QColor());
    const QColor inner = dark->image(1, false).pixelColor(8, 1); // the inner ring in the custom colour
    EXPECT_GT(inner.green(), 200);
    EXPECT_LT(inner.red(), 50);

    const auto swatch = Image::imageForKind(QStringLiteral("color"), Image::Badge, Qt::blue, Qt::blue);
    const QImage pixels = swatch->image(1, false);
    // Both colours are blue, so the centre is pure blue whatever is drawn there.
    EXPECT_EQ(pixels.pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_EQ(pixels.pixelColor(0, 0).alpha(), 0);
}

} // namespace
} // namespace qv
