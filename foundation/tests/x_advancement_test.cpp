/*
 * Checks that xAdvancement gives the width of "x" in a font, or the font's maximum width if it has
 * no "x", and that the result follows the point size.
 */
#include "foundation/x_advancement.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>

using namespace qv;

TEST(XAdvancement, IsTheWidthOfOneCharacterCell)
{
    QFont font(QStringLiteral("Monospace"));
    font.setPointSizeF(12);
    const QFontMetricsF metrics(font);
    const QSizeF advance = xAdvancement(font);
    if (metrics.inFont(QLatin1Char('x')))
        EXPECT_DOUBLE_EQ(advance.width(), metrics.horizontalAdvance(QLatin1Char('x')));
    else
        EXPECT_DOUBLE_EQ(advance.width(), metrics.maxWidth());
    EXPECT_EQ(xAdvancement(font), advance); // from the cache

    // The same font object at twice the size must not be answered with the width remembered for 12
    // points.
    font.setPointSizeF(24);
    EXPECT_GT(xAdvancement(font).width(), advance.width());
}
