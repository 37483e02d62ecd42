/*
 * Checks that a scope descriptor reads the same in both of its forms: packed into one integer made
 * of a path index, a location and a length, or concrete, with its own name, range and ancestors.
 * Most tests build a Scope and convert it, which packs when the range fits, while building from a
 * name directly gives the concrete form for comparison. The table that numbers the paths is also
 * exercised on its own, up to and past the largest index that can be packed. A last test converts
 * the same scopes on several threads and expects matching descriptors.
 */
#include "syntax/detail/descriptor_path_table.h"
#include "syntax/scope_descriptor.h"
#include "syntax/scope_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace qv;

namespace {
const ScopeName* N(const char* text) { return ScopeName::scopeNameWithUTF8(text); }

ScopePtr scope(Range range, ScopeNameList ancestors = {N("source.js")}, const char* name = "string.quoted")
{
    return Scope::scopeWithName(N(name), range, std::move(ancestors));
}
} // namespace

// The accessors must answer alike on both sides of the limit, so a caller need not know which form
// it holds.
TEST(ScopeDescriptor, PacksUpToTheLimitsAndFallsBackBeyond)
{
    // The location has 18 bits and the length 17, so 262143 and 131071 are the largest values that
    // fit. One more in either field is enough to need the concrete form, even when the other field
    // is 0.
    struct Case {
        Range range;
        bool packed;
    } cases[] = {
        {{0, 0}, true},
        {{262143, 131071}, true},
        {{262144, 0}, false},
        {{0, 131072}, false},
        {{5000000, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.toString().toStdString());
        const auto s = scope(c.range);
        const auto d = ScopeDescriptor::scopeDescriptorFromScope(*s);
        EXPECT_EQ(d.isPacked(), c.packed);
        EXPECT_EQ(d.range(), c.range);
        EXPECT_EQ(d.name(), N("string.quoted"));
        EXPECT_EQ(d.selectorString(), "source.js string.quoted");
        // The scope's own name is not counted, so one ancestor gives depth 1.
        EXPECT_EQ(d.depth(), 1);
        EXPECT_EQ(d.ancestors(), ScopeNameList{N("source.js")});
    }
}

TEST(ScopeDescriptor, SamePathAndRangeGiveTheSamePackedValue)
{
    const auto a = ScopeDescriptor::scopeDescriptorFromScope(*scope({3, 4}));
    const auto b = ScopeDescriptor::scopeDescriptorFromScope(*scope({3, 4}));
    const auto c = ScopeDescriptor::scopeDescriptorFromScope(*scope({9, 1}));
    EXPECT_EQ(a.packedValue(), b.packedValue());
    EXPECT_NE(a.packedValue(), c.packedValue());
    // The path index sits above the 35 range bits. Both scopes have the path "source.js
    // string.quoted", so those upper bits agree although the ranges differ.
    EXPECT_EQ(a.packedValue() >> 35, c.packedValue() >> 35);
    // For {3, 4} the low 17 bits hold the length 4, and the next 18 bits hold the location 3.
    EXPECT_EQ(a.packedValue() & 0x1FFFF, 4u);
    EXPECT_EQ((a.packedValue() >> 17) & 0x3FFFF, 3u);
}

TEST(ScopeDescriptor, PackedAndConcreteFormsAreEqualAndHashAlike)
{
    const auto s = scope({10, 5}, {N("source.js"), N("meta.block")});
    const auto packed = ScopeDescriptor::scopeDescriptorFromScope(*s);
    // The range {10, 5} would fit, but this way of building does not pack, which gives an equal
    // descriptor in the other form.
    const auto concrete = ScopeDescriptor::scopeDescriptorWithName(s->name(), s->range(), s->ancestors());
    ASSERT_TRUE(packed.isPacked());
    ASSERT_FALSE(concrete.isPacked());
    EXPECT_EQ(packed, concrete);
    EXPECT_EQ(concrete, packed);
    // Equal values must hash alike, or a hashed container could hold the same scope twice, once in
    // each form.
    EXPECT_EQ(packed.hash(), concrete.hash());
    EXPECT_EQ(packed.depth(), concrete.depth());
    // These differ from the packed one in a single respect, first the length and then the
    // ancestors, so neither may be left out of a comparison across forms.
    EXPECT_NE(packed, ScopeDescriptor::scopeDescriptorWithName(s->name(), {10, 6}, s->ancestors()));
    EXPECT_NE(packed, ScopeDescriptor::scopeDescriptorWithName(s->name(), {10, 5}, {N("source.js")}));
    EXPECT_NE(packed, ScopeDescriptor());
    EXPECT_EQ(ScopeDescriptor(), ScopeDescriptor());
}

// Depth counts the ancestors that appear in the path in both forms, so that a short and a long scope
// with the same ancestry compare alike in child and exclusive intersections.
TEST(ScopeDescriptor, DepthSkipsSpecialAncestorsInBothForms)
{
    const ScopeNameList ancestors = {N("source.js"), N("!u")};
    const auto small = ScopeDescriptor::scopeDescriptorFromScope(*scope({1, 2}, ancestors));
    // The length 200000 is above 131071, so this one stays concrete while its ancestors are the
    // same.
    const auto large = ScopeDescriptor::scopeDescriptorFromScope(*scope({1, 200000}, ancestors));
    ASSERT_TRUE(small.isPacked());
    ASSERT_FALSE(large.isPacked());
    EXPECT_EQ(small.depth(), 1);
    EXPECT_EQ(large.depth(), 1);
    // The packed form rebuilds its ancestors from the path, which leaves out "!u". The concrete
    // form returns the list it was given, so the two lists differ while depth and selector agree.
    EXPECT_EQ(small.ancestors(), ScopeNameList{N("source.js")});
    EXPECT_EQ(large.ancestors(), ancestors);
    EXPECT_EQ(small.selectorString(), large.selectorString());
}

TEST(ScopeDescriptor, ExplicitConstructionNeverPacks)
{
    const auto d = ScopeDescriptor::scopeDescriptorWithName(N("a.b"), {0, 1}, {});
    EXPECT_FALSE(d.isPacked());
    EXPECT_EQ(d.selectorString(), "a.b");
    EXPECT_EQ(d.depth(), 0);
}

TEST(ScopeDescriptor, TreeOrderListsEnclosingFirst)
{
    std::vector<ScopeDescriptor> list = {
        ScopeDescriptor::scopeDescriptorWithName(N("inner"), {2, 3}, {N("outer")}),
        ScopeDescriptor::scopeDescriptorWithName(N("outer"), {0, 10}, {}),
        ScopeDescriptor::scopeDescriptorWithName(N("first"), {0, 2}, {N("outer")}),
        ScopeDescriptor::scopeDescriptorWithName(N("b.same"), {2, 3}, {N("outer")}),
    };
    // treeOrder is a three-way comparison, so a negative result becomes the "less than" that
    // std::sort needs.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return ScopeDescriptor::treeOrder(a, b) < 0; });
    QStringList names;
    for (const auto& d : list)
        names << d.name()->text();
    // outer and first both start at 0, and the longer one leads. The two scopes at {2, 3} share
    // range and ancestors, so just their names are left to order them.
    EXPECT_EQ(names.join(u' ').toStdString(), "outer first b.same inner");
}

TEST(DescriptorPathTable, PathsBeyondThePackedIndexKeepAnIndexButNoEntry)
{
    // A table of its own starts empty, so the numbering does not depend on paths packed by other
    // tests.
    detail::DescriptorPathTable table;
    const ScopeName* name = N("x");
    std::uint32_t last = 0;
    // Indexes start at 1 and follow the order of first use, so path "i" gets index i. The loop
    // goes one past the last index that can be packed.
    for (std::uint32_t i = 1; i <= detail::DescriptorPathTable::MaxPackedIndex + 1; ++i)
        last = table.indexForPath(QByteArray::number(i), name, {});
    EXPECT_EQ(last, detail::DescriptorPathTable::MaxPackedIndex + 1);
    // Asking again for a known path returns its first index and uses up no new one.
    EXPECT_EQ(table.indexForPath("7", name, {}), 7u);
    EXPECT_EQ(table.entry(detail::DescriptorPathTable::MaxPackedIndex).path,
              QByteArray::number(detail::DescriptorPathTable::MaxPackedIndex));
    EXPECT_EQ(table.indexForPath("one more", name, {}), detail::DescriptorPathTable::MaxPackedIndex + 2);
}

TEST(ScopeDescriptor, ThreadsPackingTheSamePathsAgree)
{
    constexpr int Threads = 4, Paths = 300;
    // The outer vector gets its full size before the threads start, and each thread appends to its
    // own inner vector, so the test needs no lock.
    std::vector<std::vector<ScopeDescriptor>> made(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t, &made] {
            for (int i = 0; i < Paths; ++i) {
                const auto s = Scope::scopeWithName(N("leaf"), {i, 1}, {N(("packthr" + std::to_string(i)).c_str())});
                made[std::size_t(t)].push_back(ScopeDescriptor::scopeDescriptorFromScope(*s));
                // The name is read back at once, while other threads may still be adding paths, so
                // an index must be usable as soon as it is handed out.
                EXPECT_EQ(made[std::size_t(t)].back().name(), N("leaf"));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 1; t < Threads; ++t)
        EXPECT_EQ(made[std::size_t(t)], made[0]);
}
