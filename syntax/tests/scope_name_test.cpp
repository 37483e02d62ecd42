/*
 * Checks the interning of scope names: a text maps to one shared object, so names can be compared
 * by pointer. Interning a dotted text also registers its parts, and the numbers given out in that
 * order are packed into sort numbers that place a name among those sharing its prefix. The table
 * lives as long as the process and is shared by the tests, so those that depend on what is
 * registered use texts of their own. The rest covers reducing a list, listing by prefix, kind-of
 * checks and interning from several threads.
 */
#include "syntax/scope_name.h"

#include <QHash>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace qv;

namespace {
const ScopeName* N(const char* text) { return ScopeName::scopeNameWithUTF8(text); }

// Keeps the order of the names and turns them into strings, so a failed comparison prints texts
// instead of pointers.
std::vector<std::string> texts(const std::vector<const ScopeName*>& names)
{
    std::vector<std::string> out;
    for (const ScopeName* n : names)
        out.push_back(n->utf8());
    return out;
}
} // namespace

TEST(ScopeName, SpecialNamesComeFirst)
{
    EXPECT_EQ(ScopeName::unnamedMatchName()->utf8(), "!u");
    // The two special names hold numbers 0 and 1 whatever was interned earlier, so ordinary names
    // come after them.
    EXPECT_EQ(ScopeName::unnamedMatchName()->sequenceNumber(), 0u);
    EXPECT_EQ(ScopeName::specialEName()->utf8(), "!e");
    EXPECT_EQ(ScopeName::specialEName()->sequenceNumber(), 1u);
    EXPECT_EQ(N("!u"), ScopeName::unnamedMatchName());
    EXPECT_TRUE(N("!u")->isSpecial());
}

TEST(ScopeName, ComponentsAreCreatedBeforeTheNameAndPackIntoTheSortNumber)
{
    // Fresh texts, so the test holds whatever other tests of this process interned before.
    const ScopeName* ab = N("snfresh.snother");
    const ScopeName* a = N("snfresh");
    const ScopeName* b = N("snother");
    ASSERT_EQ(ab->components().size(), 2u);
    EXPECT_EQ(ab->components()[0], a);
    EXPECT_EQ(ab->components()[1], b);
    // Interning the dotted text registers its parts from left to right and then the whole, so the
    // three get consecutive numbers n, n + 1 and n + 2.
    EXPECT_EQ(b->sequenceNumber(), a->sequenceNumber() + 1);
    EXPECT_EQ(ab->sequenceNumber(), a->sequenceNumber() + 2);
    const std::uint64_t sa = a->sequenceNumber(), sb = b->sequenceNumber();
    // Each component takes 16 bits, the first one at the top. The higher sort number adds one to
    // the last component's field and so bounds the names below it: with sa = 10 and sb = 11, a
    // spans 10 << 48 up to 11 << 48, and ab at (10 << 48) + (11 << 32) falls inside.
    EXPECT_EQ(a->sortNumber(), sa << 48);
    EXPECT_EQ(a->higherSortNumber(), (sa + 1) << 48);
    EXPECT_EQ(ab->sortNumber(), (sa << 48) + (sb << 32));
    EXPECT_EQ(ab->higherSortNumber(), (sa << 48) + ((sb + 1) << 32));
    EXPECT_EQ(a->components().size(), 1u);
    EXPECT_EQ(a->components()[0], a);
}

TEST(ScopeName, InterningFromQStringAndUTF8GivesOneObject)
{
    const ScopeName* fromQString = ScopeName::scopeNameWithString(u"string.quoted");
    EXPECT_EQ(fromQString, N("string.quoted"));
    EXPECT_EQ(fromQString->components()[0], N("string"));
    EXPECT_EQ(fromQString->components()[1], N("quoted"));
    EXPECT_EQ(fromQString->text(), QStringLiteral("string.quoted"));
    EXPECT_EQ(fromQString->hash(), qHash(QStringLiteral("string.quoted")));
}

TEST(ScopeName, EmptyPartsAreDroppedButTheTextIsKept)
{
    const ScopeName* doubled = N("dd..ee");
    const ScopeName* single = N("dd.ee");
    // The text decides identity, so these are two objects although their components match. Their
    // sort numbers tie, which means a sort number alone does not identify a name.
    EXPECT_NE(doubled, single);
    EXPECT_EQ(doubled->utf8(), "dd..ee");
    ASSERT_EQ(doubled->components().size(), 2u);
    EXPECT_EQ(doubled->components()[0], N("dd"));
    EXPECT_EQ(doubled->components()[1], N("ee"));
    EXPECT_EQ(doubled->sortNumber(), single->sortNumber());
}

TEST(ScopeName, IfValidRefusesUnregisteredTextsWithForeignCharacters)
{
    EXPECT_EQ(ScopeName::scopeNameIfValidWithString(u"has space.x"), nullptr);
    EXPECT_EQ(ScopeName::scopeNameIfValidWithString(u"slash/x"), nullptr);
    // A registered text is returned even with a slash in it, because the character check applies
    // to unknown texts.
    const ScopeName* registered = N("registered/slash");
    EXPECT_EQ(ScopeName::scopeNameIfValidWithString(u"registered/slash"), registered);
    EXPECT_EQ(ScopeName::scopeNameIfValidWithString(u"c++.é-x_1"), N("c++.é-x_1"));
}

TEST(ScopeName, ReducingKeepsOnlyNamesWithoutAPrefixInTheList)
{
    std::vector<const ScopeName*> names = {N("rd.b.c"), N("rd"), N("rdx"), N("rd.b")};
    ScopeName::reduceScopeNames(names);
    // rd covers rd.b and rd.b.c and they go. rdx shares letters with rd but not a whole component,
    // so it stays.
    EXPECT_EQ(texts(names), (std::vector<std::string>{"rd", "rdx"}));
}

TEST(ScopeName, PrefixListingIsBytewiseAndReduced)
{
    N("pfx");
    N("pfx.b");
    N("pfx.b.c");
    // The name equal to the prefix is not listed, and pfx.b.c is dropped because pfx.b already
    // covers it.
    EXPECT_EQ(texts(ScopeName::allScopeNamesWithPrefix("pfx")), (std::vector<std::string>{"pfx.b"}));
    N("strq.quoted.double");
    // The prefix may end inside a component. Interning the long name registered strq, quoted and
    // double but not strq.quoted, so the whole name is the shortest match.
    EXPECT_EQ(texts(ScopeName::allScopeNamesWithPrefix("strq.quo")),
              (std::vector<std::string>{"strq.quoted.double"}));
    EXPECT_TRUE(ScopeName::allScopeNamesWithPrefix("no-such-prefix-anywhere").empty());
    const auto all = ScopeName::allScopeNamesWithPrefix("");
    // The table also holds names from other tests, so this looks for single names instead of
    // comparing the whole list.
    EXPECT_NE(std::find(all.begin(), all.end(), N("pfx")), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), N("pfx.b")), all.end());
}

TEST(ScopeName, KindOfComparesComponentsByIdentity)
{
    const ScopeName* abc = N("ka.kb.kc");
    EXPECT_TRUE(abc->isKindOfScopeName(N("ka.kb")));
    EXPECT_TRUE(abc->isKindOfScopeName(N("ka")));
    EXPECT_TRUE(abc->isKindOfScopeName(abc));
    // kc is a component of the name, but in third place. Components are compared position by
    // position, and kb differs from kc in the second.
    EXPECT_FALSE(abc->isKindOfScopeName(N("ka.kc")));
    EXPECT_FALSE(N("ka")->isKindOfScopeName(abc));
}

TEST(ScopeName, ConcurrentInterningGivesOneObjectPerText)
{
    constexpr int Threads = 8, Names = 200;
    // Sized before the threads start, so each thread touches just its own inner vector.
    std::vector<std::vector<const ScopeName*>> seen(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < Names; ++i)
                seen[t].push_back(N(("thr." + std::to_string(i) + ".name").c_str()));
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 1; t < Threads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
    // The shared first part must also have come out as one object, although all the threads raced
    // to register it.
    EXPECT_EQ(seen[0][5]->components()[0], N("thr"));
}
