/*
 * Checks the text prompt from presentation to answer: its size, validation, cancelling and inline
 * completion. A test fills in PromptOptions, calls PromptWindow::present and then drives the
 * returned window through its buttons, its text field or key events. Answers arrive through the
 * completion handler, which appends them to an Answers object that the test inspects afterwards.
 * The prompts outlive their answers, and the tests delete them.
 */
#include "controls/prompt_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

// One entry is received per finished prompt: the text if it was submitted, or nullopt if it was
// cancelled. The validated list is filled only by a test that installs a validator.
struct Answers {
    QList<std::optional<QString>> received;
    QStringList validated;
};

PromptOptions options(Answers& answers)
{
    PromptOptions result;
    // The handler keeps a reference, so the Answers object must live at least as long as any
    // prompt built from these options or from a copy of them.
    result.completionHandler = [&answers](const std::optional<QString>& text) { answers.received.append(text); };
    return result;
}

TEST(PromptWindow, SmallPromptSizes)
{
    QWidget window;
    Answers answers;
    PromptOptions titled = options(answers);
    titled.title = QStringLiteral("Go to Line");
    titled.small = true;
    PromptWindow* first = PromptWindow::present(&window, titled);
    EXPECT_EQ(first->size(), QSize(234, 110));
    // The prompt already presented is not affected by changing the options afterwards. The
    // subtitle adds 20 to the height of the second one, from 110 to 130.
    titled.subtitle = QStringLiteral("Line number");
    PromptWindow* second = PromptWindow::present(&window, titled);
    EXPECT_EQ(second->size(), QSize(234, 130));
    PromptOptions plain = options(answers);
    PromptWindow* third = PromptWindow::present(&window, plain);
    EXPECT_EQ(third->size(), QSize(430, 86));
    for (PromptWindow* prompt : { first, second, third })
        delete prompt;
}

TEST(PromptWindow, RejectedTextIsSelectedAndThePromptStaysOpen)
{
    QWidget window;
    window.show();
    Answers answers;
    PromptOptions asked = options(answers);
    asked.defaultText = QStringLiteral("abc");
    asked.validator = [&answers](const QString& text) {
        answers.validated.append(text);
        // Text that is not a number converts to 0, so "abc" is rejected, while "12" is accepted.
        return text.toInt() > 0;
    };
    PromptWindow* prompt = PromptWindow::present(&window, asked);
    // The cursor is put inside the text with nothing selected, so the full selection checked below
    // can only come from the rejection.
    prompt->textField()->setCursorPosition(1);
    prompt->goButton()->click();
    EXPECT_EQ(answers.validated, QStringList { QStringLiteral("abc") });
    EXPECT_TRUE(answers.received.isEmpty());
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->textField()->selectedText(), QStringLiteral("abc"));

    prompt->textField()->setText(QStringLiteral("12"));
    // Return in the field takes the same path as the button. The validator accepts this text, so
    // the handler runs once and the prompt closes.
    QTest::keyClick(prompt->textField(), Qt::Key_Return);
    ASSERT_EQ(answers.received.size(), 1);
    EXPECT_EQ(answers.received[0], QStringLiteral("12"));
    EXPECT_FALSE(prompt->isVisible());
    delete prompt;
}

TEST(PromptWindow, EscapeCancelsOrSubmitsWhenThereIsNoCancel)
{
    QWidget window;
    window.show();
    Answers answers;
    PromptOptions asked = options(answers);
    asked.defaultText = QStringLiteral("name");
    PromptWindow* cancelable = PromptWindow::present(&window, asked);
    QTest::keyClick(cancelable->textField(), Qt::Key_Escape);
    // Without a cancel button Escape has to end the prompt some other way, so it submits the
    // current text, here the default. The same key gave nullopt in the prompt before.
    asked.cancelable = false;
    PromptWindow* mandatory = PromptWindow::present(&window, asked);
    EXPECT_EQ(mandatory->cancelButton(), nullptr);
    QTest::keyClick(mandatory->textField(), Qt::Key_Escape);
    ASSERT_EQ(answers.received.size(), 2);
    EXPECT_EQ(answers.received[0], std::nullopt);
    EXPECT_EQ(answers.received[1], QStringLiteral("name"));

    // A prompt without a field still answers with a value, an empty text. Callers can therefore
    // tell confirmation from cancelling, which gives nullopt. The default text is still set in
    // these options and is not returned.
    asked.withoutTextField = true;
    PromptWindow* bare = PromptWindow::present(&window, asked);
    bare->goButton()->click();
    ASSERT_EQ(answers.received.size(), 3);
    EXPECT_EQ(answers.received[2], QStringLiteral(""));
    for (PromptWindow* prompt : { cancelable, mandatory, bare })
        delete prompt;
}

TEST(PromptWindow, CompletionProposesTabAcceptsAndDeletingDoesNotProposeAgain)
{
    QWidget window;
    window.show();
    Answers answers;
    PromptOptions asked = options(answers);
    // The three known inputs cover the cases: "ma" gets a real extension, "x" a proposal that does
    // not start with what was typed, and "y" one that adds nothing.
    asked.textCompleter = [](const QString& typed) -> std::optional<QString> {
        if (typed == QStringLiteral("ma"))
            return QStringLiteral("main.cpp");
        if (typed == QStringLiteral("x"))
            return QStringLiteral("other");
        if (typed == QStringLiteral("y"))
            return QStringLiteral("y");
        return std::nullopt;
    };
    PromptWindow* prompt = PromptWindow::present(&window, asked);
    QLineEdit* field = prompt->textField();
    QTest::keyClicks(field, QStringLiteral("ma"));
    EXPECT_EQ(field->text(), QStringLiteral("main.cpp"));
    // The added part is selected and the typed "ma" is not, so that typing on overwrites the
    // proposal.
    EXPECT_EQ(field->selectedText(), QStringLiteral("in.cpp"));

    // Backspace removes just the selected proposal. The text is "ma" again, for which the
    // completer has an answer, but proposing it after a deletion would make it impossible to get
    // rid of.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("ma"));
    EXPECT_FALSE(field->hasSelectedText());

    QTest::keyClick(field, Qt::Key_Tab); // at the end: completes and accepts
    EXPECT_EQ(field->text(), QStringLiteral("main.cpp"));
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_EQ(field->cursorPosition(), 8);
    // Tab normally moves the focus on, so the field must keep it here. The second half lets the
    // check pass where the window system never activated the window.
    EXPECT_TRUE(field->hasFocus() || !field->window()->isActiveWindow());

    for (const char* typed : { "x", "y" }) {
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(typed));
        EXPECT_EQ(field->text(), QString::fromLatin1(typed)); // not an extension: nothing shown
    }
    delete prompt;
}

} // namespace
} // namespace qv
