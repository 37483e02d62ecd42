/*
 * Drives a token completion module against an editor whose tokenizer is worked by hand. The
 * fixture installs a global factory that hands the editor a tokenizer which merely stores its
 * completion handlers, so a test decides when tokens arrive and what they cover. The usual path is
 * to build an editor, wait until it has asked for tokens, answer with chosen ranges, and then
 * query the module from a second thread while the main thread keeps handling events. The expected
 * lists follow from the positions in each test's text, and teardown clears the factory again.
 */
#include "completion/modules/token_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"
#include "editor/view/editor.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>

#include <thread>

namespace qv::test {
namespace {

// Answers when the test says so.
class HeldTokenizer : public Tokenizer {
public:
    QList<CompletionHandler> jobs;
    ScopeSelector::Ptr tokenizerScopeSelectorForDocument(const TokenizableDocument&) const override { return nullptr; }
    void generateTokensForDocument(TokenizableDocument&, CompletionHandler handler) override { jobs.append(handler); }
};

class TokenModule : public ShippedGrammarScopes {
protected:
    void SetUp() override
    {
        ShippedGrammarScopes::SetUp();
        // Each call replaces `tokenizer`, so the fixture follows the editor that asked last; a
        // test that needs two editors at once would lose hold of the first one's jobs.
        Editor::setTokenizerFactory([this](const Editor&) {
            tokenizer = std::make_shared<HeldTokenizer>();
            return QList<std::shared_ptr<Tokenizer>> { tokenizer };
        });
    }
    void TearDown() override
    {
        Editor::setTokenizerFactory({});
        ShippedGrammarScopes::TearDown();
    }
    // An editor showing the text whose tokenizer has been asked for tokens (and not yet answered).
    std::unique_ptr<Editor> editorWith(const QString& text)
    {
        auto editor = std::make_unique<Editor>();
        editor->setString(text);
        editor->setGrammar(QStringLiteral("source.c"));
        // The pointer is checked first because it stays null until the factory has run.
        EXPECT_TRUE(waitUntil([&] { return tokenizer && !tokenizer->jobs.isEmpty(); }));
        return editor;
    }
    // Answers the newest request and leaves older ones unanswered. The list must not be empty.
    // takeLast() removes the handler before it runs, so a handler that leads to another request
    // can append to the list.
    void answer(const QList<Token>& tokens)
    {
        tokenizer->jobs.takeLast()(tokens, std::nullopt, false);
    }
    // The module's answer for the range, asked on a thread of its own while this one runs the event loop.
    std::optional<CompletionEntryList> complete(TokenCompletionModule& module, Editor* editor, Range range,
        const std::function<void()>& whileWaiting = {})
    {
        const auto scopes = parsed(editor ? editor->string().toQString() : QString(), "source.c");
        CompletionContext context;
        // The editor is read here, before the worker starts, so the worker gets only the finished
        // context. A module that gives no context is treated like one that gives an empty one.
        context.object().values = module.contextForCompletion(editor).value_or(QVariantMap());
        std::optional<CompletionEntryList> result;
        std::atomic<bool> done { false };
        std::thread asking([&] {
            result = module.dynamicCompletions(range, *scopes, {}, std::nullopt, context);
            done = true;
        });
        if (whileWaiting) {
            QCoreApplication::processEvents();
            whileWaiting();
        }
        // The main thread must not simply block in join(), because the handlers in `whileWaiting`
        // and the editor's own events are served here.
        const bool finished = waitUntil([&] { return done.load(); }, 15000);
        // Joined before the expectation is checked, since destroying a joinable thread ends the
        // program; only after this is `result` read.
        asking.join();
        EXPECT_TRUE(finished);
        return result;
    }

    std::shared_ptr<HeldTokenizer> tokenizer;
};

Token token(TokenType type, Index location, Index length)
{
    return Token { type, std::nullopt, std::nullopt, Range(location, length) };
}

TEST_F(TokenModule, OffersTheCurrentTextOfEachSuitableTokenOnce)
{
    const QString text = "int alpha = 1; int beta = alpha; obj.member; here: gamma; bet";
    auto editor = editorWith(text);
    // Finds the first occurrence. "alpha" and "bet" therefore need lastIndexOf below where the
    // later one is meant: "bet" would otherwise match the start of "beta" at 19.
    const auto at = [&](const char* word) { return Index(text.indexOf(QString::fromLatin1(word))); };
    answer({
        token(TokenTypeGlobalVariableDeclaration, at("alpha"), 5),
        token(TokenTypeGlobalVariableDeclaration, at("beta"), 4),
        token(TokenTypeGlobalVariableReference, text.lastIndexOf("alpha"), 5),
        token(TokenTypeMember, at("member"), 6),
        token(TokenTypeLabel, at("here"), 4),
        token(TokenTypeMacroExpansion, at("gamma"), 5),
        token(TokenTypeGlobalVariableReference, text.lastIndexOf("bet"), 3), // the token being typed
    });
    TokenCompletionModule module;
    const auto result = complete(module, editor.get(), lastRangeOf(text, "bet"));
    EXPECT_EQ(strings(result), QStringList({ "alpha", "beta", "gamma" }))
        << "members and labels are left out, alpha comes once, the token under the caret not at all";
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first()->scope(), TokenCompletionModule::Scope);
    for (const CompletionPtr& item : items(result))
        EXPECT_TRUE(item->requiredPopUpPrefixLength == 4 && item->dynamic);
}

TEST_F(TokenModule, ATokenEditedSinceTokenizingIsNotOffered)
{
    const QString text = "int alpha = 1; int beta = 2; x";
    auto editor = editorWith(text);
    // "alpha" covers 4 to 9 and "beta" 19 to 23. The insertion at 21 falls inside the second range
    // only, so the first token still matches its text.
    answer({ token(TokenTypeGlobalVariableDeclaration, 4, 5), token(TokenTypeGlobalVariableDeclaration, 19, 4) });
    // "beta" becomes "betta" before the tokenizer runs again.
    editor->scopedTextStorage()->replaceCharactersInRange(Range(21, 0), QStringLiteral("t"));
    TokenCompletionModule module;
    // Taken from the editor's length and not from `text`, which is one character shorter after the
    // insertion.
    const Range end(editor->string().length() - 1, 1);
    EXPECT_EQ(strings(complete(module, editor.get(), end)), QStringList({ "alpha" }));
}

TEST_F(TokenModule, NothingAfterAMemberAccessOrWhereAFunctionIsNamed)
{
    TokenCompletionModule module;
    CompletionContext context;
    const struct {
        const char* text;
        const char* grammar;
    } cases[] = {
        { "s.al", "source.c" },
        { "s. al", "source.c" },
        { "p->al", "source.c" },
        { "p ->\tal", "source.c" },
        { "def al(x): pass", "source.python" },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        // Checks that there is no list at all, which differs from the empty list expected when the
        // editor is missing. The context is empty, so the refusal has to come from the text and
        // its scopes.
        EXPECT_FALSE(module.dynamicCompletions(Range(text.indexOf("al"), 2), *parsed(text, c.grammar), {}, std::nullopt, context))
            << c.text;
    }
}

TEST_F(TokenModule, WithoutAnEditorTheListIsEmpty)
{
    TokenCompletionModule module;
    const auto result = complete(module, nullptr, Range(0, 0));
    ASSERT_TRUE(result);
    EXPECT_TRUE(strings(result).isEmpty());
}

TEST_F(TokenModule, TokensArriveWhenTokenizingEndsOrTheWaitRunsOut)
{
    const QString text = "int alpha = 1; al";
    auto editor = editorWith(text);
    // Without a pending tokenizer run the module would have nothing to wait for and the next step
    // would prove nothing.
    ASSERT_TRUE(editor->isTokenizing());
    TokenCompletionModule module;
    const auto result = complete(module, editor.get(), lastRangeOf(text, "al"), [&] {
        answer({ token(TokenTypeGlobalVariableDeclaration, 4, 5) });
    });
    EXPECT_EQ(strings(result), QStringList({ "alpha" }));

    // A tokenizer that never answers: the module gives up after its wait with an empty list.
    editor->tokenize();
    ASSERT_TRUE(waitUntil([&] { return editor->isTokenizing(); }));
    // Far below the 15 seconds that complete() allows, so the module's own limit ends the wait.
    // "alpha" was offered a moment ago, yet the list must be empty: tokens of the earlier run do
    // not stand in for the pending one.
    module.setTokenWait(std::chrono::milliseconds(200));
    const auto late = complete(module, editor.get(), lastRangeOf(text, "al"));
    ASSERT_TRUE(late);
    EXPECT_TRUE(strings(late).isEmpty());
}

} // namespace
} // namespace qv::test
