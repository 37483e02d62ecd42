/*
 * Checks how an Editor runs its tokenizers, with the test deciding when a run ends. The fixture
 * installs a factory that hands the editor fake tokenizers; a fake stores the completion handler
 * of each run, and the run stays open until the test calls that handler. A test therefore sets
 * text and grammar, turns the event loop until a job has arrived, answers it, and reads the tokens
 * back as scopes in the text storage.
 */
#include "editor/view/editor.h"
#include "syntax/scoped_text_storage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

// Answers only when the test says so; remembers each job's handler.
class FakeTokenizer : public Tokenizer {
public:
    QList<CompletionHandler> jobs;
    ScopeSelector::Ptr tokenizerScopeSelectorForDocument(const TokenizableDocument&) const override { return nullptr; }
    void generateTokensForDocument(TokenizableDocument& document, CompletionHandler handler) override
    {
        EXPECT_NE(document.textStorage(), nullptr);
        jobs.append(std::move(handler));
    }
};

// Runs the event loop for up to ten seconds. The condition is asked once more at the end, so one
// that came true in the last pass still counts.
bool waitUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Searches the scopes under the "token" key over the whole text. A missing result becomes an empty
// list, so callers can't tell it from a selector without a match.
QList<Range> tokenRanges(Editor& editor, const QString& selector)
{
    ScopedTextStorage* storage = editor.scopedTextStorage();
    const auto result = storage->applyScopeSelector(
        *ScopeSelector::compile(selector, QStringLiteral("token")), Range { 0, storage->length() });
    return result ? result->ranges() : QList<Range> {};
}

class EditorTokenizersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Editor::setTokenizerFactory([this](const Editor&) {
            auto tokenizer = std::make_shared<FakeTokenizer>();
            made.append(tokenizer);
            return QList<std::shared_ptr<Tokenizer>> { tokenizer };
        });
    }
    // The factory is static and captures the fixture, so it has to go before the fixture does.
    void TearDown() override { Editor::setTokenizerFactory({}); }

    // Waits for the next job of the newest tokenizer.
    FakeTokenizer& waitForJob(qsizetype count)
    {
        // The count is a total for the newest tokenizer, as handlers stay in the list after they
        // are called: its second run is awaited with 2.
        EXPECT_TRUE(waitUntil([&] { return !made.isEmpty() && made.last()->jobs.size() >= count; }));
        return *made.last();
    }

    // Keeps each tokenizer alive after the editor has dropped it, so that its old handlers can
    // still be called.
    QList<std::shared_ptr<FakeTokenizer>> made;
};

// Covers "alpha" in "alpha beta"; a Range is a start and a length.
const Token FunctionToken { TokenTypeFunction, std::nullopt, std::nullopt, Range { 0, 5 } };

TEST_F(EditorTokenizersTest, GrammarChangeResetsTheTokenizersAndTheirTokensBecomeTokenScopes)
{
    Editor editor;
    editor.setString(QStringLiteral("alpha beta"));
    editor.setGrammar(QStringLiteral("source.fake"));
    FakeTokenizer& first = waitForJob(1);
    EXPECT_TRUE(editor.isTokenizing());
    first.jobs.last()(QList<Token> { FunctionToken }, std::nullopt, false);
    EXPECT_FALSE(editor.isTokenizing());
    EXPECT_EQ(tokenRanges(editor, QStringLiteral("entity.name.function")), QList<Range> { Range(0, 5) });

    // A tokenizer without an answer keeps its scopes.
    editor.tokenize();
    waitForJob(2).jobs.last()(std::nullopt, std::nullopt, true);
    EXPECT_EQ(tokenRanges(editor, QStringLiteral("entity.name.function")), QList<Range> { Range(0, 5) });

    // A new grammar drops the old tokenizer's scopes at once and makes a new tokenizer for the next run.
    const qsizetype madeBefore = made.size();
    editor.setGrammar(QStringLiteral("source.other"));
    EXPECT_TRUE(editor.tokenizers().isEmpty());
    EXPECT_TRUE(tokenRanges(editor, QStringLiteral("entity.name.function")).isEmpty());
    // Wait for the new tokenizer first: waitForJob(1) alone would return at once with the old one,
    // which already holds two jobs.
    ASSERT_TRUE(waitUntil([&] { return made.size() > madeBefore; }));
    FakeTokenizer& second = waitForJob(1);
    EXPECT_NE(&second, &first);
    // The old tokenizer's late answer is ignored.
    first.jobs.first()(QList<Token> { FunctionToken }, std::nullopt, false);
    EXPECT_TRUE(tokenRanges(editor, QStringLiteral("entity.name.function")).isEmpty());

    // Answers from another thread are applied on the main thread.
    const Token classToken { TokenTypeClass, std::nullopt, std::nullopt, Range { 6, 4 } };
    // After join() the handler has returned, but its tokens may still be on their way to the main
    // thread, hence the wait that follows.
    std::thread([&] { second.jobs.last()(QList<Token> { classToken }, std::nullopt, false); }).join();
    EXPECT_TRUE(waitUntil([&] { return !editor.isTokenizing(); }));
    EXPECT_EQ(tokenRanges(editor, QStringLiteral("entity.name.class")), QList<Range> { Range(6, 4) });
}

TEST_F(EditorTokenizersTest, EditDuringARunDropsItAndTheNextRunFollows)
{
    Editor editor;
    editor.setString(QStringLiteral("alpha beta"));
    editor.setGrammar(QStringLiteral("source.fake"));
    FakeTokenizer& tokenizer = waitForJob(1);
    // Inserts at the end of the text, so the token would still fit "alpha". The run is dropped
    // because of the edit itself, yet it still needs its answer to end.
    editor.performTextChangeInRange(Range { 10, 0 }, QStringLiteral(" gamma"));
    tokenizer.jobs.last()(QList<Token> { FunctionToken }, std::nullopt, false);
    EXPECT_FALSE(editor.isTokenizing());
    EXPECT_TRUE(tokenRanges(editor, QStringLiteral("entity.name.function")).isEmpty());

    waitForJob(2).jobs.last()(QList<Token> { FunctionToken }, std::nullopt, false);
    EXPECT_EQ(tokenRanges(editor, QStringLiteral("entity.name.function")), QList<Range> { Range(0, 5) });
}

TEST_F(EditorTokenizersTest, TokenRequestsDuringARunAreAnsweredWhenItEndsEvenWhenDropped)
{
    Editor editor;
    editor.setString(QStringLiteral("alpha beta"));
    editor.setGrammar(QStringLiteral("source.fake"));
    FakeTokenizer& tokenizer = waitForJob(1);
    tokenizer.jobs.last()(QList<Token> { FunctionToken }, std::nullopt, false);

    // Outside a run: at once.
    int answers = 0;
    editor.getTokens([&](const Editor::AllTokens& all) {
        ++answers;
        EXPECT_EQ(all.tokens, QList<Token> { FunctionToken });
    });
    EXPECT_EQ(answers, 1);

    // During a run that an edit drops: when it ends, with the tokens in force.
    editor.tokenize();
    waitForJob(2);
    ASSERT_TRUE(editor.isTokenizing());
    // A marker that is neither the empty list nor the expected answer, so the next check shows
    // that the callback has not run yet.
    QList<Token> answered { Token {} };
    editor.getTokens([&](const Editor::AllTokens& all) { answered = all.tokens; });
    EXPECT_EQ(answered, QList<Token> { Token {} });
    editor.performTextChangeInRange(Range { 10, 0 }, QStringLiteral(" gamma"));
    // The answer is empty, but the edit has made it stale: the waiting request gets the token of
    // the first run.
    tokenizer.jobs.last()(QList<Token> {}, std::nullopt, false);
    EXPECT_EQ(answered, QList<Token> { FunctionToken });
}

TEST_F(EditorTokenizersTest, WithTokenizersOffNoneIsMadeAndNoTokenScopeAppears)
{
    Editor::setTokenizerFactory({});
    Editor editor;
    editor.preferences()->setPreference(QStringLiteral("tokenizersEnabled"), false, true);
    editor.setString(QStringLiteral("def f(x): return x"));
    editor.setGrammar(QStringLiteral("source.python"));
    QElapsedTimer waited;
    waited.start();
    // No condition can tell that a run will not start, so events are handled for a fixed 250 ms to
    // give a delayed one its chance.
    while (waited.elapsed() < 250)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(editor.tokenizers().isEmpty());
    EXPECT_FALSE(editor.isTokenizing());
    EXPECT_TRUE(tokenRanges(editor, QStringLiteral("*")).isEmpty());
}

} // namespace
} // namespace qv
