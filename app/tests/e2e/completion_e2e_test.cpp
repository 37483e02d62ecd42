// Completion on request in the assembled program: Show Completions (Ctrl+Space, Escape and the editor's context
// menu) gathers the document's words through the word module on the completion thread.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/support/document_word_index.h"
#include "platform/event.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

#include <memory>

namespace qv::e2e {
namespace {

class Completing : public CompletionE2ETest {
protected:
    void TearDown() override
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("CompletionsEnabled"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("WordCompletionsEnabled"));
        CompletionE2ETest::TearDown();
    }
    Editor& openAtEnd(const QByteArray& bytes) { return CompletionE2ETest::openAtEnd(QStringLiteral("words.rb"), bytes); }
    // The key made an explicit request: requested while the candidates are gathered, the panel shown once they
    // came (a quick empty answer can come before the key's own event processing has ended).
    bool requestedExplicitly()
    {
        const int mode = controller().mode();
        return mode == CompletionModeRequested
            || (mode == CompletionModePanelShown && !controller().isGeneratingCompletions());
    }
    // The delivered candidates once the generation has ended.
    QStringList delivered()
    {
        EXPECT_TRUE(generationEnded());
        return strings(controller().completions());
    }
};

const QByteArray Source = "alpha_one = 1\n"
                          "alpha_two = alpha_one + 1\n"
                          "# alpha_comment\n"
                          "label = 'alpha_string'\n"
                          "al";

TEST_F(Completing, ShowCompletionsGathersTheDocumentsWordsOutsideStringsAndComments)
{
    openAtEnd(Source);
    EXPECT_FALSE(controller().isGeneratingCompletions()) << "nothing starts by itself";
    press(QStringLiteral("Ctrl+Space"));
    EXPECT_TRUE(requestedExplicitly()) << "mode " << controller().mode();
    EXPECT_EQ(controller().currentCompletionRange(), Range(Source.size() - 2, 2));
    const QStringList words = delivered();
    EXPECT_EQ(words, QStringList({ "alpha_one", "alpha_two", "label" }))
        << "the word being typed, comments and strings give nothing; each word once";
    for (const CompletionPtr& c : controller().completions())
        EXPECT_TRUE(c->wordCompletion && !c->temporary);
    EXPECT_EQ(text(), QString::fromUtf8(Source)) << "gathering changes nothing in the text";
}

TEST_F(Completing, TheSettingsDecideWhatARequestGathers)
{
    // With completion off, the explicit request (Escape, the key Show Completions shows) still completes.
    UserDefaults::standard().setBool(false, QStringLiteral("CompletionsEnabled"));
    openAtEnd(Source);
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(requestedExplicitly()) << "mode " << controller().mode();
    EXPECT_EQ(delivered(), QStringList({ "alpha_one", "alpha_two", "label" }));

    // Without word completion, the language's lone default module has nothing to offer.
    controller().clearCompletions();
    UserDefaults::standard().setBool(false, QStringLiteral("WordCompletionsEnabled"));
    press(QStringLiteral("Ctrl+Space"));
    EXPECT_TRUE(requestedExplicitly()) << "mode " << controller().mode();
    EXPECT_TRUE(delivered().isEmpty());
}

TEST_F(Completing, TheContextMenusShowCompletionsRequestsCompletion)
{
    Editor& e = openAtEnd(Source);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton, {});
    const std::unique_ptr<QMenu> menu(e.menuForEvent(Event::fromQEvent(&click, &e)));
    ASSERT_TRUE(menu);
    QAction* show = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == QLatin1String("Show Completions"))
            show = item;
    ASSERT_TRUE(show) << "the editor has a completion controller";
    ASSERT_TRUE(show->isEnabled());
    show->trigger();
    EXPECT_TRUE(requestedExplicitly()) << "mode " << controller().mode();
    EXPECT_EQ(delivered(), QStringList({ "alpha_one", "alpha_two", "label" }));
}

// The document's words are counted ahead of the first request once the user edits a text whose completion
// offers them: reading a file is no edit, and a language that completes through its own module never holds
// a count of every word of its text.
TEST_F(Completing, TheWordsAreCountedAheadOnlyOnceTheUserEditsATextThatOffersThem)
{
    const auto counted = [](Editor& e) {
        return e.scopedTextStorage()
            && e.scopedTextStorage()->findChild<DocumentWordIndex*>(QString(), Qt::FindDirectChildrenOnly);
    };
    // A C file edited first: what its edit readies runs before what the later Python file's edit readies.
    Editor& c = CompletionE2ETest::openAtEnd(QStringLiteral("words.c"), "int alpha_one = 1;\nint alpha_two = 2;\n");
    type(QStringLiteral("\n"));

    Editor& python = CompletionE2ETest::openAtEnd(QStringLiteral("words.py"), Source);
    ASSERT_NE(&python, &c);
    processEvents(100);
    EXPECT_FALSE(counted(python)) << "reading the file is no edit";
    type(QStringLiteral("\nal"));
    ASSERT_TRUE(waitUntil([&] { return counted(python); })) << "the user's first edit starts the count";
    EXPECT_FALSE(counted(c)) << "C completes through its own module, not the document's words";

    press(QStringLiteral("Ctrl+Space"));
    const QStringList words = delivered();
    EXPECT_TRUE(words.contains(QStringLiteral("alpha_one")) && words.contains(QStringLiteral("alpha_two")))
        << words.join(u' ').toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("alpha_comment")) || words.contains(QStringLiteral("alpha_string")));
}

} // namespace
} // namespace qv::e2e
