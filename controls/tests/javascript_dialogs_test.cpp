/*
 * Checks how alerts, confirms and prompts from JavaScript are shown, answered and suppressed. An
 * Answerer takes the place of the modal loop: the delegate builds a message box, the Answerer
 * records its text and clicks a scripted button, and the delegate turns that into a return value.
 * Once the box's checkbox has been ticked, later dialogs are answered without being shown until a
 * reset. The last test sends the same calls through a real web page.
 */
#include "controls/javascript_dialogs.h"
#include "controls/web/dialog_web_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

QAbstractButton* titled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        // Button texts can carry an & that marks the shortcut key. It is removed from a copy, so
        // the button itself does not change.
        if (button->text().remove(QLatin1Char('&')) == title)
            return button;
    }
    // A step without a button name matches no title and ends here, at the first button, or at null
    // if the box has none.
    return box->buttons().value(0);
}

// Answers each alert as the script says: which button, whether to tick the box, text to type.
struct Answerer {
    struct Step {
        QString button;
        bool tick = false;
        QString typed;
    };
    QList<Step> steps;
    QStringList shown;
    void install(DialogWebUIDelegate& dialogs)
    {
        // The lambda keeps a pointer to this Answerer, which must therefore stay alive as long as
        // the delegate may show dialogs.
        dialogs.setModalRunner([this](QMessageBox* box) {
            shown.append(box->informativeText());
            // The text was appended just before, so size - 1 is the index of this dialog. Past the
            // end of the script the answer is OK with the box unticked.
            const Step step = steps.value(shown.size() - 1, Step { QStringLiteral("OK") });
            box->checkBox()->setChecked(step.tick);
            // Only a box with this field can take text. An empty typed value leaves the field's
            // default as it is.
            if (auto* field = box->findChild<QLineEdit*>(QStringLiteral("qvPromptField"));
                field && !step.typed.isEmpty())
                field->setText(step.typed);
            titled(box, step.button)->click();
        });
    }
};

TEST(DialogWebUIDelegate, TickingTheBoxAnswersEveryLaterDialogAtOnceUntilReset)
{
    DialogWebUIDelegate dialogs;
    Answerer answers;
    answers.steps = { { QStringLiteral("OK"), false }, { QStringLiteral("OK"), true } };
    answers.install(dialogs);
    for (int i = 0; i < 5; ++i)
        dialogs.runJavaScriptAlert(nullptr, QStringLiteral("loop %1"));
    // The first alert is answered plainly and the second ticks the box, so the other three of the
    // five never appear. A suppressed confirm then answers false and a suppressed prompt nothing.
    EXPECT_EQ(answers.shown.size(), 2);
    EXPECT_EQ(answers.shown.first(), QStringLiteral("loop %1")); // data, never a format
    EXPECT_FALSE(dialogs.runJavaScriptConfirm(nullptr, QStringLiteral("sure?")));
    EXPECT_EQ(dialogs.runJavaScriptPrompt(nullptr, QStringLiteral("name?"), QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(answers.shown.size(), 2);

    dialogs.resetSuppressDialogs();
    // Two dialogs have already been recorded, so the next one reads index 2. The two empty steps
    // only fill the places before it.
    answers.steps = { {}, {}, { QStringLiteral("OK") } };
    EXPECT_TRUE(dialogs.runJavaScriptConfirm(nullptr, QStringLiteral("sure?")));
}

TEST(DialogWebUIDelegate, CancelAnswersNoOrNothingEvenWithTypedText)
{
    DialogWebUIDelegate dialogs;
    Answerer answers;
    answers.steps = { { QStringLiteral("Cancel") }, { QStringLiteral("Cancel"), false, QStringLiteral("typed") },
        { QStringLiteral("OK"), false, QStringLiteral("typed") } };
    answers.install(dialogs);
    EXPECT_FALSE(dialogs.runJavaScriptConfirm(nullptr, QStringLiteral("sure?")));
    // Cancel returns neither the typed text nor the default, so callers can tell it from an empty
    // answer.
    EXPECT_EQ(dialogs.runJavaScriptPrompt(nullptr, QStringLiteral("name?"), QStringLiteral("default")), std::nullopt);
    EXPECT_EQ(dialogs.runJavaScriptPrompt(nullptr, QStringLiteral("name?"), QStringLiteral("default")),
        QStringLiteral("typed"));
}

TEST(DialogWebUIDelegate, AnOwnerCanKeepEveryDialogAway)
{
    struct Owner : DialogWebUIDelegateAlertSuppressionDelegate {
        bool dialogWebUIDelegateShouldSuppressAlerts(DialogWebUIDelegate*) override { return true; }
        void dialogWebUIDelegateAlertDidEndWithSuppressionCheckbox(DialogWebUIDelegate*, QCheckBox*) override
        {
            ++ended;
        }
        int ended = 0;
    } owner;
    DialogWebUIDelegate dialogs;
    dialogs.setAlertSuppressionDelegate(&owner);
    Answerer answers;
    answers.install(dialogs);
    dialogs.runJavaScriptAlert(nullptr, QStringLiteral("hi"));
    EXPECT_FALSE(dialogs.runJavaScriptConfirm(nullptr, QStringLiteral("sure?")));
    EXPECT_TRUE(answers.shown.isEmpty());
    // The callback for the end of an alert belongs to dialogs that were shown, so a suppressed one
    // must not trigger it.
    EXPECT_EQ(owner.ended, 0);
}

TEST(DialogWebPage, PageDialogsGoThroughTheDelegate)
{
    // Chromium refuses to start as root inside its sandbox; the test registration's environment does
    // not reach the tests (the discovery step splits it), so the flags are set here before first use.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    DialogWebUIDelegate dialogs;
    Answerer answers;
    answers.steps = { { QStringLiteral("OK") }, { QStringLiteral("OK"), true } };
    answers.install(dialogs);
    // Declared after the delegate it points to, so the page is destroyed first.
    DialogWebPage page(&dialogs);
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page.setHtml(QStringLiteral("<html><body><script>"
                                "for (var i = 0; i < 4; ++i) alert('loop');"
                                "window.answers = [confirm('sure?'), prompt('name?', 'x')];"
                                "</script></body></html>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
    QVariant result;
    bool done = false;
    // The script's result arrives later through the callback, which writes to local variables; the
    // wait below keeps them alive until then.
    page.runJavaScript(QStringLiteral("JSON.stringify(window.answers)"), [&](const QVariant& value) {
        result = value;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(answers.shown.size(), 2);
    // The second alert ticked the box, so confirm gives false, and the prompt's missing answer
    // reaches the script as null.
    EXPECT_EQ(result.toString(), QStringLiteral("[false,null]"));
}

} // namespace
} // namespace qv
