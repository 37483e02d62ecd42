// Edits that change how many scopes a text has, patched in by the storage (in the key and by background
// parses), must leave exactly the scopes that parsing the edited text from scratch gives.

#include "platform/text/text_attributes.h"
#include "syntax/grammar/tests/grammar_test_support.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

const QString Key = QStringLiteral("syntax");

// Comments, strings with escapes, keywords, numbers and nested blocks.
QVariantMap cGrammar()
{
    using Map = QVariantMap;
    using List = QVariantList;
    const auto rule = [](const char* match, const char* name) { return Map { { "match", match }, { "name", name } }; };
    return { { "scopeName", "source.c" },
        { "patterns",
            List { Map { { "begin", "/\\*" }, { "end", "\\*/" }, { "name", "comment.block.c" } },
                Map { { "begin", "\"" }, { "end", "\"|$" }, { "name", "string.quoted.double.c" },
                    { "patterns", List { rule("\\\\.", "constant.character.escape.c") } } },
                rule("\\b(if|else|for|return|int|static)\\b", "keyword.control.c"),
                rule("\\b\\d+\\b", "constant.numeric.c"),
                Map { { "begin", "\\{" }, { "end", "\\}" }, { "name", "meta.block.c" },
                    { "patterns", List { Map { { "include", "$self" } } } } } } } };
}

// Five lines per small function, so that an edit in the middle has scopes of every name on both sides.
QString cSource(int functions = 10)
{
    QString text;
    for (int i = 0; i < functions; ++i) {
        text += QStringLiteral("static int f%1(int a)\n{\n    if (a > %1) { return \"s%1\\n\"; }\n"
                               "    /* note %1 */ return %1;\n}\n")
                    .arg(i);
    }
    return text;
}

struct Edit {
    const char* name;
    // Where, as a share of the text (0 start, 1 end), moved to the start of that line.
    double at;
    Index remove;
    const char* insert;
};

const Edit Edits[] = {
    { "open a block in the middle", 0.5, 0, "{" },
    { "close a block early", 0.3, 0, "}" },
    { "open a block at the end", 1, 0, "{" },
    { "open a block at the start", 0, 0, "{" },
    { "close a block at the start", 0, 0, "}" },
    { "open a string in the middle", 0.5, 0, "\"" },
    { "open a comment in the middle", 0.5, 0, "/*" },
    { "open a comment at the start", 0, 0, "/*" },
    { "open a comment at the end", 1, 0, "/*" },
    { "close a comment that the text opened", 0.6, 0, "*/" },
    { "remove a line with a block opening", 0.5, 12, "" },
    { "type a number into a line", 0.5, 0, "42 " },
    { "replace a line by a comment and a block", 0.25, 10, "/* x */ {" },
};

Index lineStartAt(const QString& text, double share)
{
    const Index at = Index(double(text.size()) * share);
    if (at >= text.size())
        return text.size();
    return text.lastIndexOf(u'\n', at) + 1;
}

std::string listed(const ScopedTextStorage& storage)
{
    return TestGrammars::describe(storage.scopesInfoForKey(Key)->scopes()).join(u'\n').toStdString();
}

std::unique_ptr<ScopedTextStorage> freshlyParsed(const QString& text)
{
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->replaceCharactersInRange({ 0, 0 }, text);
    storage->addScopesForKey(Key, QStringLiteral("source.c"), {}, ScopesOption::LineHoles, {});
    storage->resolveHolesForKey(Key, { 0, storage->length() });
    return storage;
}

std::string scopesOfAFreshParse(const QString& text)
{
    return listed(*freshlyParsed(text));
}

// The scopes that meet each line's start, as a positional query finds them: those that began lines before
// through the overlap marks. A patch that placed a scope out of order or left a mark wrong misses one.
std::string metAtLineStarts(const ScopedTextStorage& storage)
{
    const Scopes& scopes = storage.scopesInfoForKey(Key)->scopes();
    const QString text = storage.string().toQString();
    QStringList lines;
    for (qsizetype at = 0; at <= text.size();) {
        QStringList met;
        scopes.enumerateScopes(static_cast<const ScopeName*>(nullptr), { at, 0 }, [&met](const ScopePtr& scope, Index, bool&) {
            met << QStringLiteral("%1 %2-%3").arg(scope->name()->text()).arg(scope->range().location).arg(scope->range().end());
        });
        met.sort();
        lines << QString::number(at) + u':' + met.join(u',');
        const qsizetype next = text.indexOf(u'\n', at);
        if (next < 0)
            break;
        at = next + 1;
    }
    return lines.join(u'\n').toStdString();
}

std::string metAtLineStartsOfAFreshParse(const QString& text)
{
    return metAtLineStarts(*freshlyParsed(text));
}

// Parameters: background parsing, and the number of functions (a large text is parsed in the background
// piece by piece, the old scopes of the pieces not reached yet standing until their piece lands).
class ScopesPatchingReparse : public ::testing::TestWithParam<std::tuple<bool, int>> {
protected:
    void SetUp() override
    {
        grammars.load(cGrammar());
        ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars.controller()));
    }
    void TearDown() override { ScopesParser::setShared(nullptr); }

    TestGrammars grammars;
};

// With background parsing, the key parses the screen around the edit and the rest arrives from parse
// threads; without, one request parses everything. Each edit is applied, then undone by the reverse edit.
TEST_P(ScopesPatchingReparse, EveryEditLeavesTheScopesOfAFreshParse)
{
    // Plain names, not a structured binding: the lambda below captures them.
    const bool background = std::get<0>(GetParam());
    const int functions = std::get<1>(GetParam());
    const QString source = cSource(functions);
    for (const Edit& edit : Edits) {
        SCOPED_TRACE(edit.name);
        ScopedTextStorage storage;
        storage.replaceCharactersInRange({ 0, 0 }, source);
        storage.addScopesForKey(Key, QStringLiteral("source.c"), {}, ScopesOption::LineHoles, {});
        storage.resolveHolesForKey(Key, { 0, storage.length() });
        storage.setResolvesHolesInBackground(background);
        const auto settle = [&] {
            if (background) {
                const Index at = std::max<Index>(0, lineStartAt(storage.string().toQString(), edit.at) - 100);
                storage.resolveHolesForDisplayingRange({ at, std::min<Index>(200, storage.length() - at) });
                // Every hole, also the empty one deleting the last characters leaves (the storage's first hole
                // location does not count that one).
                ASSERT_TRUE(processEventsUntil([&] { return storage.scopesInfoForKey(Key)->holes().isEmpty(); }));
            } else {
                storage.resolveHolesForKey(Key, { 0, storage.length() });
            }
        };

        const QString before = storage.string().toQString();
        const Index at = lineStartAt(before, edit.at);
        const QString removed = before.mid(at, edit.remove);
        // Twice: the second time the lines after the edit meet the states they were parsed in before.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            storage.replaceCharactersInRange({ at, edit.remove }, QString::fromLatin1(edit.insert));
            settle();
            const QString after = storage.string().toQString();
            EXPECT_EQ(listed(storage), scopesOfAFreshParse(after));
            EXPECT_EQ(metAtLineStarts(storage), metAtLineStartsOfAFreshParse(after));

            storage.replaceCharactersInRange({ at, Index(qstrlen(edit.insert)) }, removed);
            settle();
            ASSERT_EQ(storage.string().toQString(), before);
            EXPECT_EQ(listed(storage), scopesOfAFreshParse(before));
            EXPECT_EQ(metAtLineStarts(storage), metAtLineStartsOfAFreshParse(before));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(InTheKeyAndInTheBackground, ScopesPatchingReparse,
    ::testing::Combine(::testing::Bool(), ::testing::Values(10, 1600)));

// Drawing the end of the text after its last characters were deleted shows no scope reaching past it, before
// any background parse lands.
TEST_P(ScopesPatchingReparse, DrawingTheEndAfterDeletingTheTailLeavesNoScopePastTheEnd)
{
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, cSource(std::get<1>(GetParam())) + QStringLiteral("{ /* open"));
    storage.addScopesForKey(
        Key, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles, {});
    storage.resolveHolesForKey(Key, { 0, storage.length() });
    storage.setResolvesHolesInBackground(std::get<0>(GetParam()));
    storage.replaceCharactersInRange({ storage.length() - 9, 9 }, QString());
    const Index end = storage.length();
    storage.resolveHolesForDisplayingRange({ end - 100, 100 });
    Index reach = 0;
    for (const ScopePtr& scope : storage.scopesInfoForKey(Key)->scopes().scopes())
        reach = std::max(reach, scope->range().end());
    EXPECT_EQ(reach, end);
    EXPECT_EQ(listed(storage), scopesOfAFreshParse(storage.string().toQString()));
}

} // namespace
