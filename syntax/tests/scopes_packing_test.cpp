// Packing the chunks of a collection that no reader reached: the scopes come back equal, with the edits
// made meanwhile applied, and nothing held elsewhere is packed.
#include "syntax/detail/scope_sequence.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/tests/scopes_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qv::test {
namespace {

using detail::ScopeSequence;

// Four chunks and more of scopes that differ in every field a scope keeps.
std::unique_ptr<Scopes> variedScopes()
{
    auto scopes = std::make_unique<Scopes>();
    scopes->beginEditing();
    for (Index i = 0; i < 3 * ScopeSequence::MaxChunk; ++i) {
        ScopePtr scope = i % 17 == 0
            ? manualScope("mark.lint", {i * 10 + 1, 3}, std::uint16_t(1 + i % 3))
            : grammarScope(i % 3 ? "a.b" : "c", {i * 10, 5 + i % 7}, {N("source"), N(i % 2 ? "!u" : "meta")});
        if (i % 5 == 0)
            scope->setUnclosed(true);
        if (i % 11 == 0)
            scope->setGAnchorLocation(std::uint16_t(i % 50));
        if (i % 13 == 0)
            scope->setRootScopeRank(2);
        if (i == 100)
            scope->setRange({Index(1) << 31, 9}); // a start that needs all 32 bits
        scopes->addScope(std::move(scope));
    }
    scopes->endEditing();
    return scopes;
}

std::string describe(const Scope& scope)
{
    const Range r = scope.range();
    return scope.selectorString().toStdString() + "/" + std::to_string(scope.depth()) + "@"
        + std::to_string(r.location) + "+" + std::to_string(r.length) + (scope.isUnclosed() ? " unclosed" : "")
        + (scope.isManualScope() ? " manual" : "") + " g" + std::to_string(scope.gAnchorLocation()) + " r"
        + std::to_string(scope.rootScopeRank()) + " p" + std::to_string(scope.mutationPolicy());
}

std::vector<std::string> describe(const Scopes& scopes)
{
    std::vector<std::string> out;
    for (Index i = 0; i < scopes.count(); ++i)
        out.push_back(describe(*scopes.scopeAt(i)));
    return out;
}

// One look at every chunk; the chunks it packed.
std::size_t packingPass(Scopes& scopes)
{
    Scopes::PackingTally tally;
    std::size_t next = 0;
    do
        next = scopes.packUnreadScopes(next, 3, 1, tally);
    while (next != 0);
    return tally.packed;
}

// Two passes: whatever was read before the first is packed by the second. The chunks packed.
std::size_t packAll(Scopes& scopes)
{
    packingPass(scopes);
    packingPass(scopes);
    return scopes.packedChunkCount();
}

TEST(ScopesPacking, PackedScopesComeBackEqualWithTheEditsMadeMeanwhile)
{
    std::unique_ptr<Scopes> scopes = variedScopes();
    scopes->registerEditedRangeOffset(100, 4);
    const std::vector<std::string> before = describe(*scopes);
    // Every scope holds the log, and so does the collection; a packed chunk holds it once for its scopes.
    const auto logHolders = [&] { return scopes->editedRangeInfo()->ref.loadRelaxed(); };
    ASSERT_EQ(logHolders(), scopes->count() + 1);

    EXPECT_EQ(packingPass(*scopes), 0u) << "the chunks were just read";
    const std::size_t chunks = packingPass(*scopes);
    EXPECT_GT(chunks, 3u);
    EXPECT_EQ(scopes->packedChunkCount(), chunks);
    EXPECT_EQ(logHolders(), Index(chunks) + 1);

    // An edit while packed moves the later scopes once they are read.
    scopes->registerEditedRangeOffset(15000, -3);
    std::unique_ptr<Scopes> unpacked = variedScopes();
    unpacked->registerEditedRangeOffset(100, 4);
    unpacked->registerEditedRangeOffset(15000, -3);
    EXPECT_NE(describe(*unpacked), before);
    EXPECT_EQ(describe(*scopes), describe(*unpacked));
    EXPECT_EQ(scopes->packedChunkCount(), 0u) << "reading unpacked them";
    EXPECT_EQ(logHolders(), scopes->count() + 1);
    // The rule state records are held as often as before: changing one scope's copies it, and leaves the
    // record its neighbours share as it was.
    scopes->scopeAt(0)->setGAnchorLocation(7);
    EXPECT_EQ(describe(*scopes).at(1), describe(*unpacked).at(1));
}

TEST(ScopesPacking, WhatIsHeldElsewhereStaysAndChangesOfPackedChunksMatchUnpackedOnes)
{
    std::unique_ptr<Scopes> scopes = variedScopes();
    std::unique_ptr<Scopes> model = variedScopes();
    const Index count = scopes->count();
    {
        // A copy for another thread shares every chunk; a held scope keeps its own chunk.
        const Scopes copy(*scopes);
        const ScopePtr held = scopes->scopeAt(count / 2);
        EXPECT_EQ(packAll(*scopes), 0u);
    }
    {
        const ScopePtr held = scopes->scopeAt(count / 2);
        EXPECT_GT(packAll(*scopes), 0u);
        EXPECT_EQ(scopes->scopeAt(count / 2), held) << "the held scope's chunk was not packed";
    }
    ASSERT_GT(packAll(*scopes), 0u);

    // A copy made of packed chunks reads them on its own thread, and both see the same scopes.
    {
        const Scopes copy(*scopes);
        std::vector<std::string> read;
        std::thread reader([&] { read = describe(copy); });
        const std::vector<std::string> own = describe(*scopes);
        reader.join();
        EXPECT_EQ(read, own);
        EXPECT_EQ(own, describe(*model));
    }

    // Removals, additions and edits reach packed chunks as they reach plain ones.
    ASSERT_GT(packAll(*scopes), 0u);
    for (Scopes* s : {scopes.get(), model.get()}) {
        s->beginEditing();
        s->removeScopesInRange({count / 3, 700});
        s->addScope(grammarScope("a.b", {12345, 2}));
        s->addScope(grammarScope("c", {5, 20000}));
        s->endEditing();
        s->registerEditedRangeOffset(2000, 7);
    }
    EXPECT_EQ(describe(*scopes), describe(*model));
}

// What a reader of the collection finds: every scope, read by range and then whole, and the ranges a
// selector picks.
std::vector<std::string> readAll(const Scopes& scopes)
{
    std::vector<std::string> out;
    for (Index i = 0; i < scopes.count(); ++i) {
        const Range r = scopes.rangeAt(i);
        out.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + " " + describe(*scopes.scopeAt(i)));
    }
    const std::optional<ScopeSelectorResult> picked
        = scopes.applyScopeSelector(*ScopeSelector::compile(QStringLiteral("a.b - meta"), QStringLiteral("test")), Scopes::AllPositions);
    for (const Range& r : picked ? picked->ranges() : QList<Range>())
        out.push_back("picked " + std::to_string(r.location) + "+" + std::to_string(r.length));
    return out;
}

TEST(ScopesPacking, ReadersOnManyThreadsOfOneCopyOfPackedChunksSeeItAsItWasCopied)
{
    std::unique_ptr<Scopes> scopes = variedScopes();
    std::unique_ptr<Scopes> model = variedScopes();
    scopes->registerEditedRangeOffset(100, 4);
    model->registerEditedRangeOffset(100, 4);
    const std::vector<std::string> asCopied = readAll(*model);
    ASSERT_GT(packAll(*scopes), 0u);
    const Scopes copy(*scopes);

    // The readers share the copy's chunks, still packed, with the owner, which edits and reads (and so
    // unpacks) them meanwhile.
    std::vector<std::vector<std::string>> read(8);
    std::vector<std::thread> readers;
    for (auto& into : read)
        readers.emplace_back([&copy, &into] { into = readAll(copy); });
    for (int edit = 0; edit < 20; ++edit) {
        scopes->registerEditedRangeOffset(50 + edit * 1000, 3);
        model->registerEditedRangeOffset(50 + edit * 1000, 3);
        describe(*scopes);
    }
    for (std::thread& reader : readers)
        reader.join();
    for (const std::vector<std::string>& found : read)
        EXPECT_EQ(found, asCopied);
    EXPECT_EQ(readAll(copy), asCopied);
    EXPECT_EQ(readAll(*scopes), readAll(*model));
}

} // namespace
} // namespace qv::test
