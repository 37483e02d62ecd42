/*
 * Checks an array that copies a source's elements only when they are read. The fixture's copier
 * counts its calls and adds a "'" to the text, so a copy can be told from its source object by
 * pointer, by text and by the counter. The tests read, search, change, walk and copy the array,
 * then compare the counter with the number of elements touched.
 */
#include "foundation/lazy_copy_array.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>

using namespace qv;

namespace {

using Item = std::shared_ptr<QString>;

struct Fixture {
    QList<Item> source;
    std::atomic<int> copies = 0;

    explicit Fixture(int n)
    {
        for (int i = 0; i < n; ++i)
            source.append(std::make_shared<QString>(QString::number(i)));
    }

    // The copier keeps a pointer to the fixture, so the fixture has to outlive the array.
    LazyCopyArray<Item> make()
    {
        return LazyCopyArray<Item>(source, [this](const Item& item) {
            ++copies;
            return std::make_shared<QString>(*item + "'");
        });
    }
};

} // namespace

TEST(LazyCopyArray, CopiesOnlyWhatIsRead)
{
    Fixture f(5);
    auto array = f.make();
    EXPECT_EQ(*array.at(3), "3'");
    EXPECT_EQ(f.copies, 1);
    for (Index i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        if (i == 3)
            EXPECT_EQ(*array.atNoCopy(i), "3'");
        else
            EXPECT_EQ(array.atNoCopy(i).get(), f.source[i].get());
    }
    // Read again: the same copy, no second copy.
    EXPECT_EQ(array.at(3).get(), array.at(3).get());
    EXPECT_EQ(f.copies, 1);
    // The range covers elements 2 and 3. Element 3 has its copy already, so the count rises by
    // one.
    EXPECT_EQ(array.objects(Range{2, 2}).size(), 2);
    EXPECT_EQ(f.copies, 2);
    EXPECT_THROW(array.at(5), RangeException);
}

TEST(LazyCopyArray, IdentitySearchIgnoresUnreadSourceObjects)
{
    Fixture f(3);
    auto array = f.make();
    // The source's pointer is not found, before or after the read, because reading would give a
    // different object. Comparing by value does see the unread text "1"; after the read that
    // element's text is "1'".
    EXPECT_EQ(array.indexOfObjectIdenticalTo(f.source[1]), NotFound);
    EXPECT_EQ(array.indexOfObject(std::make_shared<QString>("1")), 1); // equality sees the source's object
    const Item copy = array.at(1);
    EXPECT_EQ(array.indexOfObjectIdenticalTo(copy), 1);
    EXPECT_EQ(array.indexOfObjectIdenticalTo(f.source[1]), NotFound);
    EXPECT_EQ(array.indexOfObjectIdenticalTo(copy, Range{2, 1}), NotFound);
    EXPECT_TRUE(array.containsObject(std::make_shared<QString>("1'")));
}

TEST(LazyCopyArray, InsertedObjectsAreNeverCopied)
{
    Fixture f(2);
    auto array = f.make();
    const Item mine = std::make_shared<QString>("mine");
    // The array goes from [0, mine, 1] to [0, mine, 1, mine]. Element 0 is replaced unread and so
    // is not copied, and the two removals leave [mine, 1'] with a single copy made.
    array.insertObject(mine, 1);
    array.addObject(mine);
    EXPECT_EQ(array.at(1).get(), mine.get());
    EXPECT_EQ(array.at(3).get(), mine.get());
    EXPECT_EQ(*array.at(2), "1'");
    array.replaceObjectAtIndex(0, mine);
    EXPECT_EQ(array.at(0).get(), mine.get());
    array.removeObjectAtIndex(1);
    array.removeLastObject();
    EXPECT_EQ(array.count(), 2);
    EXPECT_EQ(*array.at(1), "1'");
    EXPECT_EQ(f.copies, 1);
}

TEST(LazyCopyArray, ReverseEnumerationCopiesOnlyWhatItReaches)
{
    Fixture f(5);
    auto array = f.make();
    QList<Index> visited;
    array.enumerateObjects(
        [&](const Item& item, Index i, bool& stop) {
            visited.append(i);
            EXPECT_EQ(*item, QString::number(i) + "'");
            // The flag is set during the second visit, so the walk ends after elements 4 and 3.
            stop = visited.size() == 2;
        },
        true);
    EXPECT_EQ(visited, (QList<Index>{4, 3}));
    EXPECT_EQ(f.copies, 2);

    visited.clear();
    array.enumerateObjectsAtIndexes({Range{0, 1}, Range{2, 1}}, [&](const Item& item, Index i, bool&) {
        visited.append(i);
        EXPECT_EQ(array.at(i).get(), item.get()); // reading inside the walk takes the lock again
    });
    EXPECT_EQ(visited, (QList<Index>{0, 2}));
    // Elements 0 and 2 were not reached by the first walk, so two copies join the two already
    // made.
    EXPECT_EQ(f.copies, 4);
}

TEST(LazyCopyArray, CopiesShareWhatWasAlreadyCopied)
{
    Fixture f(3);
    auto array = f.make();
    const Item first = array.at(0);
    // The new array takes over the copy of element 0. Element 1 is then copied once by each array,
    // which brings the count to three.
    LazyCopyArray<Item> copy = array;
    EXPECT_EQ(copy.at(0).get(), first.get());
    EXPECT_NE(copy.at(1).get(), array.at(1).get()); // each copies its own unread elements
    EXPECT_EQ(f.copies, 3);
    EXPECT_TRUE(LazyCopyArray<Item>(QList<Item>{}, nullptr).isEmpty());
}

TEST(LazyCopyArray, ConcurrentReadersGetTheSameCopy)
{
    Fixture f(1000);
    const auto array = f.make();
    constexpr int Readers = 4;
    // The outer vector has its full size before the threads start, and each thread appends only to
    // its own list.
    std::vector<QList<Item>> seen(Readers);
    std::latch start(Readers);
    std::vector<std::thread> threads;
    for (int t = 0; t < Readers; ++t) {
        threads.emplace_back([&, t] {
            // The latch holds the readers until all four are ready. Even readers then go up and
            // odd ones down, so they also meet in the middle.
            start.arrive_and_wait();
            for (Index i = 0; i < array.count(); ++i)
                seen[t].append(array.at(t % 2 ? array.count() - 1 - i : i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    // One copy per element, however many readers asked for it at once.
    EXPECT_EQ(f.copies, 1000);
    for (Index i = 0; i < 1000; ++i) {
        const Item expected = array.atNoCopy(i);
        ASSERT_EQ(seen[0][i].get(), expected.get());
        ASSERT_EQ(seen[1][999 - i].get(), expected.get());
        ASSERT_EQ(seen[2][i].get(), expected.get());
    }
}
