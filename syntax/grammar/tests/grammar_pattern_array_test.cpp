/*
 * Exercises a rule list that keeps two orders of the same rules: a search order, which scored hits
 * rearrange, and a priority order, which they leave alone. The helpers build rules with one-letter
 * identifiers and join a list back into a string, so an order can be compared as text. Lists are
 * made ready before they are scored, edited, injected into or resolved. Edits, injections and
 * placeholder resolution are then judged by the priority order that results.
 */
#include "syntax/grammar_pattern.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

std::shared_ptr<GrammarPattern> rule(const QString& identifier, const QString& match = QStringLiteral("x"))
{
    auto r = std::make_shared<GrammarPattern>();
    r->setIdentifier(identifier);
    r->setMatch(match);
    return r;
}

// Dereferences the identifier without a check, so every rule in the list must have one.
QString order(const GrammarPatternArray::Patterns& patterns)
{
    QString text;
    for (const auto& r : patterns)
        text += *r->identifier();
    return text;
}

// Each character becomes one rule, so a character's place in the string is both its priority and
// its first search index.
std::shared_ptr<GrammarPatternArray> readyList(const QString& identifiers)
{
    GrammarPatternArray::Patterns patterns;
    for (QChar c : identifiers)
        patterns.push_back(rule(QString(c)));
    auto list = std::make_shared<GrammarPatternArray>(patterns);
    list->makeReadyForUse();
    return list;
}

TEST(GrammarPatternArray, ScoringMovesRulesPastLowerScoresOnly)
{
    auto list = readyList(QStringLiteral("abcd"));
    list->registerHitForPatternAtIndex(0, 5);
    EXPECT_EQ(order(list->patterns()), QStringLiteral("abcd"));
    // "c" now has 5 like "a" and more than the 0 of "b", so it moves up one place and stops.
    list->registerHitForPatternAtIndex(2, 5); // ties with "a": stays below it, passes "b"
    EXPECT_EQ(order(list->patterns()), QStringLiteral("acbd"));
    // The index is looked up again in each round because "d" moves: at 3 points it passes only
    // "b", at 6 it passes "c" and "a" as well. One-letter identifiers make the text position equal
    // to the list index.
    for (int i = 0; i < 5; ++i)
        list->registerHitForPatternAtIndex(std::size_t(order(list->patterns()).indexOf(u'd')), 3);
    EXPECT_EQ(order(list->patterns()), QStringLiteral("dacb"));
    EXPECT_EQ(order(list->patternsByPriority()), QStringLiteral("abcd"));
    // Search indexes and priorities differ by now, so this checks that each search index still
    // maps to the priority of the rule standing there.
    for (std::size_t i = 0; i < list->size(); ++i)
        EXPECT_EQ(list->patternsByPriority()[list->priorityOfPatternAtIndex(i)], list->at(i));
    // Comparing an index with itself gives 1, not 0, so callers cannot use 0 to detect the same
    // rule.
    EXPECT_EQ(list->comparePrioritiesOfPatternAtIndex(1, 1), 1);
    EXPECT_EQ(list->comparePrioritiesOfPatternAtIndex(1, 0), -1); // "a" before "d"

    std::size_t limit = 0;
    std::vector<bool> excluded;
    // The flags follow the search order "dacb", not the priorities. Only "a" has a priority number
    // under 1, so only index 1 stays open, and "b" itself is excluded too.
    list->patternsWithPriorityBelowPatternAtIndex(3, &limit, &excluded); // "b", priority 1
    EXPECT_EQ(limit, 1u);
    EXPECT_EQ(excluded, std::vector<bool>({ true, false, true, true }));
}

TEST(GrammarPatternArray, ReplacementByPriorityRange)
{
    auto list = readyList(QStringLiteral("abcde"));
    const auto x = rule(QStringLiteral("X"));
    const auto d = list->patternsByPriority()[3];
    // The range covers "c" alone, but "d" is already in the list at priority 3. It must not appear
    // twice, so the result has five rules, not six.
    list->replacePatternsInPatternsByPriorityRange(Range(2, 1), { x, d });
    EXPECT_EQ(order(list->patternsByPriority()), QStringLiteral("abXde"));

    list = readyList(QStringLiteral("abcde"));
    const auto a = list->patternsByPriority()[0];
    // Here the duplicate already stands above the range: "a" keeps priority 0 and only "X" takes
    // the place of "c".
    list->replacePatternsInPatternsByPriorityRange(Range(2, 1), { x, a });
    EXPECT_EQ(order(list->patternsByPriority()), QStringLiteral("abXde"));

    list = readyList(QStringLiteral("abcde"));
    const auto e = list->patternsByPriority()[4];
    // The duplicate comes from below the range, so "e" moves up from priority 4 to 1 in place of
    // "b" and the list shrinks to four. Together the three cases show that the place nearest the
    // top wins.
    list->replacePatternsInPatternsByPriorityRange(Range(1, 1), { e });
    EXPECT_EQ(order(list->patternsByPriority()), QStringLiteral("aecd"));
    for (std::size_t i = 0; i < list->size(); ++i)
        EXPECT_EQ(list->patternsByPriority()[list->priorityOfPatternAtIndex(i)], list->at(i));
}

TEST(GrammarPatternArray, RemovalShiftsBackreferenceIndexes)
{
    GrammarPatternArray::Patterns patterns;
    for (int i = 0; i < 6; ++i) {
        // Odd rules hold a back-reference and even ones do not, so the expected indexes are known
        // in advance.
        auto r = rule(QString::number(i), i % 2 ? QStringLiteral("(?$x)") : QStringLiteral("y"));
        patterns.push_back(r);
    }
    GrammarPatternArray list(patterns);
    list.makeReadyForUse();
    EXPECT_EQ(list.patternsWithBackreferences(), std::vector<std::size_t>({ 1, 3, 5 }));
    // Rules 2 and 3 go. Index 3 leaves the list with its rule, and 5 drops by two to become the
    // new 3.
    list.replacePatternsInPatternsByPriorityRange(Range(2, 2), {});
    EXPECT_EQ(list.patternsWithBackreferences(), std::vector<std::size_t>({ 1, 3 }));
}

TEST(GrammarPatternArray, InjectionsGoAboveAndBelow)
{
    auto own = readyList(QStringLiteral("ab"));
    auto left1 = readyList(QStringLiteral("L"));
    auto left2 = readyList(QStringLiteral("M"));
    auto right1 = readyList(QStringLiteral("R"));
    auto right2 = readyList(QStringLiteral("S"));
    // On the left a later list goes above an earlier one, hence "M" before "L"; on the right the
    // given order is kept. The result is a separate list, and the receiver keeps its own two
    // rules.
    const auto result = own->withInjections({ left1, left2 }, { right1, right2 });
    EXPECT_EQ(order(result->patternsByPriority()), QStringLiteral("MLabRS"));
    EXPECT_EQ(order(own->patternsByPriority()), QStringLiteral("ab"));
}

TEST(GrammarPatternArray, PlaceholdersResolveAndCache)
{
    auto inner = readyList(QStringLiteral("xy"));
    GrammarPatternArray::Patterns patterns { rule(QStringLiteral("a")),
        std::make_shared<PlaceholderGrammarPattern>(QStringLiteral("base")), rule(QStringLiteral("b")) };
    auto list = std::make_shared<GrammarPatternArray>(patterns);
    list->setHasPlaceholderPatterns(true);
    list->makeReadyForUse();
    const auto resolved = list->resolvingIncludeVariables({ { QStringLiteral("base"), inner } });
    EXPECT_EQ(order(resolved->patternsByPriority()), QStringLiteral("axyb"));
    EXPECT_FALSE(resolved->hasPlaceholderPatterns());
    // One entry with the same value under another name shares the cached resolution.
    EXPECT_EQ(list->resolvingIncludeVariables({ { QStringLiteral("base"), inner } }), resolved);
    // A placeholder without a value is dropped and its neighbours close up. The empty set of
    // variables must not be answered with the resolution cached above.
    EXPECT_EQ(order(list->resolvingIncludeVariables({})->patternsByPriority()), QStringLiteral("ab"));
    // A list without placeholders is its own resolution.
    EXPECT_EQ(inner->resolvingIncludeVariables({ { QStringLiteral("base"), list } }), inner);
}

TEST(GrammarPatternArray, PlaceholderLeadingBackToItsListResolvesToNothing)
{
    auto list = std::make_shared<GrammarPatternArray>(GrammarPatternArray::Patterns {
        rule(QStringLiteral("a")), std::make_shared<PlaceholderGrammarPattern>(QStringLiteral("base")) });
    list->setHasPlaceholderPatterns(true);
    list->makeReadyForUse();
    // The variable's value is the list being resolved, so following it without a stop would never
    // end. The inner visit contributes no rules, and "a" appears once.
    const auto resolved = list->resolvingIncludeVariables({ { QStringLiteral("base"), list } });
    ASSERT_TRUE(resolved);
    EXPECT_EQ(order(resolved->patternsByPriority()), QStringLiteral("a"));
}

TEST(GrammarPatternArray, EqualityComparesPriorityOrder)
{
    auto a = readyList(QStringLiteral("ab"));
    auto b = readyList(QStringLiteral("ab"));
    EXPECT_TRUE(a->isEqualToGrammarPatternArray(*b));
    // The two lists hold different rule objects, so equality rests on the rules' content. The hit
    // puts "b" first in the search order of one list only.
    b->registerHitForPatternAtIndex(1, 4); // search order differs, priorities do not
    EXPECT_TRUE(a->isEqualToGrammarPatternArray(*b));
    // Holds the very same rule objects as the first list, yet compares unequal because
    // makeReadyForUse() was not called.
    auto c = std::make_shared<GrammarPatternArray>(GrammarPatternArray::Patterns(a->patterns()));
    EXPECT_FALSE(a->isEqualToGrammarPatternArray(*c)); // not ready
}

} // namespace
} // namespace qv
