/*
 * Checks colour parsing, formatting, blending and luminance, and the reversal of a TimingFunction.
 * Parsing and formatting are tested against each other as a round trip, also from several threads
 * at once. Blending results are compared with tolerances because QColor stores its components with
 * limited precision.
 */
#include "foundation/animation_completion.h"
#include "foundation/color_extensions.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace ColorExtensions;

TEST(ColorExtensions, ParsesHexadecimalNotation)
{
    // Three to five digits use the short form, where each digit is doubled: "#F80" gives FF, 88,
    // 00, or 255, 136, 0. Only a fourth digit on its own adds alpha; "#ABCDE" stays opaque. Fewer
    // than three digits give white. A pair is read up to its first invalid digit, so "1G" is 1 and
    // "G1" is 0.
    struct Case {
        const char* text;
        int r, g, b, a; // 0-255
    } const cases[] = {
        { "#FF8000", 255, 128, 0, 255 }, { "FF8000", 255, 128, 0, 255 }, { "ff8000", 255, 128, 0, 255 },
        { "#F80", 255, 136, 0, 255 }, { "#F808", 255, 136, 0, 136 }, { "#ABCDE", 170, 187, 204, 255 },
        { "", 255, 255, 255, 255 }, { "#", 255, 255, 255, 255 }, { "#F", 255, 255, 255, 255 },
        { "#102030C0", 16, 32, 48, 192 }, { "#1G2030", 1, 32, 48, 255 }, { "#G12030", 0, 32, 48, 255 },
        { "#10203040FF", 16, 32, 48, 255 }, // more than eight digits: alpha is not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QColor color = colorWithHexString(QString::fromLatin1(c.text));
        EXPECT_EQ(color.red(), c.r);
        EXPECT_EQ(color.green(), c.g);
        EXPECT_EQ(color.blue(), c.b);
        EXPECT_EQ(color.alpha(), c.a);
    }
    EXPECT_EQ(colorWithHexString("#FF8000"), colorWithHexString("#FF8000"));
    EXPECT_FLOAT_EQ(float(colorWithHexString("#FF8000").greenF()), 128.0f / 255);
}

TEST(ColorExtensions, WritesHexadecimalNotationTruncating)
{
    // 0.5 * 255 is 127.5, cut to 127 or 7F; rounding would give 80.
    EXPECT_EQ(hexValue(QColor::fromRgbF(0.5, 0, 1)), "#7F00FF");
    EXPECT_EQ(hexValue(QColor::fromRgbF(1, 1, 1, 0.5)), "#FFFFFF7F");
    EXPECT_EQ(hexValue(colorWithHexString("#abcdef")), "#ABCDEF");
    EXPECT_EQ(hexValue(QColor()), "#000000");
    for (int k = 0; k < 256; ++k) { // every byte survives the round trip
        // The single arg() call fills all four markers, so k is used for red, green, blue and
        // alpha alike. At 255 the colour is opaque and the alpha digits are omitted, leaving "#"
        // and six digits.
        const QString hex = QStringLiteral("#%1%1%1%1").arg(k, 2, 16, QLatin1Char('0')).toUpper();
        EXPECT_EQ(hexValue(colorWithHexString(hex)), k == 255 ? hex.left(7) : hex);
    }
}

TEST(ColorExtensions, DarknessBlendingAndLuminance)
{
    EXPECT_TRUE(isDark(QColor::fromRgbF(0.5, 0.5, 0.5)));
    EXPECT_FALSE(isDark(QColor::fromRgbF(0.51, 0.51, 0.51)));

    const QColor white = QColor::fromRgbF(1, 1, 1);
    const QColor halfBlack = QColor::fromRgbF(0, 0, 0, 0.5);
    // Half of the black and half of the white remain: 0 * 0.5 + 1 * 0.5 = 0.5, over a background
    // that keeps the result opaque.
    const QColor blended = blendWithColorUsingOverCompositing(white, halfBlack);
    EXPECT_NEAR(blended.redF(), 0.5, 0.001);
    EXPECT_NEAR(blended.alphaF(), 1.0, 0.001);
    EXPECT_EQ(blendWithColorUsingOverCompositing(white, QColor()), white);
    EXPECT_EQ(blendWithColorUsingOverCompositing(white, QColor::fromRgbF(0, 0, 0, 0)), white);

    const QColor black = QColor::fromRgbF(0, 0, 0);
    EXPECT_EQ(colorWithLuminance(black, 0), black);
    // Multiplying black's components by any factor leaves 0, so lightening has to work another
    // way, yet must not tint the grey.
    const QColor grown = colorWithLuminance(black, 0.5);
    EXPECT_NEAR(luminance(grown), 0.5, 0.01);
    EXPECT_NEAR(grown.redF(), grown.blueF(), 1e-4); // grey stays grey
    EXPECT_NEAR(luminance(colorWithLuminance(white, 0.3)), 0.3, 1e-3); // darkened exactly

    // With k = 1 the result has the background's luminance.
    const QColor bg = QColor::fromRgbF(0.2, 0.2, 0.2);
    EXPECT_NEAR(luminance(luminanceAdjustedColorForBackgroundColor(white, bg, 1, 1)), luminance(bg), 0.011);

    // The opacity multiplies the existing alpha, 0.5 * 0.5 = 0.25, rather than replacing it.
    EXPECT_NEAR(colorWithOpacity(halfBlack, 0.5).alphaF(), 0.25, 0.001);
}

TEST(ColorExtensions, TransparentColorLooksTheSameOverItsBackground)
{
    const QColor background = QColor::fromRgbF(0.1, 0.1, 0.1);
    const QColor selection = QColor::fromRgbF(0.3, 0.4, 0.5);
    // Drawn over the background, the result must reproduce the selection. Blue sets the lower
    // limit for alpha: going from 0.1 to 0.5 with a component of at most 1 takes at least 0.4 /
    // 0.9, about 0.44.
    const QColor transparent = transparentColorForBackgroundColor(selection, background);
    EXPECT_LT(transparent.alphaF(), 1.0);
    const QColor drawn = blendWithColorUsingOverCompositing(background, transparent);
    EXPECT_NEAR(drawn.redF(), 0.3, 0.01);
    EXPECT_NEAR(drawn.greenF(), 0.4, 0.01);
    EXPECT_NEAR(drawn.blueF(), 0.5, 0.01);
    const QColor black = QColor::fromRgbF(0, 0, 0);
    EXPECT_EQ(transparentColorForBackgroundColor(black, QColor::fromRgbF(0, 0, 0)), black); // alpha 0: itself
}

TEST(ColorExtensions, HexCacheIsSharedAcrossThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 5000; ++i) {
                // 7 and 6000 share no factor, so the 5000 texts of one thread are all different,
                // while any two threads have at least 4000 in common. This mixes new entries with
                // repeated lookups.
                const QString text = QStringLiteral("#%1").arg((i * 7 + t) % 6000, 6, 16, QLatin1Char('0'));
                const QColor color = colorWithHexString(text);
                ASSERT_EQ(hexValue(color), text.toUpper());
            }
        });
    // Destroying a std::thread that is still joinable ends the program, so each is joined before
    // the vector goes.
    for (std::thread& thread : threads)
        thread.join();
}

TEST(TimingFunction, ReversedCurveAndIdentity)
{
    const TimingFunction linear = TimingFunction::linear();
    for (double x = 0; x <= 1.0; x += 0.05)
        EXPECT_NEAR(linear.valueForX(x), x, 0.001);
    // Reversing turns the curve about its centre: the control points swap and each coordinate
    // becomes 1 minus itself. (1, 1) becomes (0, 0) and (0.42, 0) becomes (0.58, 1).
    const TimingFunction reversed = TimingFunction({ 0.42, 0 }, { 1, 1 }).reversedFunction();
    EXPECT_EQ(reversed.controlPoint1(), QPointF(0, 0));
    EXPECT_NEAR(reversed.controlPoint2().x(), 0.58, 1e-6);
    EXPECT_NEAR(reversed.controlPoint2().y(), 1.0, 1e-6);
}

} // namespace
} // namespace qv
