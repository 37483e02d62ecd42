/*
 * Tests how an editor paints the matches of a text search and the dimming around them. A fake
 * finder supplies the matches, the editor paints into an image, and the tests read pixels from it
 * or inspect the dim layers after the paint. The last two tests need no fixture: they check the
 * choice of dim colour and the opacity curve that the layers fade with.
 */
#include "editor/view/tests/editor_test_support.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace qv {
namespace {

class EditorFindDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        Editor::setThemeColorsProvider([] {
            return EditorThemeColors { Qt::white, Qt::black, Qt::black, QColor(0, 0, 255), Qt::gray, Qt::white };
        });
        // The editor takes ownership of the finder, so the raw pointer is taken before the move
        // and is only for changing matches during a test.
        auto owned = std::make_unique<FakeTextFinder>();
        finder = owned.get();
        editor().setTextFinder(std::move(owned));
        editor().colorThemeChanged();
    }
    // The provider is static and would otherwise carry over into later tests.
    void TearDown() override { Editor::setThemeColorsProvider({}); }

    Editor& editor() { return *fixture.editor; }
    // Paints the editor's visible rect the way a display pass does.
    QImage draw()
    {
        const QRectF rect = editor().visibleRect();
        QImage image(rect.size().toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(-rect.topLeft());
        editor().drawRect(painter, rect);
        return image;
    }
    // Adding the container origin gives editor coordinates. Subtracting the visible rect's corner
    // matches the translation in draw(), so the result is a pixel position in its image.
    QPointF centreOf(Range range)
    {
        LayoutManager* lm = editor().layoutManager();
        return lm->boundingRectForGlyphRange(range, editor().textContainer()).center() + editor().textContainerOrigin()
            - editor().visibleRect().topLeft();
    }

    EditorInContainer fixture { QSize(400, 200), QStringLiteral("one    two\nthree    four\nfive\nsix\n") };
    FakeTextFinder* finder = nullptr;
};

TEST_F(EditorFindDrawing, SelectedMatchesAreFilledStronglyAndOthersMutedly)
{
    // Both matches are runs of four spaces, at 3 after "one" and at 16 after "three", so no glyph
    // covers the sampled centre pixels.
    finder->matches = { Range(3, 4), Range(16, 4) };
    editor().setSelectedRange({ 16, 4 });
    fixture.settle();
    const QImage image = draw();
    const QColor other = image.pixelColor(centreOf({ 3, 4 }).toPoint());
    const QColor selected = image.pixelColor(centreOf({ 16, 4 }).toPoint());
    EXPECT_EQ(selected, QColor(Qt::yellow));
    EXPECT_NE(other, QColor(Qt::white));
    EXPECT_NE(other, selected);
    EXPECT_FALSE(editor().findDimLayers()); // one selection: no dimming

    // Without a search nothing is filled.
    finder->matches.clear();
    EXPECT_NE(draw().pixelColor(centreOf({ 16, 4 }).toPoint()), QColor(Qt::yellow));
}

TEST_F(EditorFindDrawing, SeveralSelectionsDimAboveAndBelowAndTheDimmingFadesOut)
{
    finder->matches = { Range(3, 4), Range(16, 4) };
    editor().setSelectedRanges({ Range(3, 4), Range(16, 4) });
    fixture.settle();
    draw();
    ASSERT_TRUE(editor().findDimLayers());
    const auto& layers = *editor().findDimLayers();
    LayoutManager* lm = editor().layoutManager();
    const double origin = editor().textContainerOrigin().y();
    // The first layer ends where the first match's line begins and the second starts below the
    // last match, which leaves the lines between them undimmed.
    EXPECT_DOUBLE_EQ(
        layers[0].frame.bottom(), lm->boundingRectForGlyphRange({ 3, 4 }, editor().textContainer()).top() + origin);
    EXPECT_DOUBLE_EQ(
        layers[1].frame.top(), lm->boundingRectForGlyphRange({ 16, 4 }, editor().textContainer()).bottom() + origin);
    EXPECT_EQ(layers[0].targetOpacity(), 1.0);
    EXPECT_EQ(layers[0].color, QColor::fromRgbF(0, 0, 0, 0.05));

    // Back to one selection: the two layers move to the fading list instead of vanishing.
    editor().setSelectedRange({ 16, 4 });
    fixture.settle();
    draw();
    EXPECT_FALSE(editor().findDimLayers());
    ASSERT_EQ(editor().fadingFindDimLayers().size(), 2);
    const qint64 now = FadingLayer::fadeClock();
    for (const FadingLayer& layer : editor().fadingFindDimLayers()) {
        EXPECT_EQ(layer.targetOpacity(), 0.0);
        EXPECT_EQ(layer.opacityAt(now + 300), 0.0);
    }
}

TEST(EditorFindDim, AVeryDarkBackgroundIsLightenedInsteadOfDarkened)
{
    // Near black gets a faint white, while a dark grey of 60 still gets black, at 0.2 instead of
    // the 0.05 used on white.
    EXPECT_EQ(Editor::findDimColor(QColor(10, 10, 10), true), QColor::fromRgbF(1, 1, 1, 0.07));
    EXPECT_EQ(Editor::findDimColor(QColor(60, 60, 60), true), QColor::fromRgbF(0, 0, 0, 0.2));
    EXPECT_EQ(Editor::findDimColor(Qt::white, false), QColor::fromRgbF(0, 0, 0, 0.05));
}

TEST(FadingLayers, AFadeStartsFromTheOpacityShownAndFollowsItsCurve)
{
    FadingLayer layer;
    layer.setOpacity(0);
    layer.fadeTo(1, 300, 1000);
    EXPECT_EQ(layer.opacityAt(1000), 0.0);
    // A tenth of the 300 has passed, where a straight line would give exactly 0.1.
    const double early = layer.opacityAt(1030);
    EXPECT_GT(early, 0.1); // the curve rises fast, then eases out
    EXPECT_LT(early, 1.0);
    // Reversing midway must not jump: the new fade starts at the opacity reached at 1030 and ends
    // at 1330.
    layer.fadeTo(0, 300, 1030);
    EXPECT_DOUBLE_EQ(layer.opacityAt(1030), early);
    EXPECT_EQ(layer.opacityAt(1330), 0.0);
    EXPECT_FALSE(layer.isFading(1330));
}

} // namespace
} // namespace qv
