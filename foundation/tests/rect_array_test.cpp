/*
 * Checks a set of rectangles that is kept free of overlaps while rectangles are added, subtracted
 * or used to clip it. Joining neighbours and cutting pieces give results in a fixed order, so most
 * cases compare the list itself. A helper connected to the three signals shows that a change of
 * the set and a request to change it are reported separately.
 */
#include "foundation/rect_array.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Counts the signals of one set.
struct Signals {
    // The lambdas hold this and are not disconnected, so the object must stay where it is and
    // outlive the last change made to the set.
    explicit Signals(RectArray& set)
    {
        QObject::connect(&set, &RectArray::rectArrayDidChange, [this] { ++changes; });
        QObject::connect(&set, &RectArray::rectArrayDidUnionRect, [this](const QRectF& r) { unions.append(r); });
        QObject::connect(&set, &RectArray::rectArrayDidMinusRect, [this](const QRectF& r) { minuses.append(r); });
    }
    int changes = 0;
    QList<QRectF> unions;
    QList<QRectF> minuses;
};

// Overlapping parts would count twice, so the sum equals the covered area only together with the
// check that no two rectangles intersect.
qreal area(const RectArray& set)
{
    qreal sum = 0;
    for (const QRectF& r : set.rects())
        sum += r.width() * r.height();
    return sum;
}

} // namespace

TEST(RectArray, UnionMergesNeighboursAndSignalsChanges)
{
    struct Case {
        const char* name;
        QRectF second;
        QList<QRectF> expected;
    };
    const Case cases[] = {
        { "stacked", { 0, 10, 10, 5 }, { { 0, 0, 10, 15 } } },
        { "side by side, overlapping", { 5, 0, 10, 10 }, { { 0, 0, 15, 10 } } },
        { "inside", { 2, 2, 3, 3 }, { { 0, 0, 10, 10 } } },
        { "apart", { 20, 20, 1, 1 }, { { 0, 0, 10, 10 }, { 20, 20, 1, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectArray set;
        set.unionRect({ 0, 0, 10, 10 });
        // Connected after the first union, so the counts cover the second one alone.
        Signals seen(set);
        set.unionRect(c.second);
        EXPECT_EQ(set.rects(), c.expected);
        // For the case "inside" the set stays as it was and no change is expected. The union
        // signal still arrives, with the rectangle that was passed in.
        EXPECT_EQ(seen.changes, c.expected.size() == 1 && c.expected.first() == QRectF(0, 0, 10, 10) ? 0 : 1);
        EXPECT_EQ(seen.unions, QList<QRectF> { c.second });
    }

    RectArray set;
    Signals seen(set);
    // A rectangle without width or height is ignored altogether: no entry and no signal of any
    // kind.
    set.unionRect({ 0, 0, 0, 10 });
    set.minusRect({ 0, 0, 10, 0 });
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(seen.changes + seen.unions.size() + seen.minuses.size(), 0);

    // Overlapping diagonally: pieces that do not overlap and cover exactly the union.
    set.unionRect({ 0, 0, 10, 10 });
    set.unionRect({ 5, 5, 10, 10 });
    EXPECT_GT(set.count(), 1);
    // Two areas of 100 that share a 5 by 5 corner: 100 + 100 - 25.
    EXPECT_EQ(area(set), 175);
    for (qsizetype i = 0; i < set.count(); ++i) {
        for (qsizetype j = i + 1; j < set.count(); ++j)
            EXPECT_FALSE(set.rects()[i].intersects(set.rects()[j])) << i << " " << j;
    }
    EXPECT_EQ(set.enclosingRect(), QRectF(0, 0, 15, 15));
}

TEST(RectArray, MinusCutsInAFixedOrder)
{
    RectArray set;
    set.unionRect({ 0, 0, 30, 30 });
    Signals seen(set);
    set.minusRect({ 10, 10, 10, 10 });
    // The strip above the hole takes the full width, the left and right ones run from the top of
    // the hole to the bottom edge, and the last piece fills the space below the hole. Their areas
    // add up to 800, which is 900 less the hole.
    EXPECT_EQ(
        set.rects(), (QList<QRectF> { { 0, 0, 30, 10 }, { 0, 10, 10, 20 }, { 10, 20, 10, 10 }, { 20, 10, 10, 20 } }));
    EXPECT_EQ(seen.changes, 1);
    EXPECT_EQ(seen.minuses, QList<QRectF> { QRectF(10, 10, 10, 10) });

    set.minusRect({ 50, 50, 5, 5 });
    // Nothing was hit, so the change count stays, but the minus signal is still sent.
    EXPECT_EQ(seen.changes, 1);
    EXPECT_EQ(seen.minuses.size(), 2);

    set.minusRect({ -5, -5, 100, 100 });
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(seen.changes, 2);
    EXPECT_EQ(set.enclosingRect(), QRectF());
}

TEST(RectArray, IntersectKeepsThePartsInside)
{
    RectArray set;
    set.unionRect({ 0, 0, 10, 10 });
    set.unionRect({ 20, 0, 10, 10 });
    set.unionRect({ 40, 40, 5, 5 });
    Signals seen(set);
    // The clip spans 5 to 25 across, which halves the first two rectangles and drops the third.
    set.intersectRect({ 5, 0, 20, 10 });
    EXPECT_EQ(set.rects(), (QList<QRectF> { { 5, 0, 5, 10 }, { 20, 0, 5, 10 } }));
    EXPECT_EQ(seen.changes, 3); // two through the unions of the cut parts, one at the end
    EXPECT_TRUE(set.intersectsRect({ 6, 1, 1, 1 }));
    EXPECT_FALSE(set.intersectsRect({ 10, 0, 10, 10 })); // shares edges only

    RectArray empty;
    Signals none(empty);
    empty.intersectRect({ 0, 0, 1, 1 });
    EXPECT_EQ(none.changes, 0);
}

TEST(RectArray, EnumerationSurvivesChangesAndCopiesAreApart)
{
    RectArray set;
    set.unionRect({ 0, 0, 10, 10 });
    set.unionRect({ 20, 0, 5, 5 });
    set.unionRect({ 40, 0, 5, 5 });
    QList<QRectF> visited;
    set.enumerateRects([&](const QRectF& r, bool&) {
        visited.append(r);
        // The callback removes the rectangle it is visiting. All three must still be seen, so the
        // enumeration cannot depend on the list as it shrinks.
        set.minusRect(r);
    });
    EXPECT_EQ(visited.size(), 3);
    EXPECT_EQ(set.count(), 0);

    set.unionRect({ 0, 0, 10, 10 });
    const std::unique_ptr<RectArray> copy = set.copy();
    set.minusRect({ 0, 0, 5, 10 });
    EXPECT_EQ(copy->rects(), QList<QRectF> { QRectF(0, 0, 10, 10) });
    EXPECT_EQ(set.rects(), QList<QRectF> { QRectF(5, 0, 5, 10) });
    EXPECT_TRUE(set.description().contains("(1 rects)"));
}
