/*
 * Checks the list helpers on small literal lists whose results can be worked out by hand: lookup,
 * mapping, copying with one change, merging, binary search, minimum and maximum, and concurrent
 * copying. Duplicates are placed on purpose, so that the expected index or order shows which of
 * several equal elements wins. Where nothing changes, the tests look for shared storage rather
 * than mere equality. Ranges are a location and a length, and one that reaches past the list must
 * throw RangeException.
 */
#include "foundation/array_extensions.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

using namespace qv;

namespace {

// Where value lies relative to an element, as the search closures answer.
auto seek(int value)
{
    // Captured by copy, since the parameter is gone by the time the closure runs. A "less" answer
    // means the value belongs before the element: seek(25) answers "greater" for 20 and "less" for
    // 30.
    return [value](int element) { return value <=> element; };
}

} // namespace

TEST(ArrayLookup, ByKeyAndByTest)
{
    const QList<QVariantMap> dictionaries{{{"name", "a"}}, {{"name", "b"}, {"n", 1}}, {{"name", "b"}, {"n", 2}}};
    // Two dictionaries are named "b"; n being 1 shows that the earlier one is returned.
    EXPECT_EQ(dictionaryObjectWithKey(dictionaries, "name", "b")->value("n"), 1);
    EXPECT_FALSE(dictionaryObjectWithKey(dictionaries, "name", "z"));
    EXPECT_FALSE(dictionaryObjectWithKey(dictionaries, "missing", QVariant())); // nothing matches an invalid value

    QObject first;
    first.setObjectName("first");
    QObject second;
    second.setObjectName("second");
    const QList<QObject*> objects{&first, &second};
    EXPECT_EQ(objectWithKey(objects, "objectName", "second"), &second);
    EXPECT_EQ(objectWithKey(objects, "objectName", "third"), nullptr);

    const QList<int> numbers{1, 4, 6};
    EXPECT_EQ(objectPassingTest(numbers, [](int n, Index, bool&) { return n % 2 == 0; }), 4);
    // The closure sets stop on its first call and rejects 1, so the search ends empty-handed
    // although 4 and 6 would have passed.
    EXPECT_FALSE(objectPassingTest(numbers, [](int n, Index, bool& stop) {
        stop = true;
        return n > 1;
    }));

    const auto shared = std::make_shared<int>(1);
    using Objects = QList<std::shared_ptr<int>>;
    EXPECT_TRUE(isEqualToArrayWithIdenticalObjects(Objects{shared}, Objects{shared}));
    // Both pointers lead to a 1, but to different objects: identity is compared, not the value
    // pointed to.
    EXPECT_FALSE(isEqualToArrayWithIdenticalObjects(Objects{shared}, Objects{std::make_shared<int>(1)}));
}

TEST(ArrayMap, DropsChangesAndStops)
{
    const QList<int> list{1, 2, 3, 4};
    auto dropTwo = [](int e, Index, bool&) -> std::optional<int> {
        return e == 2 ? std::nullopt : std::optional<int>(e);
    };
    EXPECT_EQ(map(list, dropTwo), (QList<int>{1, 3, 4}));

    // Elements 2 and 4 come back unchanged between changed ones, so the result must mix kept and
    // replaced elements in the right order: 1, 2, 3, 4 becomes 2, 2, 6, 4.
    auto doubleOdd = [](int e, Index, bool&) -> std::optional<int> { return e % 2 ? e * 2 : e; };
    EXPECT_EQ(map(list, doubleOdd), (QList<int>{2, 2, 6, 4}));

    // Stop while dropping the second element: the rest is kept as it was.
    auto stopAtTwo = [](int e, Index i, bool& stop) -> std::optional<int> {
        if (i == 1) {
            stop = true;
            return std::nullopt;
        }
        return e * 10;
    };
    // 3 and 4 are not multiplied by ten, because the closure is not called again after the stop;
    // the nullopt returned along with the stop still drops 2.
    EXPECT_EQ(map(list, stopAtTwo), (QList<int>{10, 3, 4}));
}

TEST(ArrayMap, NoChangeReturnsTheSameSharedList)
{
    const QList<QString> list{"a", "b", "c"};
    QList<Index> indexes;
    const QList<QString> result = map(list, [&](const QString& e, Index i, bool&) -> std::optional<QString> {
        indexes.append(i);
        return e;
    });
    // Sharing shows that no copy was made, while the recorded indexes show that the closure was
    // still asked about every element.
    EXPECT_TRUE(result.isSharedWith(list));
    EXPECT_EQ(indexes, (QList<Index>{0, 1, 2}));

    // For objects, an equal but distinct replacement is a change.
    const QList<std::shared_ptr<int>> objects{std::make_shared<int>(1)};
    const auto replaced = map(objects, [](const std::shared_ptr<int>& p, Index, bool&) {
        return std::optional(std::make_shared<int>(*p));
    });
    EXPECT_FALSE(replaced.isSharedWith(objects));
    EXPECT_NE(replaced[0].get(), objects[0].get());
}

TEST(ArrayCopies, ChangeOneThingOrReturnTheList)
{
    const QList<int> list{1, 2, 1, 3};
    // Both 1s go, not just the first.
    EXPECT_EQ(arrayByRemovingObject(list, 1), (QList<int>{2, 3}));
    EXPECT_TRUE(arrayByRemovingObject(list, 9).isSharedWith(list));
    EXPECT_EQ(arrayByRemovingObjectAtIndex(list, 1), (QList<int>{1, 1, 3}));
    // 4 equals the size, so it is one past the last valid index.
    EXPECT_THROW(arrayByRemovingObjectAtIndex(list, 4), RangeException);
    EXPECT_EQ(arrayByReplacingObjectsInRange(list, Range{1, 2}, QList<int>{7}), (QList<int>{1, 7, 3}));
    // Replacing nothing with nothing is no change, so the original storage is returned.
    EXPECT_TRUE(arrayByReplacingObjectsInRange(list, Range{2, 0}, QList<int>{}).isSharedWith(list));
    // The start, 3, is valid, but 3 + 2 = 5 runs past the 4 elements.
    EXPECT_THROW(arrayByReplacingObjectsInRange(list, Range{3, 2}, QList<int>{}), RangeException);
}

TEST(ArrayMerge, KeepsTiesInTheRequestedOrder)
{
    // `side` plays no part in the ordering; it only records which list an item came from, 'r' for
    // `mine` and 'o' for `other`, so that the order of ties becomes visible.
    struct Item {
        int key;
        char side;
        bool operator==(const Item&) const = default;
    };
    const QList<Item> mine{{1, 'r'}, {3, 'r'}};
    const QList<Item> other{{1, 'o'}, {2, 'o'}};
    auto byKey = [](const Item& a, const Item& b) { return a.key <=> b.key; };
    const Range all{0, 2};

    // With true, the item of the first list precedes its equal from the second; with false it
    // follows. Only the two items with key 1 tie here.
    EXPECT_EQ(arrayByMergingObjectsInSortedRange(mine, all, other, all, true, byKey),
              (QList<Item>{{1, 'r'}, {1, 'o'}, {2, 'o'}, {3, 'r'}}));
    EXPECT_EQ(arrayByMergingObjectsInSortedRange(mine, all, other, all, false, byKey),
              (QList<Item>{{1, 'o'}, {1, 'r'}, {2, 'o'}, {3, 'r'}}));
    // Empty runs give the other run; runs are taken from inside the lists.
    EXPECT_EQ(arrayByMergingObjectsInSortedRange(mine, Range{0, 0}, other, Range{1, 1}, true, byKey),
              (QList<Item>{{2, 'o'}}));

    // The unsorted items take their sorted order 0, 3, 4 before merging. The tie at 3 still
    // follows the flag, so 'r' stands before 'o'.
    const QList<Item> unsorted{{4, 'o'}, {0, 'o'}, {3, 'o'}};
    EXPECT_EQ(arrayByMergingObjectsInSortedRangeWithObjectsFromUnsortedArray(mine, all, unsorted, Range{0, 3},
                                                                              true, byKey),
              (QList<Item>{{0, 'o'}, {1, 'r'}, {3, 'r'}, {3, 'o'}, {4, 'o'}}));
}

TEST(ArrayBinarySearch, IndexComparatorFollowsTheOptions)
{
    // The 20s fill indexes 1 to 3, so the first, a middle and the last match give three different
    // answers.
    const QList<int> list{10, 20, 20, 20, 30};
    using O = BinarySearchOption;
    // A miss gives NotFound unless InsertionIndex is set, which gives the place that keeps the
    // list sorted: 25 goes to 4, between 20 and 30. An empty window inserts at its own start, 3.
    // When FirstEqual and LastEqual are both set, the first match wins.
    struct Case {
        const char* name;
        int value;
        Range window;
        BinarySearchOptions options;
        Index expected;
    } cases[] = {
        {"first of run",          20, {0, 5}, O::FirstEqual,                      1},
        {"last of run",           20, {0, 5}, O::LastEqual,                       3},
        {"any of run",            20, {0, 5}, {},                                 2},
        {"first and last",        20, {0, 5}, O::FirstEqual | O::LastEqual,       1},
        {"insert between",        25, {0, 5}, O::InsertionIndex,                  4},
        {"miss before",            5, {0, 5}, {},                                 NotFound},
        {"insert before",          5, {0, 5}, O::InsertionIndex,                  0},
        {"insert after",          40, {0, 5}, O::InsertionIndex,                  5},
        {"miss after",            40, {0, 5}, {},                                 NotFound},
        {"empty window insert",   20, {3, 0}, O::InsertionIndex,                  3},
        {"empty window",          20, {3, 0}, {},                                 NotFound},
        {"single element",        30, {4, 1}, {},                                 4},
        {"insert before first eq", 20, {0, 5}, O::FirstEqual | O::InsertionIndex, 1},
        {"first at window start", 10, {0, 5}, O::FirstEqual,                      0},
        {"last at window end",    30, {0, 5}, O::LastEqual,                       4},
        {"two-element gap",       15, {0, 2}, O::InsertionIndex,                  1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This search never sees the elements, only indexes, so it is told the list's size to
        // check the window against. The closure compares the sought value with the element, in
        // that order; swapping them would reverse the search direction.
        EXPECT_EQ(binarySearchRangeIndexComparator(list.size(), c.window, c.options,
                                                   [&](Index i) { return c.value <=> list[i]; }),
                  c.expected);
        // The element search agrees wherever the contract is the same.
        if (!(c.options.testFlag(O::InsertionIndex) && c.options.testFlag(O::LastEqual)) && c.options)
            EXPECT_EQ(binarySearchRange(list, c.window, c.options, seek(c.value)), c.expected);
    }
    // The window would end at 3 + 4 = 7, past the 5 elements, so it is rejected whatever the
    // comparator answers.
    EXPECT_THROW(binarySearchRangeIndexComparator(list.size(), Range{3, 4}, {}, [](Index) { return 0; }),
                 RangeException);
    EXPECT_THROW(binarySearchRange(list, Range{3, 4}, {}, seek(1)), RangeException);
}

TEST(ArrayBinarySearch, ElementSearchInsertsAfterLastMatch)
{
    const QList<int> list{10, 20, 20, 20, 30};
    using O = BinarySearchOption;
    // With LastEqual the insertion point is one past the last 20 at index 3, hence 4;
    // InsertionIndex alone gives the start of the run, 1.
    EXPECT_EQ(binarySearchRange(list, Range{0, 5}, O::LastEqual | O::InsertionIndex, seek(20)), 4);
    EXPECT_EQ(binarySearchRange(list, Range{0, 5}, O::InsertionIndex, seek(20)), 1);
    EXPECT_EQ(binarySearchRange(list, Range{0, 5}, O::FirstEqual, seek(25)), NotFound);
    // Index 1 also holds 20, but lies before the window, so the first match inside it is 2.
    EXPECT_EQ(binarySearchRange(list, Range{2, 3}, O::FirstEqual, seek(20)), 2);
}

TEST(ArrayMinMax, LowestIndexAmongEquals)
{
    const QList<int> list{3, 1, 2, 1};
    auto ascending = [](int a, int b) { return a <=> b; };
    EXPECT_EQ(indexOfFirstObjectWhenSortedWithKey(list, std::identity{}, Range{0, 4}, ascending), 1);
    EXPECT_EQ(indexOfFirstObjectWhenSortedWithKey(list, std::identity{}, Range{2, 0}, ascending), NotFound);
    // The window holds 2 and 1; the answer counts from the start of the list, not of the window.
    EXPECT_EQ(indexOfFirstObjectWhenSortedWithKey(list, std::identity{}, Range{2, 2}, ascending), 3);
    EXPECT_THROW(indexOfFirstObjectWhenSortedWithKey(list, std::identity{}, Range{3, 2}, ascending), RangeException);

    struct Tagged {
        int value;
        int tag;
    };
    const QList<Tagged> tagged{{2, 0}, {5, 1}, {5, 2}};
    // Tags 1 and 2 tie for the greatest value and the lower index wins. Taking the last element of
    // a stable sort would give tag 2 instead.
    EXPECT_EQ(lastObjectWhenSortedWithKey(tagged, &Tagged::value)->tag, 1);
    EXPECT_EQ(firstObjectWhenSortedWithKey(tagged, &Tagged::value)->tag, 0);
    EXPECT_EQ(lastObjectWhenSorted(QList<int>{2, 5, 4}), 5);
    EXPECT_FALSE(firstObjectWhenSorted(QList<int>{}).has_value());
}

TEST(ArrayConcurrentCopy, ParallelPathKeepsOrder)
{
    for (const Index count : {Index(3), Index(2501)}) {
        SCOPED_TRACE(count);
        QList<std::shared_ptr<Index>> items;
        for (Index i = 0; i < count; ++i)
            items.append(std::make_shared<Index>(i));
        // The copy closure may run on several threads at once, so the set of thread ids needs a
        // lock.
        std::mutex mutex;
        std::set<std::thread::id> threads;
        const auto copies = copyItemsConcurrent(items, [&](const std::shared_ptr<Index>& p) {
            {
                // The lock lives in its own block and is released before the copy is made, so the
                // copying itself is not serialised.
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            return std::make_shared<Index>(*p);
        });
        ASSERT_EQ(copies.size(), count);
        for (Index i = 0; i < count; ++i) {
            // Each source holds its own index, so a copy placed at the wrong position shows up
            // here; the next check rules out handing back the source pointer.
            ASSERT_EQ(*copies[i], i);
            ASSERT_NE(copies[i].get(), items[i].get());
        }
        // More than one thread is expected only above the threshold and with more than one
        // processor; otherwise all copies must come from a single thread.
        if (count > ConcurrentCopyThreshold && detail::processorCount() > 1)
            EXPECT_GT(threads.size(), 1u);
        else
            EXPECT_EQ(threads.size(), 1u);
    }
    const QList<std::shared_ptr<int>> one{std::make_shared<int>(7)};
    // Without a closure the pointed-to value itself is copied into a new object.
    const auto copied = copyItemsConcurrent(one);
    EXPECT_EQ(*copied[0], 7);
    EXPECT_NE(copied[0].get(), one[0].get());
}
