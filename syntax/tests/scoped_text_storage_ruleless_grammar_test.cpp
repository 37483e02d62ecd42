// Keys parsed with a grammar that has no rules (plain text), through the real grammar engine: edits need
// no parse beyond the grammar's root scope, unless another grammar injects rules into it.

#include "syntax/grammar/tests/grammar_test_support.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_info.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv;
using namespace qv::test;

namespace {

using Map = QVariantMap;
using List = QVariantList;

const QString Syntax = QStringLiteral("syntax");

// Every scope of the key as name@location+length, in order.
std::string describe(const ScopedTextStorage& storage)
{
    QStringList lines;
    for (const ScopePtr& scope : storage.scopesInfoForKey(Syntax)->scopes().scopes())
        lines.append(QStringLiteral("%1@%2+%3")
                         .arg(scope->name()->text())
                         .arg(scope->range().location)
                         .arg(scope->range().length));
    std::sort(lines.begin(), lines.end());
    return lines.join(u' ').toStdString();
}

void resolve(ScopedTextStorage& storage, bool background)
{
    if (background)
        ASSERT_TRUE(processEventsUntil([&] { return storage.firstHoleLocation() == NotFound; }));
    else
        storage.resolveHolesForKey(Syntax, { 0, storage.length() });
    ASSERT_EQ(storage.firstHoleLocation(), NotFound);
}

void addPlainKey(ScopedTextStorage& storage, bool background)
{
    storage.setResolvesHolesInBackground(background);
    storage.addScopesForKey(Syntax, QStringLiteral("text.plain"), {}, ScopesOption::LineHoles, {});
    resolve(storage, background);
}

// Random typing, line breaks and deletions in plain text, resolved on the calling thread or in the
// background after each edit, leave the scopes a fresh parse of the same text finds; with a grammar
// injecting into plain text too (its matches appear and go as "TODO" is typed and cut).
TEST(ScopedTextStorageRulelessGrammar, EditsLeaveTheScopesOfAFreshParse)
{
    for (const bool injected : { false, true }) {
        for (const bool background : { false, true }) {
            SCOPED_TRACE(testing::Message() << "injected " << injected << " background " << background);
            TestGrammars grammars;
            if (injected) {
                grammars.load(Map { { "scopeName", "text.todo" }, { "injectionSelector", "text.plain" },
                    { "patterns", List { Map { { "match", "TODO" }, { "name", "keyword.todo" } } } } });
            }
            ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars.controller()));
            ScopedTextStorage storage;
            storage.replaceCharactersInRange({ 0, 0 }, linesOfText(40, 30));
            addPlainKey(storage, background);
            QRandomGenerator random(injected ? 11 : 7);
            const QStringList pieces = { "a", "\n", "word ", "TODO", "\r\n", "" };
            for (int step = 0; step < 60; ++step) {
                const Index length = storage.length();
                const Index at = random.bounded(int(length + 1));
                const Index removed = std::min<Index>(length - at, random.bounded(step % 7 == 0 ? 40 : 2));
                storage.replaceCharactersInRange({ at, removed }, pieces[random.bounded(int(pieces.size()))]);
                resolve(storage, background);
            }
            ScopedTextStorage fresh;
            fresh.replaceCharactersInRange({ 0, 0 }, storage.string().toQString());
            addPlainKey(fresh, background);
            EXPECT_EQ(describe(storage), describe(fresh));
            if (injected) {
                storage.replaceCharactersInRange({ 5, 0 }, QStringLiteral("TODO"));
                resolve(storage, background);
                const std::string scopes = describe(storage);
                EXPECT_NE(scopes.find("keyword.todo@5+4"), std::string::npos) << scopes;
            }
            ScopesParser::setShared(nullptr);
        }
    }
}

} // namespace
