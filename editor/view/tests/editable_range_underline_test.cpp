/*
 * Checks that a run of text is split where an editable range starts or ends, that only the parts
 * inside such a range are underlined, and that the underline takes its colour from the text. A
 * helper collects the pieces of a run, and a table compares them with the expected ones.
 */
#include "editor/view/editable_range_underline.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Piece {
    Range range;
    bool underlined;
    friend bool operator==(const Piece&, const Piece&) = default;
};

// Asks for the run piece by piece, as the layout manager does while drawing.
QList<Piece> pieces(Range run, const QList<Range>& editable)
{
    QList<Piece> out;
    Index at = run.location;
    // Each call gets the rest of the run and shrinks it to the stretch that shares one answer; the
    // next call starts at its end. With { 10, 5 } editable in { 0, 30 }, the calls start from { 0,
    // 30 }, { 10, 20 } and { 15, 15 }. An empty stretch would keep the loop from ending.
    while (at < run.end()) {
        Range effective { at, run.end() - at };
        const Attributes a = editableRangeUnderlineAttributes(
            {}, &effective, editable, [](Index) { return std::optional<QColor>(Qt::red); });
        out.append({ effective, a.contains(UnderlineStyleAttributeName) });
        at = effective.end();
    }
    return out;
}

TEST(EditableRangeUnderline, RunsSplitAtEditableRangeBoundaries)
{
    struct Case {
        const char* name;
        QList<Range> editable;
        QList<Piece> expected;
    };
    const Case cases[] = {
        { "range in the middle of a run", { { 10, 5 } },
            { { { 0, 10 }, false }, { { 10, 5 }, true }, { { 15, 15 }, false } } },
        { "range covering the run start", { { 0, 4 } }, { { { 0, 4 }, true }, { { 4, 26 }, false } } },
        { "range outside the run", { { 40, 5 } }, { { { 0, 30 }, false } } },
        { "two ranges", { { 2, 3 }, { 20, 20 } },
            { { { 0, 2 }, false }, { { 2, 3 }, true }, { { 5, 15 }, false }, { { 20, 10 }, true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Piece> got = pieces({ 0, 30 }, c.editable);
        // Has to be fatal: the loop below indexes both lists by the size of got.
        ASSERT_EQ(got.size(), c.expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].range, c.expected[i].range) << "piece " << i;
            EXPECT_EQ(got[i].underlined, c.expected[i].underlined) << "piece " << i;
        }
    }
}

TEST(EditableRangeUnderline, UnderlineTakesTheTextColourAtFortyPercent)
{
    Range effective { 0, 10 };
    const Attributes a = editableRangeUnderlineAttributes(
        {}, &effective, { { 0, 10 } }, [](Index) { return std::optional<QColor>(QColor(0, 0, 255)); });
    const QColor underline = a.value(UnderlineColorAttributeName).value<QColor>();
    EXPECT_EQ(underline.blue(), 255);
    // QColor keeps alpha as an integer, so 0.4 comes back only approximately.
    EXPECT_NEAR(underline.alphaF(), 0.4, 0.01);
}

} // namespace
} // namespace qv
