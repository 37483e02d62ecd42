#include "diagnostics/location_range.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(LocationRange, LocationsBecomeRangesInsideTheText)
{
    // Lines start at 0, 9 and 20; the third line holds six characters.
    const QString text = QStringLiteral("line one\nline two!!\nabcdef\n");
    struct Case {
        const char* name;
        QVariantMap location;
        Range expected;
    };
    const Case cases[] = {
        { "line 3", { { "line", 3 } }, { 20, 0 } },
        { "column and length clamped to the line", { { "line", 3 }, { "column", 5 }, { "length", 4 } }, { 24, 2 } },
        { "line past the end", { { "line", 9 } }, { 27, 0 } },
        { "end column widens", { { "line", 2 }, { "column", 3 }, { "endColumn", 6 } }, { 11, 3 } },
        { "offset and length", { { "offset", 4 }, { "length", 3 } }, { 4, 3 } },
        { "ready range", { { "range", QVariant::fromValue(Range(1, 2)) } }, { 1, 2 } },
        { "range beyond the text", { { "range", QVariant::fromValue(Range(40, 2)) } }, { 27, 0 } },
        { "no line", {}, { 0, 0 } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rangeFromLocation(row.location, text), row.expected);
    }
}

} // namespace
} // namespace qv
