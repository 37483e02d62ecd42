/*
 * Checks a button that sits inside text as an attachment: its size, its plate colours and its
 * mouse tracking. Size depends on the surroundings, so CellText builds a whole text system around
 * the cell and asks for its frame at the attachment's index. Colours and tracking need no text;
 * there the cell is used directly, with a plain widget receiving the mouse events.
 */
#include "controls/button_text_attachment_cell.h"
#include "platform/event.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Text storage holding the text before, the button and the text after, laid out in one container
// of the given width.
struct CellText {
    CellText(const QString& before, const QString& after, double containerWidth, QImage image = {})
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10);
        storage = std::make_unique<TextStorage>(before, Attributes { { FontAttributeName, font } });
        auto owned = std::make_unique<ButtonTextAttachmentCell>(QStringLiteral("Fix"), image);
        // The raw pointer is taken before the move, since owned is empty afterwards and the tests
        // still need to reach the cell.
        cell = owned.get();
        AttributedStringValue button = ButtonTextAttachmentCell::attributedStringWithButtonCell(std::move(owned));
        // The attachment is a single character, hence the range of length 1. It stands at index
        // before.length().
        button.addAttribute(FontAttributeName, font, { 0, 1 });
        storage->appendAttributedString(button);
        storage->appendAttributedString(AttributedStringValue(after, { { FontAttributeName, font } }));
        manager = new LayoutManager;
        container = new TextContainer(QSizeF(containerWidth, TextContainer::LargeDimension));
        manager->addTextContainer(container);
        storage->addLayoutManager(manager);
        index = before.length();
    }
    QRectF frame() { return cell->cellFrameForTextContainer(container, {}, {}, index); }
    std::unique_ptr<TextStorage> storage;
    ButtonTextAttachmentCell* cell = nullptr;
    LayoutManager* manager = nullptr;
    TextContainer* container = nullptr;
    Index index = 0;
};

QImage wide(int width)
{
    QImage image(width, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    return image;
}

TEST(ButtonTextAttachmentCell, WidthFromTheFontAndTheContainer)
{
    CellText roomy(QStringLiteral("see "), QStringLiteral(" here"), 1000, wide(60));
    EXPECT_DOUBLE_EQ(roomy.frame().width(), 70); // 2 × (round(3.5) + 1) + 60
    // The same button would want 70 points, more than the 50-point container, so its width is cut
    // to 45.
    CellText narrow(QStringLiteral("see "), QStringLiteral(" here"), 50, wide(60));
    EXPECT_DOUBLE_EQ(narrow.frame().width(), 45);

    CellText capped(QStringLiteral("x"), QString(), 1000);
    capped.cell->setTitle(QString(200, QLatin1Char('W')));
    // The limit scales with the font: 12 × 10 points = 120, however long the title.
    capped.cell->setMaxWidthPointSizeFactor(12);
    capped.frame(); // takes the text's 10-point font
    EXPECT_LE(capped.cell->cellSize().width(), 120);
}

TEST(ButtonTextAttachmentCell, AloneOnItsLineItIsAsTallAsALine)
{
    // Line breaks on both sides leave the button alone on its line, where it takes the full
    // default line height. With text beside it, as in the second case, it is only as tall as the
    // font's ascent.
    CellText alone(QStringLiteral("first\n"), QStringLiteral("\nlast"), 1000);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    EXPECT_DOUBLE_EQ(alone.frame().height(), alone.manager->defaultLineHeightForFont(font));
    CellText inside(QStringLiteral("first "), QStringLiteral(" last"), 1000);
    EXPECT_DOUBLE_EQ(inside.frame().height(), QFontMetricsF(font).ascent());
}

TEST(ButtonTextAttachmentCell, PlateColours)
{
    EXPECT_NEAR(ButtonTextAttachmentCell::plateColor(true, true).alphaF(), 0.35, 0.01);
    EXPECT_EQ(ButtonTextAttachmentCell::plateColor(true, false).rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(ButtonTextAttachmentCell::plateColor(false, true).alphaF(), 0.2, 0.01);
    EXPECT_NEAR(ButtonTextAttachmentCell::plateColor(false, false).alphaF(), 0.12, 0.01);
}

TEST(ButtonTextAttachmentCell, ReleaseInsideSendsTheActionOnceAndOutsideNothing)
{
    ButtonTextAttachmentCell cell(QStringLiteral("Fix"));
    int calls = 0;
    cell.setAction([&](ButtonTextAttachmentCell*) { ++calls; });
    QWidget view;
    view.resize(200, 50);
    const QRectF frame(10, 10, 40, 16);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 15), QPointF(20, 15), Qt::LeftButton, Qt::LeftButton, {});
    // trackMouse returns while the button is still down. The cell stays highlighted until the view
    // receives the release, which decides whether the action runs.
    ASSERT_TRUE(cell.trackMouse(Event::fromQEvent(&press, &view), frame, &view, true));
    EXPECT_TRUE(cell.isHighlighted());
    // (100, 40) lies outside the frame, which spans x 10 to 50 and y 10 to 26.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 40));
    EXPECT_FALSE(cell.isHighlighted());
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(cell.trackMouse(Event::fromQEvent(&press, &view), frame, &view, true));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(20, 15));
    // Tracking ended with the first release, so this second one must not send the action again.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace qv
