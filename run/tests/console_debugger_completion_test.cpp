/*
 * Checks how the console completes an expression typed at a debugger prompt: the expression is
 * placed in a copy of the paused document, just before the paused line, so that it is completed in
 * the context of that code. The fixtures supply a fake document and a console text with fixed
 * ranges, and the tests check the copy, the offset between the two texts and the cases that yield
 * no copy. A last test covers the separate rule for when completion may start by itself.
 */
#include "run/console_debugger_completion.h"
#include "run/console_links.h"
#include "run/console_scopes.h"
#include "syntax/scope.h"
#include "syntax/scoped_text_storage.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A storage whose "syntax" key holds given language scopes instead of a parse.
std::unique_ptr<ScopedTextStorage> storageWithLanguage(const QString& text, const QString& language, Range range)
{
    // The scopes for the key are set up first, then the language scope is added by hand under the
    // same key, covering just the given range.
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->replaceCharactersInRange({ 0, 0 }, text);
    storage->addScopesForKey(ConsoleSyntaxScopesKey, std::nullopt, {}, 1, {});
    storage->addManualScope(Scope::manualScopeWithName(language, range, 137), ConsoleSyntaxScopesKey);
    return storage;
}

// Fake paused document with public fields, so a test can move or invalidate the paused line
// between calls. It owns its storage and hands out a plain pointer, which is valid as long as the
// document lives.
class PausedDocument : public ConsolePausedDocument {
public:
    QString identifier() const override { return QStringLiteral("doc-1"); }
    ScopedTextStorage* textStorage() const override { return storage.get(); }
    Range highlightedLineRange() const override { return pausedLine; }
    Index historyCount() const override { return history; }

    std::unique_ptr<ScopedTextStorage> storage;
    Range pausedLine = Range::invalid();
    Index history = 3;
};

// One paused frame with matching ranges. The first source line takes 13 characters with its line
// feed, so the paused line starts at 13 and its 18 characters include its own line feed. In the
// console the prompt fills 0 to 5, the command starts at 6 and "tot" at 8.
struct PausedSession {
    PausedSession()
    {
        const QString source = QStringLiteral("def f(a, b):\n    total = a + b\n    return total\n");
        document.storage = storageWithLanguage(source, QStringLiteral("source.python"), { 0, source.size() });
        document.pausedLine = { 13, 18 };
        // "(Pdb) " then the typed command "p tot", whose expression part is python.
        console = storageWithLanguage(QStringLiteral("(Pdb) p tot"), QStringLiteral("source.python"), { 8, 3 });
    }
    PausedDocument document;
    std::unique_ptr<ScopedTextStorage> console;
    const Range command { 6, 5 };
};

TEST(ConsoleDebuggerCompletionTest, CompletesTheExpressionInACopyOfThePausedDocument)
{
    PausedSession session;
    ConsoleDebuggerCompletion completion(*session.console);
    Index offset = 0;
    // The expression becomes a line of its own at 13, indented like the paused line, which moves
    // on by 8 to 21. "tot" thus lands at 17 in the copy against 8 in the console, and the offset
    // is 17 - 8 = 9.
    ScopedTextStorage* copy = completion.scopesForCompletion({ 8, 3 }, &session.document, session.command, 10, &offset);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->string().substringWithRange({ 13, 8 }), QStringLiteral("    tot\n"));
    EXPECT_EQ(copy->string().substringWithRange({ 21, 17 }), QStringLiteral("    total = a + b"));
    EXPECT_EQ(offset, 9);
    EXPECT_EQ(copy->string().substringWithRange({ 8 + offset, 3 }), QStringLiteral("tot"));
    // The document itself is untouched.
    EXPECT_FALSE(session.document.storage->string().substringWithRange({ 0, 48 }).contains(QStringLiteral("tot\n")));

    // Nothing typed since: the same copy; one more character: a new one.
    EXPECT_EQ(completion.scopesForCompletion({ 8, 3 }, &session.document, session.command, 10, &offset), copy);
    ScopedTextStorage* rebuilt
        = completion.scopesForCompletion({ 8, 3 }, &session.document, session.command, 11, &offset);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(completion.cachedTextStorage(), nullptr);

    // The context is relative to the inserted line, not to the document: "tot" is at 17 and its
    // line starts at 13, so the location is 4.
    const std::optional<QVariantMap> context = completion.documentationContext({ 8, 3 });
    ASSERT_TRUE(context);
    EXPECT_EQ(context->value(QStringLiteral("line")).toString(), QStringLiteral("    tot\n"));
    EXPECT_EQ(context->value(QStringLiteral("location")).toULongLong(), 4u);
}

TEST(ConsoleDebuggerCompletionTest, WithoutAPausedFrameOrAwayFromTheCommandTheEditorAnswers)
{
    PausedSession session;
    ConsoleDebuggerCompletion completion(*session.console);
    Index offset = 0;
    EXPECT_EQ(completion.scopesForCompletion({ 8, 3 }, nullptr, session.command, 1, &offset), nullptr);
    // An invalid paused line counts as no paused frame, even with a document present. It is put
    // back afterwards so that the next two calls fail on their ranges alone: one lies in the
    // prompt, the other beyond the 11 characters of console text.
    session.document.pausedLine = Range::invalid();
    EXPECT_EQ(completion.scopesForCompletion({ 8, 3 }, &session.document, session.command, 1, &offset), nullptr);
    session.document.pausedLine = { 13, 18 };
    EXPECT_EQ(completion.scopesForCompletion({ 0, 2 }, &session.document, Range(6, 5), 1, &offset), nullptr);
    EXPECT_EQ(completion.scopesForCompletion({ 99, 0 }, &session.document, session.command, 1, &offset), nullptr);
}

TEST(ConsoleDebuggerCompletionTest, TheCommandWordNeverStartsCompletionByItself)
{
    const Range prompt { 0, 6 };
    // With the six-character "(Pdb) " prompt, a range starting at 6 is the command word and is
    // refused in mode 0, while one starting at 8 is the argument and is accepted. Mode 1 accepts
    // the command word as well.
    struct Case {
        const char* text;
        Range completion;
        int mode;
        bool expected;
    } cases[] = {
        { "(Pdb) p", { 6, 1 }, 0, false }, { "(Pdb) print", { 6, 5 }, 0, false }, { "(lldb) expr", { 6, 5 }, 0, false },
        { "(Pdb) p tot", { 8, 3 }, 0, true }, { "(Pdb) p", { 2, 0 }, 0, false }, // inside the prompt
        { "(Pdb) p", { 6, 1 }, 1, true }, // an explicit request
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const Range promptRange = text.startsWith(u"(lldb)") ? Range(0, 7) : prompt;
        EXPECT_EQ(
            ConsoleDebuggerCompletion::shouldCompleteWithCompletionRange(c.mode, promptRange, text, c.completion, true),
            c.expected)
            << c.text;
    }
    // With no prompt there is no command word to protect, so the first word typed may start
    // completion in mode 0.
    EXPECT_TRUE(ConsoleDebuggerCompletion::shouldCompleteWithCompletionRange(
        0, Range::invalid(), QStringLiteral("x"), { 0, 1 }, true));
}

} // namespace
} // namespace qv
