#include "completion/controller/completion_ranking.h"
#include "completion/hits/completion_hits.h"
#include "completion/tests/completion_test_support.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace qv::test;

const QStringList RankingDefaults { "CompletionsEnabled", "CodeCompletionFuzzy", "CodeCompletionFuzzyEnforceCharacterOrder",
    "CodeCompletionWordLength", "CodeCompletionFuzzyLimit" };

class CompletionRankingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CompletionModuleRegistry::shared().registerClass(QStringLiteral("ListCompletionModule"), [this] { return module; });
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(true, QStringLiteral("CompletionsEnabled"));
        defaults.setBool(true, QStringLiteral("CodeCompletionFuzzy"));
        defaults.setBool(true, QStringLiteral("CodeCompletionFuzzyEnforceCharacterOrder"));
        defaults.setInteger(1, QStringLiteral("CodeCompletionWordLength"));
        defaults.setBool(false, QStringLiteral("CodeCompletionFuzzyLimit"));
        CompletionPanel::setShared(&panel);
        delegate.grammarSupport = { { "completionModules", QStringList { "list" } } };
        controller.setDelegate(&delegate);
    }
    void TearDown() override
    {
        controller.clearCompletions();
        CompletionPanel::setShared(nullptr);
        for (const QString& key : RankingDefaults)
            UserDefaults::standard().removeObjectForKey(key);
    }
    CompletionPtr item(const QString& string, const std::function<void(Completion&)>& set = {})
    {
        CompletionPtr c = Completion::withString(string);
        if (set)
            set(*c);
        module->items.append(c);
        return c;
    }
    // Typing leaves the text with the caret at its end; the controller completes by itself.
    void typed(const QString& text, bool request = false)
    {
        delegate.setText(text);
        if (request)
            controller.setMode(CompletionModeRequested);
        controller.completeWithString(text, Range(text.size(), 0));
        ASSERT_TRUE(waitUntil([&] { return !controller.isGeneratingCompletions(); }, 5000));
    }
    QStringList shown() const
    {
        if (!panel.visible)
            return {};
        QStringList strings;
        for (const CompletionPtr& c : controller.displayedCompletions().elements().mid(0, controller.displayedCompletions().sortedCount()))
            strings.append(c->string);
        return strings;
    }
    const Completion& displayed(const QString& string) const
    {
        for (const CompletionPtr& c : controller.displayedCompletions().elements())
            if (c->string == string)
                return *c;
        throw std::runtime_error("not displayed");
    }

    std::shared_ptr<ListModule> module = std::make_shared<ListModule>();
    FakeCompletionDelegate delegate { QString() };
    FakeCompletionPanel panel;
    CompletionController controller;
};

TEST_F(CompletionRankingTest, AnEmptyWordRanksEveryCandidateOneAndHidesThoseThatWantMore)
{
    item("beta");
    item("alpha");
    item("gamma", [](Completion& c) { c.extraMatchLimit = 1; });
    typed(QStringLiteral("x = "), true);
    EXPECT_EQ(shown(), QStringList({ "alpha", "beta" }));
    for (const CompletionPtr& c : controller.displayedCompletions().elements())
        EXPECT_EQ(c->rank, 1);
    typed(QStringLiteral("x = g"));
    EXPECT_EQ(shown(), QStringList({ "gamma" })) << "one typed character is enough for it";
}

TEST_F(CompletionRankingTest, ANumberWithAnExponentPopsNothingUpButAnExplicitRequestCompletes)
{
    // (A number in a numeric scope is covered with a real grammar, end to end.)
    item("1234");
    item("1e10");
    typed(QStringLiteral("x = 1e"));
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(controller.mode(), CompletionModeIdle);
    controller.clearCompletions();
    typed(QStringLiteral("x = 12"), true);
    EXPECT_EQ(shown(), QStringList({ "1234" }));
}

TEST_F(CompletionRankingTest, TheMinimumWordLengthHasTwoExceptions)
{
    UserDefaults::standard().setInteger(3, QStringLiteral("CodeCompletionWordLength"));
    struct Case {
        const char* name;
        std::function<void(Completion&)> set;
        bool popsUpAfterTwo;
    };
    const QList<Case> cases {
        { "plain", {}, false },
        { "show immediately", [](Completion& c) { c.showImmediately = true; }, true },
        { "every candidate targeted", [](Completion& c) { c.target = QStringLiteral("list"); }, true },
    };
    for (const Case& c : cases) {
        module->items.clear();
        item("abcdef", c.set);
        item("abxyz", [&](Completion& x) {
            if (c.set && QLatin1String(c.name) != QLatin1String("show immediately"))
                c.set(x);
        });
        controller.clearCompletions();
        panel.visible = false;
        typed(QStringLiteral("ab"));
        EXPECT_EQ(panel.visible, c.popsUpAfterTwo) << c.name;
        typed(QStringLiteral("abc"));
        EXPECT_EQ(shown(), QStringList({ "abcdef" })) << c.name << ": the third character pops it up";
    }
}

TEST_F(CompletionRankingTest, RecentHitsOutrankEqualMatchesAndHitsOlderThanADayTie)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CompletionHits& hits = CompletionHits::shared();
    hits.registerHit(QString(), QStringLiteral("alpha_recent"), now.addSecs(-600));
    hits.registerHit(QString(), QStringLiteral("alpha_twodays"), now.addDays(-2));
    hits.registerHit(QString(), QStringLiteral("alpha_week"), now.addDays(-7));
    for (const char* s : { "alpha_none", "alpha_week", "alpha_twodays", "alpha_recent" })
        item(QString::fromLatin1(s));
    typed(QStringLiteral("alp"), true);
    ASSERT_EQ(shown().first(), QStringLiteral("alpha_recent"));
    const ushort base = fuzzySearchCharacters(u"alpha_none", u"alp", nullptr, FuzzySearchOption::EnforceCharacterOrder);
    EXPECT_EQ(displayed("alpha_none").rank, base);
    EXPECT_EQ(displayed("alpha_recent").rank, ushort(base + 21)) << "7 per typed character";
    EXPECT_EQ(displayed("alpha_twodays").rank, ushort(base + 15.75)) << "5.25 per typed character";
    EXPECT_EQ(displayed("alpha_week").rank, displayed("alpha_twodays").rank);
    EXPECT_EQ(displayed("alpha_week").hit, displayed("alpha_twodays").hit) << "both count as a day old";

    // A local hit belongs to its controller.
    controller.registerHitForCompletion(QStringLiteral("alpha_none"), QString(), true);
    EXPECT_TRUE(controller.hitForCompletion(QStringLiteral("alpha_none"), QString()).isValid());
    CompletionController other;
    EXPECT_FALSE(other.hitForCompletion(QStringLiteral("alpha_none"), QString()).isValid());
}

TEST_F(CompletionRankingTest, ACandidateMaySwallowTheTypedTextBeforeTheRangeUnlessItWouldStartInsideAWord)
{
    item("foo.bar");
    typed(QStringLiteral("foo.ba"), true);
    ASSERT_EQ(shown(), QStringList({ "foo.bar" }));
    EXPECT_EQ(displayed("foo.bar").extraCompletionRangeLength, 4u);
    EXPECT_EQ(displayed("foo.bar").word, QStringLiteral("foo.ba"));

    const CharacterSet& words = CharacterSet::wordCharacterSet();
    Completion candidate;
    candidate.string = QStringLiteral("foo.bar");
    EXPECT_EQ(extraCompletionLength(candidate, u"foo.ba", 0, Range(4, 2), words), 4u);
    EXPECT_EQ(extraCompletionLength(candidate, u"xfoo.ba", 0, Range(5, 2), words), 0u);
    EXPECT_EQ(extraCompletionLength(candidate, u"  foo.ba", 2, Range(6, 2), words), 4u) << "only the line counts";
    EXPECT_EQ(extraCompletionLength(candidate, u"x foo.ba", 0, Range(6, 2), words), 4u) << "a space ends it";
    candidate.customExtraCompletionRangeLength = true;
    candidate.extraCompletionRangeLength = 9;
    EXPECT_EQ(extraCompletionLength(candidate, u"foo.ba", 0, Range(4, 2), words), 9u);
}

TEST_F(CompletionRankingTest, TheRecentHitBonusIsSevenForTheNewestDateDownToFiveAndAQuarter)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CompletionList list;
    for (int age : { 0, 1, 2, -1 }) {
        CompletionPtr c = Completion::withString(QStringLiteral("x"));
        c->rank = 100;
        if (age >= 0)
            c->hit = now.addSecs(-age);
        list.append(c);
    }
    addRecentHitBonus(list, 2);
    // Three dates: positions 2, 1, 0 of 3 give 7, 7 * (2/3 * 0.5 + 0.5) and 7 * (1/3 * 0.5 + 0.5) per character.
    EXPECT_EQ(list[0]->rank, 114);
    EXPECT_EQ(list[1]->rank, ushort(100 + 2 * 7 * (2.0 / 3 * 0.5 + 0.5)));
    EXPECT_EQ(list[2]->rank, ushort(100 + 2 * 7 * (1.0 / 3 * 0.5 + 0.5)));
    EXPECT_EQ(list[3]->rank, 100);
    list[0]->rank = 65530;
    addRecentHitBonus(list, 1);
    EXPECT_EQ(list[0]->rank, 65535) << "ranks saturate instead of wrapping";
}

TEST_F(CompletionRankingTest, ThePopUpThresholdsAreTheMatchersOwnRanks)
{
    const CompletionRankThresholds& t = CompletionRankThresholds::shared(CompletionController::fuzzySearchOptions());
    EXPECT_EQ(t.a1, fuzzySearchCharacters(u"ABCD", u"a"));
    EXPECT_EQ(t.a2, fuzzySearchCharacters(u"ABCD", u"ab"));
    EXPECT_EQ(t.a3, fuzzySearchCharacters(u"ABCD", u"abc"));
    EXPECT_LT(t.a1, t.a2);
    EXPECT_LT(t.a2, t.a3);
    EXPECT_GT(t.b, 1);
}

TEST_F(CompletionRankingTest, ASolePerfectCandidateWithoutInsertionPopsNothingUp)
{
    item("done");
    item("dome", [](Completion& c) { c.insertion = QStringLiteral("(<#x#>)"); });
    typed(QStringLiteral("done"));
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(controller.currentPerfectCompletion()->string, QStringLiteral("done"));
    typed(QStringLiteral("dome"));
    EXPECT_EQ(shown(), QStringList({ "dome" })) << "an insertion still has something to add";
}

TEST_F(CompletionRankingTest, WithoutFuzzyMatchingACandidateMustBeginWithTheWord)
{
    item("get_value");
    item("value_get");
    typed(QStringLiteral("gv"), true);
    EXPECT_EQ(shown(), QStringList({ "get_value" }));
    UserDefaults::standard().setBool(false, QStringLiteral("CodeCompletionFuzzy"));
    controller.clearCompletions();
    typed(QStringLiteral("gv"), true);
    EXPECT_TRUE(shown().isEmpty());
    controller.clearCompletions();
    typed(QStringLiteral("va"), true);
    EXPECT_EQ(shown(), QStringList({ "value_get" }));
}

TEST(CompletionSortOrder, MostWantedFirst)
{
    const auto make = [](const char* string, std::function<void(Completion&)> set = {}) {
        CompletionPtr c = Completion::withString(QString::fromLatin1(string));
        if (set)
            set(*c);
        return c;
    };
    // Each pair: the first sorts before the second, and by the rule named.
    const QList<std::tuple<const char*, CompletionPtr, CompletionPtr>> pairs {
        { "rank", make("b", [](Completion& c) { c.rank = 5; }), make("a", [](Completion& c) { c.rank = 4; }) },
        { "dynamic", make("b", [](Completion& c) { c.dynamic = true; }), make("a") },
        { "priority", make("b", [](Completion& c) { c.priority = 2; }), make("a") },
        { "letter first", make("b"), make("_a") },
        { "ignoring case", make("a"), make("B") },
        { "then literally", make("A"), make("a") },
        { "with a type", make("a", [](Completion& c) { c.type = QStringLiteral("int"); }), make("a") },
        { "with a kind", make("a", [](Completion& c) { c.kind = QStringLiteral("function"); }), make("a") },
    };
    for (const auto& [rule, first, second] : pairs) {
        EXPECT_LT(compareRankedCompletions(first, second), 0) << rule;
        EXPECT_GT(compareRankedCompletions(second, first), 0) << rule;
    }
    const CompletionPtr a = make("a");
    const CompletionPtr b = make("a");
    EXPECT_NE(compareRankedCompletions(a, b), 0) << "distinct candidates never compare equal";
    EXPECT_EQ(compareRankedCompletions(a, a), 0);
}

TEST(CompletionSortOrder, TheIncrementallySortedListEndsAsAFullSort)
{
    QRandomGenerator random(95);
    for (int round = 0; round < 40; ++round) {
        CompletionList list;
        const int count = random.bounded(1, 700);
        for (int i = 0; i < count; ++i) {
            CompletionPtr c = Completion::withString(QString::number(random.bounded(50), 36) + (random.bounded(2) ? "_" : "X"));
            c->rank = ushort(random.bounded(6));
            c->dynamic = random.bounded(2);
            c->priority = ushort(random.bounded(3));
            if (random.bounded(2))
                c->type = QStringLiteral("t");
            if (random.bounded(2))
                c->kind = QStringLiteral("k");
            list.append(c);
        }
        CompletionList expected = list;
        std::sort(expected.begin(), expected.end(),
            [](const CompletionPtr& a, const CompletionPtr& b) { return compareRankedCompletions(a, b) < 0; });

        IncrementalSortArray<CompletionPtr> sorted(list);
        sorted.setIncrementalSortComparator(compareRankedCompletions, 120);
        sorted.incrementalSortToIndex(8);
        EXPECT_EQ(sorted.sortedCount(), std::min<Index>(8, count));
        EXPECT_EQ(sorted.elements().mid(0, sorted.sortedCount()), expected.mid(0, sorted.sortedCount()));
        Index step = 8;
        while (sorted.sortedCount() < count) {
            sorted.incrementalSortToIndex(sorted.sortedCount() + 1);
            step = std::min<Index>(step + 1 + 120, count);
            ASSERT_EQ(sorted.sortedCount(), step) << "steps of 120";
        }
        EXPECT_EQ(sorted.elements(), expected) << "round " << round;
    }
}

} // namespace
} // namespace qv
