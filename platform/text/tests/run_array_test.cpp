/*
 * Drives a RunArray<int> and a plain vector that holds one value per unit through the same random
 * writes and text edits, and compares the two. The vector is slow but easy to trust as a
 * reference, so each operation must go to both with the same arguments. The comparison walks the
 * array run by run and also demands that neighbouring runs differ in value. A smaller case with
 * fixed numbers covers iteration over part of an array.
 */
#include "platform/text/detail/run_array.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace qv::detail {
namespace {

// One value per unit: what a run array must answer.
struct Model {
    std::vector<int> values;
    int fill = 0;

    void setValue(Range range, int value)
    {
        std::fill(values.begin() + range.location, values.begin() + range.end(), value);
    }
    void replace(Range range, Index newLength, std::optional<int> given)
    {
        // The value is picked before the erase, while the old units are still there. Without a
        // given value, new units copy the unit before the range, or the first unit when the range
        // starts at 0. With {1, 2, 3}, replacing {1, 1} by two units yields {1, 1, 1, 3}.
        const int value = given ? *given
            : values.empty()    ? fill
                                : values[std::size_t(range.location > 0 ? range.location - 1 : 0)];
        values.erase(values.begin() + range.location, values.begin() + range.end());
        values.insert(values.begin() + range.location, std::size_t(newLength), value);
    }
};

// Every unit's value, and every effective range is a maximal run of that value.
void expectMatches(const RunArray<int>& array, const Model& model, int step)
{
    ASSERT_EQ(array.length(), Index(model.values.size())) << "step " << step;
    // There is no increment: the next question starts where the last run ended, so the runs must
    // cover the array without gaps or overlaps.
    for (Index i = 0; i < array.length();) {
        Range run;
        const int value = array.valueAt(i, &run);
        ASSERT_EQ(value, model.values[std::size_t(i)]) << "step " << step << " at " << i;
        ASSERT_EQ(run.location, i) << "step " << step;
        for (Index j = run.location; j < run.end(); ++j)
            ASSERT_EQ(model.values[std::size_t(j)], value) << "step " << step << " at " << j;
        ASSERT_TRUE(run.end() == array.length() || model.values[std::size_t(run.end())] != value)
            << "equal neighbours were not merged, step " << step;
        i = run.end();
    }
}

// Random writes and text edits, with enough runs to spread the tree over several levels.
TEST(RunArray, RandomWritesAndEditsAgreeWithAValuePerUnit)
{
    QRandomGenerator random(18);
    RunArray<int> array(7);
    Model model;
    model.fill = 7;
    for (int step = 0; step < 6000; ++step) {
        const Index length = array.length();
        // The bound is length + 1 so that the location can equal the length, which makes the edit
        // an append.
        const Index location = Index(random.bounded(int(length) + 1));
        // At most 20 units, cut to what is left, and possibly none: with length 5 and location 3
        // the extent is 0, 1 or 2.
        const Index extent = Index(random.bounded(int(std::min<Index>(length - location, 20)) + 1));
        const int value = int(random.bounded(4));
        switch (random.bounded(3)) {
        case 0:
            array.setValue({ location, extent }, value);
            model.setValue({ location, extent }, value);
            break;
        default: {
            // Texts grow on average; a few edits remove a lot.
            const Index newLength = random.bounded(10) == 0 ? 0 : Index(random.bounded(50));
            const std::optional<int> given = random.bounded(2) ? std::optional<int>(value) : std::nullopt;
            array.replace({ location, extent }, newLength, given);
            model.replace({ location, extent }, newLength, given);
        }
        }
        // A full comparison visits every unit, so it runs at intervals and then at each step after
        // 5900.
        if (step % 500 == 0 || step > 5900)
            expectMatches(array, model, step);
    }
    // Guards the test itself: with few runs the tree would stay shallow and the loop would prove
    // little.
    EXPECT_GT(array.runCount(), 1000);

    const RunArray<int> copy = array;
    array.replace({ 0, array.length() }, 0);
    model.replace({ 0, Index(model.values.size()) }, 0, std::nullopt);
    expectMatches(array, model, -1);
    EXPECT_EQ(array.valueAt(0), 7) << "an emptied array holds its fill value";
    EXPECT_GT(copy.length(), 0) << "copies keep their own runs";
}

TEST(RunArray, ForEachClipsRunsToTheRange)
{
    // Ten 1s with 2s at 3 to 6. The asked range covers 2 to 7, so the outer runs shrink to one
    // unit each, at 2 and at 7.
    RunArray<int> array;
    array.replace({ 0, 0 }, 10, 1);
    array.setValue({ 3, 4 }, 2);
    std::vector<std::pair<Range, int>> seen;
    array.forEach({ 2, 6 }, [&](Range range, int value) { seen.emplace_back(range, value); });
    const std::vector<std::pair<Range, int>> expected { { { 2, 1 }, 1 }, { { 3, 4 }, 2 }, { { 7, 1 }, 1 } };
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace qv::detail
