// A key parsed over the regions that another key's scopes pick, through the real grammar engine.

#include "syntax/grammar/tests/grammar_test_support.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

using Map = QVariantMap;
using List = QVariantList;

const QString Syntax = QStringLiteral("syntax");
const QString Inner = QStringLiteral("inner");

Map beginEnd(const char* begin, const char* end, const char* name, List patterns = {})
{
    Map rule { { "begin", begin }, { "end", end }, { "name", name } };
    if (!patterns.isEmpty())
        rule.insert("patterns", patterns);
    return rule;
}

// The key depended on: strings, and blocks that nest strings and blocks one level deeper.
const Map HostGrammar { { "scopeName", "source.host" },
    { "patterns",
        List { beginEnd("\"", "\"", "string.quoted"), beginEnd("/\\*", "\\*/", "comment.block"),
            beginEnd("\\{", "\\}", "meta.block", List { Map { { "include", "$self" } } }) } } };
// Parsed in the picked regions: parentheses that may span regions.
const Map InnerGrammar { { "scopeName", "text.inner" }, { "patterns", List { beginEnd("\\(", "\\)", "meta.paren") } } };
const Map BlockGrammar { { "scopeName", "text.block" },
    { "patterns", List { Map { { "match", "\\w" }, { "name", "b" } } } } };

ScopesDependencyPtr dependency(const char* selector, const char* grammar, qint64 mode = 0)
{
    auto d = std::make_shared<ScopesDependency>();
    d->selector = ScopeSelector::compile(QString::fromUtf8(selector), Syntax);
    d->grammarName = QString::fromUtf8(grammar);
    d->mode = mode;
    return d;
}

// The test grammars, the storages' parser while the engine lives.
struct Engine {
    TestGrammars grammars;

    explicit Engine(const Map& innerGrammar = InnerGrammar)
    {
        grammars.load(HostGrammar);
        grammars.load(innerGrammar);
        grammars.load(BlockGrammar);
        ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars.controller()));
    }
    ~Engine() { ScopesParser::setShared(nullptr); }
};

// A storage whose "syntax" key is parsed with the host grammar and whose "inner" key, when it has
// dependencies, depends on it.
struct DependentStorage {
    ScopedTextStorage storage;

    // Without dependencies, the "inner" key is parsed with the inner grammar, when asked for.
    DependentStorage(const QString& text, const QList<ScopesDependencyPtr>& dependencies, bool plainInner = false,
        bool background = false)
    {
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.setResolvesHolesInBackground(background);
        storage.addScopesForKey(Syntax, QStringLiteral("source.host"), {}, ScopesOption::LineHoles, {});
        if (!dependencies.isEmpty())
            storage.addScopesForKey(Inner, QStringLiteral("text.plain"), {}, ScopesOption::LineHoles, dependencies);
        else if (plainInner)
            storage.addScopesForKey(Inner, QStringLiteral("text.inner"), {}, ScopesOption::LineHoles, {});
        if (background)
            processEventsUntil([this] { return storage.firstHoleLocation() == NotFound; });
        else
            resolve();
    }

    void resolve() { storage.resolveHolesInRange({ 0, storage.length() }, nullptr); }
    QString describe(const QString& key = Inner) const
    {
        return TestGrammars::describe(storage.scopesInfoForKey(key)->scopes()).join(QStringLiteral(", "));
    }
    QList<ScopePtr> named(const char* name) const
    {
        QList<ScopePtr> found;
        for (const ScopePtr& scope : storage.scopesInfoForKey(Inner)->scopes().scopes())
            if (scope->name()->utf8() == name)
                found.append(scope);
        return found;
    }
};

const QList<ScopesDependencyPtr> Strings { dependency("string", "text.inner") };
const QList<ScopesDependencyPtr> StringsAndBlocks { dependency("string", "text.inner"),
    dependency("meta.block", "text.block") };
// Like the console's commands: each string is parsed afresh.
const QList<ScopesDependencyPtr> Commands { dependency("string", "text.inner"), dependency("string", "text.inner", 1) };

} // namespace

TEST(ScopedTextStorageDependencyParse, RegionsOfOneGrammarInstanceShareItsStateAndADeeperInstanceHasItsOwn)
{
    const QString sub(u'\x1A');
    struct Case {
        const char* what;
        QString text;
        QList<ScopesDependencyPtr> dependencies;
        QStringList inner;
    };
    const Case cases[] = {
        // The gap line holds a ")" that would close the parenthesis: masked, it carries the state across.
        { "a masked gap", QStringLiteral("\"(a\"\nx )\n\"b)\""), Strings,
            { "text.inner 0-13 unclosed", "meta.paren 1-12" } },
        { "equal ranks on one line", QStringLiteral("\"(a\" \"b)\""), Strings,
            { "text.inner 0-9 unclosed", "meta.paren 1-8" } },
        // The string inside the block is picked at a higher rank than the block around it: a second
        // instance, whose ")" leaves the first instance's parenthesis open until the last string.
        { "a deeper instance", QStringLiteral("\"(a\" {\"b)\"} \"c)\""), StringsAndBlocks,
            { "text.inner 0-16 unclosed", "meta.paren 1-15", "text.block 5-12", "text.inner 6-10" } },
        // Behind each command the state starts afresh: nothing of the first stays open into the second.
        { "a restart", QStringLiteral("\"(a\" \"b)\""), Commands,
            { "text.inner 0-4", "meta.paren 1-4", "text.inner 4-9 unclosed" } },
        // Unpicked text at the start belongs to the key's own grammar, whose root starts there.
        { "own grammar first", QStringLiteral("x \"(\""), Strings,
            { "text.plain 0-2", "text.inner 2-5 unclosed", "meta.paren 3-5 unclosed" } },
    };
    const Engine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DependentStorage s(c.text, c.dependencies);
        EXPECT_EQ(s.describe(), c.inner.join(QStringLiteral(", ")));
        EXPECT_TRUE(s.storage.scopesInfoForKey(Inner)->holes().isEmpty());
        // Each region starting at 0, and each new instance, made its root with its rank.
        for (const ScopePtr& root : s.named("text.inner"))
            EXPECT_NE(root->rootScopeRank(), 0);
    }
}

TEST(ScopedTextStorageDependencyParse, AnEditReparsesToWhatAFreshParseGives)
{
    const QString text = QStringLiteral("\"(a\"\nx )\n\"b)\" {\"c)\"} x\n\"d\"\n");
    struct Edit {
        Range range;
        const char* replacement;
    };
    const Edit edits[] = {
        { { 25, 0 }, "(" }, // opens a parenthesis in the last string
        { { 11, 1 }, "" }, // the ")" that closed the first one goes
        { { 9, 0 }, "\"((\"\n" }, // a new line with two more
        { { 5, 4 }, "" }, // the gap line goes
        { { 0, 0 }, "y" }, // unpicked text before the first region
        { { 16, 0 }, "(" }, // inside the deeper instance
        { { 14, 1 }, "" }, // the block's brace: the deeper string is no longer deeper
        { { 26, 1 }, "" }, // the end of the text: an empty parse at its end
    };
    const Engine engine;
    for (const QList<ScopesDependencyPtr>& dependencies : { StringsAndBlocks, Commands }) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.range.location);
            QString edited = text;
            edited.replace(edit.range.location, edit.range.length, QString::fromUtf8(edit.replacement));
            DependentStorage s(text, dependencies);
            s.storage.replaceCharactersInRange(edit.range, QString::fromUtf8(edit.replacement));
            s.resolve();
            ASSERT_EQ(s.storage.string().toQString(), edited);
            const DependentStorage fresh(edited, dependencies);
            EXPECT_EQ(s.describe(), fresh.describe());
        }
    }
}

// What a region's begin match captured is read later by its end (back-references) and by rules nested
// in it (named texts). An edit re-parses from its line, resuming inside regions opened before, and stops
// where the regions left open match the old ones: the result is that of a fresh parse whether the
// region's texts were read or not.
TEST(ScopedTextStorageDependencyParse, ARegionsBeginTextsReachWhatReadsThemAfterAnEdit)
{
    // The end is tried after the rules inside, so it is not the first rule of the region's list.
    const Map endMadeFromBegin { { "scopeName", "text.inner" },
        { "patterns",
            List { Map { { "begin", "<(\\w+)>" }, { "end", "</\\1>" }, { "name", "tag" }, { "applyEndPatternLast", true },
                { "patterns", List { Map { { "match", "x" }, { "name", "x" } } } } } } } };
    const Map nestedRuleReadsName { { "scopeName", "text.inner" },
        { "patterns",
            List { beginEnd("(?<tag>\\w+):", "^end\\b", "block",
                List { beginEnd("\\(", "\\)", "paren", List { Map { { "match", "(?$tag)" }, { "name", "same" } } }) }) } } };
    const Map ignoresBegin { { "scopeName", "text.inner" },
        { "patterns", List { beginEnd("(\\w+)\\{", "\\}", "block", List { Map { { "match", "x" }, { "name", "x" } } }) } } };
    struct Case {
        const char* what;
        Map grammar;
        QString text;
        Range range;
        const char* replacement;
    };
    const Case cases[] = {
        { "end made from the begin, begin edited", endMadeFromBegin, "<a> x\nx\nx\nx\nx\nx\nx\n</a>\nx\n", { 1, 1 }, "c" },
        { "nested rule reads a named text, edit inside", nestedRuleReadsName, "foo:\n(foo x)\nbar\n(bar foo)\nend\n",
            { 8, 0 }, "y" },
        { "nested rule reads a named text, edit on the begin", nestedRuleReadsName, "foo:\n(foo x)\nend\n", { 0, 3 },
            "x" },
        { "texts read by nothing, begin edited", ignoresBegin, "a{\nx\n}\n", { 0, 1 }, "c" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Engine engine(c.grammar);
        DependentStorage s(c.text, {}, true);
        s.storage.replaceCharactersInRange(c.range, QString::fromUtf8(c.replacement));
        s.resolve();
        const QString edited = QString(c.text).replace(c.range.location, c.range.length, QString::fromUtf8(c.replacement));
        const DependentStorage fresh(edited, {}, true);
        EXPECT_EQ(s.describe(), fresh.describe());
    }
}

// Patching a parse into a key's scopes: a scope the parse continued is joined with its old self, and the
// parse's own copy leaves the patch. Whatever the edit, the patched scopes are those of a fresh parse.
TEST(ScopedTextStoragePatching, EveryOneCharacterEditOfAPlainKeyPatchesToAFreshParse)
{
    const QString text = QStringLiteral("a {\n\"b\n c\" /* x\n y */ }\n{ {\n}\n}\n");
    const Engine engine;
    for (Index at = 0; at <= text.size(); ++at) {
        for (const char* insertion : { "\"", "{", "}", "/*", "" }) {
            for (Index removed = 0; removed <= 1 && at + removed <= text.size(); ++removed) {
                const QString inserted = QString::fromUtf8(insertion);
                SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(at).arg(removed).arg(inserted).toStdString());
                DependentStorage s(text, {});
                s.storage.replaceCharactersInRange({ at, removed }, inserted);
                s.resolve();
                const DependentStorage fresh(QString(text).replace(at, removed, inserted), {});
                ASSERT_EQ(s.describe(Syntax), fresh.describe(Syntax));
            }
        }
    }
}

TEST(ScopedTextStorageDependencyParse, GrammarAssertionsAskTheKeysDependedOnAndNeverTheirOwn)
{
    // Words in the strings of the key depended on; "#" inside the key's own parentheses.
    const Map asserting {
        { "scopeName", "text.inner" },
        { "patterns",
            List { beginEnd("\\(", "\\)", "meta.paren", List { Map { { "include", "$self" } } }),
                Map { { "match", "\\w+" }, { "name", "in.string" }, { "assertions", List { "^ <syntax> string" } } },
                Map { { "match", "#" }, { "name", "in.paren" }, { "assertions", List { "^ <inner> meta.paren" } } } } }
    };
    const QString text = QStringLiteral("ab \"cd\" (# \"e#\") #");
    const QList<ScopesDependencyPtr> everything { dependency("source", "text.inner") };
    const QString answered = QStringLiteral(
        "text.inner 0-18 unclosed, in.string 4-6, meta.paren 8-16, in.paren 9-10, in.string 12-13, in.paren 13-14");
    const Engine engine(asserting);
    struct Case {
        const char* what;
        bool background;
        QList<ScopesDependencyPtr> dependencies;
        QString inner;
    };
    const Case cases[] = {
        { "parsed on the main thread", false, everything, answered },
        // The background parse asks a snapshot of the key depended on.
        { "parsed in the background", true, everything, answered },
        // A key without dependencies has no one to ask: the other key's selector matches nothing.
        { "without dependencies", false, {},
            QStringLiteral("text.inner 0-18 unclosed, meta.paren 8-16, in.paren 9-10, in.paren 13-14") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DependentStorage s(text, c.dependencies, true, c.background);
        EXPECT_EQ(s.describe(), c.inner);
    }
}
