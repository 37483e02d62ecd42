/*
 * Checks how an EditorBar lays out its items, picks text colours and draws dividers. Items run
 * from left to right with a 1-point gap between them, below a 1-point strip at the top, and the
 * first flexible item takes the spare width. Most tests read itemFrame() on a bar that is never
 * shown; the layout and divider tests use real widget heights and a grabbed image.
 */
#include "controls/editor_bar.h"

#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qv {
namespace {

EditorBarItem* item(double width)
{
    auto* result = new EditorBarItem;
    result->setRequiredWidth(width);
    return result;
}

TEST(EditorBar, FlexibleItemLeavesRoomForTheGapsAfterItSoTheLastItemEndsAtTheEdge)
{
    EditorBar bar;
    bar.resize(400, 22);
    EditorBarItem* left = item(100);
    EditorBarItem* flexible = EditorBarItem::flexibleSpaceItem();
    EditorBarItem* right = item(50);
    bar.addItem(left);
    bar.addItem(flexible);
    bar.addItem(right);
    EXPECT_EQ(bar.itemFrame(left), QRectF(0, 1, 100, 21));
    // Spare width is 400 - 100 - 50 - 2 gaps = 248. It starts at 101, so the right item begins at
    // 101 + 248 + 1 = 350 and ends exactly at 400.
    EXPECT_EQ(bar.itemFrame(flexible), QRectF(101, 1, 248, 21));
    EXPECT_EQ(bar.itemFrame(right), QRectF(350, 1, 50, 21));
    EXPECT_EQ(left->editorBar(), &bar);

    flexible->setRequiredWidth(300); // more than the spare width: keeps its own
    EXPECT_EQ(bar.itemFrame(flexible).width(), 300);
}

// Above a view in a window's layout the bar keeps the height of its text, however tall the window.
TEST(EditorBar, TakesItsOwnHeightInALayout)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new EditorBar;
    EditorBarItem* label = item(60);
    bar->addItem(label);
    layout->addWidget(bar);
    // The stretch factor gives this filler all the extra height, so a taller window must not make
    // the bar grow.
    layout->addWidget(new QWidget, 1);
    for (const int height : { 300, 900 }) {
        window.resize(500, height);
        window.show();
        // Applies the new geometry at once instead of waiting for a posted layout request.
        layout->activate();
        EXPECT_GE(bar->height(), EditorBar::MinimumHeight) << height;
        EXPECT_EQ(bar->height(), bar->sizeHint().height()) << height;
        EXPECT_EQ(label->height(), bar->height() - 1) << height;
    }
}

TEST(EditorBar, HiddenItemHasNoWidthAndTakesNoGap)
{
    EditorBar bar;
    bar.resize(400, 22);
    EditorBarItem* first = item(40);
    EditorBarItem* hidden = item(60);
    EditorBarItem* last = item(30);
    bar.addItem(first);
    bar.addItem(hidden);
    bar.addItem(last);
    hidden->hide();
    // The first item ends at 40 and its gap at 41. The hidden one gets zero width there and adds
    // no gap, so the last item starts at 41 too.
    EXPECT_EQ(bar.itemFrame(hidden), QRectF(41, 1, 0, 21));
    EXPECT_EQ(bar.itemFrame(last).x(), 41);

    EditorBarItem* second = EditorBarItem::flexibleSpaceItem();
    second->setRequiredWidth(20);
    bar.insertItem(EditorBarItem::flexibleSpaceItem(), 1);
    bar.addItem(second);
    EXPECT_EQ(bar.itemFrame(second).width(), 20); // only the first flexible item stretches

    bar.removeItem(hidden);
    EXPECT_EQ(hidden->editorBar(), nullptr);
    // Five items were added and one removed. A removed item is detached but not deleted, so the
    // test deletes it itself.
    EXPECT_EQ(bar.items().size(), 4);
    delete hidden;
}

TEST(EditorBar, TextColourFollowsTheBackground)
{
    double alpha = 0;
    const QColor dark = EditorBar::textColorForBackgroundColor(QColor(30, 30, 30), &alpha);
    EXPECT_EQ(dark.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(dark.alphaF(), 0.847, 0.001);
    EXPECT_EQ(alpha, 1.0);
    // An invalid colour, meaning no background is set, is treated like a light one and gets dark,
    // opaque text.
    for (const QColor& light : { QColor(240, 240, 240), QColor() }) {
        const QColor text = EditorBar::textColorForBackgroundColor(light);
        EXPECT_LT(text.valueF(), 0.2);
        EXPECT_EQ(text.alphaF(), 1.0);
    }

    EditorBar bar;
    EditorBarItem* label = item(20);
    bar.addItem(label);
    // Set after the item was added: the bar must pass the new text colour on to items it already
    // holds.
    bar.setBackgroundColor(QColor(20, 20, 30));
    EXPECT_TRUE(bar.isDark());
    EXPECT_EQ(label->textColor(), bar.foregroundColor());
    EXPECT_EQ(label->textAlpha(), 1.0);
}

TEST(EditorBar, DividerStandsAfterAnItemThatEndsBeforeTheRightEdge)
{
    EditorBar bar;
    bar.resize(200, 22);
    bar.setBackgroundColor(QColor(250, 250, 250));
    bar.addItem(item(50));
    // 50 + 1 + 149 = 200, the full width, so a divider after this item would fall outside the bar.
    bar.addItem(item(149)); // ends at 200
    const QImage image = bar.grab().toImage();
    // The reference pixel lies inside the second item on the same row as the probes, so shading
    // from top to bottom cannot affect the comparison.
    const QColor plain = image.pixelColor(120, 11);
    EXPECT_NE(image.pixelColor(50, 11), plain); // divider after the first item
    EXPECT_EQ(image.pixelColor(199, 11), plain); // none at the right edge
}

} // namespace
} // namespace qv
