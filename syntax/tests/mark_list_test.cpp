#include "syntax/detail/mark_list.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace qv::test {
namespace {

using detail::MarkList;

std::vector<Index> marksOf(const MarkList& list)
{
    std::vector<Index> out;
    for (Index p = 0; p < list.size(); ++p)
        out.push_back(list.at(p));
    // Searches agree with the reads.
    for (Index p = 0; p < list.size(); ++p) {
        EXPECT_EQ(list.lowerBound(out[std::size_t(p)]), p);
        EXPECT_TRUE(list.contains(out[std::size_t(p)]));
    }
    if (!out.empty())
        EXPECT_EQ(list.lowerBound(out.back() + 1), list.size());
    return out;
}

// The collection's elements at the indexes go (see MarkList::removeElements), on a plain vector.
std::vector<Index> removedElements(const std::vector<Index>& marks, const std::vector<Index>& indexes,
    const std::function<bool(Index, Index)>& keep, std::optional<Index>* firstDropped)
{
    const std::set<Index> gone(indexes.begin(), indexes.end());
    std::vector<Index> out;
    for (std::size_t p = 0; p < marks.size(); ++p) {
        const Index mark = marks[p];
        bool goes = gone.count(mark) > 0;
        if (!goes && gone.count(mark + 1)) {
            Index next = mark + 1;
            while (gone.count(next))
                ++next;
            goes = !keep(mark, next);
        }
        if (goes) {
            if (!*firstDropped)
                *firstDropped = Index(p);
            continue;
        }
        out.push_back(mark - Index(std::lower_bound(indexes.begin(), indexes.end(), mark) - indexes.begin()));
    }
    return out;
}

// Random changes over many blocks, each checked against a plain vector, with copies taken now and then
// that must keep the marks they were made with.
TEST(MarkList, ChangesOverManyBlocksMatchAPlainVector)
{
    QRandomGenerator random(83);
    std::vector<Index> model;
    MarkList list;
    for (Index i = 0; i < 20000; ++i) {
        if (random.bounded(3) == 0) {
            model.push_back(i);
            list.append(i);
        }
    }
    ASSERT_EQ(marksOf(list), model);

    std::vector<std::pair<MarkList, std::vector<Index>>> copies;
    for (int round = 0; round < 400; ++round) {
        const Index span = model.empty() ? 100 : model.back() + 100;
        const int kind = int(random.bounded(6));
        if (kind == 0) {
            // Elements removed: a cluster, as a re-parsed line's scopes are, and a few far apart.
            std::set<Index> picked;
            const Index at = Index(random.bounded(int(span)));
            for (int j = 0, k = int(random.bounded(1, 60)); j < k; ++j)
                picked.insert(std::min(span - 1, at + Index(random.bounded(80))));
            for (int j = 0, k = int(random.bounded(4)); j < k; ++j)
                picked.insert(Index(random.bounded(int(span))));
            const std::vector<Index> indexes(picked.begin(), picked.end());
            const auto keep = [](Index mark, Index next) { return (mark + next) % 3 != 0; };
            std::optional<Index> expectedFirst;
            model = removedElements(model, indexes, keep, &expectedFirst);
            EXPECT_EQ(list.removeElements(indexes, keep), expectedFirst) << "round " << round;
        } else if (kind == 1) {
            // Elements inserted at ascending places, some at one place.
            std::vector<Index> places;
            const Index at = Index(random.bounded(int(span)));
            for (int j = 0, k = int(random.bounded(1, 50)); j < k; ++j)
                places.push_back(at + Index(random.bounded(40)));
            std::sort(places.begin(), places.end());
            for (Index& mark : model)
                mark += Index(std::upper_bound(places.begin(), places.end(), mark) - places.begin());
            list.insertElements(places);
        } else if (kind == 2) {
            // New marks, merged in.
            std::set<Index> have(model.begin(), model.end());
            std::set<Index> fresh;
            const Index at = Index(random.bounded(int(span)));
            for (int j = 0, k = int(random.bounded(1, round % 20 == 0 ? 6000 : 30)); j < k; ++j) {
                const Index mark = at + Index(random.bounded(round % 20 == 0 ? 20000 : 200));
                if (!have.count(mark))
                    fresh.insert(mark);
            }
            if (fresh.empty())
                continue;
            const std::vector<std::uint32_t> marks(fresh.begin(), fresh.end());
            const Index expected
                = Index(std::lower_bound(model.begin(), model.end(), *fresh.begin()) - model.begin());
            model.insert(model.end(), fresh.begin(), fresh.end());
            std::sort(model.begin(), model.end());
            EXPECT_EQ(list.insertMarks(marks), expected) << "round " << round;
        } else if (kind == 3 && !model.empty()) {
            // One mark set or cleared; a run of marks removed and the later ones moved down.
            const Index mark = Index(random.bounded(int(span)));
            const auto at = std::lower_bound(model.begin(), model.end(), mark);
            if (at == model.end() || *at != mark) {
                EXPECT_EQ(list.insert(mark), Index(at - model.begin()));
                model.insert(at, mark);
            } else {
                const Index position = Index(at - model.begin());
                const Index count = std::min<Index>(Index(random.bounded(1, 3000)), Index(model.size()) - position);
                model.erase(at, at + count);
                list.remove(position, count);
                if (random.bounded(2) == 0 && position < Index(model.size())) {
                    const Index shift = -(model[std::size_t(position)] - (position > 0 ? model[std::size_t(position - 1)] : -1)) + 1;
                    for (auto m = model.begin() + position; m != model.end(); ++m)
                        *m += shift;
                    list.shiftFrom(position, shift);
                }
            }
        } else if (kind == 4) {
            copies.emplace_back(list, model);
        } else if (!model.empty()) {
            const Index position = Index(random.bounded(int(model.size())));
            const Index shift = Index(random.bounded(1, 500));
            for (auto m = model.begin() + position; m != model.end(); ++m)
                *m += shift;
            list.shiftFrom(position, shift);
        }
        ASSERT_EQ(marksOf(list), model) << "round " << round << " kind " << kind;
    }
    for (const auto& [copy, marks] : copies)
        EXPECT_EQ(marksOf(copy), marks);
}

// A removal whose marks lie just before removed elements asks whether they stay; marks between the
// removals move down as a block.
TEST(MarkList, RemovedElementsTakeTheirMarksAndAskAboutTheMarksBeforeThem)
{
    MarkList list;
    for (Index mark : { 2, 5, 9, 10, 20, 30 })
        list.append(mark);
    std::vector<std::pair<Index, Index>> asked;
    const auto keep = [&](Index mark, Index next) {
        asked.emplace_back(mark, next);
        return mark == 9;
    };
    // 6 goes (the mark at 5 is asked about with 7, and goes), 10 and 11 go (the mark at 9 is asked about
    // with 12 and stays; the mark at 10 goes with its element).
    EXPECT_EQ(list.removeElements({ 6, 10, 11 }, keep), 1);
    EXPECT_EQ(marksOf(list), (std::vector<Index> { 2, 8, 17, 27 }));
    EXPECT_EQ(asked, (std::vector<std::pair<Index, Index>> { { 5, 7 }, { 9, 12 } }));
}

} // namespace
} // namespace qv::test
