// Debugging by the shipped Default set's keys, with no mouse and no menu.
#include "app/tests/e2e/debugger_bundle_programs.h"
#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "keybindings/menu_paths.h"

#include <QMenu>

namespace qv::e2e {
namespace {

using DebuggerKeys = DebuggerE2ETest;

// The open Run menu shows the debugger's keys beside its items.
TEST_F(DebuggerKeys, TheRunMenuShowsTheDebuggersKeys)
{
    newDocument();
    QAction* debug = menuItem(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(debug);
    QMenu* run = MenuPaths::menuOfItem(debug);
    // popup() returns at once, where exec() would block here until the menu closed, so the test
    // waits for the menu to be visible and reads the shortcuts while it is open.
    run->popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return run->isVisible(); }));
    QStringList shown;
    for (const char* item : { "Run/Debug", "Run/Continue Execution", "Run/Step Over", "Run/Step Into", "Run/Step Out" })
        shown.append(menuItem(QLatin1String(item))->shortcut().toString(QKeySequence::PortableText));
    run->hide();
    EXPECT_EQ(shown, (QStringList { "F5", "F6", "F10", "F11", "Shift+F11" }));
}

// Toggle Breakpoint, Debug, Step Over, Step Into, Step Out and Continue, each by its key.
TEST_F(DebuggerKeys, ACProgramIsSteppedByKeysAlone)
{
    if (!hasPrograms({ "gdb", "cc" }))
        GTEST_SKIP() << "gdb and a C compiler are needed";
    const BundleCase& bundle = C;
    // Both lines are found by their marks in the source, so they follow edits to the program. The
    // steps below still need the two lines after "@break" to be the next stops, and the second of
    // them to call into the code at "@inner".
    const quint64 breakLine = lineWith(bundle.source, "@break");
    const quint64 innerLine = lineWith(bundle.source, "@inner");
    open(writeFile(QStringLiteral("keys.c"), bundle.source));
    program().document()->setInputString(QStringLiteral("hello\n"));
    editor().setFocus();
    press(QStringLiteral("Ctrl+Home"));
    for (quint64 line = 1; line < breakLine; ++line)
        press(QStringLiteral("Down"));
    press(QStringLiteral("Ctrl+\\"));
    ASSERT_EQ(breakpointLines(), QList<quint64> { breakLine });
    // Each key waits for this before the next is sent, as a step needs a paused program. The
    // controller is null-checked because the wait begins before the debug run is up.
    const auto pausedAt = [&](quint64 line) {
        return controller() && controller()->isUserInterfacePaused() && markedLine() == line;
    };

    press(QStringLiteral("F5"));
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine); }, 60000)) << state();
    press(QStringLiteral("F10"));
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine + 1); }, 30000)) << state();
    press(QStringLiteral("F10"));
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine + 2); }, 30000)) << state();
    press(QStringLiteral("F11"));
    ASSERT_TRUE(waitUntil([&] { return pausedAt(innerLine); }, 30000)) << state();
    press(QStringLiteral("Shift+F11"));
    // Stepping out may stop on the calling line, with the rest of its statement still to run, or
    // on the line after it; both count.
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine + 2) || pausedAt(breakLine + 3); }, 30000)) << state();
    press(QStringLiteral("F6"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 60000)) << state();
    // The text holds the "hello" given as input above, so it also shows that the debugged program
    // read it.
    EXPECT_TRUE(waitUntil([&] { return consoleText().contains(QStringLiteral("read hello total 6")); }, 10000)) << state();
}

} // namespace
} // namespace qv::e2e
