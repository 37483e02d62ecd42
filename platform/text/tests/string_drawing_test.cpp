/*
 * Measures strings and paints them into white images, then judges the result from the pixels. Text
 * is drawn in strong colours so that a colour test can find its bounds without comparing whole
 * images, which would depend on the font's exact rendering. The cases cover size, the meaning of
 * the rect's origin under two drawing options, and truncation together with colours set on part of
 * the text.
 */
#include "platform/text/attributed_string.h"
#include "platform/text/string_drawing.h"
#include "platform/text/tests/text_fixture.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace qv {
namespace {

// Rows and columns of the image that hold a pixel matching predicate.
template <typename Predicate> QRect inkBounds(const QImage& image, Predicate predicate)
{
    // A null rect adds nothing to a union, so the result stays invalid when no pixel matches; the
    // truncation test relies on this.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (predicate(QColor(image.pixel(x, y))))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(StringDrawing, SizeFollowsTheFont)
{
    const QFont font = test::fixtureFont(20);
    const QSizeF size = sizeWithAttributes("abcd", { { FontAttributeName, font } });
    EXPECT_NEAR(size.width(), QFontMetricsF(font).horizontalAdvance("abcd"), 0.5);
    EXPECT_NEAR(size.height(), QFontMetricsF(font).height(), 1);
    EXPECT_EQ(sizeWithAttributes("", { { FontAttributeName, font } }).width(), 0);
}

TEST(StringDrawing, DeviceMetricsPutTheBaselineAtTheOrigin)
{
    QImage image(200, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // With this option y = 40 is the baseline, so the last inked row is 39, the one just above it.
    drawWithRect(painter, "HHHH", QRectF(10, 40, 180, 20), UsesDeviceMetrics,
        { { FontAttributeName, test::fixtureFont(20) }, { ForegroundColorAttributeName, QColor(Qt::red) } });
    // Here y = 5 is the top of the line instead, so the letters begin below 5 but before a full
    // ascent has passed.
    drawWithRect(painter, "HHHH", QRectF(100, 5, 180, 20), UsesLineFragmentOrigin,
        { { FontAttributeName, test::fixtureFont(20) }, { ForegroundColorAttributeName, QColor(Qt::blue) } });
    // Painting is finished before the pixels are read.
    painter.end();
    // White also has a high red value; the limit on green is what keeps the background out.
    const QRect red = inkBounds(image, [](QColor c) { return c.red() > 200 && c.green() < 80; });
    EXPECT_NEAR(red.bottom(), 39, 1) << "H stands on the baseline";
    const QRect blue = inkBounds(image, [](QColor c) { return c.blue() > 200 && c.green() < 80; });
    EXPECT_GT(blue.top(), 5);
    EXPECT_LT(blue.top(), 5 + QFontMetricsF(test::fixtureFont(20)).ascent());
}

TEST(StringDrawing, TruncatesTheTailAndHonoursRunColours)
{
    ParagraphStyle style;
    style.lineBreakMode = ParagraphStyle::LineBreakMode::ByTruncatingTail;
    // Sixty letters are far wider than the 100 allowed, and the image is 200 wide so that any
    // overflow would show.
    AttributedStringValue text(QString(60, QChar('M')),
        { { FontAttributeName, test::fixtureFont(16) }, { ParagraphStyleAttributeName, QVariant::fromValue(style) } });
    text.addAttribute(ForegroundColorAttributeName, QColor(Qt::red), { 0, 2 });
    QImage image(200, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawWithRect(painter, text, QRectF(0, 0, 100, 30), UsesLineFragmentOrigin);
    painter.end();
    // Pure red has a value of 255 and fails the darkness test, so it needs a condition of its own.
    const QRect ink = inkBounds(image, [](QColor c) { return c.value() < 128 || c.red() > 200 && c.green() < 80; });
    EXPECT_LE(ink.right(), 100) << "cut at the rect's width";
    EXPECT_TRUE(inkBounds(image, [](QColor c) { return c.red() > 200 && c.green() < 80; }).isValid());
}

} // namespace
} // namespace qv
