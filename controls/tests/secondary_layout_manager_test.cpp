/*
 * Checks how the secondary layout manager draws inactive selections and custom underlines. A
 * helper builds a complete text system of storage, manager, container and view, and can draw its
 * backgrounds or its glyphs into an image. The tests first compare computed colours and rectangles
 * with expected values, then look at single pixels to see that the drawing agrees with them.
 * Positions are taken from the manager's own line and glyph geometry, so they do not depend on
 * exact font metrics.
 */
#include "controls/secondary_layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"
#include "platform/user_defaults.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The order of the members matters because they are destroyed in reverse. The view goes first,
// while its container still exists, then the storage with the manager, then the defaults that the
// manager points to, and last the folder that holds their file.
struct SecondaryText {
    explicit SecondaryText(const QString& text, double pointSize = 20)
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(pointSize);
        storage = std::make_unique<TextStorage>(text, Attributes { { FontAttributeName, font } });
        // Ownership of this raw pointer passes to the storage a few lines below, and the container
        // likewise passes to the manager, so neither is deleted here.
        manager = new SecondaryLayoutManager(&defaults);
        auto* container = new TextContainer(QSizeF(400, TextContainer::LargeDimension));
        manager->addTextContainer(container);
        storage->addLayoutManager(manager);
        view = std::make_unique<TextView>(QRectF(0, 0, 400, 100), container);
    }
    // The image starts fully transparent, so the alpha of a pixel shows how strongly something was
    // drawn there. Backgrounds and glyphs are drawn separately so that letters do not disturb the
    // selection colours and the reverse.
    QImage draw(bool backgrounds)
    {
        QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const Range all { 0, storage->length() };
        if (backgrounds)
            manager->drawBackgroundForGlyphRange(painter, all, {});
        else
            manager->drawGlyphsForGlyphRange(painter, all, {});
        return image;
    }
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    std::unique_ptr<TextStorage> storage; // owns the layout manager, which owns the container
    SecondaryLayoutManager* manager = nullptr;
    std::unique_ptr<TextView> view;
};

TEST(SecondaryLayoutManager, InactiveSelectionIsGreyAtSeventyPercentOfItsAlpha)
{
    // The hue is dropped but the alpha is scaled: 200 / 255 is about 0.784, and 70 percent of that
    // is about 0.549.
    const QColor grey = SecondaryLayoutManager::inactiveSelectionColor(QColor(180, 90, 30, 200));
    EXPECT_EQ(grey.red(), 100);
    EXPECT_EQ(grey.green(), 100);
    EXPECT_EQ(grey.blue(), 100);
    EXPECT_NEAR(grey.alphaF(), 200 / 255.0 * 0.7, 0.005);

    SecondaryText text(QStringLiteral("selected text"));
    text.view->setSelectedTextAttributes({ { BackgroundColorAttributeName, QColor(180, 90, 30) } });
    // The view is never shown or focused, so its selection counts as inactive and is drawn grey.
    text.view->setSelectedRange({ 0, 8 });
    const QRectF first = text.manager->boundingRectForGlyphRange({ 0, 1 }, text.view->textContainer());
    const QPoint inside = first.center().toPoint();
    QColor drawn = text.draw(true).pixelColor(inside);
    // The image stores premultiplied colours, so reading one back at partial alpha can be off by a
    // rounding step.
    EXPECT_NEAR(drawn.red(), 100, 1);
    EXPECT_NEAR(drawn.alphaF(), 0.7, 0.01);

    // With this setting the selection keeps its own opaque colour, and the pixel can be compared
    // exactly.
    text.manager->setUseSameSelectionColorWhenInactive(true);
    drawn = text.draw(true).pixelColor(inside);
    EXPECT_EQ(drawn, QColor(180, 90, 30));
}

TEST(SecondaryLayoutManager, UnderlineBarAtTwentyPointsAndTrimmedOfBlanks)
{
    const auto bar = SecondaryLayoutManager::underlineBarForPointSize(20);
    EXPECT_DOUBLE_EQ(bar.offset, 2.3);
    EXPECT_DOUBLE_EQ(bar.thickness, 1.7);

    SecondaryText text(QStringLiteral("ab  \nnext"));
    text.manager->setUsesCustomUnderlineDrawing(true);
    // The range covers the two letters and the two blanks after them, so leaving out the bar under
    // the blanks is the manager's doing and not a matter of where the attribute ends.
    text.storage->addAttribute(UnderlineStyleAttributeName, UnderlineStyleSingle, { 0, 4 });
    text.storage->addAttribute(ForegroundColorAttributeName, QColor(Qt::red), { 0, 4 });
    Range fragment;
    const QRectF line = text.manager->lineFragmentRectForGlyphAtIndex(0, &fragment);
    // The baseline offset is measured from the top of the line fragment, so subtracting it from
    // the height gives the distance from the baseline to the bottom.
    const double fromBottom = line.height() - text.manager->baselineOffsetForGlyphAtIndex(0);
    const QRectF rect
        = text.manager->customUnderlineRect({ 0, 2 }, UnderlineStyleSingle, fromBottom, line, fragment, {}, false, 10);
    const double baseline = line.top() + text.manager->baselineOffsetForGlyphAtIndex(0);
    EXPECT_NEAR(rect.top() - baseline, 2.3, 0.1);
    EXPECT_NEAR(rect.height(), 1.7, 0.2);

    // Drawn: one bar under the letters, none under the blanks.
    const QImage image = text.draw(false);
    const QRectF letters = text.manager->boundingRectForGlyphRange({ 0, 2 }, text.view->textContainer());
    const QRectF blanks = text.manager->boundingRectForGlyphRange({ 2, 2 }, text.view->textContainer());
    // Rounding up picks the first pixel row that starts at or below the bar's top edge, since the
    // row above may be only partly covered.
    const int barRow = int(std::ceil(baseline + 2.3));
    // Both channels are checked because untouched pixels are transparent, and faint edge pixels
    // should not count as part of the bar.
    auto red = [&](double x) {
        return image.pixelColor(int(x), barRow).red() > 200 && image.pixelColor(int(x), barRow).alpha() > 200;
    };
    EXPECT_TRUE(red(letters.center().x()));
    EXPECT_FALSE(red(blanks.center().x()));
}

TEST(SecondaryLayoutManager, NewlineGetsHalfAnXAndADescenderLowersTheBar)
{
    SecondaryText text(QStringLiteral("g\n"));
    Range fragment;
    const QRectF line = text.manager->lineFragmentRectForGlyphAtIndex(0, &fragment);
    const double fromBottom = line.height() - text.manager->baselineOffsetForGlyphAtIndex(0);
    // Index 0 is the letter and index 1 the newline. Only these two values vary, so differences
    // between the rectangles come from them alone.
    auto rect = [&](Index index, bool single) {
        return text.manager->customUnderlineRect(
            { index, 1 }, UnderlineStyleSingle, fromBottom, line, fragment, {}, single, 10);
    };
    // In widget coordinates a larger top is lower on the screen, so the bar moves down when the
    // flag is set.
    EXPECT_GT(rect(0, true).top(), rect(0, false).top()); // below the g's descent
    EXPECT_TRUE(rect(1, false).isEmpty()); // a newline alone is not underlined
    EXPECT_GT(rect(1, true).width(), 0);
    EXPECT_TRUE(
        text.manager->customUnderlineRect({ 0, 1 }, UnderlineStyleThick, fromBottom, line, fragment, {}, true, 1)
            .isEmpty());
}

} // namespace
} // namespace qv
