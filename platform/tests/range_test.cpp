/*
 * Checks range arithmetic on location and length pairs, and the bounds check that reports failures
 * by exception.
 */
#include "platform/range.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Range, PrintsAsBracedPair)
{
    EXPECT_EQ(Range(5, 1).toString(), QStringLiteral("{5, 1}"));
    EXPECT_EQ(Range::invalid().toString(), QStringLiteral("{NotFound, 0}"));
}

TEST(Range, UnionAndIntersection)
{
    // The union covers the gap as well: from 2 to 10 + 2 = 12, so length 10.
    EXPECT_EQ(unionRange({2, 3}, {10, 2}), Range(2, 10));
    EXPECT_EQ(intersectionRange({2, 5}, {4, 10}), Range(4, 3));
    EXPECT_EQ(intersectionRange({2, 2}, {4, 10}), Range(0, 0));
    EXPECT_TRUE(Range(2, 2).intersects({3, 1}));
    // The end is exclusive: {2, 2} holds 2 and 3 only.
    EXPECT_FALSE(Range(2, 2).intersects({4, 1}));
}

TEST(Range, CheckThrowsWithDocumentedMessage)
{
    // An empty range may sit at the very end.
    EXPECT_NO_THROW(checkRange({3, 0}, 3));
    EXPECT_NO_THROW(checkRange({0, 3}, 3));
    try {
        checkRange({5, 1}, 3);
        FAIL() << "no exception";
    } catch (const RangeException& e) {
        EXPECT_STREQ(e.what(), "Range {5, 1} out of bounds, length 3");
    }
    EXPECT_THROW(checkRange({-1, 1}, 3), RangeException);
    EXPECT_THROW(checkRange({1, NotFound}, 3), RangeException);
}

} // namespace
} // namespace qv
