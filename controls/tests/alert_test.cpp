/*
 * Checks how alerts are shown, answered and remembered, using real message boxes that do not
 * block. Each test builds its options from the fixture, gets the box from quickMessage, clicks a
 * button by title and compares the handlers that ran with the stored answers. A null box means
 * that the question was answered from memory. Handlers are expected to have run by the time
 * click() returns, so the results are checked straight afterwards.
 */
#include "controls/alert.h"
#include "platform/user_defaults.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Sorted, because QMessageBox arranges its buttons by platform and their order is not under test.
QStringList titles(QMessageBox* box)
{
    QStringList result;
    for (QAbstractButton* button : box->buttons())
        result.append(button->text());
    result.sort();
    return result;
}

// Gives null when no button has the title, so a missing button crashes the click that follows
// instead of failing an expectation.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

class AlertTest : public ::testing::Test {
protected:
    // Until-quit answers are held by Alert rather than the fixture, so one test's answers would
    // otherwise reach the next.
    void SetUp() override { Alert::forgetUntilQuitAnswers(); }
    AlertOptions options(const QString& message)
    {
        AlertOptions result;
        result.message = message;
        result.window = &window;
        // Without blocking, quickMessage returns while the box is still open, and the test can
        // click it.
        result.block = false;
        result.defaults = &defaults;
        return result;
    }
    // Must stay above defaults: members are constructed in order, and the defaults file takes its
    // path from this folder. Each test gets its own folder, so stored answers do not carry over.
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    QWidget window;
    QStringList ran;
};

// Only text between a closed pair of quotes is removed; a single opening quote leaves the message
// as it is.
TEST_F(AlertTest, MessagesDifferingOnlyInQuotedNamesShareAToken)
{
    struct Case {
        const char* message;
        const char* token;
    } const cases[] = {
        { R"(Delete "a.txt"?)", R"(Delete ""?)" },
        { R"(Delete "b.txt"?)", R"(Delete ""?)" },
        { R"(Move "x" to "y")", R"(Move "" to "")" },
        { "No quotes here", "No quotes here" },
        { R"(Open "unclosed)", R"(Open "unclosed)" },
    };
    for (const Case& row : cases)
        EXPECT_EQ(Alert::suppressionToken(QString::fromUtf8(row.message)), QString::fromUtf8(row.token)) << row.message;
}

TEST_F(AlertTest, EmptyTitlesAreDroppedAndACancelableAlertWithoutButtonsShowsOK)
{
    AlertOptions asked = options(QStringLiteral("Q"));
    // The second button has a handler but no title. Its "gone" must never turn up in ran, which
    // shows that the handler is dropped along with the button.
    asked.buttons = { { QStringLiteral("Save"), [this] { ran << QStringLiteral("save"); } },
        { QString(), [this] { ran << QStringLiteral("gone"); } } };
    asked.cancelable = true;
    QMessageBox* box = Alert::quickMessage(asked);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(titles(box), (QStringList { QStringLiteral("Cancel"), QStringLiteral("Save") }));
    buttonTitled(box, QStringLiteral("Cancel"))->click();
    EXPECT_TRUE(ran.isEmpty());

    // Now no titled button is left. The alert offers OK instead of Cancel, and clicking it runs
    // nothing.
    asked.buttons = { { QString(), [this] { ran << QStringLiteral("gone"); } } };
    box = Alert::quickMessage(asked);
    EXPECT_EQ(titles(box), QStringList { QStringLiteral("OK") });
    buttonTitled(box, QStringLiteral("OK"))->click();
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(AlertTest, OkWhenSuppressedRemembersTheFirstTitleWhateverIsClicked)
{
    QList<bool> answers;
    auto ask = [&] {
        // The token is Reset ""? without the name, so this answer would also serve the same
        // question about another quoted name.
        return Alert::quickMessage(R"(Reset "Python"?)", QString(), true, false, &window, QString(),
            QStringLiteral("Reset"), QStringLiteral("Keep"), false, [&](bool yes) { answers << yes; }, &defaults);
    };
    QMessageBox* box = ask();
    ASSERT_NE(box, nullptr);
    box->checkBox()->setChecked(true);
    buttonTitled(box, QStringLiteral("Keep"))->click();
    EXPECT_EQ(answers, QList<bool> { false });
    // Keep was clicked, yet Reset is stored. That is why the second call reports true after the
    // first reported false.
    EXPECT_EQ(defaults.dictionaryForKey(SuppressedAlertsKey).value(R"(Reset ""?)").toString(), QStringLiteral("Reset"));

    EXPECT_EQ(ask(), nullptr); // answered from memory, nothing shown
    EXPECT_EQ(answers, (QList<bool> { false, true }));
}

TEST_F(AlertTest, UntilQuitAnswersNeverReachTheUserDefaults)
{
    AlertOptions asked = options(QStringLiteral("Reload?"));
    asked.suppressUntilQuit = true;
    asked.buttons = { { QStringLiteral("Reload"), [this] { ran << QStringLiteral("reload"); } },
        { QStringLiteral("Ignore"), [this] { ran << QStringLiteral("ignore"); } } };
    QMessageBox* box = Alert::quickMessage(asked);
    box->checkBox()->setChecked(true);
    buttonTitled(box, QStringLiteral("Ignore"))->click();
    EXPECT_FALSE(defaults.objectForKey(SuppressedAlertsKey).isValid());
    EXPECT_EQ(Alert::untilQuitAnswers().value(QStringLiteral("Reload?")).toString(), QStringLiteral("Ignore"));
    EXPECT_EQ(Alert::quickMessage(asked), nullptr);
    // One "ignore" comes from the click and the other from the remembered answer, which runs the
    // same handler without a box.
    EXPECT_EQ(ran, (QStringList { QStringLiteral("ignore"), QStringLiteral("ignore") }));

    Alert::forgetUntilQuitAnswers(); // as at the next launch
    box = Alert::quickMessage(asked);
    ASSERT_NE(box, nullptr);
    box->close();
}

TEST_F(AlertTest, RememberedAnswersThatAreBooleansOrUnknownTitles)
{
    AlertOptions asked = options(QStringLiteral("Q"));
    asked.buttons = { { QStringLiteral("A"), [this] { ran << QStringLiteral("a"); } },
        { QStringLiteral("B"), [this] { ran << QStringLiteral("b"); } } };
    struct Case {
        QVariant stored;
        bool shown;
        // A stored true runs the first button and false runs none, both without a box. A title
        // runs the button that bears it, and one that matches no button brings the question back.
        QStringList ran;
    } const cases[] = {
        { true, false, { QStringLiteral("a") } },
        { false, false, {} },
        { QStringLiteral("B"), false, { QStringLiteral("b") } },
        { QStringLiteral("Gone"), true, {} },
    };
    for (const Case& row : cases) {
        ran.clear();
        // Replaces the whole dictionary, so each row starts with just its own answer.
        defaults.setObject(QVariantMap { { QStringLiteral("Q"), row.stored } }, SuppressedAlertsKey);
        QMessageBox* box = Alert::quickMessage(asked);
        EXPECT_EQ(box != nullptr, row.shown) << row.stored.toString().toStdString();
        EXPECT_EQ(ran, row.ran);
        if (box)
            box->close();
    }
}

TEST_F(AlertTest, EndBlockGivesTheBoxItsOwnMeaning)
{
    // Stored under the very question asked below, so the test can tell whether the answer is
    // consulted or overwritten.
    defaults.setObject(QVariantMap { { QStringLiteral("Q"), true } }, SuppressedAlertsKey);
    QList<bool> ticks;
    AlertOptions asked = options(QStringLiteral("Q"));
    asked.cancelable = true;
    asked.suppressCheckboxTitle = QStringLiteral("Apply to all");
    asked.suppressCheckboxEndBlock = [&](bool ticked) { ticks << ticked; };
    asked.buttons = { { QStringLiteral("Replace"), [this] { ran << QStringLiteral("replace"); } } };
    QMessageBox* box = Alert::quickMessage(asked); // shown although an answer is stored
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->checkBox()->text(), QStringLiteral("Apply to all"));
    box->checkBox()->setChecked(true);
    buttonTitled(box, QStringLiteral("Replace"))->click();
    EXPECT_EQ(ticks, QList<bool> { true });

    box = Alert::quickMessage(asked);
    box->checkBox()->setChecked(true);
    buttonTitled(box, QStringLiteral("Cancel"))->click();
    // Still one entry: cancelling does not call the end block, even with the box ticked.
    EXPECT_EQ(ticks, QList<bool> { true });
    // The earlier answer is unchanged, so ticking a box with its own end block stores nothing over
    // it.
    EXPECT_EQ(defaults.dictionaryForKey(SuppressedAlertsKey).value(QStringLiteral("Q")), QVariant(true));
}

} // namespace
} // namespace qv
