/*
 * Checks two modules that take their candidates from the document itself: one offers words outside
 * strings and comments, the other the contents of one-word string literals. Each is switched by a
 * user default, which the tests set first and teardown removes. Requests run directly on the
 * test's thread, except for the cancelled scan, which needs a thread with a stop token of its own.
 * A module that is switched off gives no answer at all, while the short string module gives an
 * empty list where it is on but has nothing to offer.
 */
#include "completion/modules/short_string_completion_module.h"
#include "completion/modules/word_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"
#include "platform/background_thread.h"
#include "platform/user_defaults.h"

#include <thread>

namespace qv::test {
namespace {

class WordModules : public ShippedGrammarScopes {
protected:
    void TearDown() override
    {
        // Removed and not set to false, so that no stored value outlives the test.
        UserDefaults::standard().removeObjectForKey(QStringLiteral("WordCompletionsEnabled"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("ShortStringCompletionsEnabled"));
        ShippedGrammarScopes::TearDown();
    }
    void enable(const char* key, bool on) { UserDefaults::standard().setBool(on, QString::fromLatin1(key)); }
    CompletionContext context;
};

TEST_F(WordModules, WordsOutsideStringsAndCommentsOnceEachWithoutTheWordBeingTyped)
{
    enable("WordCompletionsEnabled", true);
    const QString text = "_tmp1 = 1abc + alpha # beta\n"
                         "label = \"gamma delta\" + alpha\n"
                         "x = alp";
    const auto scopes = parsed(text, "source.python");
    WordCompletionModule module;
    // The last "alp" is the one on the third line; the earlier matches are the beginnings of
    // "alpha".
    const auto answer = module.dynamicCompletions(lastRangeOf(text, "alp"), *scopes, {}, std::nullopt, context);
    // This order is both that of first appearance and that of the character codes, so the check
    // does not tell the two apart.
    EXPECT_EQ(strings(answer), QStringList({ "_tmp1", "abc", "alpha", "label", "x" }))
        << "comments and strings give nothing, 1abc gives abc, alpha once, the typed alp not at all";
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first()->scope(), QStringLiteral("source - string - comment"));
    for (const CompletionPtr& item : items(answer))
        EXPECT_TRUE(item->wordCompletion && item->docsSuppressed && item->priority == 0 && item->kind.isEmpty());

    // The word under the caret is offered where it also stands elsewhere.
    const QString twice = "alpha = 1\nalpha";
    EXPECT_EQ(strings(module.dynamicCompletions(lastRangeOf(twice, "alpha"), *parsed(twice, "source.python"), {},
                  std::nullopt, context)),
        QStringList({ "alpha" }));

    enable("WordCompletionsEnabled", false);
    EXPECT_FALSE(module.dynamicCompletions(lastRangeOf(text, "alp"), *scopes, {}, std::nullopt, context));
}

TEST_F(WordModules, ACancelledScanAnswersNothing)
{
    enable("WordCompletionsEnabled", true);
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    const auto scopes = parsed(text, "source.python");
    std::stop_source stop;
    std::optional<CompletionEntryList> answer;
    std::thread worker([&] {
        const CurrentThreadStopTokenScope token(stop.get_token());
        // Stopped before the scan begins, so the outcome does not depend on how fast the 20000
        // words are read. The token is set for the current thread, which is why this happens
        // inside the worker.
        stop.request_stop();
        answer = WordCompletionModule().dynamicCompletions(Range(0, 0), *scopes, {}, std::nullopt, context);
    });
    worker.join();
    EXPECT_FALSE(answer) << "a superseded scan answers nothing";
}

TEST_F(WordModules, ShortStringsAreOfferedOnlyInsideAOneWordLiteral)
{
    enable("ShortStringCompletionsEnabled", true);
    const QString text = "a = 'alpha'\n"
                         "b = \"beta\"\n"
                         "c = 'two words'\n"
                         "d = 'x.y'\n"
                         "e = 'alpha'\n"
                         "f = 'al'\n"
                         "g = 'one al'\n";
    const auto scopes = parsed(text, "source.python");
    ShortStringCompletionModule module;
    // The quotes in the search keep it from matching 'alpha', and the 1 steps over the opening
    // quote, leaving the two letters alone.
    const Range typed(text.indexOf("'al'") + 1, 2);
    const auto answer = module.dynamicCompletions(typed, *scopes, {}, std::nullopt, context);
    // 'alpha' stands in the text twice, on the lines of a and e, and is offered once.
    EXPECT_EQ(strings(answer), QStringList({ "alpha", "beta" }))
        << "literals with a blank or a dot are never offered, the one being typed neither";
    for (const CompletionPtr& item : items(answer))
        EXPECT_TRUE(item->kind == "string" && item->priority == 1 && item->dynamic);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->first()->scope().isEmpty());

    // A word that is only part of a literal's content gets an empty list.
    const Range partOfLiteral(text.lastIndexOf("al'"), 2);
    const auto inside = module.dynamicCompletions(partOfLiteral, *scopes, {}, std::nullopt, context);
    ASSERT_TRUE(inside);
    EXPECT_TRUE(strings(inside).isEmpty());
    // So does a word outside strings.
    EXPECT_TRUE(strings(module.dynamicCompletions(Range(0, 1), *scopes, {}, std::nullopt, context)).isEmpty());

    enable("ShortStringCompletionsEnabled", false);
    EXPECT_FALSE(module.dynamicCompletions(typed, *scopes, {}, std::nullopt, context));
}

} // namespace
} // namespace qv::test
