#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "editor/margins/breakpoint_view.h"
#include "platform/notification_center.h"

#include <QTemporaryDir>

namespace qv::e2e {
namespace {

// A debugger bundle "stepper" whose script drives gdb on the program compiled beside the debugged file:
// it answers the run, step and breakpoint commands, reads gdb's "frame" answer into a location, and
// ends the run at gdb's report that the program exited. Files ".stpc" are C files debugged with it.
const QString Extension = QStringLiteral("stpc");

bool installStepper()
{
    static bool installed = false;
    if (installed)
        return true;
    installed = true;
    static QTemporaryDir bundles;
    importLanguage(bundles.path(), QStringLiteral("Stepper C"), QStringLiteral("8D2B4C61-7A0E-4F3B-A5C2-1E9D7B3F6A10"),
        Extension, QStringLiteral("true"), QStringLiteral("stepper"));
    writeExecutable(Paths::supportFolderPath() + QStringLiteral("/Debuggers/stepper.qvDebugger/debugger.sh"),
        "#!/bin/bash\n"
        "case \"$1\" in\n"
        "  prompt-pattern) echo '^\\(gdb\\) $' ;;\n"
        "  termination-pattern) echo '^\\[Inferior 1 \\(process \\d+\\) exited (?:normally|with code (\\d+))\\]' ;;\n"
        "  options) echo 'prompt_indicates_paused=1' ;;\n"
        "  launch) echo run ;;\n"
        "  continue) echo continue ;;\n"
        "  step-over) echo next ;;\n"
        "  step-in) echo step ;;\n"
        "  step-out) echo finish ;;\n"
        "  where) echo frame ;;\n"
        "  where-parse) loc=$(sed -n 's/^#0 .* at \\(.*\\):\\([0-9][0-9]*\\)$/\\1 \\2/p' | head -n 1)\n"
        "               [ -n \"$loc\" ] && printf '[{\"file\":\"%s\",\"line\":%s,\"current\":true}]' \"${loc% *}\" \"${loc##* }\" ;;\n"
        "  breakpoint-set) if [ \"$4\" = 1 ]; then echo \"tbreak $2:$3\"; else echo \"break $2:$3\"; fi ;;\n"
        "  breakpoint-clear) echo \"clear $2:$3\" ;;\n"
        "  debugger-server) exec sleep 600 ;;\n"
        "  debugger-client) exec gdb -q -nx -iex 'set debuginfod enabled off' -ex 'set pagination off' \\\n"
        "                     -ex 'set confirm off' \"${QV_FILE%.*}\" ;;\n"
        "esac\n");
    return true;
}

const QByteArray Program = "#include <stdio.h>\n"
                           "\n"
                           "int main(void)\n"
                           "{\n"
                           "    int count = 41;\n"
                           "    count += 1;\n"
                           "    printf(\"count is %d\\n\", count);\n"
                           "    return 0;\n"
                           "}\n";

class DebuggerLifecycle : public DebuggerE2ETest {
protected:
    void SetUp() override
    {
        if (!hasPrograms({ "gdb", "gcc" }))
            GTEST_SKIP() << "gdb and gcc are needed";
        ASSERT_TRUE(installStepper());
    }
    // Writes the program and compiles it beside itself, as the bundle's client expects.
    QString writeProgram()
    {
        const QString path = writeFile(QStringLiteral("counter.") + Extension, Program);
        compile(path);
        return path;
    }
};

// A breakpoint set with a gutter click stops the program there with the line marked and the document
// paused; Step Over moves one line; Continue runs it to its end, which the run reports as success.
TEST_F(DebuggerLifecycle, ABreakpointStopsTheProgramWhichStepsAndRunsToItsEnd)
{
    open(writeProgram());
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Run/Step Over")));
    clickGutter(5);
    ASSERT_EQ(breakpointLines(), QList<quint64> { 5 });

    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused(); }, 30000)) << state();
    EXPECT_EQ(markedLine(), 5u) << state();
    EXPECT_EQ(statusText(), QStringLiteral("Paused"));
    EXPECT_TRUE(consoleText().contains(QStringLiteral("(gdb) "))) << state();

    ASSERT_TRUE(menuItemEnabled(QStringLiteral("Run/Step Over")));
    menu(QStringLiteral("Run/Step Over"));
    ASSERT_TRUE(waitUntil([&] { return markedLine() == 6; }, 30000)) << state();
    EXPECT_EQ(controller()->lastDebuggerAction(), DebugController::Action::StepOver);

    // A breakpoint clicked in while paused reaches gdb, and the program stops there.
    clickGutter(7);
    ASSERT_EQ(breakpointLines(), (QList<quint64> { 5, 7 }));
    ASSERT_TRUE(waitUntil([&] {
        return controller()->debuggerLog().text().contains(QStringLiteral("counter.stpc, line 7."));
    }, 15000)) << state();
    menu(QStringLiteral("Run/Continue Execution"));
    ASSERT_TRUE(waitUntil([&] { return markedLine() == 7 && controller()->isUserInterfacePaused(); }, 30000)) << state();
    EXPECT_EQ(controller()->lastDebuggerAction(), DebugController::Action::Continue);

    menu(QStringLiteral("Run/Continue Execution"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000)) << state();
    EXPECT_TRUE(waitUntil([&] { return statusText() == QStringLiteral("Run Succeeded"); }, 10000)) << state();
    // The line that ended the run, as the termination pattern found it.
    EXPECT_TRUE(waitUntil([&] { return consoleText().contains(QStringLiteral("exited normally]")); }, 5000)) << state();
    EXPECT_EQ(markedLine(), 0u);
    EXPECT_FALSE(controller()->promptProcess());
}

// A click in the gutter adds a breakpoint; a click on its marker takes it away again, and no preview
// marker shows there until the pointer has left the line.
TEST_F(DebuggerLifecycle, GutterClicksAddAndRemoveBreakpoints)
{
    open(writeProgram());
    clickGutter(3);
    clickGutter(6);
    EXPECT_EQ(breakpointLines(), (QList<quint64> { 3, 6 }));
    clickGutter(3);
    EXPECT_EQ(breakpointLines(), QList<quint64> { 6 });
    ASSERT_TRUE(gutter());
    for (const QWidget* marker : gutter()->findChildren<BreakpointView*>())
        EXPECT_FALSE(static_cast<const BreakpointView*>(marker)->isGhostBreakpoint() && static_cast<const BreakpointView*>(marker)->line() == 3);
}

// Dragging a marker moves its breakpoint: one removal when the drag starts, one addition where it is
// dropped and nothing for the lines in between; a temporary breakpoint becomes a normal one; a marker
// dropped on another breakpoint replaces it; dropped off the gutter, the breakpoint is gone.
TEST_F(DebuggerLifecycle, DraggingAMarkerMovesOrDeletesItsBreakpoint)
{
    open(writeProgram());
    QStringList notes;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const ObserverToken added = center.addObserver(EditorDidAddBreakpointNotification, nullptr, [&](const Notification& note) {
        notes.append(QStringLiteral("+%1").arg(note.userInfo.value(QStringLiteral("breakpoint")).value<Breakpoint>().line));
    });
    const ObserverToken removed = center.addObserver(EditorDidRemoveBreakpointNotification, nullptr,
        [&](const Notification& note) { notes.append(QStringLiteral("-%1").arg(note.userInfo.value(QStringLiteral("originalLine")).toULongLong())); });
    auto drag = [&](quint64 from, const QList<quint64>& over, std::optional<QPoint> dropOffGutter = std::nullopt) {
        const auto [marker, start] = gutterPoint(from);
        ASSERT_TRUE(qobject_cast<BreakpointView*>(marker)) << "no marker on line " << from;
        QTest::mousePress(marker, Qt::LeftButton, {}, start);
        for (const quint64 line : over) {
            const auto [target, at] = gutterPoint(line);
            ASSERT_TRUE(target);
            QTest::mouseMove(marker, marker->mapFrom(gutter(), target->mapTo(gutter(), at)));
            processEvents(20);
        }
        const QPoint end = dropOffGutter ? *dropOffGutter
                                         : marker->mapFrom(gutter(), gutterPoint(over.last()).first->mapTo(gutter(), gutterPoint(over.last()).second));
        QTest::mouseRelease(marker, Qt::LeftButton, {}, end);
        processEvents(50);
    };

    clickGutter(3, Qt::ShiftModifier);
    ASSERT_EQ(editor().breakpointList().breakpointAtLine(3), Breakpoint::withLine(3, true));
    notes.clear();
    drag(3, { 4, 5, 6 });
    EXPECT_EQ(breakpointLines(), QList<quint64> { 6 });
    EXPECT_EQ(editor().breakpointList().breakpointAtLine(6), Breakpoint::withLine(6, false));
    EXPECT_EQ(notes, (QStringList { QStringLiteral("-3"), QStringLiteral("+6") }));

    clickGutter(8);
    notes.clear();
    drag(6, { 7, 8 });
    EXPECT_EQ(breakpointLines(), QList<quint64> { 8 });
    EXPECT_EQ(notes, (QStringList { QStringLiteral("-6"), QStringLiteral("-8"), QStringLiteral("+8") }));

    notes.clear();
    drag(8, { 7 }, QPoint(gutter()->width() + 40, 5));
    EXPECT_TRUE(breakpointLines().isEmpty());
    EXPECT_EQ(notes, QStringList { QStringLiteral("-8") });
    EXPECT_EQ(gutter()->findChildren<BreakpointView*>().size() - [&] {
        qsizetype ghosts = 0;
        for (BreakpointView* view : gutter()->findChildren<BreakpointView*>())
            ghosts += view->isGhostBreakpoint() || !view->isVisible();
        return ghosts;
    }(), 0);
}

} // namespace
} // namespace qv::e2e
