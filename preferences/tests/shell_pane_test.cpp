/*
 * Checks the preferences pane that shows the search path and the environment variables. Each test
 * passes the pane a function that determines the path; the pane runs it in the background and puts
 * the answer in its editor, so the tests wait for the text or for isDetermining to end. What the
 * user edits is then looked up in the defaults, where it has to be stored. The fixture holds the
 * defaults, in a temporary folder, and a count of calls to the second function handed to the pane.
 */
#include "foundation/shell_task.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "preferences/shell_preferences_view_controller.h"
#include "preferences/shell_variable_controller.h"
#include "testsupport/wait_until.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace qv {
namespace {

const QString FallbackPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");

class ShellPaneTest : public ::testing::Test {
protected:
    ShellPaneTest()
        : defaults(dir.filePath("defaults.plist"))
    {
        defaults.registerDefaults({ { "AutomaticallyDeterminePATH", true }, { "PATH", "" },
            { "Environment", QVariantMap { { "LANG", "C" } } } });
    }
    std::unique_ptr<ShellPreferencesViewController> makePane(std::function<QString()> determine)
    {
        // The second function stands in for dropping a remembered path; here it just counts its
        // calls. The pane keeps using this fixture's defaults, so it must not outlive the fixture.
        auto pane = std::make_unique<ShellPreferencesViewController>(
            defaults, ShellPathSource { std::move(determine), [this] { ++forgotten; }, "TestPathChanged" });
        pane->view()->show();
        return pane;
    }
    // Declared before the defaults because their file path is made from it, and members are
    // initialised in the order of declaration.
    QTemporaryDir dir;
    UserDefaults defaults;
    std::atomic<int> forgotten = 0;
};

TEST_F(ShellPaneTest, HangingLoginShellLeavesTheWindowResponsiveAndEndsWithTheFallback)
{
    // A login shell whose profile hangs; the probe gives up after its time-out and falls back.
    const QString shell = dir.filePath("login.sh");
    QFile script(shell);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("sleep 60\necho /never/here\n");
    script.close();
    auto pane = makePane([shell] {
        QString path;
        // The call has to block until its callback has run, since the path is filled in there and
        // returned right after. A time-out or a non-zero status gives the fallback.
        ShellTask::executeTask(QStringLiteral("/bin/sh"), { shell }, std::nullopt, {}, nullptr, 1.5, {},
            [&](const ShellTaskResult& result) {
                path = result.timedOut || result.status != 0 ? FallbackPath : result.output.trimmed();
            });
        return path;
    });
    ASSERT_TRUE(pane->isDetermining());
    // The event loop keeps serving while the shell hangs.
    bool fired = false;
    // The timer can fire only if the pane does not run the blocking function on the thread of the
    // event loop.
    QTimer::singleShot(10, [&] { fired = true; });
    ASSERT_TRUE(waitUntil([&] { return fired; }, 5000));
    EXPECT_TRUE(pane->isDetermining());
    ASSERT_TRUE(waitUntil([&] { return !pane->isDetermining(); }));
    EXPECT_EQ(pane->pathEditor()->toPlainText(), FallbackPath);
    EXPECT_EQ(defaults.stringForKey("PATH"), ""); // a shown PATH is not stored while automatic
}

TEST_F(ShellPaneTest, AutomaticPathIsDimmedAndReadOnlyAndTypedPathIsStored)
{
    std::atomic<int> calls = 0;
    auto pane = makePane([&] {
        // Answers like a real source: the login shell's path while automatic, otherwise the stored
        // one. The refresh further down depends on this second case.
        ++calls;
        return defaults.boolForKey("AutomaticallyDeterminePATH") ? QStringLiteral("/login/bin")
                                                                 : defaults.stringForKey("PATH");
    });
    ASSERT_TRUE(waitUntil([&] { return pane->pathEditor()->toPlainText() == "/login/bin"; }));
    auto opacity = [&] { return pane->pathEditor()->property("opacity").toDouble(); };
    EXPECT_TRUE(pane->pathEditor()->isReadOnly());
    EXPECT_DOUBLE_EQ(opacity(), 0.75);

    // Turning the automatic mode off makes the editor writable and fully opaque at once, without a
    // new determination.
    pane->automaticButton()->click();
    EXPECT_FALSE(defaults.boolForKey("AutomaticallyDeterminePATH"));
    EXPECT_FALSE(pane->pathEditor()->isReadOnly());
    EXPECT_DOUBLE_EQ(opacity(), 1.0);
    EXPECT_EQ(defaults.stringForKey("PATH"), "/login/bin"); // editing starts from the determined PATH
    // Typing starts at the cursor, so it is moved to the end for the text to be appended.
    pane->pathEditor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(pane->pathEditor(), ":/mine");
    EXPECT_EQ(defaults.stringForKey("PATH"), "/login/bin:/mine");

    // A refresh empties the field for a moment but never stores the empty text.
    pane->refreshPathVariable();
    EXPECT_EQ(pane->pathEditor()->toPlainText(), "");
    EXPECT_EQ(defaults.stringForKey("PATH"), "/login/bin:/mine");
    // The determined path is read back from the defaults. Had the empty text been stored, the
    // field would stay empty and this wait would fail.
    ASSERT_TRUE(waitUntil([&] { return pane->pathEditor()->toPlainText() == "/login/bin:/mine"; }));
    EXPECT_EQ(forgotten, 1);
}

TEST_F(ShellPaneTest, VariablesTableFollowsTheEnvironmentDefault)
{
    auto pane = makePane([] { return FallbackPath; });
    ShellVariableController* variables = pane->variableController();
    QTableWidget* table = variables->tableView();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), "LANG");

    // A new row is stored at once under its placeholder name, before anyone edits it.
    variables->add();
    EXPECT_EQ(table->item(1, 0)->text(), "VARIABLE");
    EXPECT_EQ(defaults.dictionaryForKey("Environment").value("VARIABLE"), "value");

    // Both rows are now named "LANG", with "C" above and the edited row below. The dictionary can
    // hold one of them, and an empty value is stored as such rather than dropped.
    table->item(1, 0)->setText("LANG"); // the later row wins
    table->item(1, 1)->setText("");
    EXPECT_EQ(defaults.dictionaryForKey("Environment"), QVariantMap({ { "LANG", "" } }));

    int answer = 1;
    // Replaces the dialog. The lambda holds the variable by reference, so changing it changes the
    // next answer: 1 leaves the table alone, 0 restores the registered variables.
    variables->setAlertPresenter([&](const PreferencesAlert&) { return answer; });
    variables->reset();
    EXPECT_EQ(table->rowCount(), 2);
    answer = 0;
    variables->reset();
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(defaults.dictionaryForKey("Environment"), QVariantMap({ { "LANG", "C" } }));
}

} // namespace
} // namespace qv
