#include "editor/margins/scroller.h"

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

// A style that draws over the whole of what it is given, whatever the painter's clip.
class ClipIgnoringStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawComplexControl(
        ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const override
    {
        painter->save();
        painter->setClipping(false);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        painter->restore();
    }
};

// The bar drawn from its pictures is the bar the style draws: wherever the knob stands, after a resize,
// with a knob of another length (a tall one too, whose picture is drawn a band of rows at a time), for a
// style that draws the page areas apart (its bars are drawn by the style directly), and for one that
// draws past the painter's clip (its knobs are drawn at once).
TEST(Scroller, DrawsWhatItsStyleDrawsWhereverTheKnobStands)
{
    struct Step {
        QSize size;
        int maximum, pageStep, value;
    };
    const Step steps[] = {
        { { 15, 400 }, 1000, 100, 0 },
        { { 15, 400 }, 1000, 100, 1 },
        { { 15, 400 }, 1000, 100, 30 }, // the knob's margin meets the top button
        { { 15, 400 }, 1000, 100, 990 }, // and the bottom one
        { { 15, 400 }, 1000, 100, 537 },
        { { 15, 400 }, 1000, 100, 1000 },
        { { 15, 400 }, 5000, 100, 2500 }, // a shorter knob
        { { 15, 250 }, 5000, 100, 4000 }, // a shorter bar
        { { 15, 250 }, 0, 100, 0 }, // nothing to scroll
        { { 15, 700 }, 40, 600, 20 }, // a knob taller than a band
        { { 15, 700 }, 41, 600, 20 }, // one line more
        { { 15, 700 }, 40, 600, 40 },
    };
    for (const QString& styleName :
        { QStringLiteral("Fusion"), QStringLiteral("Windows"), QStringLiteral("Fusion drawing past the clip") }) {
        std::unique_ptr<QStyle> style(styleName.endsWith(QLatin1String("clip"))
                ? new ClipIgnoringStyle(QStyleFactory::create(QStringLiteral("Fusion")))
                : QStyleFactory::create(styleName));
        if (!style)
            continue;
        Scroller scroller(Qt::Vertical);
        QScrollBar plain(Qt::Vertical);
        scroller.setStyle(style.get());
        plain.setStyle(style.get());
        for (const Step& step : steps) {
            for (QScrollBar* bar : { static_cast<QScrollBar*>(&scroller), &plain }) {
                bar->resize(step.size);
                bar->setRange(0, step.maximum);
                bar->setPageStep(step.pageStep);
                bar->setValue(step.value);
            }
            const QImage drawn = scroller.grab().toImage();
            EXPECT_EQ(drawn, plain.grab().toImage())
                << qPrintable(styleName) << " at " << step.value << " of " << step.maximum << ", "
                << step.size.height() << " high";
            // Drawn again from the same pictures.
            EXPECT_EQ(scroller.grab().toImage(), drawn);
        }
    }
}

// Counts the bars the style draws.
class CountingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawComplexControl(
        ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const override
    {
        ++drawn;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    mutable int drawn = 0;
};

// Once its pictures are made, the bar is drawn without the style wherever the knob stands, at either end
// under the arrow buttons too: the style's gradients over the bar's height are what is spared.
TEST(Scroller, DrawsFromItsPicturesAtEitherEnd)
{
    auto* style = new CountingStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Scroller scroller(Qt::Vertical);
    scroller.setStyle(style);
    scroller.resize(15, 400);
    scroller.setRange(0, 1000);
    scroller.setPageStep(100);
    scroller.grab();
    for (const int value : { 0, 10, 500, 990, 1000 }) {
        scroller.setValue(value);
        const int before = style->drawn;
        scroller.grab();
        EXPECT_EQ(style->drawn, before) << "at " << value;
    }
    scroller.setStyle(nullptr);
    delete style;
}

// A bar whose knob meets the arrow buttons wherever it stands (a text a little wider than its view), or
// that has nothing to scroll, is drawn as the style draws it, by the style once for what it shows: a key
// that repaints the bar with nothing changed costs no drawing of the style. A longer range later leaves the knob room, and the bar
// is drawn from its pictures from then on.
TEST(Scroller, ABarWithoutRoomForItsKnobIsDrawnByTheStyleOnlyWhenItChanges)
{
    auto* style = new CountingStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Scroller scroller(Qt::Horizontal);
    QScrollBar plain(Qt::Horizontal);
    scroller.setStyle(style);
    plain.setStyle(style);
    for (QScrollBar* bar : { static_cast<QScrollBar*>(&scroller), &plain }) {
        bar->resize(600, 14);
        bar->setRange(0, 2);
        bar->setPageStep(580);
    }
    for (const int value : { 0, 1, 2 }) {
        scroller.setValue(value);
        plain.setValue(value);
        const QImage drawn = scroller.grab().toImage();
        EXPECT_EQ(drawn, plain.grab().toImage()) << "at " << value;
        const int before = style->drawn;
        EXPECT_EQ(scroller.grab().toImage(), drawn) << "at " << value;
        EXPECT_EQ(style->drawn, before) << "drawn again at " << value;
    }

    // Nothing to scroll (a short text): the same.
    scroller.setRange(0, 0);
    plain.setRange(0, 0);
    const QImage still = scroller.grab().toImage();
    EXPECT_EQ(still, plain.grab().toImage());
    const int before = style->drawn;
    EXPECT_EQ(scroller.grab().toImage(), still);
    EXPECT_EQ(style->drawn, before) << "drawn again with nothing to scroll";

    scroller.setRange(0, 5000);
    scroller.setPageStep(100);
    scroller.setValue(2500);
    plain.setRange(0, 5000);
    plain.setPageStep(100);
    plain.setValue(2500);
    EXPECT_EQ(scroller.grab().toImage(), plain.grab().toImage());
    for (const int value : { 100, 1200, 4000 }) {
        scroller.setValue(value);
        plain.setValue(value);
        const int before = style->drawn;
        const QImage drawn = scroller.grab().toImage();
        EXPECT_EQ(style->drawn, before) << "at " << value << " of the longer range";
        EXPECT_EQ(drawn, plain.grab().toImage()) << "at " << value << " of the longer range";
    }
    // Lines added and taken away again make the knob longer and shorter by turns: each length is drawn
    // by the style once.
    scroller.setPageStep(1000);
    plain.setPageStep(1000);
    for (const int round : { 0, 1 }) {
        for (const int maximum : { 5000, 5600 }) {
            scroller.setRange(0, maximum);
            plain.setRange(0, maximum);
            const int before = style->drawn;
            const QImage drawn = scroller.grab().toImage();
            if (round == 1)
                EXPECT_EQ(style->drawn, before) << "a knob of a length drawn before, of " << maximum;
            EXPECT_EQ(drawn, plain.grab().toImage()) << "of " << maximum;
        }
    }
    scroller.setStyle(nullptr);
    plain.setStyle(nullptr);
    delete style;
}

} // namespace
} // namespace qv
