#include "syntax/detail/slab_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::detail {
namespace {

// Not a multiple of 8: free blocks hold their links at addresses aligned to 4 only.
constexpr std::size_t BlockSize = 28;

void fill(void* block, unsigned char mark)
{
    std::memset(block, mark, BlockSize);
}

bool holds(const void* block, unsigned char mark)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < BlockSize; ++i)
        if (bytes[i] != mark)
            return false;
    return true;
}

// Both placements: slabs mapped anywhere, and slabs carved from the arena, whose blocks have handles.
class SlabPoolPlacement : public testing::TestWithParam<SlabPool::Placement> { };

INSTANTIATE_TEST_SUITE_P(SlabPool, SlabPoolPlacement,
                         testing::Values(SlabPool::Placement::Anywhere, SlabPool::Placement::Arena),
                         [](const auto& info) {
                             return std::string(info.param == SlabPool::Placement::Arena ? "Arena" : "Anywhere");
                         });

// Threads make blocks and hand every other one to a neighbour, which checks and frees it: live blocks
// never share a byte, whichever thread freed their neighbours, and once all are freed every slab has
// gone back.
TEST_P(SlabPoolPlacement, LiveBlocksStayApartWhicheverThreadFreesThem)
{
    SlabPool pool(BlockSize, 4, GetParam());
    constexpr int Threads = 4;
    constexpr int Rounds = 20;
    constexpr int PerRound = 1000; // several slabs per thread
    struct Inbox {
        std::mutex lock;
        std::vector<std::pair<void*, unsigned char>> blocks;
    };
    Inbox inboxes[Threads];
    std::vector<std::thread> threads;
    std::vector<int> corrupted(Threads, 0);
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<void*, unsigned char>> mine;
            for (int round = 0; round < Rounds; ++round) {
                for (int i = 0; i < PerRound; ++i) {
                    void* block = pool.allocate();
                    const auto mark = static_cast<unsigned char>(t * 64 + (i % 64));
                    fill(block, mark);
                    if (i % 2) {
                        std::lock_guard guard(inboxes[(t + 1) % Threads].lock);
                        inboxes[(t + 1) % Threads].blocks.emplace_back(block, mark);
                    } else {
                        mine.emplace_back(block, mark);
                    }
                }
                // Free every third of our own and all handed to us so far.
                std::vector<std::pair<void*, unsigned char>> kept;
                for (std::size_t i = 0; i < mine.size(); ++i) {
                    if (!holds(mine[i].first, mine[i].second))
                        ++corrupted[t];
                    if (i % 3 == 0)
                        pool.deallocate(mine[i].first);
                    else
                        kept.push_back(mine[i]);
                }
                mine.swap(kept);
                std::vector<std::pair<void*, unsigned char>> received;
                {
                    std::lock_guard guard(inboxes[t].lock);
                    received.swap(inboxes[t].blocks);
                }
                for (const auto& [block, mark] : received) {
                    if (!holds(block, mark))
                        ++corrupted[t];
                    pool.deallocate(block);
                }
            }
            for (const auto& [block, mark] : mine) {
                if (!holds(block, mark))
                    ++corrupted[t];
                pool.deallocate(block);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (Inbox& inbox : inboxes) {
        for (const auto& [block, mark] : inbox.blocks) {
            EXPECT_TRUE(holds(block, mark));
            pool.deallocate(block);
        }
    }
    EXPECT_EQ(corrupted, std::vector<int>(Threads, 0));
    const SlabPool::Statistics left = pool.statistics();
    EXPECT_EQ(left.blocks, 0u);
    EXPECT_EQ(left.slabs, 0u);
}

// The slabs of a large text's scopes go back to the system once they are freed, but for the few kept
// for what is made next; made again, blocks come from those and from fresh slabs alike. Slabs empty in
// a scattered order, so that in the arena the places given back are not in a row when they are reused.
TEST_P(SlabPoolPlacement, EmptySlabsGoBackToTheSystemButForAFew)
{
    const std::size_t before = SlabPool::mappedBytes();
    SlabPool pool(BlockSize, 4, GetParam());
    std::vector<void*> blocks;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 200000; ++i) { // about 90 slabs
            blocks.push_back(pool.allocate());
            fill(blocks.back(), static_cast<unsigned char>(i));
        }
        EXPECT_GE(SlabPool::mappedBytes() - before, 80 * SlabPool::SlabSize);
#ifndef QV_SLAB_POOL_USES_HEAP
        if (GetParam() == SlabPool::Placement::Arena) {
            for (void* block : blocks) {
                const std::uint32_t handle = SlabPool::arenaHandle(block);
                ASSERT_NE(handle, 0u);
                ASSERT_EQ(SlabPool::arenaBlock(handle), block);
            }
        }
#endif
        constexpr std::size_t PerSlab = SlabPool::SlabSize / BlockSize;
        for (std::size_t odd = 0; odd < 2; ++odd) {
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                if ((i / PerSlab) % 2 != odd)
                    continue;
                EXPECT_TRUE(holds(blocks[i], static_cast<unsigned char>(i))) << i;
                pool.deallocate(blocks[i]);
            }
        }
        blocks.clear();
        EXPECT_EQ(pool.statistics().slabs, 0u);
        EXPECT_LE(SlabPool::mappedBytes() - before, 32 * SlabPool::SlabSize);
    }
}

} // namespace
} // namespace qv::detail
