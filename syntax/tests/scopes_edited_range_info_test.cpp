#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes_edited_range_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace qv;

namespace {
ScopePtr scopeAt(Index location, Index length = 5)
{
    return Scope::scopeWithName(ScopeName::scopeNameWithUTF8("log.test"), {location, length}, {});
}
} // namespace

TEST(ScopesEditedRangeInfo, GrowsByBlocksOf32)
{
    ScopesEditedRangeInfo log;
    EXPECT_EQ(log.capacity(), 32u);
    for (int i = 0; i < 32; ++i)
        log.appendEdit(i, 1);
    EXPECT_EQ(log.capacity(), 32u);
    log.appendEdit(100, -2);
    EXPECT_EQ(log.editedRangeCount(), 33u);
    EXPECT_EQ(log.capacity(), 64u);
    for (int i = 0; i < 200; ++i)
        log.appendEdit(1000 + i, i);
    // Entries written before any growth keep their values.
    EXPECT_EQ(log.entry(5).offset, 5);
    EXPECT_EQ(log.entry(32).delta, -2);
    EXPECT_EQ(log.entry(232).offset, 1199);
}

TEST(ScopesEditedRangeInfo, ScopeCatchesUpWithEntriesAfterItsOffset)
{
    auto log = ScopesEditedRangeInfo::create();
    auto scope = scopeAt(100);
    scope->setEditedRangeInfo(log);
    log->appendEdit(50, 3);
    log->appendEdit(200, -1); // 103 < 200: does not apply
    log->appendEdit(90, -10);
    EXPECT_EQ(scope->range(), Range(93, 5));
    EXPECT_EQ(scope->lastEdit(), 3u);
    EXPECT_EQ(scope->range(), Range(93, 5)); // applied once only
}

TEST(ScopesEditedRangeInfo, EntriesBeforeJoiningNeverApply)
{
    auto log = ScopesEditedRangeInfo::create();
    for (int i = 0; i < 7; ++i)
        log->appendEdit(0, 100);
    auto scope = scopeAt(10);
    scope->setEditedRangeInfo(log);
    EXPECT_EQ(scope->range(), Range(10, 5));
    log->appendEdit(0, 5);
    EXPECT_EQ(scope->range(), Range(15, 5));
}

TEST(ScopesEditedRangeInfo, DiscardBoundStopsFollowing)
{
    auto log = ScopesEditedRangeInfo::create();
    auto scope = scopeAt(10);
    scope->setEditedRangeInfo(log);
    log->appendEdit(10, 2);
    log->appendEdit(20, -1);
    EXPECT_EQ(scope->range().location, 12);
    scope->setDiscardedEdit(1);
    log->appendEdit(0, 50);
    EXPECT_EQ(scope->range().location, 12);

    // From applied index 2 with bound 4 over six entries: entries 2 and 3 apply, 4 and 5 never.
    auto other = scopeAt(0);
    auto log6 = ScopesEditedRangeInfo::create();
    other->setEditedRangeInfo(log6);
    for (int i = 0; i < 6; ++i)
        log6->appendEdit(0, 1 << i);
    other->setLastEdit(2);
    other->setDiscardedEdit(4);
    EXPECT_EQ(other->range().location, 4 + 8);
}

TEST(ScopesEditedRangeInfo, DiscardBoundBeyondTheEndReadsOnlyWrittenEntries)
{
    auto log = ScopesEditedRangeInfo::create();
    auto scope = scopeAt(0);
    scope->setEditedRangeInfo(log);
    scope->setDiscardedEdit(10);
    log->appendEdit(0, 1);
    EXPECT_EQ(scope->range().location, 1);
    log->appendEdit(0, 1);
    EXPECT_EQ(scope->range().location, 2);
}

// Scopes read at random moments, some many entries behind, some with a discard bound or a range too wide
// for 32 bits, end where applying each entry as it came would have put them.
TEST(ScopesEditedRangeInfo, CatchingUpLateEqualsFollowingEveryEntry)
{
    std::mt19937 rng(17);
    auto log = ScopesEditedRangeInfo::create();
    struct Followed {
        ScopePtr scope;
        Index expected;
        std::uint64_t bound = 0; // entries from here on never apply (0: none)
    };
    std::vector<Followed> scopes;
    for (int i = 0; i < 60; ++i) {
        const Index location = i % 10 == 9 ? Index(0xFFFFFFF0) + Index(rng() % 40) : Index(rng() % 2000);
        ScopePtr scope = scopeAt(location, i % 7 == 6 ? Index(0x100000000) : 5);
        scope->setEditedRangeInfo(log);
        scopes.push_back({scope, location});
    }
    for (std::uint64_t entry = 0; entry < 300; ++entry) {
        const Index offset = Index(rng() % 2200) + (rng() % 8 == 0 ? Index(0xFFFFFFF0) : 0);
        const Index delta = Index(rng() % 21) - 10;
        log->appendEdit(offset, delta);
        for (Followed& f : scopes) {
            if ((f.bound == 0 || entry < f.bound) && f.expected >= offset)
                f.expected += delta;
        }
        for (Followed& f : scopes) {
            if (rng() % 25 == 0)
                ASSERT_EQ(f.scope->range().location, f.expected) << entry;
            if (f.bound == 0 && rng() % 150 == 0) {
                // At the applied entries or beyond the log's end.
                f.bound = rng() % 2 ? f.scope->lastEdit() : entry + 1 + rng() % 20;
                if (f.bound <= f.scope->lastEdit())
                    f.scope->range(); // a bound at or below the applied entries stops it where it stands
                f.scope->setDiscardedEdit(std::uint32_t(f.bound));
            }
        }
    }
    for (const Followed& f : scopes)
        EXPECT_EQ(f.scope->range().location, f.expected);
}

// A scope names its log by a handle that a later log may take once the first is gone: the scope keeps
// its log alive, and follows no other.
TEST(ScopesEditedRangeInfo, AScopeHoldsItsLogAndFollowsNoOther)
{
    auto scope = scopeAt(10);
    std::uint32_t handle;
    {
        auto log = ScopesEditedRangeInfo::create();
        handle = log->handle();
        scope->setEditedRangeInfo(log);
        log->appendEdit(0, 1);
    } // the scope is now the log's only holder
    std::vector<ScopesEditedRangeInfoPtr> others;
    for (int i = 0; i < 8; ++i) {
        others.push_back(ScopesEditedRangeInfo::create());
        others.back()->appendEdit(0, 100);
        EXPECT_NE(others.back()->handle(), handle);
    }
    EXPECT_EQ(scope->range().location, 11);
    ASSERT_TRUE(scope->editedRangeInfo());
    EXPECT_EQ(scope->editedRangeInfo()->handle(), handle);

    // Leaving the log frees it, handle and all.
    scope->setEditedRangeInfo({});
    auto next = ScopesEditedRangeInfo::create();
    EXPECT_EQ(next->handle(), handle);
    next->appendEdit(0, 5);
    EXPECT_EQ(scope->range().location, 11);
}

TEST(ScopesEditedRangeInfo, AScopeMadeInALogIsOneGivenItAfterwards)
{
    // Made in the log or made and then given it: entries before it never apply, later ones do, and the
    // log lives as long as the scope holds it.
    for (const bool made : { false, true }) {
        std::uint32_t handle;
        ScopePtr scope;
        {
            auto log = ScopesEditedRangeInfo::create();
            handle = log->handle();
            log->appendEdit(0, 5);
            const auto* path = detail::InternedScopePath::childWithName(nullptr, ScopeName::scopeNameWithString(u"b"));
            scope = made ? Scope::scopeWithPathInLog(path, { 20, 2 }, log) : Scope::scopeWithPath(path, { 20, 2 });
            if (!made)
                scope->setEditedRangeInfo(log);
            log->appendEdit(1, 3);
        }
        EXPECT_EQ(scope->range(), Range(23, 2)) << made;
        ASSERT_TRUE(scope->editedRangeInfo());
        EXPECT_EQ(scope->editedRangeInfo()->handle(), handle);
        scope.reset();
        EXPECT_EQ(ScopesEditedRangeInfo::create()->handle(), handle) << made; // freed with its last holder
    }
}

TEST(ScopesEditedRangeInfo, OffsetBeyondTheScopeLeavesItAlone)
{
    auto log = ScopesEditedRangeInfo::create();
    auto scope = scopeAt(10);
    scope->setEditedRangeInfo(log);
    log->appendEdit(11, 40);
    EXPECT_EQ(scope->range(), Range(10, 5));
}

TEST(ScopesEditedRangeInfo, RangeStateCanLeaveTheLogLocked)
{
    auto log = ScopesEditedRangeInfo::create();
    auto scope = scopeAt(10);
    scope->setEditedRangeInfo(log);
    log->appendEdit(0, 1);
    const Scope::RangeState state = scope->rangeState(true);
    EXPECT_EQ(state.range, Range(11, 5));
    EXPECT_EQ(state.editedRangeInfo, log.get());
    EXPECT_EQ(state.appliedEdits, 1u);
    std::atomic<bool> appended = false;
    std::thread appender([&] {
        log->appendEdit(0, 1);
        appended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(appended);
    log->unlock();
    appender.join();
    EXPECT_EQ(scope->range(), Range(12, 5));
}

// Readers on other threads catch up while the owner appends past several block boundaries. Run under
// the thread sanitizer, this shows that no reader sees a moved or half-written entry.
TEST(ScopesEditedRangeInfo, ReadersRunWhileTheOwnerAppends)
{
    constexpr int Readers = 4, Appends = 500;
    auto log = ScopesEditedRangeInfo::create();
    std::vector<ScopePtr> scopes;
    for (int i = 0; i < 64; ++i) {
        scopes.push_back(scopeAt(i));
        scopes.back()->setEditedRangeInfo(log);
    }
    std::atomic<bool> done = false;
    std::vector<std::thread> readers;
    for (int r = 0; r < Readers; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                for (const auto& scope : scopes) {
                    const Range range = scope->range();
                    ASSERT_GE(range.location, 0);
                }
            }
        });
    }
    for (int i = 0; i < Appends; ++i)
        log->appendEdit(0, 1);
    done = true;
    for (auto& reader : readers)
        reader.join();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(scopes[std::size_t(i)]->range().location, i + Appends);
}
