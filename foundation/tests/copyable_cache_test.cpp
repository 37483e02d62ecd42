/*
 * Exercises caches whose copies are independent snapshots, in two forms: one tells keys apart by
 * identity, the other merges equal keys. Stores take the value first and the key second, and a
 * look-up that finds nothing gives an empty result. The last tests cover a tuple whose members may
 * be absent and a wrapper that is itself the lock for the object it holds. The two threaded tests
 * share one object among four threads and check it only after joining them.
 */
#include "foundation/copyable_cache.h"
#include "foundation/thread_safe_object.h"
#include "foundation/tuple.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QString>

#include <memory>
#include <thread>
#include <vector>

using namespace qv;

TEST(CopyableCache, IdentityKeysKeepEqualObjectsApartEqualityKeysMergeThem)
{
    auto first = std::make_shared<QString>("text");
    auto second = std::make_shared<QString>("text");

    CopyablePointerCache<int> byIdentity;
    byIdentity.setObject(1, first);
    // The second key has the same text but is another object, so the first entry stays.
    byIdentity.setObject(2, second);
    EXPECT_EQ(byIdentity.count(), 2u);
    EXPECT_EQ(byIdentity.object(first), 1);
    EXPECT_EQ(byIdentity.object(second), 2);

    CopyableCache<QString, int> byEquality;
    byEquality.setObject(1, *first);
    // This key equals the one stored before, so 2 replaces 1 and the count stays at one.
    byEquality.setObject(2, *second);
    EXPECT_EQ(byEquality.count(), 1u);
    EXPECT_EQ(byEquality.object(*first), 2);
}

TEST(CopyableCache, CopiesAreSnapshots)
{
    static const char lineMemo = 0; // a constant key, as memos use
    CopyablePointerCache<QString> cache;
    cache.setObject("before", &lineMemo);
    // Taken between two stores: the copy must keep "before" and must not gain the key that is
    // added later.
    const CopyablePointerCache<QString> copy = cache;
    cache.setObject("after", &lineMemo);
    cache.setObject("new", IdentityKey::fromNumber(42));
    EXPECT_EQ(copy.object(&lineMemo), "before");
    EXPECT_FALSE(copy.object(IdentityKey::fromNumber(42)));
    EXPECT_EQ(cache.object(&lineMemo), "after");

    CopyableCache<QString, int> equalityCache;
    equalityCache.setObject(1, "a");
    CopyableCache<QString, int> equalityCopy(equalityCache);
    equalityCache.removeAllObjects();
    EXPECT_EQ(equalityCopy.object("a"), 1);
    EXPECT_EQ(equalityCache.count(), 0u);
}

TEST(CopyableCache, NullKeysAndValuesAreMisuse)
{
    CopyablePointerCache<std::shared_ptr<int>> cache;
    static const int key = 0;
    EXPECT_THROW(cache.setObject(nullptr, &key), std::invalid_argument);
    // The cast gives the null a pointer type, so that the look-up by bare address is the one
    // called; the next line covers the look-up by shared pointer.
    EXPECT_THROW(cache.object(static_cast<const void*>(nullptr)), std::invalid_argument);
    EXPECT_THROW(cache.object(std::shared_ptr<int>()), std::invalid_argument);
    EXPECT_FALSE(cache.object(&key)); // no storage yet
    cache.removeObject(&key);
    CopyablePointerCache<int> numbers;
    numbers.setObject(0, &key); // zero is a value, not a null
    EXPECT_EQ(numbers.object(&key), 0);
}

TEST(CopyableCache, Issue4_FreedKeyDoesNotAnswerForItsAddressSuccessor)
{
    CopyablePointerCache<QString> cache;
    const void* oldAddress = nullptr;
    {
        auto key = std::make_shared<int>(1);
        // Only the address is remembered here. The cache does not keep the key alive, so the
        // object dies at the end of this block.
        oldAddress = key.get();
        cache.setObject("memo of the old object", key);
        EXPECT_EQ(cache.object(key), "memo of the old object");
    }
    // Allocate until an object lands on the freed address (the allocator usually reuses it at once).
    std::vector<std::shared_ptr<int>> keep;
    std::shared_ptr<int> successor;
    // Rejected candidates stay alive in keep, which forces the allocator to offer a new address
    // each time. If none of the 1000 tries lands on the old one, the successor check is skipped
    // and the look-up by address below still runs.
    for (int i = 0; i < 1000 && !successor; ++i) {
        auto candidate = std::make_shared<int>(2);
        if (candidate.get() == oldAddress)
            successor = candidate;
        else
            keep.push_back(candidate);
    }
    if (successor)
        EXPECT_FALSE(cache.object(successor));
    // Asked by bare address, the dead entry does not answer either; it is dropped when met.
    EXPECT_FALSE(cache.object(oldAddress));
    EXPECT_EQ(cache.count(), 0u);
}

TEST(CopyableCache, ConcurrentStoresAndLookUps)
{
    CopyableCache<int, int> cache;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 1000; ++i) {
                // The value is i and the key is t * 1000 + i, so the threads write separate
                // ranges: thread 3 ends at key 3999, and 4 * 1000 keys remain. The look-up of key
                // i falls in thread 0's range, so the other threads read where that one writes.
                cache.setObject(i, t * 1000 + i);
                cache.object(i);
                if (i % 100 == 0)
                    CopyableCache<int, int> snapshot(cache);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(cache.count(), 4000u);
}

TEST(Tuple, EqualityAndHash)
{
    using Pair = Tuple<QString, int>;
    const Pair a("a", 1);
    const Pair b(QString("a"), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, Pair("a", 2));

    const Pair halfA(std::nullopt, 1);
    const Pair halfB(std::nullopt, 1);
    EXPECT_NE(halfA, halfB); // an absent member equals nothing
    const Pair halfCopy = halfA;
    EXPECT_EQ(halfA, halfCopy); // but a tuple is itself
    // The absent member adds nothing: the hash is that of the number alone.
    EXPECT_EQ(halfA.hash(), std::hash<int>()(1));

    QHash<Pair, QString> table;
    table.insert(a, "found");
    EXPECT_EQ(table.value(b), "found");

    QString text;
    // The temporary QDebug ends with this statement, so the text is complete before it is
    // compared; the trailing space is QDebug's own separator.
    QDebug(&text) << halfA;
    EXPECT_EQ(text, "Tuple(nil, 1) ");
}

TEST(ThreadSafeObject, LocksAroundItsObject)
{
    auto shared = std::make_shared<ThreadSafeObject<QStringList>>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread holds its own shared pointer, so the list lives as long as any of them runs.
        threads.emplace_back([shared] {
            for (int i = 0; i < 500; ++i) {
                // The wrapper is locked directly, and the append needs that lock because
                // QStringList does not guard itself. A lost update would leave fewer than 4 * 500
                // entries.
                std::lock_guard outer(*shared);
                std::lock_guard inner(*shared); // recursive
                shared->object().append("x");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared->object().size(), 2000);
}
