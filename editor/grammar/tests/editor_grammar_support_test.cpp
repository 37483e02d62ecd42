/*
 * Checks how support entries merge and which support, comment token and word characters a text
 * location gets, without real grammar files. The fixture installs a small line parser as the
 * shared one, storage() fills a text and has its "syntax" scopes resolved, and sources() hands
 * fixed entries and comment rules to EditorGrammarSupport. Each lookup then reads those scopes and
 * merges the entries whose "grammars" match. The parser must be installed before a storage is
 * built, and a storage must outlive the support object, which keeps a reference to it.
 */
#include "editor/grammar/editor_grammar_support.h"
#include "foundation/utf8_string.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes.h"
#include "syntax/scopes_parser.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A line-based parser for a few made-up grammars: every grammar has a root scope over the text;
// "text.html.basic" marks "{...}" as embedded "source.js.embedded.html"; the "source.*" grammars mark
// line comments: "#" in "source.shell", "source.c" and "source.d", "//" in "source.c" only, each with
// its punctuation scope.
class TestParser : public ScopesParser {
public:
    // The text is cut out of the range first, so the helpers search with indexes local to it and
    // add range.location to get positions in the whole text. A grammar that starts with neither
    // "text." nor "source.", such as "none", yields a Scopes object without a single scope, which
    // is how the tests get text that belongs to no grammar.
    std::unique_ptr<Scopes> parseString(const UTF8String& utf8, const QString& grammar, Range range,
        const QList<ScopePtr>&, QList<ScopePtr>* succeeding, const std::optional<QVariantMap>&,
        const AssertionHandler&) override
    {
        const QString text = utf8.toQString(range);
        auto scopes = std::make_unique<Scopes>();
        scopes->beginEditing();
        if (grammar.startsWith(QLatin1String("text.")) || grammar.startsWith(QLatin1String("source."))) {
            const ScopeName* root = ScopeName::scopeNameWithString(grammar);
            scopes->addScope(Scope::scopeWithName(root, range, {}));
            if (grammar == QLatin1String("text.html.basic"))
                addEmbedded(*scopes, text, range.location, root);
            else
                addComments(*scopes, grammar, text, range.location, root);
        }
        scopes->endEditing();
        // The out-parameter may be null. Clearing it reports that no scope stays open past the
        // range, whatever the caller's list held before.
        if (succeeding)
            succeeding->clear();
        return scopes;
    }

private:
    // The scope covers what lies between the braces, not the braces themselves. In "<p>{}x{var a}"
    // the first pair, at 3 and 4, gives the empty range {4, 0}, and the second, at 6 and 12, gives
    // {7, 5}. Without a closing brace the embedding runs to the end of the text: "<p>{var" gives
    // {4, 3}.
    static void addEmbedded(Scopes& scopes, const QString& text, Index offset, const ScopeName* root)
    {
        for (qsizetype open = text.indexOf(u'{'); open >= 0; open = text.indexOf(u'{', open + 1)) {
            const qsizetype close = text.indexOf(u'}', open);
            const qsizetype end = close < 0 ? text.size() : close;
            scopes.addScope(Scope::scopeWithName(ScopeName::scopeNameWithString(u"source.js.embedded.html"),
                { offset + open + 1, end - open - 1 }, { root }));
        }
    }
    static void addComments(
        Scopes& scopes, const QString& grammar, const QString& text, Index offset, const ScopeName* root)
    {
        // Takes what follows the first dot, so "source.shell" gives "shell" and the scope names
        // become "comment.line.number-sign.shell" and "punctuation.definition.comment.shell".
        const QString suffix = grammar.section(QLatin1Char('.'), 1);
        const bool slashes = grammar == QLatin1String("source.c");
        qsizetype lineStart = 0;
        while (lineStart <= text.size()) {
            qsizetype lineEnd = text.indexOf(u'\n', lineStart);
            // The line keeps its newline, so a comment scope reaches over it. In "  # note\nx" the
            // first line is 9 characters long and the token is at 2, giving the comment {2, 7} and
            // its punctuation {2, 1}.
            lineEnd = lineEnd < 0 ? text.size() : lineEnd + 1;
            const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
            qsizetype at = line.indexOf(u'#');
            QString style = QStringLiteral("number-sign");
            qsizetype tokenLength = 1;
            const qsizetype slash = slashes ? line.indexOf(u"//") : -1;
            // The token that comes first on the line opens the comment; a later one is just part
            // of its text. A position of -1 means the token is absent, hence the separate test of
            // "at" before comparing.
            if (slash >= 0 && (at < 0 || slash < at)) {
                at = slash;
                style = QStringLiteral("double-slash");
                tokenLength = 2;
            }
            if (at >= 0) {
                const ScopeName* comment
                    = ScopeName::scopeNameWithString(QStringLiteral("comment.line.%1.%2").arg(style, suffix));
                scopes.addScope(Scope::scopeWithName(comment, { offset + lineStart + at, line.size() - at }, { root }));
                scopes.addScope(Scope::scopeWithName(
                    ScopeName::scopeNameWithString(QString(QStringLiteral("punctuation.definition.comment.") + suffix)),
                    { offset + lineStart + at, tokenLength }, { root, comment }));
            }
            // Ends the loop after the last line. A text that ends in a newline gets no extra empty
            // line, and an empty text makes one pass that finds nothing.
            if (lineEnd >= text.size())
                break;
            lineStart = lineEnd;
        }
    }
};

class GrammarSupportTest : public ::testing::Test {
protected:
    // The shared parser is process-wide state, so TearDown resets it to null and a later test
    // can't run with this fixture's parser by accident.
    void SetUp() override { ScopesParser::setShared(parser); }
    void TearDown() override { ScopesParser::setShared(nullptr); }

    // The characters go in before the grammar is applied, because the scopes are resolved over the
    // full length of the text. Tests declare the returned pointer before the EditorGrammarSupport
    // that refers to it, so it is destroyed after it.
    std::unique_ptr<ScopedTextStorage> storage(const QString& text, const QString& grammar)
    {
        auto s = std::make_unique<ScopedTextStorage>();
        s->replaceCharactersInRange({ 0, 0 }, text);
        s->addScopesForKey(QStringLiteral("syntax"), grammar, {}, 1, {});
        s->resolveHolesForKey(QStringLiteral("syntax"), { 0, s->length() });
        return s;
    }

    // Leaves "complete" unset, so the entries count as whole; a test that wants otherwise sets it
    // on the returned value. The list is captured by value and outlives the argument.
    EditorGrammarSupport::Sources sources(QList<GrammarSupportEntryPtr> entries)
    {
        EditorGrammarSupport::Sources s;
        s.entries = [entries] { return entries; };
        // Knows just two grammars and answers nullopt for others, "source.shell" among them.
        // mid(7) drops "source.", so "source.c" yields rules ending in ".c". The number-sign rule
        // is listed first.
        s.commentLineRules = [](const QString& scope) -> std::optional<std::pair<QString, QStringList>> {
            for (const QString grammar : { QStringLiteral("source.c"), QStringLiteral("source.d") }) {
                if (scope == grammar)
                    return std::pair { grammar,
                        QStringList { "comment.line.number-sign." + grammar.mid(7),
                            "comment.line.double-slash." + grammar.mid(7) } };
            }
            return std::nullopt;
        };
        return s;
    }

    std::shared_ptr<TestParser> parser = std::make_shared<TestParser>();
};

TEST(GrammarSupportMerge, HigherRankWinsAndListsGather)
{
    const auto high = makeGrammarSupportEntry({ { "wordCharacters", "$" }, { "completionModule", "js" },
        { "indent", "high" }, { "characterPairs", QVariantList { "()" } } });
    const auto low = makeGrammarSupportEntry({ { "wordCharacters", "-" }, { "completionModule", "html" },
        { "indent", "low" }, { "characterPairs", QVariantList { "()", "<>" } } });
    const GrammarSupportEntryPtr merged = mergedGrammarSupport({ high, low });
    const QVariantMap& d = merged->dictionary;
    // Joined in rank order: "$" from the higher entry, then "-" from the lower one.
    EXPECT_EQ(d.value("wordCharacters").toString(), QStringLiteral("$-"));
    EXPECT_EQ(d.value("completionModule").toString(), QStringLiteral("js"));
    // The winning "js" stays under "completionModule" and isn't repeated here.
    EXPECT_EQ(d.value("completionModules").toStringList(), QStringList { "html" });
    EXPECT_EQ(d.value("indent").toString(), QStringLiteral("high"));
    // "()" is in both lists and is kept once, so "()" and "<>" remain.
    EXPECT_EQ(d.value("characterPairs").toList().size(), 2);
    EXPECT_EQ(mergedGrammarSupport({ high, low }), merged); // shared, not merged again
    // Compares pointers: merging with the empty entry gives back the other entry itself, not a
    // copy with a serial of its own.
    EXPECT_EQ(mergedGrammarSupport({ low, emptyGrammarSupportEntry() }), low);
}

// The merge cache is keyed by serial numbers, which are never reused: entries made after the merged
// ones are gone (possibly at the same addresses) never receive the old merge.
TEST(GrammarSupportMerge, Issue31_CacheNeverAnswersForNewEntriesAtOldAddresses)
{
    for (int round = 0; round < 50; ++round) {
        // The word differs from round to round, so a merge left over from an earlier round would
        // show up as a wrong number. Each of the two keys comes from a different entry, so both
        // inputs are checked.
        const QString word = QString::number(round);
        const auto a = makeGrammarSupportEntry({ { "indent", word } });
        const auto b = makeGrammarSupportEntry({ { "other", word } });
        const auto merged = mergedGrammarSupport({ a, b });
        ASSERT_EQ(merged->dictionary.value("indent").toString(), word);
        ASSERT_EQ(merged->dictionary.value("other").toString(), word);
    }
}

TEST_F(GrammarSupportTest, EmbeddedLanguagesMergeWithTheHigherRankWinning)
{
    const auto html = makeGrammarSupportEntry(
        { { "grammars", QStringList { "text.html.basic" } }, { "indent", "html" }, { "wordCharacters", "-" } });
    const auto js = makeGrammarSupportEntry(
        { { "grammars", QStringList { "source.js" } }, { "indent", "js" }, { "wordCharacters", "$" } });
    auto text = storage(QStringLiteral("<p>x</p>{var a}<b>"), QStringLiteral("text.html.basic"));
    // The page's entry is listed first, yet the embedded language is expected to win inside the
    // braces: rank follows the scopes, not the order of the list.
    EditorGrammarSupport support(*text, sources({ html, js }));

    // The opening brace is at 8, so the embedding is {9, 5} and 11 lies inside "var". "source.js"
    // matches its scope "source.js.embedded.html", while the page's root scope still applies
    // around it, which is why both entries contribute to "$-".
    const QVariantMap inside = support.grammarSupportDictionaryForLocation(11);
    EXPECT_EQ(inside.value("indent").toString(), QStringLiteral("js"));
    EXPECT_EQ(inside.value("wordCharacters").toString(), QStringLiteral("$-"));
    const QVariantMap outside = support.grammarSupportDictionaryForLocation(2);
    EXPECT_EQ(outside.value("indent").toString(), QStringLiteral("html"));

    QList<std::pair<Range, QString>> runs;
    // The stop flag is left alone, so the runs of the whole text are gathered.
    support.enumerateGrammarSupportInRange({ 0, text->length() }, [&](const QVariantMap& d, Range r, bool&) {
        runs.append({ r, d.value("indent").toString() });
    });
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs.first().second, QStringLiteral("html"));
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const auto& r) { return r.second == "js"; }));

    const CharacterSet words = support.wordAndVariableCharacterSetForLocation(11);
    EXPECT_TRUE(words.contains(U'$'));
    EXPECT_TRUE(words.contains(U'-'));
    EXPECT_FALSE(support.wordAndVariableCharacterSetForLocation(2).contains(U'$'));
}

// At a bare location the support is that of a character typed there: read from the scopes on both sides
// where they agree, and from a copy the character is typed into where a grammar begins or ends there, at a
// line's start and at the text's ends.
TEST_F(GrammarSupportTest, AtALocationTheSupportIsThatOfACharacterTypedThere)
{
    const auto html = makeGrammarSupportEntry({ { "grammars", QStringList { "text.html.basic" } }, { "indent", "html" } });
    const auto js = makeGrammarSupportEntry({ { "grammars", QStringList { "source.js" } }, { "indent", "js" } });
    const QString source = QStringLiteral("<p>{}x{var a}<b>{var\nb}");
    struct Case {
        const char* name;
        const char* before; // the text before the location
        const char* indent;
    };
    // The answer depends on where a typed character would end up. The second embedding is {7, 5},
    // so location 12 is its end, yet a character typed there comes before the closing brace and
    // lengthens the embedding to {7, 6}: "js". At 13 it comes after the brace: "html".
    const Case cases[] = {
        { "inside an empty embedding", "<p>{", "js" },
        { "inside an embedding's word", "<p>{}x{v", "js" },
        { "where an embedding begins", "<p>{}x{", "js" },
        { "where an embedding ends", "<p>{}x{var a", "js" },
        { "just after an embedding", "<p>{}x{var a}", "html" },
        { "between two characters of the page", "<p", "html" },
        { "at the text's start", "", "html" },
        { "at a line's start inside an embedding", "<p>{}x{var a}<b>{var\n", "js" },
        { "at the text's end, after an embedding", "<p>{}x{var a}<b>{var\nb}", "html" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = QString::fromUtf8(c.before);
        // The location is the length of "before", so a prefix that doesn't match the source would
        // silently test another place.
        ASSERT_TRUE(source.startsWith(before));
        // A fresh storage and support for each case, so that no run computed for an earlier
        // location can answer for this one.
        auto text = storage(source, QStringLiteral("text.html.basic"));
        EditorGrammarSupport support(*text, sources({ html, js }));
        EXPECT_EQ(support.grammarSupportDictionaryForLocation(before.size()).value("indent").toString(),
            QString::fromUtf8(c.indent));
    }
    auto open = storage(QStringLiteral("<p>{var"), QStringLiteral("text.html.basic"));
    EditorGrammarSupport support(*open, sources({ html, js }));
    // Location 7 is the end of both the text and the embedding {4, 3}. With no closing brace, a
    // character typed there still extends the embedding, unlike at the end of the closed text
    // above.
    EXPECT_EQ(support.grammarSupportDictionaryForLocation(open->length()).value("indent").toString(), "js")
        << "at the text's end, in an embedding left open";
}

TEST_F(GrammarSupportTest, CommentStyleComesFromTheLineOrTheGrammar)
{
    struct Case {
        const char* name;
        const char* text;
        const char* grammar;
        Index location;
        const char* token;
    };
    // No support entries are given, so the token must come from elsewhere. The shell grammar has
    // no rules in sources(), which leaves the scope of the comment already on the line to supply
    // "#". For "source.c" the text has no comment and the rules offer both tokens; "//" is
    // expected although number-sign is listed first. The "none" text has neither scopes nor rules
    // and gets the default.
    const Case cases[] = {
        { "existing number-sign comment", "  # note\nx", "source.shell", 3, "#" },
        { "both tokens start a comment", "x\ncode\n", "source.c", 2, "//" },
        { "empty text, no grammar", "", "none", 0, "//" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = storage(QString::fromUtf8(c.text), QString::fromUtf8(c.grammar));
        EditorGrammarSupport support(*text, sources({}));
        EXPECT_EQ(
            support.commentDictionaryForLocation(c.location).value("line").toString(), QString::fromUtf8(c.token));
    }
}

// A comment after code on the line is no existing comment: the support's own style answers.
TEST_F(GrammarSupportTest, SupportCommentsEntryIsReturnedUnchanged)
{
    const QVariantMap block { { "block", QStringList { "/*", "*/" } } };
    const auto c = makeGrammarSupportEntry({ { "grammars", QStringList { "source.c" } }, { "comments", block } });
    auto text = storage(QStringLiteral("int x;\nint y; # note\n"), QStringLiteral("source.c"));
    EditorGrammarSupport support(*text, sources({ c }));
    // The second line starts at 7, so 8 is within its "int", and the "#" comment begins at 14,
    // after code. Were that comment taken as the line's style, the answer would hold a "line"
    // token in place of the "block" pair.
    const QVariantMap answer = support.commentDictionaryForLocation(8);
    EXPECT_EQ(answer.value("block").toStringList(), (QStringList { "/*", "*/" }))
        << answer.keys().join(",").toStdString();
}

// Entries that say only where they apply are made whole (their support file read) only where the text
// needs them: a shell script never reads the Java completions.
TEST_F(GrammarSupportTest, OnlyTheEntriesThatApplyAreReadWhole)
{
    const auto shell = makeGrammarSupportEntry({ { "grammars", QStringList { "source.shell" } } });
    const auto java = makeGrammarSupportEntry({ { "grammars", QStringList { "source.java" } } });
    const auto shellWhole = makeGrammarSupportEntry(
        { { "grammars", QStringList { "source.shell" } }, { "completions", QStringList { "echo" } } });
    QList<GrammarSupportEntryPtr> completed;
    EditorGrammarSupport::Sources s = sources({ shell, java });
    // Records each entry it is asked to complete and swaps the shell one for a different object
    // with "completions" added. It captures locals by reference, so they are declared before the
    // support object that calls it.
    s.complete = [&](const GrammarSupportEntryPtr& entry) {
        completed.append(entry);
        return entry == shell ? shellWhole : entry;
    };
    auto text = storage(QStringLiteral("echo hi\n"), QStringLiteral("source.shell"));
    EditorGrammarSupport support(*text, s);
    EXPECT_EQ(support.grammarSupportDictionaryForLocation(2).value("completions").toStringList(),
        QStringList { "echo" });
    // Entries are compared by pointer, so this asks whether that very Java entry was ever passed
    // to "complete".
    EXPECT_FALSE(completed.contains(java));
    EXPECT_TRUE(completed.contains(shell));
}

} // namespace
} // namespace qv
