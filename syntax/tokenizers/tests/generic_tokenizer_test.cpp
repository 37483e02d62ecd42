/*
 * Covers both directions between tokens and scopes: scopes built from a token list, and tokens
 * that the PHP, shell and general source tokenizers derive from scopes. Most tests lay scopes over
 * a fake text by hand instead of running a grammar, and call finish before a tokenizer reads it.
 * The results are compared as text, one line per token. The last test goes through a real storage
 * and the event loop, and so also checks that the answer is delivered.
 */
#include "platform/text/text_string.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_protocol.h"
#include "syntax/tests/scoped_text_storage_test_support.h"
#include "syntax/tests/scopes_test_support.h"
#include "syntax/tokenizers/generic_tokenizer.h"
#include "syntax/tokenizers/tests/tokenizer_test_support.h"
#include "syntax/tokenizers/token.h"
#include "testsupport/qt_printers.h"

#include <gtest/gtest.h>

#include <map>

namespace qv {
namespace {

using test::FakeText;

// The scopes are added under this key and the selectors are compiled for it, so both sides must
// use the same one.
const QString Syntax = QStringLiteral("syntax");

// Each line holds the covered text, the number of the token type, the identifier and "@" with the
// location, as in "x 2 x.variable.… @0".
QString describe(const QList<Token>& tokens, const QString& text)
{
    return test::describeTokens(tokens, text);
}

TEST(TokenScopes, NamesNumberingAndWords)
{
    const QStringTextString text(QStringLiteral("alpha beta(gamma)"));
    // In this text "beta" is at 6, "gamma" at 11, and the range from 7 of length 2 is the "et"
    // inside "beta". The tokens are deliberately not in text order.
    const QList<Token> tokens { { TokenTypeVariable, std::nullopt, QStringLiteral("b"), { 6, 4 } },
        { TokenTypeNone, std::nullopt, QStringLiteral("z"), { 0, 5 } }, // no scope
        { TokenTypeParameter, QStringLiteral("own.name"), QStringLiteral("a"), { 11, 5 } },
        { TokenTypeVariable, std::nullopt, QStringLiteral("b"), { 0, 5 } },
        { TokenTypeFunctionName, std::nullopt, std::nullopt, { 7, 2 } }, // not a whole word
        { 42, std::nullopt, std::nullopt, { 0, 1 } } };
    const QList<ScopePtr> scopes = scopesForTokens(tokens, text);
    // Two of the six give no scope: the one of type TokenTypeNone and the one of the unknown type
    // 42.
    ASSERT_EQ(scopes.size(), 4);
    // Identifiers are numbered by first appearance among the tokens that give a scope. "b" gets 0
    // and "a" gets 1, because the dropped "z" uses up no number. A second "b" elsewhere in the
    // text repeats 0.
    EXPECT_EQ(scopes[0]->name()->text(), "variable.id-0");
    // A token's own scope name replaces the default of its type, but the number is still appended.
    EXPECT_EQ(scopes[1]->name()->text(), "own.name.id-1");
    EXPECT_EQ(scopes[2]->name()->text(), "variable.id-0");
    // Without an identifier the name has no "id" part.
    EXPECT_EQ(scopes[3]->name()->text(), "entity.name.function");
    EXPECT_EQ(scopes[1]->range(), (Range { 11, 5 }));
    EXPECT_TRUE(scopes[0]->isManualScope());
    EXPECT_TRUE(scopes[0]->isWord());
    EXPECT_FALSE(scopes[3]->isWord());

    // Declaration and reference share one scope name here, while numbers that stand for no type,
    // such as 28 and -1, give an empty name.
    EXPECT_EQ(defaultScopeNameForTokenType(TokenTypeGlobalVariableDeclaration), "variable.global");
    EXPECT_EQ(defaultScopeNameForTokenType(TokenTypeGlobalVariableReference), "variable.global");
    EXPECT_EQ(defaultScopeNameForTokenType(TokenTypeMember), "token");
    EXPECT_EQ(defaultScopeNameForTokenType(TokenTypeMacroExpansion), "meta.preprocessor.token.macro");
    EXPECT_TRUE(defaultScopeNameForTokenType(28).isEmpty());
    EXPECT_TRUE(defaultScopeNameForTokenType(-1).isEmpty());
}

// A PHP variable "$name": the variable scope with its "$" punctuation.
void phpVariable(FakeText& text, const char* scope, const QString& needle, int n)
{
    const ScopeNameList source { test::N("source.php") };
    // The count n starts at 0, so "$x" with 1 is the second "$x" in the source.
    const Range range = text.add(Syntax, scope, needle, n, source);
    // The "$" lies inside the variable, so the variable's scope has to be the last of its
    // ancestors.
    text.add(Syntax, "punctuation.definition.variable.php", Range { range.location, 1 },
        { test::N("source.php"), test::N(scope) });
}

TEST(GenericTokenizer, PHPScopesGlobalsPropertiesAndParameters)
{
    const QString source = QStringLiteral("<?php\n"
                                          "$x = 1;\n"
                                          "function f($a) {\n"
                                          "  global $x;\n"
                                          "  $y = $a + $x;\n"
                                          "}\n"
                                          "class C {\n"
                                          "  public $p;\n"
                                          "  function m($y) { return $this->p + $y; }\n"
                                          "}\n");
    FakeText text(source);
    text.add(Syntax, "source.php", Range { 0, source.size() });
    phpVariable(text, "variable.other.php", "$x", 0);
    phpVariable(text, "variable.parameter.php", "$a", 0);
    phpVariable(text, "variable.other.php", "$x", 1);
    phpVariable(text, "variable.other.php", "$y", 0);
    phpVariable(text, "variable.other.php", "$a", 1);
    phpVariable(text, "variable.other.php", "$x", 2);
    phpVariable(text, "variable.other.php", "$p", 0);
    phpVariable(text, "variable.parameter.php", "$y", 1);
    phpVariable(text, "variable.language.this.php", "$this", 0);
    // The final 2 skips the arrow, so the scope covers only "p". The expected token accordingly
    // starts two characters after "->p".
    text.add(Syntax, "variable.other.property.php", "->p", 0, { test::N("source.php") }, 2);
    phpVariable(text, "variable.other.php", "$y", 2);
    const Index f = source.indexOf("function f");
    const Index m = source.indexOf("function m");
    const Index c = source.indexOf("class C");
    // The range includes the closing brace but not the newline after it. These exact numbers
    // return in the expected identifiers, so the strings below repeat the same arithmetic.
    text.add("indentation", "scope.function", Range { f, source.indexOf("}\n", f) + 1 - f });
    text.add("indentation", "scope.class", Range { c, source.lastIndexOf("}") + 1 - c });
    text.add("indentation", "scope.function", Range { m, source.indexOf("}", m) + 1 - m });
    text.finish();

    PHPTokenizer tokenizer;
    const auto tokens = tokenizer.tokensForText(text, ScopeSelector::compile("source.php", Syntax));
    ASSERT_TRUE(tokens);
    // Global variables carry location 0 and the length 2^64 - 1 in place of a function's range.
    const QString global = QStringLiteral("0-18446744073709551615");
    const QString inF = QStringLiteral("%1-%2").arg(f).arg(source.indexOf("}\n", f) + 1 - f);
    const QString inM = QStringLiteral("%1-%2").arg(m).arg(source.indexOf("}", m) + 1 - m);
    const QString inC = QStringLiteral("%1-%2").arg(c).arg(source.lastIndexOf("}") + 1 - c);
    // The lines follow the text. "$x" inside f stays global because of the "global" statement, and
    // the use of "$a" has type 8 like its parameter although its scope is an ordinary variable.
    // The two "$y" differ by function, and "$p" and "->p" meet in one identifier made from the
    // class range.
    const QStringList expected { "$x 2 x.variable." + global + " @6",
        "$a 8 a.variable." + inF + QStringLiteral(" @%1").arg(source.indexOf("$a")),
        "$x 2 x.variable." + global + QStringLiteral(" @%1").arg(source.indexOf("$x", 10)),
        "$y 2 y.variable." + inF + QStringLiteral(" @%1").arg(source.indexOf("$y")),
        "$a 8 a.variable." + inF + QStringLiteral(" @%1").arg(source.indexOf("$a", source.indexOf("$a") + 1)),
        "$x 2 x.variable." + global + QStringLiteral(" @%1").arg(source.indexOf("$x", source.indexOf("$y"))),
        "$p 2 p.property." + inC + QStringLiteral(" @%1").arg(source.indexOf("$p")),
        "$y 8 y.variable." + inM + QStringLiteral(" @%1").arg(source.indexOf("$y", m)),
        "$this 2 this.variable." + inM + QStringLiteral(" @%1").arg(source.indexOf("$this")),
        "p 2 p.property." + inC + QStringLiteral(" @%1").arg(source.indexOf("->p") + 2),
        "$y 8 y.variable." + inM + QStringLiteral(" @%1").arg(source.lastIndexOf("$y")) };
    EXPECT_EQ(describe(*tokens, source), expected.join(u'\n'));
}

TEST(GenericTokenizer, ShellAssignmentsAndUsesShareTheGlobalIdentifier)
{
    // The first two lines assign variables, while "z=3", "-x=4" and "a=b" are mere arguments of a
    // command and must give no token.
    const QString source = QStringLiteral("x=1\n"
                                          "export y=2\n"
                                          "echo z=3\n"
                                          "echo \"$x\" $y\n"
                                          "cat -x=4 a=b\n");
    FakeText text(source);
    text.add(Syntax, "source.shell", Range { 0, source.size() });
    const ScopeNameList shell { test::N("source.shell") };
    const Range string = text.add(Syntax, "string.quoted.double.shell", "\"$x\"", 0, shell);
    const ScopeNameList inString { test::N("source.shell"), test::N("string.quoted.double.shell") };
    // The quoted "$x" has the string among its ancestors and "$y" does not. No scope is laid over
    // the assignments, so the tokenizer has to find those in the text itself.
    for (const auto& [needle, ancestors] : { std::pair { QStringLiteral("$x"), inString }, { "$y", shell } }) {
        const Range variable = text.add(Syntax, "variable.other.normal.shell", needle, 0, ancestors);
        ScopeNameList inner = ancestors;
        inner.append(test::N("variable.other.normal.shell"));
        text.add(Syntax, "punctuation.definition.variable.shell", Range { variable.location, 1 }, inner);
    }
    Q_UNUSED(string);
    text.finish();

    ShellTokenizer tokenizer;
    const auto tokens = tokenizer.tokensForText(text, ScopeSelector::compile("source.shell", Syntax));
    ASSERT_TRUE(tokens);
    const QString global = QStringLiteral("0-18446744073709551615");
    // "y" is at 11, after the 4 characters of the first line and the 7 of "export ". The "$"
    // belongs to the covered text but not to the name in the identifier, so an assignment and its
    // use match.
    EXPECT_EQ(describe(*tokens, source),
        (QStringList { "x 2 x.variable." + global + " @0", "y 2 y.variable." + global + " @11",
            "$x 2 x.variable." + global + QStringLiteral(" @%1").arg(source.indexOf("$x")),
            "$y 2 y.variable." + global + QStringLiteral(" @%1").arg(source.indexOf("$y")) }
                .join(u'\n')));
}

TEST(GenericTokenizer, SourceTokenizerLeavesOtherTokenizersTextAlone)
{
    class Document : public TokenizableDocument {
    public:
        ScopedTextStorage* textStorage() const override { return nullptr; }
        QList<std::shared_ptr<Tokenizer>> tokenizers() const override { return list; }
        void setTokenizers(QList<std::shared_ptr<Tokenizer>> tokenizers) override { list = tokenizers; }
        // Public so that the test can change the set of tokenizers between two requests for a
        // selector.
        QList<std::shared_ptr<Tokenizer>> list;
    } document;
    auto source = std::make_shared<SourceTokenizer>();
    document.list = { source };
    const ScopeSelector::Ptr alone = source->tokenizerScopeSelectorForDocument(document);
    ASSERT_TRUE(alone);

    const QString code = QStringLiteral("a $v b $w");
    FakeText text(code);
    // The first four characters, "a $v", belong to one language and the remaining five, " b $w",
    // to the shell.
    text.add(Syntax, "source.x", Range { 0, 4 });
    text.add(Syntax, "source.shell", Range { 4, 5 });
    text.add(Syntax, "variable.other.x", "$v", 0, { test::N("source.x") });
    text.add(Syntax, "variable.other.shell", "$w", 0, { test::N("source.shell") });
    text.finish();
    // One line break in the description means two tokens, so with no other tokenizer present the
    // shell variable is taken as well.
    EXPECT_EQ(describe(*source->tokensForText(text, alone), code).count(u'\n'), 1);

    document.list.append(std::make_shared<ShellTokenizer>());
    // The selector depends on the document's list at the time of the request, so it is asked for
    // again after the shell tokenizer has joined.
    const ScopeSelector::Ptr withShell = source->tokenizerScopeSelectorForDocument(document);
    EXPECT_EQ(withShell->selector(), "source - ((source.shell))");
    // The name is cut to an identifier, the token covers the whole variable scope.
    EXPECT_EQ(describe(*source->tokensForText(text, withShell), code), "$v 2 v.variable.0-18446744073709551615 @2");
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Holds a plain pointer and does not own the storage, which must outlive every use of the
// document.
class StorageDocument : public TokenizableDocument {
public:
    ScopedTextStorage* textStorage() const override { return storage; }
    QList<std::shared_ptr<Tokenizer>> tokenizers() const override { return {}; }
    void setTokenizers(QList<std::shared_ptr<Tokenizer>>) override { }
    ScopedTextStorage* storage = nullptr;
};

TEST(GenericTokenizer, JobAnswersOnTheMainThreadWithTokensAndScopes)
{
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("x=1\necho $x\n"));
    storage.addScopesForKey(Syntax, std::nullopt, {}, 0, {});
    // The text is 12 characters long, 4 in the first line and 8 in the second, so the scope covers
    // all of it.
    storage.addManualScope(Scope::manualScopeWithName(u"source.shell", { 0, 12 }, 0), Syntax);
    StorageDocument document;
    document.storage = &storage;

    auto tokenizer = std::make_shared<ShellTokenizer>();
    std::optional<QList<Token>> tokens;
    std::optional<QList<ScopePtr>> scopes;
    int answers = 0;
    bool keep = true;
    tokenizer->generateTokensForDocument(document, [&](auto t, auto s, bool k) {
        tokens = t;
        scopes = s;
        keep = k;
        ++answers;
    });
    // The answer arrives only while events are processed, so the results must not be read before
    // this wait has succeeded.
    ASSERT_TRUE(test::processEventsUntil([&] { return answers > 0; }));
    ASSERT_TRUE(tokens);
    // Only the assignment is found: nothing marks "$x" with a variable scope here, unlike in the
    // fake texts above.
    ASSERT_EQ(tokens->size(), 1);
    EXPECT_EQ(tokens->front().range, (Range { 0, 1 }));
    // The scopes come in the same answer as the tokens, here one for the single token and numbered
    // from 0.
    ASSERT_TRUE(scopes && scopes->size() == 1);
    EXPECT_EQ(scopes->front()->name()->text(), "variable.id-0");
    EXPECT_FALSE(keep);
}

} // namespace
} // namespace qv
