// A long text is parsed in the background piece by piece, and each piece is patched in as it lands, in the
// key and in a key parsed over its regions. What the walks answer after each landing, and what a selector
// answers on a copy, must be what a collection of the same scopes sorted afresh answers; edits at the start,
// made as a piece lands or while one is being parsed, must end in the scopes of a fresh parse.

#include "syntax/grammar/tests/grammar_test_support.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_info.h"
#include "syntax/tests/scoped_text_storage_test_support.h"
#include "syntax/tests/scopes_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace qv;
using namespace qv::test;

namespace {

using Map = QVariantMap;
using List = QVariantList;

const QString Syntax = QStringLiteral("syntax");
const QString Indentation = QStringLiteral("indentation");

Map rule(const char* match, const char* name) { return { { "match", match }, { "name", name } }; }

// Comments, strings, keywords, numbers and blocks that nest.
const Map CGrammar { { "scopeName", "source.c" },
    { "patterns",
        List { Map { { "begin", "/\\*" }, { "end", "\\*/" }, { "name", "comment.block.c" } },
            Map { { "begin", "\"" }, { "end", "\"|$" }, { "name", "string.quoted.double.c" },
                { "patterns", List { rule("\\\\.", "constant.character.escape.c") } } },
            rule("\\b(if|else|for|return|int|static)\\b", "keyword.control.c"), rule("\\b\\d+\\b", "constant.numeric.c"),
            Map { { "begin", "\\{" }, { "end", "\\}" }, { "name", "meta.block.c" },
                { "patterns", List { Map { { "include", "$self" } } } } } } } };
// Parsed where the C scopes are code: blocks of braces and parentheses, one name for both at every level
// (as the shipped indentation grammar names them), and statement ends.
const Map IndentGrammar { { "scopeName", "text.indent" },
    { "patterns",
        List { Map { { "begin", "\\{" }, { "end", "\\}" }, { "name", "indentation.level.1" },
                   { "patterns", List { Map { { "include", "$self" } } } } },
            Map { { "begin", "\\(" }, { "end", "\\)" }, { "name", "indentation.level.1" },
                { "patterns", List { Map { { "include", "$self" } } } } },
            rule(";", "indentation.end") } } };

ScopesDependencyPtr codeRegions()
{
    auto d = std::make_shared<ScopesDependency>();
    d->selector = ScopeSelector::compile(QStringLiteral("source.c - comment - string"), Syntax);
    d->grammarName = QStringLiteral("text.indent");
    return d;
}

// About 150,000 characters: one block around small functions whose blocks nest, so that the outer block
// stays open at the end of every piece parsed, and every name group has many overlap marks.
QString cText(int functions = 1300)
{
    QString text = QStringLiteral("{\n");
    for (int i = 0; i < functions; ++i) {
        text += QStringLiteral("static int f%1(int a)\n{\n    if (a > %1) { if (a) { return \"s%1\\n\"; } }\n"
                               "    /* note %1 */ return (a + (%1));\n}\n")
                    .arg(i);
    }
    return text + QStringLiteral("}\n");
}

struct Engine {
    TestGrammars grammars;
    Engine()
    {
        grammars.load(CGrammar);
        grammars.load(IndentGrammar);
        ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars.controller()));
    }
    ~Engine() { ScopesParser::setShared(nullptr); }
};

void addKeys(ScopedTextStorage& storage)
{
    storage.addScopesForKey(Syntax, QStringLiteral("source.c"), {}, ScopesOption::LineHoles, {});
    storage.addScopesForKey(Indentation, QStringLiteral("text.plain"), {}, ScopesOption::LineHoles, { codeRegions() });
}

std::string listed(const ScopedTextStorage& storage, const QString& key)
{
    return TestGrammars::describe(storage.scopesInfoForKey(key)->scopes()).join(u'\n').toStdString();
}

std::string freshParse(const QString& text, const QString& key)
{
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, text);
    addKeys(storage);
    storage.resolveHolesInRange({ 0, storage.length() }, nullptr);
    return listed(storage, key);
}

// Where the key's parse has got to: its first hole (the text's length once it has none).
Index parsedUpTo(const ScopedTextStorage& storage, const QString& key)
{
    const ScopesInfoPtr info = storage.scopesInfoForKey(key);
    return info->holes().isEmpty() ? storage.length() : info->holes().first().range.location;
}

bool parsing(const ScopedTextStorage& storage, const QString& key)
{
    const auto thread = storage.scopesInfoForKey(key)->thread();
    return thread && !thread->thread.isFinished();
}

// Serves the event loop one pass at a time until the condition holds (false after a while).
template <class Condition> bool serveUntil(Condition condition, qint64 limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

std::set<std::string> described(const std::function<void(const Scopes::ScopeBlock&)>& enumerate)
{
    std::set<std::string> out;
    enumerate([&](const ScopePtr& scope, Index, bool&) {
        const Range r = scope->range();
        out.insert(scope->name()->utf8() + " " + std::to_string(r.location) + "+" + std::to_string(r.length));
    });
    return out;
}

std::vector<std::string> matches(const std::optional<ScopeSelectorResult>& result, Range range)
{
    std::vector<std::string> out;
    if (!result)
        return out;
    result->enumerateMatches(range, [&](Range run, const ScopeSelectorResult::Entries& entries) {
        std::string line = std::to_string(run.location) + "+" + std::to_string(run.length) + ":";
        for (const ScopeSelectorResult::Entry& entry : entries)
            line += " " + entry.descriptor.description().toStdString() + "/" + std::to_string(entry.rank);
        out.push_back(line);
    });
    return out;
}

// The same scopes sorted afresh (copies, so that nothing is shared).
std::unique_ptr<Scopes> sortedAfresh(const Scopes& live)
{
    auto fresh = std::make_unique<Scopes>();
    fresh->beginEditing();
    for (const ScopePtr& scope : live.scopes())
        fresh->addScope(scope->copy());
    fresh->endEditing();
    return fresh;
}

// The key's collection against the same scopes sorted afresh, for walks of the collection itself (which
// keeps what its walks found across patches) and selectors on a copy of it.
void compareWith(const Scopes& live, const Scopes& fresh, Index length, std::mt19937& rng, const char* stage)
{
    SCOPED_TRACE(stage);
    ASSERT_EQ(fresh.count(), live.count());

    const ScopeName* const names[] = { nullptr, N("meta.block.c"), N("meta.block"), N("indentation.level.1"),
        N("indentation.level"), N("comment"), N("source.c"), N("text.indent") };
    for (int k = 0; k < 300; ++k) {
        const Index at = Index(rng() % std::uint32_t(length + 1));
        const Range range { at, k % 2 ? 0 : std::min<Index>(Index(rng() % 400), length - at) };
        const ScopeName* name = names[rng() % std::size(names)];
        const auto answer = [&](const Scopes& scopes) {
            return described([&](const Scopes::ScopeBlock& block) { scopes.enumerateScopes(name, range, block); });
        };
        ASSERT_EQ(answer(live), answer(fresh))
            << (name ? name->utf8() : std::string("(all)")) << " " << range.toString().toStdString();
    }
    const Scopes copy(live);
    for (const char* text : { "meta.block.c meta.block.c", "source.c - comment - string", "indentation.level",
             "indentation.level.1 indentation.level.1 indentation.level.1" }) {
        const auto selector = ScopeSelector::compile(QString::fromUtf8(text), QString());
        for (int k = 0; k < 20; ++k) {
            const Index at = Index(rng() % std::uint32_t(length + 1));
            const Range range { at, std::min<Index>(Index(rng() % 3000), length - at) };
            ASSERT_EQ(matches(copy.applyScopeSelector(*selector, range), range),
                matches(fresh.applyScopeSelector(*selector, range), range))
                << text << " " << range.toString().toStdString();
        }
    }
}

void compareWithFresh(const Scopes& live, Index length, std::mt19937& rng, const char* stage)
{
    compareWith(live, *sortedAfresh(live), length, rng, stage);
}

// Whether most of the key's chunks are packed: a chunk holds at most MaxChunk scopes.
bool mostlyPacked(const ScopedTextStorage& storage, const QString& key)
{
    const Scopes& scopes = storage.scopesInfoForKey(key)->scopes();
    return 2 * Index(scopes.packedChunkCount()) * detail::ScopeSequence::MaxChunk >= scopes.count();
}

} // namespace

// After every landing of either key, with a few characters typed at the start now and then (the background
// parse then starts again from the edit), walks and selectors answer as over the scopes sorted afresh.
TEST(ScopesLanding, WalksAfterEachLandingAnswerAsAFreshCollection)
{
    const Engine engine;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, cText());
    storage.setResolvesHolesInBackground(true);
    addKeys(storage);
    std::mt19937 rng(105);
    int landings = 0;
    Index syntaxAt = parsedUpTo(storage, Syntax);
    Index indentAt = parsedUpTo(storage, Indentation);
    while (parsedUpTo(storage, Syntax) < storage.length() || parsedUpTo(storage, Indentation) < storage.length()) {
        ASSERT_LT(landings, 200);
        ASSERT_TRUE(serveUntil([&] {
            return parsedUpTo(storage, Syntax) != syntaxAt || parsedUpTo(storage, Indentation) != indentAt;
        }));
        syntaxAt = parsedUpTo(storage, Syntax);
        indentAt = parsedUpTo(storage, Indentation);
        ++landings;
        const std::string stage = "landing " + std::to_string(landings) + ", parsed to " + std::to_string(syntaxAt)
            + " and " + std::to_string(indentAt);
        for (const QString& key : { Syntax, Indentation })
            compareWithFresh(storage.scopesInfoForKey(key)->scopes(), storage.length(), rng, stage.c_str());
        if (HasFatalFailure())
            return;
        if (landings % 3 == 0) {
            // Typed at the start: the first hole is the edit's line again.
            storage.replaceCharactersInRange({ 2, 0 }, landings % 2 ? QStringLiteral("x") : QStringLiteral("(1);"));
            syntaxAt = parsedUpTo(storage, Syntax);
            indentAt = parsedUpTo(storage, Indentation);
        }
    }
    EXPECT_GT(landings, 15);
    for (const QString& key : { Syntax, Indentation })
        EXPECT_EQ(listed(storage, key), freshParse(storage.string().toQString(), key));
}

// An edit at the start that changes the scopes behind it, made as soon as a piece has landed or once the
// next piece is being parsed, in the key and in the key parsed over its regions: once every
// piece has landed, both keys hold the scopes of a fresh parse of the edited text.
TEST(ScopesLanding, EditsAtTheStartBetweenAndDuringPiecesEndAsAFreshParse)
{
    const Engine engine;
    const QString text = cText();
    struct Edit {
        const char* what;
        Range range;
        const char* insert;
    };
    const Edit edits[] = {
        { "open a block", { 2, 0 }, "{" },
        { "open a comment", { 2, 0 }, "/*" },
        { "close the outer block", { 2, 0 }, "}" },
        { "remove the outer block's brace", { 0, 1 }, "" },
        { "open a parenthesis", { 2, 0 }, "(" },
        { "open a string", { 2, 0 }, "\"" },
    };
    int round = 0;
    for (const Edit& edit : edits) {
        for (const QString& key : { Syntax, Indentation }) {
            {
                ++round;
                const bool whileParsing = round % 2 == 0;
                SCOPED_TRACE(std::string(edit.what) + (key == Syntax ? " (syntax" : " (indentation")
                    + (whileParsing ? ", while a piece is parsed)" : ", as a piece lands)"));
                ScopedTextStorage storage;
                storage.replaceCharactersInRange({ 0, 0 }, text);
                storage.setResolvesHolesInBackground(true);
                addKeys(storage);
                // A few pieces in: more for later rounds.
                const int pieces = 1 + round % 4;
                for (int k = 0; k < pieces; ++k) {
                    const Index at = parsedUpTo(storage, key);
                    ASSERT_LT(at, storage.length());
                    ASSERT_TRUE(serveUntil([&] { return parsedUpTo(storage, key) != at; }));
                }
                if (whileParsing) {
                    ASSERT_TRUE(serveUntil([&] { return parsing(storage, key); }));
                    QThread::msleep(2);
                }
                storage.replaceCharactersInRange(edit.range, QString::fromUtf8(edit.insert));
                ASSERT_TRUE(serveUntil([&] {
                    return parsedUpTo(storage, Syntax) == storage.length()
                        && parsedUpTo(storage, Indentation) == storage.length() && !parsing(storage, Syntax)
                        && !parsing(storage, Indentation);
                }));
                const QString edited = storage.string().toQString();
                for (const QString& each : { Syntax, Indentation })
                    EXPECT_EQ(listed(storage, each), freshParse(edited, each)) << each.toStdString();
            }
        }
    }
}

// A text large enough to be packed, left alone once its last piece has landed, is packed within seconds
// (the last parse's finished thread, kept until a later background pass that never came, kept it from
// ever packing); an edit in its middle reaches the packed scopes and ends as a fresh parse, and walks and
// selectors over the packed collection, which read packed chunks in place or unpack them, answer as over
// the same scopes sorted afresh.
TEST(ScopesLanding, AnIdleLargeTextPacksOnceItsLastPieceHasLandedAndAnswersAsBefore)
{
    const Engine engine;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, cText(10000));
    ASSERT_GE(storage.length(), 1 << 20) << "packing is for large texts";
    storage.setResolvesHolesInBackground(true);
    storage.addScopesForKey(Syntax, QStringLiteral("source.c"), {}, ScopesOption::LineHoles, {});
    const auto settled = [&] { return parsedUpTo(storage, Syntax) == storage.length() && !parsing(storage, Syntax); };
    const auto packed = [&] { return mostlyPacked(storage, Syntax); };
    const auto fresh = [&] { return freshParse(storage.string().toQString(), Syntax); };
    ASSERT_TRUE(serveUntil(settled, 120000));
    ASSERT_TRUE(serveUntil(packed, 120000)) << "the idle text was not packed";

    // "/*" in the middle makes the rest one comment, and deleting it brings the code back.
    const Index middle = storage.string().toQString().indexOf(u'\n', storage.length() / 2) + 1;
    storage.replaceCharactersInRange({ middle, 0 }, QStringLiteral("/*"));
    ASSERT_TRUE(serveUntil(settled, 120000));
    EXPECT_EQ(listed(storage, Syntax), fresh());
    ASSERT_TRUE(serveUntil(packed, 120000));
    storage.replaceCharactersInRange({ middle, 2 }, QString());
    ASSERT_TRUE(serveUntil(settled, 120000));
    EXPECT_EQ(listed(storage, Syntax), fresh());

    const std::unique_ptr<Scopes> model = sortedAfresh(storage.scopesInfoForKey(Syntax)->scopes());
    ASSERT_TRUE(serveUntil(packed, 120000));

    // Another thread's questions, asked of a snapshot, read the packed chunks the text shares with it in
    // place: the root grammar at the end of the text and selectors over stretches of it leave every chunk
    // packed (the question about the root grammar unpacked nearly all of them), and answer as the text does.
    const Scopes& live = storage.scopesInfoForKey(Syntax)->scopes();
    const std::size_t packedChunks = live.packedChunkCount();
    struct Question {
        const char* text;
        ScopeSelector::Ptr selector;
        Range range;
    };
    std::vector<Question> questions;
    for (const char* text : { "meta.block.c meta.block.c", "source.c - comment - string", "comment" })
        for (const Range range : { Range { storage.length(), 0 }, Range { middle - 500, 3000 }, Range { 0, 2000 } })
            questions.push_back({ text, ScopeSelector::compile(QString::fromUtf8(text), Syntax), range });
    std::vector<std::vector<std::string>> answers;
    {
        const std::shared_ptr<ImmutableScopedTextStorage> snapshot = storage.immutableScopedTextStorageCopy();
        EXPECT_EQ(snapshot->rootScopeGrammarNamesForKey(Syntax, { storage.length(), 0 }),
            QList<const ScopeName*> { N("source.c") });
        for (const Question& question : questions)
            answers.push_back(matches(snapshot->applyScopeSelector(*question.selector, question.range), question.range));
    }
    EXPECT_EQ(live.packedChunkCount(), packedChunks);
    for (std::size_t k = 0; k < questions.size(); ++k)
        EXPECT_EQ(answers[k], matches(storage.applyScopeSelector(*questions[k].selector, questions[k].range), questions[k].range))
            << questions[k].text << " " << questions[k].range.toString().toStdString();

    std::mt19937 rng(139);
    compareWith(storage.scopesInfoForKey(Syntax)->scopes(), *model, storage.length(), rng, "packed");
}
