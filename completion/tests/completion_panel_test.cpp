// The completion panel's sizes and placement, the row view's emphasis, layout, truncation and docs button,
// and the list's repainting on selection changes.
#include "completion/panel/completion_cell_view.h"
#include "completion/panel/completion_panel_layout.h"
#include "completion/panel/completion_table_view.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace CompletionPanelLayout;

TEST(CompletionPanelLayout, PlacementBelowAboveShrinkingAndClamping)
{
    struct Case {
        const char* name;
        int rows;
        QRectF glyph;
        QRect visible;
        bool aboveBefore;
        QRect frame;
        bool above;
    };
    const int rh = 20;
    // The room on each side decides. A glyph at 140 with height 16 leaves 300 - 156 = 144 below,
    // which holds 7 whole rows, or 140. A glyph at 55 leaves 130 - 71 = 59, less than 3 rows, so
    // the frame takes all 59. With a glyph at 40 in a height of 70 there are 14 below and 40
    // above, so it goes above with 40 + 20 = 60 and starts at -20, outside the visible area.
    const Case cases[] = {
        { "20 candidates: 8 rows below", 8, QRectF(100, 100, 10, 16), QRect(0, 0, 1920, 1080), false,
            QRect(90, 116, 300, 160), false },
        { "2 candidates: 2 rows", 2, QRectF(100, 100, 10, 16), QRect(0, 0, 1920, 1080), false, QRect(90, 116, 300, 40),
            false },
        { "near the bottom with more room above: above, bottom on the glyph's top", 8, QRectF(100, 1000, 10, 16),
            QRect(0, 0, 1920, 1080), false, QRect(90, 840, 300, 160), true },
        { "once above, it stays above though it would fit below", 8, QRectF(100, 500, 10, 16), QRect(0, 0, 1920, 1080),
            true, QRect(90, 340, 300, 160), true },
        { "more room below but not for 8: fewer rows", 8, QRectF(100, 140, 10, 16), QRect(0, 0, 1920, 300), false,
            QRect(90, 156, 300, 140), false },
        { "down to 3 rows, then the height rests on the bottom", 8, QRectF(100, 55, 10, 16), QRect(0, 0, 1920, 130),
            false, QRect(90, 71, 300, 59), false },
        { "above without room for 3 rows: the space above and one row", 8, QRectF(100, 40, 10, 16),
            QRect(0, 0, 1920, 70), false, QRect(90, -20, 300, 60), true },
    };
    for (const Case& c : cases) {
        // The left edge 90 and the width 300 are passed through unchanged. Only the top, the
        // height and the side are worked out here; keeping the panel within the screen's width is
        // the job of adjustFrameToScreen.
        const Placement placed = placeVertically(c.rows, rh, c.glyph, 90, 300, c.visible, c.aboveBefore);
        EXPECT_EQ(placed.frame, c.frame) << c.name;
        EXPECT_EQ(placed.aboveText, c.above) << c.name;
    }
}

TEST(CompletionPanelLayout, TheScreenKeepsThePanelWithinItsWidth)
{
    const QRect screen(0, 0, 1000, 800);
    // Only the horizontal part changes. A right edge at 900 + 300 = 1200 is moved back to 1000,
    // which gives 700, and a panel wider than the screen is cut to its width. The top and the
    // height stay as given.
    EXPECT_EQ(adjustFrameToScreen(QRect(-20, 5, 300, 100), screen), QRect(0, 5, 300, 100));
    EXPECT_EQ(adjustFrameToScreen(QRect(900, 5, 300, 100), screen), QRect(700, 5, 300, 100));
    EXPECT_EQ(adjustFrameToScreen(QRect(100, 5, 1400, 100), screen), QRect(0, 5, 1000, 100)) << "wider than the screen";
    EXPECT_EQ(adjustFrameToScreen(QRect(100, 5, 300, 100), QRect()), QRect(0, 5, 0, 100))
        << "no screen counts as an empty one at the origin";
}

TEST(CompletionPanelLayout, RowHeightAndDescriptionFontFollowTheListFont)
{
    QFont twelve;
    twelve.setPointSizeF(12);
    EXPECT_EQ(rowHeightForFont(twelve), 20);
    // The description is smaller than the list font at 12 and 20 points, but a 10 point list font
    // keeps it at 10.
    EXPECT_EQ(descriptionPointSize(12), 11);
    EXPECT_EQ(descriptionPointSize(10), 10);
    EXPECT_EQ(descriptionPointSize(20), 18);
}

CompletionPtr item(const QString& string, const QString& display, const QString& word)
{
    CompletionPtr c = Completion::withString(string);
    c->display = display;
    c->word = word;
    return c;
}

// Writes the display with the emphasised parts in brackets, so that a case can be read as plain
// text. The ranges have to be ascending and must not overlap, because the text between them is
// copied from the end of the previous one.
QString emphasised(const Completion& c)
{
    // An empty display means that the row shows the string, and the ranges then refer to that.
    const QString display = c.display.isEmpty() ? c.string : c.display;
    QString marked;
    Index at = 0;
    for (const Range& r : CompletionCellView::emphasisedRanges(c)) {
        marked += display.mid(at, r.location - at) + u'[' + display.mid(r.location, r.length) + u']';
        at = r.location + r.length;
    }
    return marked + display.mid(at);
}

TEST(CompletionRowView, TheTypedCharactersAreEmphasisedWhereTheDisplayShowsTheString)
{
    struct Case {
        const char* name;
        CompletionPtr completion;
        const char* expected;
    };
    // The helper takes no ranges, so this item is completed separately. Range(2, 1) is the "b" in
    // "a.b".
    CompletionPtr ranged = item("b", "a.b", "b");
    ranged->stringRangesInDisplay = { Range(2, 1) };
    // "g" and "v" are at 0 and 3 in "getvalue", which occurs at 7 in the first display when case
    // is ignored, so 7 and 10 are marked. "set_name" does not occur in "name: String", but its
    // part "name" is a word there, so the typed "na" is marked at the start. "xqq" shares a single
    // character with its display, which is too little.
    const Case cases[] = {
        { "inside a case-different occurrence", item("getvalue", "Widget.GETVALUE()", "gv"), "Widget.[G]ET[V]ALUE()" },
        { "a shared prefix of two characters", item("prinXX", "print_value", "pri"), "[pri]nt_value" },
        { "one shared leading character and no shared word: none", item("xqq", "xyz abc", "x"), "xyz abc" },
        { "a word of the display found in the string", item("set_name", "name: String", "na"), "[na]me: String" },
        { "the item's own ranges", ranged, "a.[b]" },
        { "nothing typed", item("print", "print(x)", ""), "print(x)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(emphasised(*c.completion), QString::fromUtf8(c.expected)) << c.name;
}

TEST(CompletionRowView, TheTypeColumnAndTheDocsButtonPlaceTheDisplayText)
{
    const QRectF bounds(0, 0, 400, 20);
    const QRectF image = CompletionCellView::imageRectForBounds(bounds);
    EXPECT_EQ(image, QRectF(2, 2, 16, 16));
    EXPECT_EQ(CompletionCellView::xMarginForBounds(bounds), 10);
    const auto plain = CompletionCellView::rowGeometry(bounds, 0, false);
    EXPECT_EQ(plain.display.left(), image.right() + 10) << "without a type column the text follows the icon";
    EXPECT_EQ(plain.display.right(), 400);
    // With a type column the icon ends at 18, a margin of 10 puts the type at 28, and its width of
    // 40 plus another margin puts the display at 78. The docs button is 20 wide and keeps 2 from
    // the right edge, so it begins at 378 and the display ends there.
    const auto typed = CompletionCellView::rowGeometry(bounds, 40, true);
    EXPECT_EQ(typed.type, QRectF(28, 0, 40, 20));
    EXPECT_EQ(typed.display.left(), 78);
    EXPECT_EQ(typed.display.right(), typed.docsButton.left());
    EXPECT_EQ(typed.docsButton, QRectF(378, 2, 20, 16));
    // The first argument is whether the mouse is over the button, the second whether it is
    // pressed. Pressing raises the opacity only while the mouse is there.
    EXPECT_EQ(CompletionCellView::docsButtonOpacity(false, false), 0.4);
    EXPECT_EQ(CompletionCellView::docsButtonOpacity(true, false), 0.5);
    EXPECT_EQ(CompletionCellView::docsButtonOpacity(true, true), 0.6);
    EXPECT_EQ(CompletionCellView::docsButtonOpacity(false, true), 0.4) << "pressed, the mouse gone";
}

// Rows of one list, painted by a real list view.
class CompletionListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 20; ++i) {
            CompletionPtr c = item(QStringLiteral("candidate_%1").arg(i), {}, QStringLiteral("ca"));
            c->kind = QStringLiteral("function");
            c->type = QStringLiteral("int");
            // Layout reads the width of the type column from the item's extra data, under a key
            // with a leading underscore. The flag below it gives a docs button to rows 0 and 1
            // alone.
            c->extraData.insert(QStringLiteral("_typeWidth"), 30.0);
            c->extraData.insert(QStringLiteral("_showsDocsButton"), i < 2);
            items.append(c);
        }
        // The cells, the model and the view all get this function. It reads the fixture's list on
        // each call, so a test can change an item after SetUp, and a row out of range gives a null
        // item.
        const auto rowValue = [this](int row) { return row >= 0 && row < items.size() ? items.at(row) : nullptr; };
        cells = new CompletionCellView(rowValue);
        view = std::make_unique<CompletionTableView>(cells);
        model = new CompletionListModel(rowValue, view.get());
        view->setModel(model);
        view->rowValue = rowValue;
        cells->setRowHeight(20);
        model->reset(int(items.size()));
        // A height of 160 has room for eight rows of 20, so the tests that look at pixels use rows
        // from 0 to 7.
        view->resize(300, 160);
        view->show();
        // A window that is not exposed gets no paint events. A fatal failure here keeps the test
        // body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    QImage rowPicture(int row)
    {
        // Pending repaints and selection changes are handled first. The grab then paints the row
        // itself, so this call also serves to make the cells draw a row.
        QCoreApplication::processEvents();
        const QRect rect = view->visualRect(model->index(row, 0));
        return view->viewport()->grab(rect).toImage();
    }

    CompletionList items;
    CompletionCellView* cells = nullptr;
    CompletionListModel* model = nullptr;
    std::unique_ptr<CompletionTableView> view;
};

TEST_F(CompletionListTest, ASelectionChangeRedrawsTheOldAndTheNewRowOnly)
{
    view->selectRow(0);
    // The repaint for the first selection has to be over before the record is cleared, otherwise
    // it would be counted with the second.
    QTest::qWait(20);
    cells->resetPaintedRows();
    view->selectRow(1);
    // A row may be painted more than once, so the record is sorted and reduced to distinct rows.
    const auto paintedOnce = [&] {
        QList<int> painted = cells->paintedRows();
        std::sort(painted.begin(), painted.end());
        painted.erase(std::unique(painted.begin(), painted.end()), painted.end());
        return painted;
    };
    ASSERT_TRUE(waitUntil([&] { return paintedOnce().size() >= 2; }, 30000));
    // The wait ends as soon as two rows are there. Handling the remaining events gives an unwanted
    // third row the chance to show up.
    QCoreApplication::processEvents();
    EXPECT_EQ(paintedOnce(), QList<int>({ 0, 1 }));

    cells->resetPaintedRows();
    // The list has 20 rows, so row 40 does not exist and the selection is cleared. That leaves one
    // row to redraw.
    view->selectRow(40);
    ASSERT_TRUE(waitUntil([&] { return !cells->paintedRows().isEmpty(); }, 30000));
    QCoreApplication::processEvents();
    for (int row : cells->paintedRows())
        EXPECT_EQ(row, 1) << "only the row that lost the selection";
    EXPECT_EQ(model->data(model->index(3, 0), Qt::AccessibleTextRole).toString(),
        QStringLiteral("Code completion item candidate_3"));
}

TEST_F(CompletionListTest, TheSelectedRowIsFilledUnlessTheListDrawsNoHighlight)
{
    cells->setSelectionColor(QColor(0, 99, 225));
    view->selectRow(5);
    const QImage highlighted = rowPicture(5);
    // The sample is in the middle of the row and one pixel below its top, where the fill is not
    // covered by text.
    EXPECT_EQ(highlighted.pixelColor(highlighted.width() / 2, 1), QColor(0, 99, 225));
    view->setSelectionHighlightStyle(CompletionTableView::SelectionHighlightStyle::None);
    const QImage plain = rowPicture(5);
    EXPECT_NE(plain.pixelColor(plain.width() / 2, 1), QColor(0, 99, 225));
}

TEST_F(CompletionListTest, LongTextsAreReportedTruncated)
{
    // Three hundred wide letters cannot fit into a view 300 pixels wide. The type of row 4 is too
    // long for its column of 30, and row 2 is the unchanged row to compare with.
    items[3]->display = QString(300, u'w');
    items[4]->type = QStringLiteral("std::unordered_map<std::string, int>");
    // Truncation is found while a row is drawn, so each row is painted before it is asked about.
    rowPicture(2);
    rowPicture(3);
    rowPicture(4);
    EXPECT_FALSE(cells->isTruncated(2));
    EXPECT_TRUE(cells->isTruncated(3)) << "the display text";
    EXPECT_TRUE(cells->isTruncated(4)) << "the type";
}

TEST_F(CompletionListTest, TheDocsButtonShowsOnTheSelectedRowAndOpensOnlyForAClickThatStaysOnIt)
{
    cells->setSelectionColor(QColor(0, 99, 225));
    view->selectRow(0);
    const QRect rowRect = view->visualRect(model->index(0, 0));
    const QRectF button = CompletionCellView::docsButtonRectForBounds(QRectF(0, 0, rowRect.width(), rowRect.height()));
    // The picture of a row starts at the row's own top left, so the point is computed in row
    // coordinates. It lies just inside the button's corner, away from its centre.
    const QPoint corner = (button.topLeft() + QPointF(2, 3)).toPoint();
    EXPECT_NE(rowPicture(0).pixelColor(corner), QColor(0, 99, 225)) << "the button's white fill";
    view->selectRow(2);
    EXPECT_EQ(rowPicture(2).pixelColor(corner), QColor(0, 99, 225)) << "no button without the flag";
    // Row 1 has the flag as well, so row 0 loses its button only because it is no longer selected.
    view->selectRow(1);
    const QImage unselected = rowPicture(0);
    EXPECT_NE(unselected.pixelColor(corner), rowPicture(1).pixelColor(corner)) << "only the selected row has it";

    QSignalSpy opened(view.get(), &CompletionTableView::docsButtonClicked);
    // The rectangle belongs to row 0. Adding one row height moves the point to the button of row
    // 1, which is the selected one.
    const QPoint onButton = rowRect.topLeft() + button.center().toPoint() + QPoint(0, rowRect.height());
    // Moving 150 to the left leaves the button but stays in the same row, so the selection is
    // still expected to be 1.
    const QPoint outside = onButton - QPoint(150, 0);
    QTest::mouseMove(view->viewport(), onButton);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, onButton);
    QTest::mouseMove(view->viewport(), outside);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, outside);
    EXPECT_EQ(opened.count(), 0) << "a press that ends outside opens nothing";
    EXPECT_EQ(view->selectedRow(), 1);
    QTest::mouseMove(view->viewport(), onButton);
    // The delay of 1000 milliseconds separates this press from the earlier one, so that the two
    // are not taken for a double click.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, onButton, 1000);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, onButton);
    ASSERT_EQ(opened.count(), 1);
    // The signal carries the row whose button was clicked.
    EXPECT_EQ(opened.first().first().toInt(), 1);
}

} // namespace
} // namespace qv
