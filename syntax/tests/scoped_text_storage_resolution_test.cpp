#include "platform/main_thread.h"
#include "syntax/detail/after_paint_calls.h"
#include "syntax/grammar/tests/grammar_test_support.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"
#include "testsupport/queued_call_counter.h"

#include <QRandomGenerator>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

const QString Key = QStringLiteral("syntax");

struct CStorage {
    InstalledParser<CLikeParser> parser;
    RecordingDelegate delegate;
    ScopedTextStorage storage;
    ScopesInfoPtr info;

    CStorage(const QString& text, qint64 options, bool background = false)
    {
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.setDelegate(&delegate);
        storage.addScopesForKey(Key, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, options, {});
        storage.resolveHolesForKey(Key, { 0, storage.length() });
        info = storage.scopesInfoForKey(Key);
        storage.setResolvesHolesInBackground(background);
        delegate.clear();
    }
    QList<ScopesHole> holes() const { return info->holes(); }
    std::vector<std::pair<std::string, Range>> scopesNamed(const char* name) const
    {
        std::vector<std::pair<std::string, Range>> out;
        for (const ScopePtr& s : info->scopes().scopes())
            if (s->name()->utf8() == name)
                out.emplace_back(name, s->range());
        return out;
    }
};

} // namespace

TEST(ScopedTextStorageResolution, AZeroLengthRequestAtAHoleStartResolvesIt)
{
    CStorage s(QString(100, u'x'), 0);
    s.storage.invalidateScopesForKey(Key, { 50, 10 });
    EXPECT_FALSE(s.storage.resolveHolesForKey(Key, { 40, 10 }));
    EXPECT_EQ(s.holes().size(), 1);
    EXPECT_TRUE(s.storage.resolveHolesForKey(Key, { 50, 0 }));
    EXPECT_TRUE(s.holes().isEmpty());
    EXPECT_EQ(s.parser->parsed().back(), Range(50, 10));
}

TEST(ScopedTextStorageResolution, ALongHoleIsParsedOnlyToTheSnappedEndOfTheRequest)
{
    for (const bool reconnects : { true, false }) {
        SCOPED_TRACE(reconnects);
        CStorage s(linesOfText(200, 100), ScopesOption::LineHoles);
        if (!reconnects)
            s.storage.replaceCharactersInRange({ 1250, 1 }, QStringLiteral("\""));
        s.storage.invalidateScopesForKey(Key, { 1000, 10000 });
        ASSERT_EQ(s.holes().first().range.location, 1000);
        s.storage.resolveHolesForKey(Key, { 1100, 100 });
        // The request's snapped end is 1300 (it ends at a line end, so the next line is taken); the parse
        // job snaps that end once more, which takes one more line.
        EXPECT_EQ(s.parser->parsed().back(), Range(1000, 400));
        if (reconnects)
            EXPECT_EQ(s.holes(), QList<ScopesHole>({ { { 1400, 9600 }, 0 } }));
        else
            EXPECT_EQ(s.holes(), QList<ScopesHole>({ { { 1400, 20000 - 1400 }, 0 } }));
    }
}

TEST(ScopedTextStorageResolution, AStringSpanningLinesReconnectsAndANewBlockCommentDoesNot)
{
    const QString text = QStringLiteral("a \"str\nin string\nend\" b\nc\nd\ne\n");
    CStorage s(text, ScopesOption::LineHoles);
    ASSERT_EQ(s.scopesNamed("string.quoted"),
        (std::vector<std::pair<std::string, Range>> { { "string.quoted", { 2, 19 } } }));

    s.storage.replaceCharactersInRange({ 10, 0 }, QStringLiteral("x"));
    s.storage.resolveHolesForKey(Key, { 0, s.storage.length() });
    EXPECT_EQ(s.scopesNamed("string.quoted"),
        (std::vector<std::pair<std::string, Range>> { { "string.quoted", { 2, 20 } } }));
    EXPECT_TRUE(s.holes().isEmpty());

    const Index lineOfC = text.indexOf(u'c') + 1;
    s.storage.replaceCharactersInRange({ lineOfC, 0 }, QStringLiteral("/*"));
    const Index parsedBefore = Index(s.parser->parsed().size());
    s.storage.resolveHolesForKey(Key, { lineOfC, 1 });
    ASSERT_GT(Index(s.parser->parsed().size()), parsedBefore);
    // The comment stays open at the end of the parse: the rest of the text must be parsed again.
    EXPECT_FALSE(s.holes().isEmpty());
    s.storage.resolveHolesForKey(Key, { 0, s.storage.length() });
    EXPECT_TRUE(s.holes().isEmpty());
    ASSERT_EQ(s.scopesNamed("comment.block").size(), 1u);
    EXPECT_EQ(s.scopesNamed("comment.block")[0].second.end(), s.storage.length());
}

TEST(ScopedTextStorageResolution, NestingDepthOf256RefusesToResolve)
{
    CStorage s(QString(20, u'x'), 0);
    s.storage.invalidateScopesForKey(Key, { 5, 5 });
    for (int i = 0; i < 256; ++i)
        s.storage.beginEditing();
    EXPECT_FALSE(s.storage.resolveHolesForKey(Key, { 0, 20 }));
    EXPECT_EQ(s.holes().size(), 1);
    s.storage.endEditing();
    EXPECT_TRUE(s.storage.resolveHolesForKey(Key, { 0, 20 }));
    for (int i = 0; i < 255; ++i)
        s.storage.endEditing();
}

TEST(ScopedTextStorageResolution, DrawingParsesAFirstHoleUpTo999CharactersBeforeTheView)
{
    for (const Index viewStart : { Index(1999), Index(2000) }) {
        SCOPED_TRACE(viewStart);
        CStorage s(QString(5000, u'x'), 0);
        s.storage.invalidateScopesForKey(Key, { 1000, 10 });
        s.storage.resolveHolesForDisplayingRange({ viewStart, 100 });
        EXPECT_EQ(s.holes().isEmpty(), viewStart == 1999);
    }
}

TEST(ScopedTextStorageResolution, OneBackgroundParseCoversHolesUnderAThousandCharactersApart)
{
    CStorage s(QString(5000, u'x'), 0, true);
    for (const Index at : { 100, 1000, 3000 })
        s.storage.invalidateScopesForKey(Key, { at, 10 });
    ASSERT_TRUE(processEventsUntil([&] { return s.holes().isEmpty(); }));
    const std::vector<Range> parsed = s.parser->parsed();
    ASSERT_GE(parsed.size(), 2u);
    EXPECT_EQ(parsed[parsed.size() - 2], Range(100, 910));
    EXPECT_EQ(parsed.back(), Range(3000, 10));
}

TEST(ScopedTextStorageResolution, ABackgroundResultAfterANewFirstHoleIsDropped)
{
    CStorage s(QString(1000, u'x'), 0, true);
    s.parser->close();
    s.storage.invalidateScopesForKey(Key, { 500, 10 });
    ASSERT_TRUE(processEventsUntil([&] { return bool(s.info->thread()); }));
    ASSERT_TRUE(s.parser->waitForHeldParse());
    s.storage.setResolvesHolesInBackground(false);
    s.storage.replaceCharactersInRange({ 100, 0 }, QStringLiteral("y"));
    EXPECT_FALSE(s.info->thread());
    s.parser->open();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(s.holes(), QList<ScopesHole>({ { { 100, 1 }, 1 }, { { 501, 10 }, 0 } }));
}

TEST(ScopedTextStorageResolution, ARequestWaitsForTheBackgroundParseOfItsHole)
{
    CStorage s(QString(1000, u'x'), 0, true);
    s.parser->close();
    s.storage.invalidateScopesForKey(Key, { 500, 10 });
    ASSERT_TRUE(processEventsUntil([&] { return bool(s.info->thread()); }));
    ASSERT_TRUE(s.parser->waitForHeldParse());
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        s.parser->open();
    });
    const std::size_t parsesBefore = s.parser->parsed().size();
    EXPECT_TRUE(s.storage.resolveHolesForKey(Key, { 600, 0 }));
    opener.join();
    EXPECT_TRUE(s.holes().isEmpty());
    EXPECT_EQ(s.parser->parsed().size(), parsesBefore);
    EXPECT_FALSE(s.storage.mainThreadIsBlocked());
}

TEST(ScopedTextStorageResolution, AParseThatAlwaysThrowsStopsAfterTheWholeTextAttempt)
{
    class ThrowingParser : public ScopesParser {
    public:
        int calls = 0;
        std::unique_ptr<Scopes> parseString(const UTF8String&, const QString&, Range, const QList<ScopePtr>&,
            QList<ScopePtr>*, const std::optional<QVariantMap>&, const AssertionHandler&) override
        {
            ++calls;
            throw std::runtime_error("grammar failure");
        }
    };
    InstalledParser<ThrowingParser> parser;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QString(100, u'x'));
    storage.addScopesForKey(Key, QStringLiteral("source.c"), {}, 0, {});
    storage.invalidateScopesForKey(Key, { 0, 0 });
    EXPECT_FALSE(storage.resolveHolesForKey(Key, { 0, 100 }));
    EXPECT_LE(parser->calls, 2);
    EXPECT_FALSE(storage.scopesInfoForKey(Key)->holes().isEmpty());
}

TEST(ScopedTextStorageResolution, AnEditInsideTheRangeOfABackgroundParseCancelsIt)
{
    CStorage s(QString(1000, u'x'), 0, true);
    s.parser->close();
    s.storage.invalidateScopesForKey(Key, { 100, 10 });
    s.storage.invalidateScopesForKey(Key, { 500, 10 });
    ASSERT_TRUE(processEventsUntil([&] { return bool(s.info->thread()); }));
    ASSERT_EQ(s.info->thread()->parseRange, Range(100, 410));
    ASSERT_TRUE(s.parser->waitForHeldParse());
    s.storage.setResolvesHolesInBackground(false);
    // Not a new first hole, but inside the text being parsed: the result would be stale.
    s.storage.replaceCharactersInRange({ 300, 0 }, QStringLiteral("y"));
    EXPECT_FALSE(s.info->thread());
    s.parser->open();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(s.holes().size(), 3);
}

TEST(ScopedTextStorageResolution, TextNoDependencyPicksInAKeyWithoutAGrammarIsResolvedWithoutAParse)
{
    // A console's syntax key: only the typed commands, marked in another key, are parsed. Program output
    // around them must start no parse thread (each would hold a copy of the whole text).
    class ThreadRecordingParser : public CLikeParser {
    public:
        std::unique_ptr<Scopes> parseString(const UTF8String& text, const QString& grammarName, Range range,
            const QList<ScopePtr>& preceding, QList<ScopePtr>* succeeding, const std::optional<QVariantMap>& variables,
            const AssertionHandler& handler) override
        {
            if (!isMainThread())
                ++offMainThread;
            return CLikeParser::parseString(text, grammarName, range, preceding, succeeding, variables, handler);
        }
        std::atomic<int> offMainThread { 0 };
    };
    InstalledParser<ThreadRecordingParser> parser;
    const QString marks = QStringLiteral("marks");
    ScopedTextStorage storage;
    storage.addScopesForKey(marks, std::nullopt, {}, 0, {});
    auto command = std::make_shared<ScopesDependency>();
    command->selector = ScopeSelector::compile(QStringLiteral("command"), marks);
    command->grammarName = QStringLiteral("source.c");
    storage.addScopesForKey(Key, std::nullopt, {}, 0, { command });
    const ScopesInfoPtr info = storage.scopesInfoForKey(Key);
    storage.setResolvesHolesInBackground(true);
    bool sawThread = false;
    for (const char* output : { "output\n", "int x\n", "more output\n" }) {
        storage.replaceCharactersInRange({ storage.length(), 0 }, QString::fromLatin1(output));
        storage.resolveHolesForKey(marks, { 0, storage.length() });
        ASSERT_TRUE(processEventsUntil([&] {
            sawThread = sawThread || info->thread();
            return info->holes().isEmpty() && !info->thread();
        }));
    }
    EXPECT_FALSE(sawThread);
    EXPECT_EQ(parser->offMainThread, 0);

    storage.addManualScope(Scope::manualScopeWithName(u"command", { 7, 5 }, 0), marks);
    storage.resolveHolesForKey(marks, { 0, storage.length() });
    ASSERT_TRUE(processEventsUntil([&] { return info->holes().isEmpty() && !info->thread(); }));
    EXPECT_GT(parser->offMainThread, 0);
    const QList<ScopePtr> scopes = info->scopes().scopes();
    const auto keyword = std::find_if(
        scopes.begin(), scopes.end(), [](const ScopePtr& scope) { return scope->name()->utf8() == "keyword.control"; });
    ASSERT_NE(keyword, scopes.end());
    EXPECT_EQ((*keyword)->range(), Range(7, 3));
}

namespace {

// Counts the work posted to run after the paint requests.
class AfterPaintCallCounter : public QObject {
public:
    AfterPaintCallCounter() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        calls += event->type() == detail::AfterPaintCalls::callType() ? 1 : 0;
        return false;
    }
    int calls = 0;
};

} // namespace

TEST(ScopedTextStorageResolution, ABackgroundPassQueuesAnotherOnlyForWorkItLeaves)
{
    // Keys without a grammar have nothing to parse (the base parser has no grammars): the pass resolves
    // them at once. That resolution must not queue a second pass, unless a key waited for it (here the
    // dependent key, visited first).
    InstalledParser<ScopesParser> parser;
    for (const bool dependentFirst : { false, true }) {
        SCOPED_TRACE(dependentFirst);
        const QString marks = QStringLiteral("marks");
        auto command = std::make_shared<ScopesDependency>();
        command->selector = ScopeSelector::compile(QStringLiteral("command"), marks);
        command->grammarName = QStringLiteral("source.c");
        ScopedTextStorage storage;
        storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("output\nmore output\n"));
        if (dependentFirst)
            storage.addScopesForKey(Key, std::nullopt, {}, 0, { command });
        storage.addScopesForKey(marks, std::nullopt, {}, 0, {});
        if (!dependentFirst)
            storage.addScopesForKey(QStringLiteral("token"), std::nullopt, {}, 0, {});
        storage.resolveHolesInRange({ 0, storage.length() }, nullptr);
        ASSERT_EQ(storage.firstHoleLocation(), NotFound);
        storage.setResolvesHolesInBackground(true);
        QCoreApplication::processEvents();

        // A pass is queued behind the paint requests; anything else would be a queued call.
        QueuedCallCounter queued;
        AfterPaintCallCounter passes;
        storage.replaceCharactersInRange({ 3, 0 }, QStringLiteral("a"));
        ASSERT_NE(storage.firstHoleLocation(), NotFound);
        ASSERT_TRUE(processEventsUntil([&] { return storage.firstHoleLocation() == NotFound; }));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(passes.calls, dependentFirst ? 2 : 1);
        EXPECT_EQ(queued.calls, 0);
    }
}

namespace {

// Parses like the base parser (nothing) without saying so beforehand, so that every resolution prepares and
// runs a real parse.
class SilentParser : public ScopesParser { };

// Everything a resolution leaves behind that another part can see: each key's holes and scopes, and what the
// delegate heard.
struct ResolutionTrace {
    std::vector<std::string> steps;
    void note(const ScopedTextStorage& storage, const RecordingDelegate& delegate)
    {
        std::string step;
        for (const QString& key : storage.scopesKeys()) {
            const ScopesInfoPtr info = storage.scopesInfoForKey(key);
            step += key.toStdString() + " scopes";
            for (const QString& scope : TestGrammars::describe(info->scopes()))
                step += " " + scope.toStdString();
            step += " holes";
            for (const ScopesHole& hole : info->holes())
                step += " " + hole.description().toStdString();
            step += "; ";
        }
        for (const RecordingDelegate::Processed& p : delegate.processed)
            step += "processed " + p.charRange.toString().toStdString() + p.attrsRange.toString().toStdString()
                + std::to_string(p.change) + "; ";
        for (const Range r : delegate.redisplayed)
            step += "redisplayed " + r.toString().toStdString() + "; ";
        for (const RecordingDelegate::Invalidated& i : delegate.invalidated)
            step += "invalidated " + i.keys.join(u',').toStdString() + i.range.toString().toStdString()
                + std::to_string(i.change) + "; ";
        steps.push_back(step);
    }
};

// Random ranges, edits and resolutions of a storage: the same steps for the same seed.
struct RandomSteps {
    ScopedTextStorage& storage;
    QRandomGenerator random;
    Index longest;

    Range someRange()
    {
        const Index location = random.bounded(int(storage.length()) + 1);
        return Range(location, random.bounded(int(std::min<Index>(longest, storage.length() - location)) + 1));
    }
    void edit(const QStringList& pieces)
    {
        const Range edited = someRange();
        storage.replaceCharactersInRange({ edited.location, std::min<Index>(edited.length, random.bounded(3)) },
            pieces[random.bounded(int(pieces.size()))]);
    }
    // One of the ways callers resolve holes, or none: the holes add up for a later step.
    void resolve(const QString& key)
    {
        switch (random.bounded(4)) {
        case 0:
            storage.resolveHolesInRange(someRange(), nullptr);
            break;
        case 1:
            storage.resolveHolesForKey(key, someRange());
            break;
        case 2:
            storage.resolveHolesForDisplayingRange(someRange());
            break;
        default:
            break;
        }
    }
    // The background pass goes over whatever is left after one more edit. A real parse runs on a thread of
    // its own and reports apart from the pass, so only the keys are compared then.
    void finishInBackground(RecordingDelegate& delegate, ResolutionTrace& trace, const QString& typed)
    {
        storage.setResolvesHolesInBackground(true);
        storage.replaceCharactersInRange({ storage.length() / 2, 0 }, typed);
        EXPECT_TRUE(processEventsUntil([&] { return storage.firstHoleLocation() == NotFound; }));
        delegate.clear();
        trace.note(storage, delegate);
    }
};

// The same edits and resolutions on a storage whose keys are plain, under the given parser.
template <class Parser> ResolutionTrace resolveThroughEdits(quint32 seed)
{
    InstalledParser<Parser> parser;
    RecordingDelegate delegate;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, linesOfText(40, 12));
    storage.setDelegate(&delegate);
    storage.addScopesForKey(Key, QStringLiteral("text.plain"), { { ForegroundColorAttributeName, 1 } }, 0, {});
    storage.addScopesForKey(QStringLiteral("lines"), std::nullopt, { { BackgroundColorAttributeName, 1 } },
        ScopesOption::LineHoles, {});
    storage.addScopesForKey(QStringLiteral("token"), std::nullopt, {}, ScopesOption::ScopeWordHoles, {});
    // A key that depends on the first: resolving that one invalidates it.
    auto dependency = std::make_shared<ScopesDependency>();
    dependency->selector = ScopeSelector::compile(QStringLiteral("string"), Key);
    storage.addScopesForKey(QStringLiteral("indentation"), std::nullopt, {}, ScopesOption::LineHoles, { dependency });

    ResolutionTrace trace;
    RandomSteps steps { storage, QRandomGenerator(seed), 60 };
    for (int step = 0; step < 150; ++step) {
        delegate.clear();
        steps.edit({ QString(), QStringLiteral("a"), QStringLiteral("\n"), QStringLiteral("two words\nand a line\n"),
            QStringLiteral("\r\n") });
        steps.resolve(Key);
        trace.note(storage, delegate);
    }
    steps.finishInBackground(delegate, trace, QStringLiteral("b"));
    return trace;
}

} // namespace

TEST(ScopedTextStorageResolution, AKeyWithoutScopesResolvesAsAParseThatFindsNothing)
{
    // Plain keys are resolved without preparing a parse; the storage must be left as a parse that finds
    // nothing leaves it, step by step.
    for (const quint32 seed : { 1u, 2u, 3u }) {
        SCOPED_TRACE(seed);
        const ResolutionTrace quick = resolveThroughEdits<ScopesParser>(seed);
        const ResolutionTrace parsed = resolveThroughEdits<SilentParser>(seed);
        ASSERT_EQ(quick.steps.size(), parsed.steps.size());
        for (std::size_t i = 0; i < quick.steps.size(); ++i)
            ASSERT_EQ(quick.steps[i], parsed.steps[i]) << "step " << i;
    }
}

namespace {

// Prepares every parse of a key without a grammar (the unnamed one), as an engine that cannot tell beforehand
// that such a key finds nothing; a key with an empty grammar name still finds nothing at once.
class PreparingGrammarParser : public GrammarScopesParser {
public:
    using GrammarScopesParser::GrammarScopesParser;
    bool findsNothingWithGrammar(const QString& grammarName) const override { return grammarName.isEmpty(); }
};

const QString Marks = QStringLiteral("marks");
const QString Embedded = QStringLiteral("embedded");

ScopesDependencyPtr embeddedDependency(const char* selector, qint64 mode = 0)
{
    auto d = std::make_shared<ScopesDependency>();
    d->selector = ScopeSelector::compile(QString::fromUtf8(selector), Marks);
    d->grammarName = QStringLiteral("text.inner");
    d->mode = mode;
    return d;
}

// A key without a grammar of its own that parses what its dependencies pick in the "marks" key, which
// holds no scope until the edits give it a manual one (and take it away again).
template <class Parser>
ResolutionTrace resolveDependentKeyThroughEdits(const QList<ScopesDependencyPtr>& dependencies, quint32 seed)
{
    TestGrammars grammars;
    grammars.load({ { "scopeName", "text.inner" },
        { "patterns",
            QVariantList { QVariantMap { { "begin", "\\(" }, { "end", "\\)" }, { "name", "meta.paren" } } } } });
    ScopesParser::setShared(std::make_shared<Parser>(grammars.controller()));
    const auto unset = qScopeGuard([] { ScopesParser::setShared(nullptr); });
    RecordingDelegate delegate;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("(a\nb) c\n(d)\n").repeated(8));
    storage.setDelegate(&delegate);
    storage.addScopesForKey(Marks, QString(), {}, 0, {});
    storage.addScopesForKey(Embedded, std::nullopt, { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles,
        dependencies);
    storage.resolveHolesInRange({ 0, storage.length() }, nullptr);

    ResolutionTrace trace;
    RandomSteps steps { storage, QRandomGenerator(seed), 30 };
    bool marked = false;
    for (int step = 0; step < 120; ++step) {
        delegate.clear();
        if (steps.random.bounded(10) == 0) {
            if (marked)
                storage.removeManualScopesForKey(Marks, QStringLiteral("command"));
            else
                storage.addManualScope(Scope::manualScopeWithName(u"command", steps.someRange(), 0), Marks);
            marked = !marked;
        } else {
            steps.edit(
                { QString(), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("\n"), QStringLiteral("x") });
        }
        steps.resolve(Embedded);
        trace.note(storage, delegate);
    }
    steps.finishInBackground(delegate, trace, QStringLiteral("("));
    return trace;
}

} // namespace

TEST(ScopedTextStorageResolution, ADependentKeyWhoseDependenciesCanPickNothingResolvesAsItsParseWould)
{
    // Over a key without scopes, "command" picks nothing, so the dependent key has nothing to parse; a
    // negation ("-command") picks every stretch. Each must leave the storage as preparing and running the
    // parse does.
    const struct {
        const char* name;
        QList<ScopesDependencyPtr> dependencies;
    } cases[] = {
        { "picked", { embeddedDependency("command") } },
        { "negated", { embeddedDependency("-command") } },
        { "restarting", { embeddedDependency("command"), embeddedDependency("command", 1) } },
        { "either", { embeddedDependency("command"), embeddedDependency("-command", 1) } },
    };
    for (const auto& c : cases) {
        for (const quint32 seed : { 1u, 2u }) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            const ResolutionTrace quick = resolveDependentKeyThroughEdits<GrammarScopesParser>(c.dependencies, seed);
            const ResolutionTrace parsed
                = resolveDependentKeyThroughEdits<PreparingGrammarParser>(c.dependencies, seed);
            ASSERT_EQ(quick.steps.size(), parsed.steps.size());
            for (std::size_t i = 0; i < quick.steps.size(); ++i)
                ASSERT_EQ(quick.steps[i], parsed.steps[i]) << "step " << i;
        }
    }
}

TEST(ScopedTextStorageResolution, AScopeSearchInAKeyWithoutScopesAnswersAsTheWindowedSearch)
{
    // The storage answers at once where the key it searches holds nothing; the windows would find the
    // same, including the match that a negation makes over no scopes at all.
    class GrammarlessParser : public CLikeParser {
    public:
        bool findsNothingWithGrammar(const QString& grammarName) const override { return grammarName.isEmpty(); }
    };
    InstalledParser<GrammarlessParser> parser;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("int a; /* b */\n\"c\" d\n").repeated(30));
    storage.addScopesForKey(Key, QStringLiteral("source.c"), {}, 0, {});
    storage.addScopesForKey(Marks, QString(), {}, 0, {});
    storage.resolveHolesInRange({ 0, storage.length() }, nullptr);
    storage.addScopesForKey(QStringLiteral("unparsed"), QStringLiteral("source.c"), {}, 0, {});
    const Index length = storage.length();
    const char* selectors[] = { "*", "comment", "-comment", "comment | -string", "s:*", "comment & -string" };
    const QString keys[] = { Key, Marks, QStringLiteral("unparsed"), QStringLiteral("missing"), QString() };
    const Range ranges[] = { { 0, 1 }, { 7, 2 }, { 10, 300 }, { length - 1, 1 }, { 0, length } };
    for (const QString& key : keys) {
        for (const char* text : selectors) {
            const ScopeSelector::Ptr selector = ScopeSelector::compile(QString::fromUtf8(text), key);
            for (const Range range : ranges) {
                SCOPED_TRACE(key.toStdString() + " " + text + " " + range.toString().toStdString());
                if (key == Marks && range == Range(0, 1))
                    ASSERT_TRUE(storage.scopesInfoForKey(Marks)->scopes().isEmpty());
                const ScopeDescriptor first = storage.firstScopeInRange(range, *selector);
                const ScopeDescriptor last = storage.lastScopeInRange(range, *selector);
                EXPECT_EQ(first, storage.ScopesProtocol::firstScopeInRange(range, *selector));
                EXPECT_EQ(last, storage.ScopesProtocol::lastScopeInRange(range, *selector));
            }
        }
    }
}

TEST(ScopedTextStorageResolution, ADependencySelectorWithoutAKeyPicksInTheOtherKeysOnly)
{
    // A selector without a key stands for every key; the dependent key's own are left out of its picking
    // (they come from the parse the picking is for, whose holes it would otherwise resolve without end).
    // It then picks what a selector naming the only other key picks.
    TestGrammars grammars;
    grammars.load({ { "scopeName", "text.inner" },
        { "patterns",
            QVariantList { QVariantMap { { "begin", "\\(" }, { "end", "\\)" }, { "name", "meta.paren" } } } } });
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars.controller()));
    const auto unset = qScopeGuard([] { ScopesParser::setShared(nullptr); });
    const auto embeddedScopes = [](const QString& selectorKey) {
        ScopedTextStorage storage;
        storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("(a\nb) c\n(d)\n").repeated(4));
        storage.addScopesForKey(Marks, QString(), {}, 0, {});
        storage.addManualScope(Scope::manualScopeWithName(u"command", { 0, 12 }, 0), Marks);
        auto dependency = std::make_shared<ScopesDependency>();
        dependency->selector = ScopeSelector::compile(QStringLiteral("command"), selectorKey);
        dependency->grammarName = QStringLiteral("text.inner");
        storage.addScopesForKey(Embedded, std::nullopt, {}, ScopesOption::LineHoles, { dependency });
        storage.resolveHolesInRange({ 0, storage.length() }, nullptr);
        storage.replaceCharactersInRange({ 14, 0 }, QStringLiteral("(e)"));
        storage.resolveHolesInRange({ 0, storage.length() }, nullptr);
        return TestGrammars::describe(storage.scopesInfoForKey(Embedded)->scopes());
    };
    const QStringList keyed = embeddedScopes(Marks);
    EXPECT_TRUE(keyed.contains(QStringLiteral("meta.paren 0-5"))) << keyed.join(u' ').toStdString();
    EXPECT_EQ(embeddedScopes(QString()), keyed);
}

// An editor that goes while a background parse colours its text: the parse colours through the editor
// (the storage's delegate), so the delegate's going must wait for it, never leave it calling into an
// object that is gone. Here the colouring is slow and the delegate is dropped in the middle of it.
TEST(ScopedTextStorageResolution, DroppingTheDelegateWaitsForTheParseColouringThroughIt)
{
    class SlowColouringDelegate : public RecordingDelegate {
    public:
        std::atomic<bool> entered { false };
        std::atomic<bool> gone { false };
        std::atomic<int> callsAfterGone { 0 };
        void scopedTextStorageSetScopesAttributes(
            ScopedTextStorage&, AttributesRunArray&, const QString&, Range, const Scopes&, Range) override
        {
            if (isMainThread())
                return;
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (gone)
                ++callsAfterGone;
        }
    };
    InstalledParser<CLikeParser> parser;
    auto delegate = std::make_unique<SlowColouringDelegate>();
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->replaceCharactersInRange({ 0, 0 }, QString(5000, u'x'));
    storage->setDelegate(delegate.get());
    storage->addScopesForKey(Key, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, 0, {});
    storage->setResolvesHolesInBackground(true);
    storage->invalidateScopesForKey(Key, { 0, 5000 });
    ASSERT_TRUE(processEventsUntil([&] { return delegate->entered.load(); }));

    // The editor's teardown: its keys, its delegate link, then the storage and the editor go.
    storage->removeAllScopesKeys();
    storage->setDelegate(nullptr);
    delegate->gone = true;
    storage->prepareForDealloc();
    storage.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(delegate->callsAfterGone.load(), 0);
}

namespace {

std::vector<std::pair<std::string, Range>> allScopes(const CStorage& s)
{
    std::vector<std::pair<std::string, Range>> out;
    for (const ScopePtr& scope : s.info->scopes().scopes())
        out.emplace_back(scope->name()->utf8(), scope->range());
    return out;
}

constexpr int LineWidth = 20;

// Lines of LineWidth characters: every fifth one a comment and a declaration, the others a string each.
QString linesOfCode(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += (i % 5 == 0 ? QStringLiteral("/* c%1 */ int x;") : QStringLiteral("int v%1 = \"s\";")).arg(i, 4, 10, QChar(u'0'))
                    .leftJustified(LineWidth - 1, u' ')
            + u'\n';
    return text;
}

} // namespace

TEST(ScopedTextStorageResolution, ALineInViewThatDoesNotReconnectIsParsedOnToTheViewsEndAndEndsAsAFreshParse)
{
    constexpr int Width = LineWidth;
    const QString text = linesOfCode(200);
    ASSERT_EQ(text.size(), 200 * Width);
    const Range view { 50 * Width, 30 * Width };
    struct Case {
        int line;
        const char* typed;
    };
    // A comment's start and a quote on a line in view, and a comment's start below it.
    for (const Case c : { Case { 61, "/*" }, Case { 62, "\"" }, Case { 151, "/*" } }) {
        SCOPED_TRACE(c.line);
        SCOPED_TRACE(c.typed);
        CStorage s(text, ScopesOption::LineHoles, true);
        s.storage.resolveHolesForDisplayingRange(view);
        const Index at = c.line * Width;
        const std::size_t parsesBefore = s.parser->parsed().size();
        s.storage.replaceCharactersInRange({ at, 0 }, QString::fromLatin1(c.typed));
        s.storage.resolveHolesForDisplayingRange(view);
        s.storage.resolveHolesForKey(Key, { at, 1 });
        const std::vector<Range> parsed = s.parser->parsed();
        ASSERT_GE(parsed.size(), parsesBefore + 2);
        // The edited line alone, then once more with what follows it: up to the view's end when the line
        // is in view, two lines otherwise.
        EXPECT_EQ(parsed[parsesBefore].location, at);
        const Range retry = parsed[parsesBefore + 1];
        EXPECT_EQ(retry.location, at);
        if (view.contains(at)) {
            EXPECT_GE(retry.end(), view.end());
            EXPECT_LE(retry.end(), view.end() + 3 * Width);
            EXPECT_EQ(parsed.size(), parsesBefore + 2);
            // What is left for the background parse begins past the view.
            if (!s.holes().isEmpty())
                EXPECT_GE(s.holes().first().range.location, view.end());
        } else {
            EXPECT_LE(retry.end(), at + 4 * Width);
        }
        // The rest is parsed in the background; then the scopes are those of a fresh parse.
        ASSERT_TRUE(processEventsUntil([&] { return s.holes().isEmpty(); }));
        EXPECT_EQ(allScopes(s), allScopes(CStorage(s.storage.string().toQString(), ScopesOption::LineHoles)));
    }
}

TEST(ScopedTextStorageResolution, AQuoteTypedAndDeletedInAKeyWithoutLineHolesEndsAsAFreshParse)
{
    // The key's holes are not kept to lines, and the text is long enough for the background parse to cut the
    // rest into pieces: a piece that ended inside a line began the next one inside a word, which the parser
    // read as a number, or after a keyword's start. Below the view, the parse a request makes of a long hole
    // ended at the request's end, inside the word after the quote ("int", "v0081"), and the rest began there.
    constexpr int Width = LineWidth;
    const QString text = linesOfCode(2000);
    const Range view { 50 * Width, 30 * Width };
    struct Case {
        int line;
        int column;
    };
    for (const Case c : { Case { 61, 0 }, Case { 62, 0 }, Case { 1500, 0 }, Case { 81, 0 }, Case { 81, 4 }, Case { 1001, 4 } }) {
        for (const int turns : { 0, 1, 3 }) {
            SCOPED_TRACE(c.line);
            SCOPED_TRACE(c.column);
            SCOPED_TRACE(turns);
            CStorage s(text, 0, true);
            s.storage.resolveHolesForDisplayingRange(view);
            const Index at = c.line * Width + c.column;
            for (const bool typing : { true, false }) {
                s.storage.replaceCharactersInRange({ at, typing ? 0 : 1 }, typing ? QStringLiteral("\"") : QString());
                s.storage.resolveHolesForDisplayingRange(view);
                s.storage.resolveHolesForKey(Key, { at, 1 });
                for (int i = 0; i < turns; ++i)
                    QCoreApplication::processEvents();
            }
            ASSERT_TRUE(processEventsUntil([&] { return s.holes().isEmpty(); }));
            EXPECT_EQ(allScopes(s), allScopes(CStorage(s.storage.string().toQString(), 0)));
        }
    }
}
