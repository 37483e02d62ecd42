#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "debugger/debugger_pane.h"

namespace qv::e2e {
namespace {

using DebuggerInput = DebuggerE2ETest;

} // namespace

// A Python program debugged with the shipped pdb that asks for its input before its first breakpoint:
// while it waits, longer than the debugger is given to answer, the window shows it running (no line
// marked paused at its first line, no stack) and the console says nothing of a silent debugger; the
// typed line reaches it and it stops at the breakpoint after.
TEST_F(DebuggerInput, AProgramWaitingForInputBeforeItsFirstStopShowsRunning)
{
    if (!hasPrograms({ "python3" }))
        GTEST_SKIP() << "python3 is needed";
    const QString path = writeFile(QStringLiteral("ask.py"),
        "name = input('Name? ')\ngreeting = 'hello ' + name\nprint(greeting)\nprint('done')\n");
    open(path);
    clickGutter(3);
    press(QStringLiteral("F5"));
    ASSERT_TRUE(waitUntil([&] { return consoleText().contains(QStringLiteral("Name?")); }, 30000)) << state();
    // Past the debugger's time to answer, with the program still waiting for its line.
    processEvents(DebugController::AnswerLimitMs + 2000);
    EXPECT_FALSE(consoleText().contains(QStringLiteral("has not answered"))) << state();
    EXPECT_EQ(statusText(), QStringLiteral("Running...")) << state();
    EXPECT_EQ(markedLine(), 0u) << "a line is shown paused while the program waits for its input";
    ASSERT_TRUE(pane());
    EXPECT_TRUE(pane()->stackRows().isEmpty()) << pane()->stackRows().join(QLatin1String(" | ")).toStdString();

    type(QStringLiteral("Ann\n"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == 3; }, 30000))
        << state();
    EXPECT_EQ(statusText(), QStringLiteral("Paused"));
    // The typed line's echo comes on the program's terminal, the stop on the debugger's: either may be
    // read first, and the echo lands before the prompt.
    EXPECT_TRUE(waitUntil([&] { return consoleText().contains(QStringLiteral("Name? Ann\n(Pdb) ")); }, 30000)) << state();
    press(QStringLiteral("F6"));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000)) << state();
    EXPECT_TRUE(consoleText().contains(QStringLiteral("hello Ann\ndone"))) << state();
}

} // namespace qv::e2e
