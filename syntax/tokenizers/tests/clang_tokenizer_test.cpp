/*
 * Checks how C source becomes tokens through libclang, and the helpers around that: the grammar
 * and cursor kind tables, the filter for compile flags and the loading of the library. The token
 * test runs over a small program held in memory, and the other tests mostly call static functions
 * directly. The token and loading tests need a real libclang at run time. The last test passes a
 * document of another language and expects a refusal within the call itself.
 */
#include "foundation/utf8_string.h"
#include "syntax/tokenizers/clang_tokenizer.h"
#include "syntax/tokenizers/clang_translation_units.h"
#include "syntax/tokenizers/libclang.h"
#include "syntax/tokenizers/tests/tokenizer_test_support.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ClangTokenizer, DeclarationsAndUsesShareIdentifiers)
{
    const QString text = QStringLiteral("struct P { int x; };\n"
                                        "static int twice(int a) { return a + a; }\n"
                                        "\n"
                                        "int main(void) {\n"
                                        "  int local = 1;\n"
                                        "  struct P p;\n"
                                        "  p.x = twice(local);\n"
                                        "  return local + p.x;\n"
                                        "}\n");
    const auto tokens
        = ClangTokenizer::tokensForText(UTF8String(text), { QStringLiteral("source.c"), QStringLiteral("t.c"), {} });
    ASSERT_TRUE(tokens);
    // text -> (type, identifier) of every token of that text
    QMultiMap<QString, std::pair<TokenType, QString>> found;
    // A word occurs at several places, so a multimap keeps every token of it. A token without an
    // identifier is entered with an empty one.
    for (const Token& token : *tokens)
        found.insert(text.mid(token.range.location, token.range.length), { token.type, token.identifier.value_or("") });
    auto typesOf = [&](const char* word) {
        QList<TokenType> types;
        for (const auto& [type, identifier] : found.values(QString::fromUtf8(word)))
            types.append(type);
        // Sorting makes the comparison independent of the order in which the map returns equal
        // keys. The expected lists are therefore in ascending order of type value, not in text
        // order.
        std::sort(types.begin(), types.end());
        return types;
    };
    auto identifiersOf = [&](const char* word) {
        QSet<QString> identifiers;
        for (const auto& [type, identifier] : found.values(QString::fromUtf8(word)))
            identifiers.insert(identifier);
        return identifiers;
    };
    // One declaration and two uses, in the call of twice and in the return statement, all under a
    // single identifier.
    EXPECT_EQ(typesOf("local"),
        (QList<TokenType> {
            TokenTypeLocalVariable, TokenTypeLocalVariableReference, TokenTypeLocalVariableReference }));
    EXPECT_EQ(identifiersOf("local").size(), 1);
    EXPECT_EQ(typesOf("a"),
        (QList<TokenType> { TokenTypeParameter, TokenTypeParameterReference, TokenTypeParameterReference }));
    EXPECT_EQ(identifiersOf("a").size(), 1);
    EXPECT_EQ(typesOf("twice"), (QList<TokenType> { TokenTypeFunction, TokenTypeFunctionCall }));
    EXPECT_EQ(identifiersOf("twice").size(), 1);
    EXPECT_TRUE(typesOf("x").contains(TokenTypeMember));
    // The three are the field's declaration and the two "p.x" accesses; on failure the total
    // number of "x" tokens is printed.
    EXPECT_EQ(typesOf("x").count(TokenTypeMember), 3) << typesOf("x").size();
    EXPECT_EQ(identifiersOf("x").size(), 1);
    EXPECT_TRUE(typesOf("P").contains(TokenTypeType));
    EXPECT_TRUE(typesOf("P").contains(TokenTypeTypeReference));
    // Neighbours may share a location, but none may come before its predecessor.
    for (qsizetype i = 1; i < tokens->size(); ++i)
        EXPECT_LE((*tokens)[i - 1].range.location, (*tokens)[i].range.location);
}

TEST(ClangTokenizer, GrammarsAndCursorKinds)
{
    EXPECT_TRUE(ClangTranslationUnits::handlesGrammar("source.c"));
    EXPECT_TRUE(ClangTranslationUnits::handlesGrammar("source.c++"));
    EXPECT_TRUE(ClangTranslationUnits::handlesGrammar("source.cpp"));
    EXPECT_EQ(ClangTranslationUnits::languageFlags("source.cpp"), (QStringList { "-x", "c++" }));
    EXPECT_TRUE(ClangTranslationUnits::handlesGrammar("source.objc.ext"));
    // "source.cs" begins with the letters of "source.c", so a plain prefix comparison would
    // wrongly accept it, while a real subscope such as "source.objc.ext" has to pass.
    EXPECT_FALSE(ClangTranslationUnits::handlesGrammar("source.cs"));
    EXPECT_FALSE(ClangTranslationUnits::handlesGrammar("source.python"));

    bool check = false;
    // The second argument is an output: it ends up false for kind 9 and true for kind 101. The
    // last call shows that it may be null and that an unknown kind gives no type.
    EXPECT_EQ(ClangTokenizer::tokenTypeForCursorKind(9, &check), TokenTypeLocalVariable); // a variable
    EXPECT_FALSE(check);
    EXPECT_EQ(ClangTokenizer::tokenTypeForCursorKind(101, &check), TokenTypeNone); // a reference expression
    EXPECT_TRUE(check);
    EXPECT_EQ(ClangTokenizer::tokenTypeForCursorKind(601, &check), TokenTypeType); // a type alias template
    EXPECT_EQ(ClangTokenizer::tokenTypeForCursorKind(9999, nullptr), TokenTypeNone);
}

TEST(ClangTokenizer, OnlyAllowedFlagsReachLibclang)
{
    // Both lists keep the order of the input. "inc" and "c++" stay as values of the "-I" and "-x"
    // before them, and "-Wall" passes although "-Wl,-rpath" starts with the same letters.
    QStringList refused;
    const QStringList allowed = allowedCompileFlags(
        { "-I", "inc", "-Iother", "-DX=1", "-std=c11", "-Wall", "-x", "c++", "-fplugin=evil.so", "-Xclang", "-load",
            "-mllvm", "@flags.txt", "-B/tmp/x", "--config=y", "-Wl,-rpath", "-O2" },
        &refused);
    EXPECT_EQ(allowed, (QStringList { "-I", "inc", "-Iother", "-DX=1", "-std=c11", "-Wall", "-x", "c++", "-O2" }));
    EXPECT_EQ(refused,
        (QStringList {
            "-fplugin=evil.so", "-Xclang", "-load", "-mllvm", "@flags.txt", "-B/tmp/x", "--config=y", "-Wl,-rpath" }));
}

TEST(ClangTokenizer, LibclangIsTakenFromTheFirstLibraryThatLoadsWithAllItsFunctions)
{
    const QString missing = QStringLiteral("libqv-no-such-library.so");
    EXPECT_FALSE(Libclang::load({ missing }));
    // The C library loads but has none of libclang's functions.
    EXPECT_FALSE(Libclang::load({ QStringLiteral("libc.so.6") }));
    // A name that cannot be loaded is passed over and the next one is tried.
    const std::optional<Libclang> fallback = Libclang::load({ missing, QStringLiteral(QV_LIBCLANG_SONAME) });
    ASSERT_TRUE(fallback);
    EXPECT_NE(fallback->clang_visitChildren, nullptr);
    ASSERT_NE(Libclang::get(), nullptr);
    // Equal function addresses show that the shared instance uses the same library as the one
    // loaded here.
    EXPECT_EQ(Libclang::get()->clang_parseTranslationUnit2, fallback->clang_parseTranslationUnit2);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(ClangTokenizer, AnotherGrammarIsAnsweredAtOnce)
{
    class Document : public TokenizableDocument {
    public:
        // There is no text to read, so the grammar has to be rejected before the storage is used.
        ScopedTextStorage* textStorage() const override { return nullptr; }
        QList<std::shared_ptr<Tokenizer>> tokenizers() const override { return {}; }
        void setTokenizers(QList<std::shared_ptr<Tokenizer>>) override { }
        QString grammarName() const override { return QStringLiteral("source.python"); }
    } document;
    int answers = 0;
    // All three start as true, the opposite of what is expected, so a value the callback never
    // sets makes the test fail.
    bool keep = true, gotTokens = true, gotScopes = true;
    std::make_shared<ClangTokenizer>()->generateTokensForDocument(document, [&](auto tokens, auto scopes, bool k) {
        ++answers;
        gotTokens = tokens.has_value();
        gotScopes = scopes.has_value();
        keep = k;
    });
    // No event loop has run since the call, so the one answer must have come synchronously.
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(gotTokens || gotScopes || keep);
}

} // namespace
} // namespace qv
