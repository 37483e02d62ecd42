/*
 * These tests apply the same edits to a `ScopeSequence` and to a plain vector of the same scope
 * pointers, then compare the two element by element. Scopes are compared by address, so a copied
 * or swapped scope counts as a difference even if its name and range are equal. Sizes are chosen
 * in multiples of `MaxChunk` so that edits cross chunk borders, fill chunks and empty them. Both
 * containers hold the scopes, which keeps the raw pointers used in comparisons valid.
 */
#include "syntax/detail/scope_sequence.h"
#include "syntax/tests/scopes_test_support.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qv::test {
namespace {

using detail::ScopeSequence;

// Reads the sequence in two ways, by walking it and by index, so each comparison made through this
// helper also checks that the index lookup still fits the chunks after an edit.
std::vector<Scope*> elementsOf(const ScopeSequence& sequence)
{
    std::vector<Scope*> out;
    sequence.forEach(0, sequence.size(), [&](const ScopePtr& scope) { out.push_back(scope.get()); });
    // Indexed reads agree with the walk.
    for (Index i = 0; i < sequence.size(); ++i)
        EXPECT_EQ(sequence.at(i).get(), out[std::size_t(i)]) << "at " << i;
    return out;
}

// The result only borrows the scopes; something else must own them while the addresses are in use.
std::vector<Scope*> pointers(const std::vector<ScopePtr>& scopes)
{
    std::vector<Scope*> out;
    for (const ScopePtr& scope : scopes)
        out.push_back(scope.get());
    return out;
}

// Every call makes a distinct scope with the same name. The number only sets its location; the
// tests tell scopes apart by address.
ScopePtr fresh(Index n) { return grammarScope("x", {n, 1}); }

// Random insertions and removals over many chunks, each checked against a plain vector, with a copy
// taken now and then that must keep the elements it was made with.
TEST(ScopeSequence, ChangesOverManyChunksMatchAPlainVector)
{
    // The fixed seed repeats the same edits in each run, so a failing round number can be
    // reproduced.
    QRandomGenerator random(83);
    std::vector<ScopePtr> model;
    for (Index i = 0; i < 5 * ScopeSequence::MaxChunk; ++i)
        model.push_back(fresh(i));
    // The sequence gets its own copy of the vector, but both hold the same scopes.
    ScopeSequence sequence{std::vector<ScopePtr>(model)};
    ASSERT_EQ(elementsOf(sequence), pointers(model));

    std::vector<std::pair<ScopeSequence, std::vector<ScopePtr>>> copies;
    Index made = Index(model.size());
    for (int round = 0; round < 300; ++round) {
        const int kind = int(random.bounded(6));
        const Index n = Index(model.size());
        // An empty model always takes this branch, since the other edits need at least one element
        // to draw an index from.
        if (kind == 0 || n == 0) {
            // Insertions at ascending places, some at the same place, some at the end, up to a few chunks' worth.
            const int k = int(random.bounded(1, round % 10 == 0 ? 3000 : 40));
            std::vector<Index> places;
            for (int j = 0; j < k; ++j)
                places.push_back(Index(random.bounded(int(n) + 1)));
            // The places must ascend, and equal ones are allowed. Place n, which the draw above
            // includes, means the end.
            std::sort(places.begin(), places.end());
            std::vector<ScopePtr> inserted;
            for (int j = 0; j < k; ++j)
                inserted.push_back(fresh(made++));
            std::vector<ScopePtr> expected;
            std::size_t j = 0;
            // Places count in the sequence as it was before the insertion, and equal places keep
            // the given order. With the model A B, places 1 1 2 and new elements X Y Z, the result
            // is A X Y B Z. The loop runs to n inclusive so that insertions at the end are
            // reached.
            for (Index i = 0; i <= n; ++i) {
                while (j < places.size() && places[j] == i)
                    expected.push_back(inserted[j++]);
                if (i < n)
                    expected.push_back(model[std::size_t(i)]);
            }
            model = std::move(expected);
            // `inserted` is given away here, so the expected contents have to be built before this
            // call.
            sequence.insertAtPlaces(places, std::move(inserted));
        } else if (kind == 1) {
            const int k = int(random.bounded(1, std::min<int>(int(n), round % 7 == 0 ? 2500 : 50) + 1));
            std::vector<Index> indexes;
            for (int j = 0; j < k; ++j)
                indexes.push_back(Index(random.bounded(int(n))));
            std::sort(indexes.begin(), indexes.end());
            // Removal gets strictly ascending indexes, so repeated draws are dropped and fewer
            // than k elements may be taken.
            indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
            std::vector<ScopePtr> removed;
            std::vector<ScopePtr> kept;
            std::size_t j = 0;
            for (Index i = 0; i < n; ++i) {
                if (j < indexes.size() && indexes[j] == i) {
                    removed.push_back(model[std::size_t(i)]);
                    ++j;
                } else {
                    kept.push_back(model[std::size_t(i)]);
                }
            }
            // The taken scopes must come back in index order.
            EXPECT_EQ(pointers(sequence.takeAtIndexes(indexes)), pointers(removed));
            model = std::move(kept);
        } else if (kind == 2) {
            const Index from = Index(random.bounded(int(n)));
            // The length may be zero and at most reaches the end: with n = 10 and from = 7 it is 0
            // to 3.
            const Index length = Index(random.bounded(int(n - from) + 1));
            const std::vector<ScopePtr> removed(model.begin() + from, model.begin() + from + length);
            EXPECT_EQ(pointers(sequence.takeRange({from, length})), pointers(removed));
            model.erase(model.begin() + from, model.begin() + from + length);
        } else if (kind == 3) {
            const Index at = Index(random.bounded(int(n)));
            ScopePtr replacement = fresh(made++);
            model[std::size_t(at)] = replacement;
            sequence.set(at, replacement);
            // Up to a whole chunk's worth is appended, enough to fill the last chunk and go on
            // into a new one.
            const int appended = int(random.bounded(ScopeSequence::MaxChunk + 1));
            for (int j = 0; j < appended; ++j) {
                model.push_back(fresh(made++));
                sequence.append(model.back());
            }
        } else if (kind == 4 && n > 10) {
            // Takes between zero and nine elements off the end; `from` equal to n must give an
            // empty result.
            const Index from = n - Index(random.bounded(10));
            const std::vector<ScopePtr> removed(model.begin() + from, model.end());
            EXPECT_EQ(pointers(sequence.takeFrom(from)), pointers(removed));
            model.resize(std::size_t(from));
        } else if (copies.size() < 4) {
            // Reached by kind 5, and by kind 4 when ten or fewer elements are left. Once four
            // copies exist, such a round changes nothing.
            copies.emplace_back(sequence, model);
        }
        ASSERT_EQ(sequence.size(), Index(model.size())) << "round " << round;
        ASSERT_EQ(elementsOf(sequence), pointers(model)) << "round " << round;
        if (!model.empty())
            ASSERT_EQ(sequence.back().get(), model.back().get());
    }
    // The copies are checked only now, after later rounds have edited the original, so a change
    // leaking into a copy would show.
    for (const auto& [copy, contents] : copies)
        EXPECT_EQ(elementsOf(copy), pointers(contents));
    const QList<ScopePtr> list = sequence.toList();
    EXPECT_EQ(pointers(std::vector<ScopePtr>(list.begin(), list.end())), pointers(model));
}

// Changes in chunks far apart: the chunks between them keep their elements and their indexes move by
// what the earlier change added or removed.
TEST(ScopeSequence, ChangesFarApartMoveTheChunksBetween)
{
    std::vector<ScopePtr> model;
    for (Index i = 0; i < 40 * ScopeSequence::MaxChunk; ++i)
        model.push_back(fresh(i));
    ScopeSequence sequence{std::vector<ScopePtr>(model)};
    const Index n = Index(model.size());
    const std::vector<Index> far{5, n / 2, n - 3};
    EXPECT_EQ(pointers(sequence.takeAtIndexes(far)),
              (std::vector<Scope*>{model[5].get(), model[std::size_t(n / 2)].get(), model[std::size_t(n - 3)].get()}));
    // Erasing from the back keeps the smaller indexes valid, as all three count from before the
    // removal.
    for (auto it = far.rbegin(); it != far.rend(); ++it)
        model.erase(model.begin() + *it);
    ASSERT_EQ(elementsOf(sequence), pointers(model));

    // Two thousand elements at one place near the front split its chunk; one more far behind.
    const Index m = Index(model.size());
    std::vector<Index> places(2000, 10);
    places.push_back(m - 100);
    std::vector<ScopePtr> inserted;
    for (std::size_t j = 0; j < places.size(); ++j)
        inserted.push_back(fresh(n + Index(j)));
    // The far element goes in first, because the two thousand near the front would shift its
    // place.
    model.insert(model.begin() + (m - 100), inserted.back());
    model.insert(model.begin() + 10, inserted.begin(), inserted.end() - 1);
    // Both places refer to the old contents, so the far element ends at m - 100 + 2000.
    sequence.insertAtPlaces(places, std::vector<ScopePtr>(inserted));
    ASSERT_EQ(sequence.size(), Index(model.size()));
    EXPECT_EQ(elementsOf(sequence), pointers(model));
    EXPECT_EQ(sequence.back().get(), model.back().get());
}

// Taking from an empty sequence is allowed and gives nothing, and a sequence emptied by
// `takeRange` can be appended to again.
TEST(ScopeSequence, EmptySequences)
{
    ScopeSequence sequence;
    EXPECT_TRUE(sequence.isEmpty());
    EXPECT_TRUE(sequence.takeFrom(0).empty());
    EXPECT_TRUE(sequence.takeAtIndexes({}).empty());
    const ScopePtr a = fresh(0);
    const ScopePtr b = fresh(1);
    // Two insertions at place 0 of an empty sequence must keep the order in which they are given.
    sequence.insertAtPlaces({0, 0}, {a, b});
    EXPECT_EQ(elementsOf(sequence), (std::vector<Scope*>{a.get(), b.get()}));
    EXPECT_EQ(pointers(sequence.takeRange({0, 2})), (std::vector<Scope*>{a.get(), b.get()}));
    EXPECT_TRUE(sequence.isEmpty());
    sequence.append(a);
    EXPECT_EQ(sequence.back(), a);
}

} // namespace
} // namespace qv::test
