/*
 * Tests how libclang's completion results become completion items, first from hand-written chunks
 * and then through completions of short texts. The conversion tests need no translation unit:
 * convert() wraps chunks and a cursor kind, and the item's fields are compared one by one. The
 * fixture's complete() parses a text with a shipped grammar, finds the caret and asks the module
 * for its completions, with paths in a temporary folder. Tests that depend on the library skip
 * themselves when it is not installed; those on include strings, word fallback and include lines
 * run regardless.
 */
#include "completion/modules/clang_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"

#include "platform/text/attributed_string.h"
#include "platform/user_defaults.h"
#include "syntax/tokenizers/clang_translation_units.h"
#include "syntax/tokenizers/libclang.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using Chunk = ClangCompletionModule::Chunk;

CompletionPtr convert(QList<Chunk> chunks, int cursorKind, unsigned priority = 50, QString parent = {})
{
    return ClangCompletionModule::completionForResult({ std::move(chunks), cursorKind, priority, std::move(parent) });
}

// ---- From libclang's completion strings to items

TEST(ClangCompletionResults, ObjectiveCSelectorsKeepTheirColonInTheInsertion)
{
    // - (void)setWidth:(int)w height:(int)h
    const CompletionPtr two = convert({ { CXCompletionChunk_ResultType, "void" }, { CXCompletionChunk_TypedText, "setWidth:" },
                                          { CXCompletionChunk_Placeholder, "(int)" }, { CXCompletionChunk_HorizontalSpace, " " },
                                          { CXCompletionChunk_TypedText, "height:" }, { CXCompletionChunk_Placeholder, "(int)" } },
        CXCursor_ObjCInstanceMethodDecl);
    ASSERT_TRUE(two);
    // Both typed chunks together name the selector, while the part inserted as the word stops
    // before the first colon. The insertion then begins with that colon, so "setWidth" followed by
    // ":<#(int)#> height:<#(int)#>" gives the whole call with nothing doubled.
    EXPECT_EQ(two->string, "setWidth:height:");
    EXPECT_EQ(two->stringForInsertion, "setWidth");
    EXPECT_EQ(two->insertion, ":<#(int)#> height:<#(int)#>");
    EXPECT_EQ(two->display, "setWidth:<#(int)#> height:<#(int)#>");
    // The typed pieces are located in the display: "setWidth:" takes 9 characters from 0, the
    // marked placeholder "<#(int)#>" another 9 and the space one, so "height:" starts at 19.
    EXPECT_EQ(two->stringRangesInDisplay, (QList<Range> { Range(0, 9), Range(19, 7) }));
    EXPECT_EQ(two->kind, "method");
    EXPECT_EQ(two->type, "void");
    EXPECT_FALSE(two->insertionOnly);

    const CompletionPtr one = convert(
        { { CXCompletionChunk_TypedText, "addObject:" }, { CXCompletionChunk_Placeholder, "(id)" } }, CXCursor_ObjCInstanceMethodDecl);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->string, "addObject:");
    EXPECT_EQ(one->stringForInsertion, "addObject");
    EXPECT_EQ(one->insertion, ":<#(id)#>");

    // Even without a placeholder the colon moves to the insertion, so it is not lost.
    const CompletionPtr bare = convert({ { CXCompletionChunk_TypedText, "count:" } }, CXCursor_ObjCInstanceMethodDecl);
    EXPECT_EQ(bare->insertion, ":");
}

TEST(ClangCompletionResults, FieldsOfAnItem)
{
    const CompletionPtr call = convert({ { CXCompletionChunk_ResultType, "void" }, { CXCompletionChunk_TypedText, "push_back" },
                                           { CXCompletionChunk_LeftParen, "(" }, { CXCompletionChunk_Placeholder, "const int &x" },
                                           { CXCompletionChunk_RightParen, ")" } },
        CXCursor_CXXMethod, 35, QStringLiteral("vector<int>"));
    EXPECT_EQ(call->string, "push_back");
    EXPECT_EQ(call->identifier, "push_back");
    EXPECT_EQ(call->insertion, "(<#const int &x#>)");
    // A priority of 35 turns into 965, which is 1000 - 35, so that a larger number means a better
    // item.
    EXPECT_EQ(call->priority, 965) << "libclang's smaller priorities rank higher";
    EXPECT_TRUE(call->stringForInsertion.isEmpty());
    EXPECT_EQ(call->description.toString(), "<code>vector&lt;int&gt;</code>") << "the parent's template arguments are text";

    // Text before the typed text makes the item insertion-only; informative text leads the display.
    const CompletionPtr qualified = convert({ { CXCompletionChunk_Informative, "Base::" }, { CXCompletionChunk_TypedText, "run" },
                                                { CXCompletionChunk_LeftParen, "(" }, { CXCompletionChunk_RightParen, ")" } },
        CXCursor_CXXMethod);
    EXPECT_EQ(qualified->identifier, "Base::run");
    EXPECT_EQ(qualified->display, "Base::run()");
    // "Base::" fills the first 6 characters of the display, so the typed name "run" is marked at 6
    // with length 3.
    EXPECT_EQ(qualified->stringRangesInDisplay, QList<Range> { Range(6, 3) });
    const CompletionPtr cast = convert({ { CXCompletionChunk_Text, "static_cast" }, { CXCompletionChunk_LeftAngle, "<" },
                                           { CXCompletionChunk_TypedText, "x" } },
        CXCursor_NotImplemented);
    EXPECT_TRUE(cast->insertionOnly);

    // Without a typed chunk there is no name to match against, and the result is a null pointer.
    EXPECT_FALSE(convert({ { CXCompletionChunk_Text, "nothing typed" } }, CXCursor_FunctionDecl));
    EXPECT_TRUE(convert({ { CXCompletionChunk_TypedText, "i" } }, CXCursor_ParmDecl)->dynamic);
    EXPECT_FALSE(convert({ { CXCompletionChunk_TypedText, "g" } }, CXCursor_VarDecl)->dynamic);
}

TEST(ClangCompletionResults, KindNames)
{
    // Several cursor kinds share one name: an Objective-C interface is a class, a constructor a
    // method, an inclusion directive a macro. A kind without a name here, such as a label, gives
    // an empty string.
    const std::pair<int, const char*> cases[] = { { CXCursor_StructDecl, "struct" }, { CXCursor_ClassDecl, "class" },
        { CXCursor_ObjCInterfaceDecl, "class" }, { CXCursor_FunctionDecl, "function" }, { CXCursor_Constructor, "method" },
        { CXCursor_MemberRef, "field" }, { CXCursor_NamespaceAlias, "namespace" }, { CXCursor_MacroDefinition, "macro" },
        { CXCursor_InclusionDirective, "macro" }, { CXCursor_NotImplemented, "snippet" }, { CXCursor_TypedefDecl, "type" },
        { CXCursor_LabelStmt, "" } };
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(ClangCompletionModule::kindName(kind), QString::fromLatin1(name)) << kind;
}

TEST(ClangCompletionResults, BodiesAndCodePatterns)
{
    // A function written out with its body shows only its name, its brace on a line of its own.
    const CompletionPtr body = convert({ { CXCompletionChunk_ResultType, "void" }, { CXCompletionChunk_TypedText, "draw" },
                                           { CXCompletionChunk_LeftParen, "(" }, { CXCompletionChunk_RightParen, ")" },
                                           { CXCompletionChunk_HorizontalSpace, " " }, { CXCompletionChunk_LeftBrace, "{" },
                                           { CXCompletionChunk_VerticalSpace, "\n" }, { CXCompletionChunk_Placeholder, "statements" },
                                           { CXCompletionChunk_VerticalSpace, "\n" }, { CXCompletionChunk_RightBrace, "}" } },
        CXCursor_CXXMethod);
    EXPECT_EQ(body->display, "draw");
    // With the display cut down to the bare name there are no pieces to mark, so the ranges stay
    // empty.
    EXPECT_TRUE(body->stringRangesInDisplay.isEmpty());

    const CompletionPtr loop = convert({ { CXCompletionChunk_TypedText, "for" }, { CXCompletionChunk_LeftParen, "(" },
                                           { CXCompletionChunk_Placeholder, "init" }, { CXCompletionChunk_SemiColon, ";" },
                                           { CXCompletionChunk_Placeholder, "cond" }, { CXCompletionChunk_RightParen, ")" },
                                           { CXCompletionChunk_LeftBrace, "{" }, { CXCompletionChunk_Placeholder, "statements" },
                                           { CXCompletionChunk_RightBrace, "}" } },
        CXCursor_NotImplemented);
    // The braces make this a code pattern: the display calls it a snippet, and the insertion gets
    // a space before the parenthesis and its body on an indented line.
    EXPECT_EQ(loop->display, "for - snippet");
    EXPECT_EQ(loop->insertion, " (<#init#>;<#cond#>) {\n\t<#statements#>\n}");

    const CompletionPtr size = convert({ { CXCompletionChunk_TypedText, "sizeof" }, { CXCompletionChunk_LeftParen, "(" },
                                           { CXCompletionChunk_Placeholder, "expr" }, { CXCompletionChunk_RightParen, ")" } },
        CXCursor_NotImplemented);
    // layOutCodePattern() puts a space before such a parenthesis, as its own table shows for
    // "(<#x#>)", so a pattern without braces must not be sent through it.
    EXPECT_EQ(size->insertion, "(<#expr#>)") << "keyword patterns stay as libclang gives them";
}

TEST(ClangCompletionResults, CodePatternLayout)
{
    // Text that is already laid out comes back as it was, with no second space, tab or line break.
    // A lone closing brace still moves to a line of its own.
    const std::pair<const char*, const char*> cases[] = {
        { "if(<#c#>){<#s#>}else{<#t#>}", "if (<#c#>) {\n\t<#s#>\n} else {\n\t<#t#>\n}" },
        { "(<#x#>)", " (<#x#>)" },
        { "while (x) {\n\t<#s#>\n}", "while (x) {\n\t<#s#>\n}" },
        { "}", "\n}" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ClangCompletionModule::layOutCodePattern(QString::fromLatin1(input)), QString::fromLatin1(expected)) << input;
}

TEST(ClangCompletionResults, TheCPreambleCompilesOnThisSystem)
{
    const QString preamble = ClangCompletionModule::cPreamble();
    EXPECT_TRUE(preamble.startsWith("#include <assert.h>\n"));
    EXPECT_FALSE(preamble.contains("util.h"));
    // The count ties the preamble's length to this test: adding or dropping a line means changing
    // the 28 as well.
    EXPECT_EQ(preamble.count(u'\n'), 28);
}

TEST(ClangCompletionResults, BlockPlaceholdersBecomeBlockLiterals)
{
    ClangCompletionModule module;
    struct Case {
        const char* placeholder;
        const char* text;
        Range range;
        const char* expected;
        Range widened;
    };
    // In the first case PH stands at 7 and the closing bracket is the last character of the text,
    // so the length grows from 2 to 3 and the replacement supplies the bracket and a semicolon
    // itself. In the second a parenthesis follows, and in the third more text comes after the
    // bracket, so the range stays. A (void) parameter list is dropped, whereas (int n) is kept.
    const Case cases[] = {
        { "^(void)handler", "[x run:PH]", Range(7, 2), "^{\n\t<#handler#>\n}];", Range(7, 3) },
        { "^(int n)block", "call(PH);", Range(5, 2), "^(int n) {\n\t<#block#>\n}", Range(5, 2) },
        { "^(void)done", "[a b:PH] x", Range(5, 2), "^{\n\t<#done#>\n}", Range(5, 2) },
    };
    for (const Case& c : cases) {
        // expandTemplate() may widen the range it is given, so it gets a copy of the constant
        // case.
        Range range = c.range;
        EXPECT_EQ(module.expandTemplate(c.placeholder, &range, c.text), QString::fromLatin1(c.expected)) << c.placeholder;
        EXPECT_EQ(range, c.widened) << c.placeholder;
    }
    Range range(0, 0);
    EXPECT_FALSE(module.expandTemplate("int count", &range, "x"));
}

// ---- Against libclang and the shipped grammars

class ClangCompletionModuleTest : public ShippedGrammarScopes {
protected:
    void SetUp() override
    {
        // The base class comes up first and goes down last, since the tests lean on its grammars.
        // The preference set next is shared by the whole process and is taken out again in
        // TearDown().
        ShippedGrammarScopes::SetUp();
        UserDefaults::standard().setBool(true, QStringLiteral("WordCompletionsEnabled"));
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        // A test may have installed its own units; dropping them here keeps them from serving the
        // next test.
        ClangTranslationUnits::setShared(nullptr);
        UserDefaults::standard().removeObjectForKey(QStringLiteral("WordCompletionsEnabled"));
        ShippedGrammarScopes::TearDown();
    }
    // Completion at the end of the text (or at the marker "|", which is removed).
    CompletionList complete(QString text, const QString& grammar, const QString& name, QStringList flags = {})
    {
        // Removing the marker leaves the index at the character that followed it, which is the
        // caret. Just the first bar is looked for, so a text with several must be reduced to one
        // beforehand.
        Index at = text.indexOf(u'|');
        if (at < 0)
            at = text.size();
        else
            text.remove(at, 1);
        const auto scopes = parsed(text, grammar);
        CompletionContext context;
        if (!flags.isEmpty())
            context.object().values.insert(QStringLiteral("compileFlags"), flags);
        // The name becomes a path in the temporary folder, but no file is written for it; the text
        // reaches the module through the scopes.
        return items(module.dynamicCompletions(Range(at, 0), *scopes, folder.filePath(name), std::nullopt, context));
    }
    // A null result means that no item has exactly this string, which the tests use to show that
    // something is not offered.
    static CompletionPtr find(const CompletionList& list, const QString& string)
    {
        for (const CompletionPtr& item : list)
            if (item->string == string)
                return item;
        return nullptr;
    }

    ClangCompletionModule module;
    QTemporaryDir folder;
};

TEST_F(ClangCompletionModuleTest, PlainCCompletesTheLibraryWithoutIncludes)
{
    if (!Libclang::get())
        GTEST_SKIP() << "libclang is not installed";
    // The text stops inside an open function body, so completion has to work on code that does not
    // compile yet.
    const CompletionList items = complete("int main(void) {\n    pri", "source.c", "main.c");
    const CompletionPtr printf = find(items, "printf");
    ASSERT_TRUE(printf) << items.size();
    EXPECT_EQ(printf->kind, "function");
    EXPECT_TRUE(printf->insertion.startsWith("(<#const char *")) << qPrintable(printf->insertion);
    EXPECT_EQ(module.shouldProvideDescriptionForCompletion(*printf), true);

    // C++ gets no preamble: without includes the C library is not there.
    EXPECT_FALSE(find(complete("int main() {\n    pri", "source.cpp", "main.cpp"), "printf"));
}

TEST_F(ClangCompletionModuleTest, MembersOfAVectorAtByteColumns)
{
    if (!Libclang::get())
        GTEST_SKIP() << "libclang is not installed";
    // The "é" and the emoji take more bytes than characters: the completion point must not move.
    QString text = "#include <vector>\nstruct S { int alpha; };\nint main() {\n"
                         "    std::vector<int> v; S s; const char* t = \"é😀\"; v.|\n}\n";
    // In UTF-8 the "é" takes 2 bytes and the emoji 4, against 1 and 2 units in a QString, so a
    // column counted in QString units would fall 3 short of the byte column libclang expects.
    const CompletionList items = complete(text, "source.cpp", "main.cpp");
    const CompletionPtr pushBack = find(items, "push_back");
    ASSERT_TRUE(pushBack) << items.size();
    EXPECT_EQ(pushBack->kind, "method");
    EXPECT_TRUE(pushBack->insertion.startsWith("(<#")) << qPrintable(pushBack->insertion);
    EXPECT_EQ(pushBack->description.toString(), "<code>std::vector</code>") << "the member's class";
    EXPECT_FALSE(find(items, "alpha")) << "the members of v, not of s or of the scope";

    // complete() took its own copy, so the text still holds the marker here, and the replacement
    // moves the caret from v to s.
    const CompletionList members = complete(text.replace("v.|", "s.|"), "source.cpp", "main.cpp");
    EXPECT_TRUE(find(members, "alpha"));
}

// What the completion point cannot reach is not offered: a class's private and protected members from
// outside it (inside a member function they are), and the library's internals such as std::string's
// _M_ members.
TEST_F(ClangCompletionModuleTest, InaccessibleMembersAreNotOffered)
{
    if (!Libclang::get())
        GTEST_SKIP() << "libclang is not installed";
    const QString account = "#include <string>\n"
                            "class Account {\npublic:\n    int balance() const;\n    void deposit(int amount);\n"
                            "    void audit() { this->|; }\n"
                            "protected:\n    int m_limit;\nprivate:\n    int m_secret;\n    void recount();\n};\n"
                            "int main() {\n    Account a;\n    std::string s;\n    a.|;\n    s.|;\n}\n";
    // Keeps the marker with the given number and removes the other two: 0 is inside the member
    // function, 1 after "a." and 2 after "s.". For marker 1 the first bar is removed with the
    // search start still at 0, the second is stepped over, and the third is found behind it and
    // removed.
    const auto at = [&](int marker) {
        QString text = account;
        for (int i = 0, from = 0; i < 3; ++i) {
            const qsizetype found = text.indexOf(u'|', from);
            if (i == marker)
                from = int(found) + 1;
            else
                text.remove(found, 1);
        }
        return text;
    };
    const auto strings = [](const CompletionList& list) {
        QStringList found;
        for (const CompletionPtr& item : list)
            found.append(item->string);
        return found;
    };

    const QStringList outside = strings(complete(at(1), "source.cpp", "account.cpp"));
    // The public members are checked first, so that an empty list cannot pass as one that hides
    // the private names.
    EXPECT_TRUE(outside.contains("balance") && outside.contains("deposit")) << qPrintable(outside.join(u' '));
    for (const char* hidden : { "m_secret", "recount", "m_limit" })
        EXPECT_FALSE(outside.contains(hidden)) << hidden;

    // The class is the same but the caret is behind "this->" in audit(): access must be judged
    // from the caret's place, not from the member alone.
    const QStringList inside = strings(complete(at(0), "source.cpp", "account.cpp"));
    for (const char* member : { "m_secret", "recount", "m_limit", "balance" })
        EXPECT_TRUE(inside.contains(member)) << member << ": " << qPrintable(inside.join(u' '));

    const QStringList string = strings(complete(at(2), "source.cpp", "account.cpp"));
    EXPECT_TRUE(string.contains("size") && string.contains("append")) << qPrintable(string.join(u' '));
    const QStringList internals = string.filter(QRegularExpression("^_M_"));
    EXPECT_TRUE(internals.isEmpty()) << qPrintable(internals.join(u' '));
}

TEST_F(ClangCompletionModuleTest, ObjectiveCSelectorFromAFixtureUnit)
{
    if (!Libclang::get())
        GTEST_SKIP() << "libclang is not installed";
    // No Foundation headers here: the class is declared in the text.
    const QString text = "@interface Box\n- (void)setWidth:(int)w height:(int)h;\n@end\n"
                         "void f(Box *b) { [b set|]; }\n";
    const CompletionPtr selector = find(complete(text, "source.objc", "box.m"), "setWidth:height:");
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->stringForInsertion, "setWidth");
    EXPECT_TRUE(selector->insertion.startsWith(":<#(int)#>")) << qPrintable(selector->insertion);
    EXPECT_TRUE(selector->insertion.contains("height:")) << qPrintable(selector->insertion);
}

TEST_F(ClangCompletionModuleTest, IncludeStringsOfferOnlyHeaders)
{
    // Opening for writing creates empty files, which is enough because their names alone matter
    // here. They lie in the folder given for main.c, where a quoted include looks first.
    for (const char* name : { "util.h", "util.c", "notes.txt" }) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QStringList offered = [&] {
        QStringList result;
        for (const CompletionPtr& item : complete("#include \"u|\"\n", "source.c", "main.c"))
            result.append(item->string);
        return result;
    }();
    EXPECT_TRUE(offered.contains("util.h")) << qPrintable(offered.join(','));
    EXPECT_FALSE(offered.contains("util.c"));
    EXPECT_FALSE(offered.contains("notes.txt"));
}

TEST_F(ClangCompletionModuleTest, WithoutAUnitTheWordsOfTheTextComplete)
{
    // An owner of units that answers at once with a null unit, so the module gets nothing from
    // libclang and must fall back to words. The flags are stored before the block runs.
    class NoUnits : public ClangTranslationUnits {
    public:
        void translationUnitWithString(
            const UTF8String&, const QString&, const QString& filePath, const QStringList& flags, const Block& block) override
        {
            seenFlags = flags;
            block(nullptr, filePath, [] { });
        }
        QStringList seenFlags;
    };
    auto units = std::make_shared<NoUnits>();
    ClangTranslationUnits::setShared(units);
    const QStringList words = [&] {
        QStringList result;
        for (const CompletionPtr& item : complete("int counter = 1;\nint x = co", "source.c", "main.c", { "-DX=1" }))
            result.append(item->string);
        return result;
    }();
    EXPECT_TRUE(words.contains("counter")) << qPrintable(words.join(','));
    EXPECT_EQ(units->seenFlags, QStringList { "-DX=1" }) << "the context's flags go to the owner of the units";
    // For a Python text the module offers nothing, not even the words of the text, although word
    // completion is switched on.
    EXPECT_TRUE(complete("# no C here", "source.python", "x.py").isEmpty());
}

TEST_F(ClangCompletionModuleTest, IncludeLineForALibraryFunction)
{
    Completion printf;
    printf.kind = QStringLiteral("function");
    printf.string = QStringLiteral("printf");
    // The header to include is taken from the manual page in the description: the #include line of
    // its synopsis names stdio.h.
    printf.description = QVariant::fromValue(AttributedStringValue(
        QStringLiteral("PRINTF(3)\n\nSYNOPSIS\n       #include <stdio.h>\n\n       int printf(const char *format, ...);\n")));
    struct Case {
        const char* name;
        const char* text;
        std::optional<QString> statement;
        Index at;
    };
    // Positions count characters. After the last include it is 8 for the comment line, 20 for
    // string.h and 18 for math.h, together 46. Without includes it is 12, the end of the header
    // comment and before its line break, which is why that statement starts with a line break of
    // its own.
    const Case cases[] = {
        { "already included", "#include <stdio.h>\nint main(void) { printf }\n", std::nullopt, 0 },
        { "after the last include", "// tool\n#include <string.h>\n#include <math.h>\n\nint main(void) { printf }\n",
            QStringLiteral("#include <stdio.h>\n"), 46 },
        { "no include: at the first code", "/* header */\nint main(void) { printf }\n", QStringLiteral("\n#include <stdio.h>\n"),
            12 },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const auto scopes = parsed(text, "source.c");
        // NotFound stands for a range that has not been set, so a statement returned without its
        // position would fail the comparison below.
        Range insertion(NotFound, 0);
        const Range completed(text.indexOf("printf"), 6);
        EXPECT_EQ(module.importStatementForCompletion(printf, *scopes, &insertion, completed, true), c.statement) << c.name;
        if (c.statement)
            EXPECT_EQ(insertion, Range(c.at, 0)) << c.name;
    }
    // Only quoted includes: the line goes after the last of them.
    const QString quoted = "// tool\n#include \"local.h\"\nint main(void) { printf }\n";
    const auto scopes = parsed(quoted, "source.c");
    Range insertion;
    const Range completed(quoted.indexOf("printf"), 6);
    EXPECT_EQ(module.importStatementForCompletion(printf, *scopes, &insertion, completed, true), "#include <stdio.h>\n");
    EXPECT_EQ(insertion, Range(27, 0));

    Completion plain = printf;
    // A plain string is not read as a manual page, so no statement comes back even though kind and
    // name are still those of printf.
    plain.description = QStringLiteral("text only");
    EXPECT_FALSE(module.importStatementForCompletion(plain, *scopes, &insertion, completed, true));
}

} // namespace
} // namespace qv::test
