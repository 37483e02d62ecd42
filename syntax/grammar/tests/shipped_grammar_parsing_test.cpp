// Real files parsed with the grammars the program ships (the build's converted grammars).

#include "foundation/utf8_string.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scopes.h"

#include <QDir>
#include <QHashSeed>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

QString grammarsFolder() { return Paths::sharedSupportFolder() + QStringLiteral("/Grammars"); }

// Each call makes a new controller, so the grammars loaded for one parse are not registered for
// the next. Folders is filled by position, and as all five values are strings, two paths in the
// wrong order would still compile.
std::unique_ptr<GrammarController> shippedController()
{
    const QString resources = Paths::sharedSupportFolder();
    return std::make_unique<GrammarController>(GrammarController::Folders { resources + QStringLiteral("/Grammars"),
        resources + QStringLiteral("/Grammars.plist"), QString(), resources + QStringLiteral("/GrammarSupport"),
        resources + QStringLiteral("/GrammarSupport.plist") });
}

// The scope path (without marker names) of the deepest scope at every character, one line per run of
// equal paths: "line start-end path".
QStringList tokens(const QString& text, const Scopes& scopes)
{
    const Index n = text.size();
    // Depth starts at -1 so that a scope without ancestors, whose depth is 0, still takes the
    // characters it covers. A character that no scope covers keeps a null owner.
    std::vector<int> depth(std::size_t(n), -1);
    std::vector<const Scope*> owner(std::size_t(n), nullptr);
    for (const auto& scope : scopes.scopes()) {
        const Range r = scope->range();
        const int d = int(scope->ancestors().size());
        // Ranges are clipped to the text, since the two vectors hold only n entries. On equal
        // depth the scope that comes later in scopes() wins, so the order of that list matters for
        // ties.
        for (Index i = r.location; i < std::min(r.end(), n); ++i)
            if (d >= depth[std::size_t(i)]) {
                depth[std::size_t(i)] = d;
                owner[std::size_t(i)] = scope.get();
            }
    }
    // Ancestors come first and the scope's own name last, which gives the outermost-first order
    // the expected strings use. Special names are left out, and a character without an owner gives
    // an empty path.
    const auto pathAt = [&](Index i) {
        QStringList names;
        if (const Scope* scope = owner[std::size_t(i)]) {
            for (const ScopeName* name : scope->ancestors())
                if (!name->isSpecial())
                    names << name->text();
            if (!scope->name()->isSpecial())
                names << scope->name()->text();
        }
        return names.join(u' ');
    };
    QStringList runs;
    Index line = 0;
    Index lineStart = 0;
    Index runStart = 0;
    QString previous;
    // The loop goes one step past the last character so that the end of the text closes the last
    // run as a line feed would. For "ab\ncd" under a single path p, i = 2 emits "0 0-2 p" and i =
    // 5 emits "1 0-2 p".
    for (Index i = 0; i <= n; ++i) {
        // The test for i == n must come first, as it keeps text[n] from being read.
        const bool lineEnds = i == n || text[i] == u'\n';
        const QString path = lineEnds ? QString() : pathAt(i);
        // A run is written when it ends, with columns counted from the start of its line. An empty
        // line writes nothing, because there i equals runStart; a line feed belongs to no run.
        if (i > runStart && (lineEnds || path != previous))
            runs << QStringLiteral("%1 %2-%3 %4").arg(line).arg(runStart - lineStart).arg(i - lineStart).arg(previous);
        if (lineEnds) {
            ++line;
            lineStart = runStart = i + 1;
            // Clearing the path makes the next line open a run of its own, even when the same
            // scopes go on across the line end.
            previous.clear();
        } else if (path != previous || i == runStart) {
            runStart = i;
            previous = path;
        }
    }
    return runs;
}

class ShippedGrammarParsing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp keeps the test body from running, so a build without grammars
        // reports skipped tests instead of failures in each parse.
        if (!QFile::exists(grammarsFolder()))
            GTEST_SKIP() << "the build converted no grammars (node and npm missing)";
    }

    // The runs of the text parsed with the grammar, by a registry that loaded the grammars named first.
    static QStringList parse(const QString& scopeName, const QString& text, const QStringList& loadFirst = {})
    {
        const auto controller = shippedController();
        // The other grammars go in before the one under test, so the caller decides the order in
        // which the registry meets them. Whether they were found is not checked here.
        for (const QString& other : loadFirst)
            controller->grammarWithName(other, true);
        const GrammarPtr grammar = controller->grammarWithName(scopeName, true);
        // The message takes the place of the runs, so a missing grammar shows up as a readable
        // mismatch in the caller's comparison instead of a null dereference.
        if (!grammar)
            return { QStringLiteral("no grammar ") + scopeName };
        // The parse result is a temporary that lasts until tokens() has returned; the list it
        // returns holds strings of its own and needs neither the scopes nor the controller.
        return tokens(text, *controller->parseString(UTF8String(text), grammar));
    }

    // Each expected line must occur exactly as written, columns included, but further runs are no
    // failure. A test therefore names only the runs it cares about.
    static void expectRuns(const QStringList& runs, const QStringList& expected)
    {
        for (const QString& run : expected)
            EXPECT_TRUE(runs.contains(run)) << run.toStdString() << "\nin:\n" << runs.join(u'\n').toStdString();
    }
};

TEST_F(ShippedGrammarParsing, EndMatchesNameTheirCapturesFromTheirOwnText)
{
    expectRuns(parse(QStringLiteral("source.makefile"), QStringLiteral("ifeq (a,b)\nx = 1\nendif\n")),
        { QStringLiteral("2 0-5 source.makefile meta.scope.conditional.makefile keyword.control.endif.makefile") });
}

TEST_F(ShippedGrammarParsing, MarkdownParagraphsFencedCodeAndNestedLists)
{
    const QString text = QStringLiteral("A paragraph with `code` and **bold**.\n"
                                        "\n"
                                        "```python\n"
                                        "def f():\n"
                                        "    return 1\n"
                                        "```\n"
                                        "\n"
                                        "- one\n"
                                        "  - two\n");
    // Only the Markdown grammar is asked for by name, so the Python scopes expected below have to
    // come in through its fenced code blocks.
    const QStringList runs = parse(QStringLiteral("text.html.markdown"), text);
    const auto anyRun = [&](int line, const QString& part) {
        return std::any_of(runs.begin(), runs.end(), [&](const QString& run) {
            return run.startsWith(QString::number(line) + u' ') && run.contains(part);
        });
    };
    const QString dump = runs.join(u'\n');
    EXPECT_TRUE(anyRun(0, QStringLiteral("meta.paragraph.markdown markup.inline.raw.string.markdown"))) << dump.toStdString();
    EXPECT_TRUE(anyRun(0, QStringLiteral("meta.paragraph.markdown markup.bold.markdown"))) << dump.toStdString();
    EXPECT_TRUE(anyRun(3, QStringLiteral("meta.embedded.block.python meta.function.python storage.type.function.python"))) << dump.toStdString();
    EXPECT_TRUE(anyRun(4, QStringLiteral("meta.embedded.block.python keyword.control.flow.python"))) << dump.toStdString();
    // Two list levels: the second item lies inside the first.
    EXPECT_TRUE(anyRun(7, QStringLiteral("markup.list.unnumbered.markdown"))) << dump.toStdString();
    // Two adjacent copies of the list scope stand for the two levels; a second item parsed as a
    // sibling of the first would have just one.
    EXPECT_TRUE(anyRun(8, QStringLiteral("markup.list.unnumbered.markdown markup.list.unnumbered.markdown")))
        << dump.toStdString();
}

// Items of one level of a Markdown list, however deep the list stands, get the same scopes. (An enclosing
// list's "while" takes up to four spaces of indentation, so two levels below it need more than that.)
TEST_F(ShippedGrammarParsing, MarkdownListItemsAtOneDepthGetTheSameScopes)
{
    const struct {
        QString text;
        QList<QList<int>> sameLines; // lines whose "item" runs must be equal
        int depthOfFirst;            // list scopes over the first line of the first group
    } cases[] = {
        { QStringLiteral("- one\n- two\n- three\n"), { { 0, 1, 2 } }, 1 },
        { QStringLiteral("- a\n  - item\n  - item\n  - item\n"), { { 1, 2, 3 } }, 2 },
        { QStringLiteral("- a\n    - b\n        - item\n        - item\n    - item\n    - item\n- item\n"), { { 2, 3 }, { 4, 5 } }, 3 },
        { QStringLiteral("1. a\n   1. item\n   2. item\n2. b\n"), { { 1, 2 } }, 2 },
        { QStringLiteral("- a\n\n  - item\n\n  - item\n"), { { 2, 4 } }, 2 },
    };
    for (const auto& c : cases) {
        const QStringList runs = parse(QStringLiteral("text.html.markdown"), c.text);
        // Dropping the first two fields turns "2 4-8 path" into "path", so items can be compared
        // although they stand on different lines or in different columns. The first run of the
        // line inside a paragraph counts.
        const auto itemRun = [&](int line) {
            for (const QString& run : runs)
                if (run.startsWith(QString::number(line) + u' ') && run.contains(QStringLiteral("meta.paragraph")))
                    return run.section(u' ', 2);
            // The line number in this text makes two lines without a paragraph compare unequal, so
            // a group cannot pass because all its items are missing.
            return QStringLiteral("no paragraph on line %1").arg(line);
        };
        for (const QList<int>& group : c.sameLines) {
            for (int line : group)
                EXPECT_EQ(itemRun(line), itemRun(group.first()))
                    << "line " << line << " of:\n" << c.text.toStdString() << runs.join(u'\n').toStdString();
        }
        // Equal scopes alone could also mean that all items were put at the same wrong level, so
        // the nesting is counted too. The prefix "markup.list." covers numbered and unnumbered
        // lists alike.
        EXPECT_EQ(itemRun(c.sameLines.first().first()).count(QStringLiteral("markup.list.")), c.depthOfFirst)
            << c.text.toStdString() << runs.join(u'\n').toStdString();
    }
}

// A parse that starts again at a line, with the scopes open there from a parse of the whole text, gives
// that line and the lines after it the runs the whole parse gave them: what the editor does after a key.
TEST_F(ShippedGrammarParsing, AParseResumedAtALineGivesItTheRunsOfTheWholeParse)
{
    const struct {
        const char* scopeName;
        QString text;
        int line;
    } cases[] = {
        { "text.html.markdown", QStringLiteral("Text.\n\n```python\ndef f():\n    return 1\n```\n\nAfter.\n"), 3 },
        { "text.html.markdown", QStringLiteral("Text.\n\n```python\ndef f():\n    return 1\n```\n\nAfter.\n"), 4 },
        { "text.html.markdown", QStringLiteral("Text.\n\n```python\ndef f():\n    return 1\n```\n\nAfter.\n"), 6 },
        { "text.html.markdown", QStringLiteral("~~~js\nlet x = 1;\n~~~\n"), 1 },
        { "text.html.markdown", QStringLiteral("- one\n  - two\n  - three\n"), 2 },
        { "source.python", QStringLiteral("s = \"\"\"\ndoc\n\"\"\"\ndef f(): pass\n"), 1 },
    };
    const auto controller = shippedController();
    for (const auto& c : cases) {
        const GrammarPtr grammar = controller->grammarWithName(QString::fromLatin1(c.scopeName), true);
        ASSERT_TRUE(grammar) << c.scopeName;
        const UTF8String string(c.text);
        const auto whole = controller->parseString(string, grammar);
        Index lineStart = 0;
        for (int line = 0; line < c.line; ++line)
            lineStart = c.text.indexOf(u'\n', lineStart) + 1;
        QList<ScopePtr> preceding = whole->scopesForGrammarParsingAtIndex(lineStart, true, false, false);
        // Outer scopes go before the scopes inside them, as fewer ancestors means further out. The
        // stable sort leaves scopes of equal depth in the order the lookup gave.
        std::stable_sort(preceding.begin(), preceding.end(),
            [](const ScopePtr& a, const ScopePtr& b) { return a->ancestors().size() < b->ancestors().size(); });
        QList<ScopePtr> succeeding;
        // The whole string is passed with a range that begins at the line, so the offsets of the
        // resumed scopes are those of the full text and tokens() numbers the lines of both results
        // alike.
        const auto resumed = controller->parseString(string, grammar, Range(lineStart, c.text.size() - lineStart),
            preceding, &succeeding, {}, GrammarAssertionHandler());
        // Runs above the line are dropped from both sides, as the resumed parse is only held to
        // what it gives from there on.
        const auto fromLine = [&](const QStringList& runs) {
            QStringList kept;
            for (const QString& run : runs)
                if (run.section(u' ', 0, 0).toInt() >= c.line)
                    kept << run;
            return kept;
        };
        EXPECT_EQ(fromLine(tokens(c.text, *resumed)), fromLine(tokens(c.text, *whole)))
            << c.scopeName << " resumed at line " << c.line << " of:\n" << c.text.toStdString();
    }
}

TEST_F(ShippedGrammarParsing, TokensDependOnNeitherHashSeedNorLoadOrder)
{
    const QString text = QStringLiteral("typedef typename N::B<D>::pointer P;\n"
                                        "template <class T> struct S : public B<T> { int f(int x) const; };\n"
                                        "#define X(a) ((a) + 1)\n"
                                        "int main() { std::vector<int> v{1, 2}; return v.size() > 0 ? 0 : 1; }\n");
    const QStringList loadOrders[]
        = { {}, { QStringLiteral("source.c") }, { QStringLiteral("source.js"), QStringLiteral("text.html.markdown"), QStringLiteral("source.c") },
              { QStringLiteral("source.objcpp"), QStringLiteral("source.c") } };
    // The first parse, with nothing loaded beforehand, becomes the reference for the eleven that
    // follow from three rounds of four load orders.
    std::optional<QStringList> first;
    for (int round = 0; round < 3; ++round) {
        for (const QStringList& order : loadOrders) {
            // The seed is changed before parse() builds its controller, so the hash containers
            // made for that parse take the new seed and may iterate in another order.
            QHashSeed::resetRandomGlobalSeed();
            const QStringList runs = parse(QStringLiteral("source.cpp"), text, order);
            if (!first) {
                first = runs;
                continue;
            }
            EXPECT_EQ(runs, *first) << "loaded first: " << order.join(u',').toStdString();
        }
    }
    QHashSeed::setDeterministicGlobalSeed();
    QHashSeed::resetRandomGlobalSeed();
    // Equal runs could still all be wrong, so one is pinned down: columns 20 to 21 of the first
    // line are the "B" of "N::B<D>".
    expectRuns(*first,
        { QStringLiteral("0 20-21 source.cpp meta.qualified-type.cpp entity.name.scope-resolution.cpp") });
}

// An injection grammar with a selector and no root grammars of its own goes wherever its selector
// matches, its own regions too: TypeScript injected into HTML opens a region at every bracket of the text,
// each inside the last. The nesting stops at a bound, and the levels share their rule lists.
TEST_F(ShippedGrammarParsing, AnInjectionIntoItsOwnRegionsNestsBoundedly)
{
    const auto controller = shippedController();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("everywhere.plist"));
    ASSERT_TRUE(PropertyList::writeFile(QVariantMap { { "scopeName", "inline.ts-everywhere" },
                                            { "injectionSelector", "L:text.html -comment" },
                                            { "patterns", QVariantList { QVariantMap { { "include", "source.ts" } } } } },
        path));
    // The injection is loaded before the HTML grammar is asked for and before the text is parsed,
    // so it is known to the controller when the parse begins.
    ASSERT_TRUE(controller->loadGrammarWithPath(path));
    const GrammarPtr html = controller->grammarWithName(QStringLiteral("text.html.basic"), true);
    ASSERT_TRUE(html);
    // Every added line opens four brackets and a quote and closes none. At 41 to 44 characters a
    // line this gives about 7,500 lines, so without a bound the nesting could go far beyond the
    // 300 allowed below.
    QString text = QStringLiteral("<html><body>\n");
    for (int i = 0; text.size() < 320 * 1024; ++i)
        text += QStringLiteral("<p>Item (%1 of [the list {see f(x, \"notes\n").arg(i);
    const auto scopes = controller->parseString(UTF8String(text), html);

    Index deepest = 0;
    // Lists are told apart by address, so a list that many scopes share counts once. The scopes
    // are still held while the addresses are gathered.
    QSet<const void*> lists;
    bool injected = false;
    for (const auto& scope : scopes->scopes()) {
        deepest = std::max(deepest, scope->depth());
        if (const auto list = scope->subpatterns())
            lists.insert(list.get());
        injected = injected || scope->name()->text().endsWith(QStringLiteral(".ts"));
    }
    EXPECT_TRUE(injected) << "the injection took no part";
    // The lower limit keeps the upper one meaningful: if the regions did not nest at all, a depth
    // below 300 would prove nothing.
    EXPECT_GT(deepest, 100) << "the text nests deeply under the injection";
    EXPECT_LE(deepest, 300);
    EXPECT_LT(lists.size(), 5000) << "rule lists made for the levels";
}

// Every name of the shipped grammars that gives a match several scopes at once.
QSet<QString> multiScopeNames()
{
    QSet<QString> names;
    // A std::function is used because the lambda calls itself by name, which an auto variable does
    // not allow in its own initializer.
    std::function<void(const QVariant&)> collect = [&](const QVariant& value) {
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                // The value must be a string as well, since a repository may hold a rule whose key
                // is "name"; such a map goes to the branch below and is searched like any other
                // rule.
                if ((it.key() == QStringLiteral("name") || it.key() == QStringLiteral("contentName"))
                    && it.value().typeId() == QMetaType::QString) {
                    // Collapsing white space first means that a stray blank at either end does not
                    // make a single name look like several. Names with "$" are left out because
                    // their text is only known after a match.
                    const QString name = it.value().toString().simplified();
                    if (name.contains(u' ') && !name.contains(u'$'))
                        names.insert(name);
                } else {
                    collect(it.value());
                }
            }
        } else if (value.typeId() == QMetaType::QVariantList) {
            for (const QVariant& item : value.toList())
                collect(item);
        }
    };
    // Rule names only: a grammar's own "name" is its display name.
    for (const QString& file : QDir(grammarsFolder()).entryList({ QStringLiteral("*.plist") }))
        if (const auto read = PropertyList::readFile(grammarsFolder() + u'/' + file))
            for (const char* key : { "patterns", "repository", "injections" })
                collect(read->toMap().value(QLatin1String(key)));
    return names;
}

TEST_F(ShippedGrammarParsing, SelectorsFindEveryNameOfAScopeWithSeveralNames)
{
    const QSet<QString> names = multiScopeNames();
    // This also catches a folder whose files could not be read, which would leave the loop below
    // with nothing to test.
    ASSERT_GT(names.size(), 100);
    int checked = 0;
    for (const QString& text : names) {
        Scopes scopes;
        scopes.beginEditing();
        const ScopeName* root = ScopeName::scopeNameWithString(u"source.x");
        // The ranges are location and length: the root covers 0 to 19, the other name 2 to 4 and
        // the tested name 5 to 8. Index 6 below is thus inside the tested scope and index 3 inside
        // the unrelated one.
        scopes.addScope(Scope::scopeWithName(root, Range(0, 20), {}));
        scopes.addScope(Scope::scopeWithName(ScopeName::scopeNameWithString(u"other.name"), Range(2, 3), { root }));
        scopes.addScope(Scope::scopeWithName(ScopeName::scopeNameWithString(text), Range(5, 4), { root }));
        scopes.endEditing();
        for (const QString& part : text.split(u' ', Qt::SkipEmptyParts)) {
            if (part.contains(u',')) // a selector cannot name it ("string.regexp, emphasis")
                continue;
            const auto selector = ScopeSelector::compile(part, QString());
            ASSERT_TRUE(selector);
            // Each part must select the scope on its own, whichever place it has in the name. A
            // null result fails the first check but satisfies the second, as then nothing was
            // selected at index 3.
            const auto result = scopes.applyScopeSelector(*selector, Range(0, 20));
            EXPECT_TRUE(result && !result->objectsAtIndex(6).isEmpty()) << part.toStdString() << " of " << text.toStdString();
            EXPECT_TRUE(!result || result->objectsAtIndex(3).isEmpty()) << part.toStdString();
            ++checked;
        }
    }
    // Each name has at least two parts, so even with the skipped ones the total must reach twice
    // the number of names: 101 names need 202 checks.
    EXPECT_GT(checked, 2 * names.size() - 1);
}

} // namespace
} // namespace qv
