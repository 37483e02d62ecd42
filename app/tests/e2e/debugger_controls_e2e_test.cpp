#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "debugger/debugger_bar.h"
#include "debugger/debugger_hover.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"
#include "platform/text/layout_manager.h"
#include "preferences/color_controller.h"
#include "platform/user_defaults.h"
#include "run/console_editor.h"

#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

namespace qv::e2e {
namespace {

// A small debugger of its own for these tests, run on the debugger's terminal like any other: it stands
// at line 3 of the debugged file (a step moves it down a line), lists fixed variables, and "continue"
// keeps it running for a few seconds before it stops at the same place. "slow" prints four lines a
// quarter of a second apart; "quick" answers at once.
const QByteArray FakeDebugger = R"(import json, sys, termios, time
path = sys.argv[1]
# Like a debugger that reads with readline: no echo from the terminal, each line echoed as it is read.
attributes = termios.tcgetattr(0)
attributes[3] &= ~termios.ECHO
termios.tcsetattr(0, termios.TCSANOW, attributes)
line = 3
long_value = "'" + "x" * 3000 + "'"
while True:
    sys.stdout.write("(fake) ")
    sys.stdout.flush()
    command = sys.stdin.readline()
    if not command:
        break
    command = command.strip()
    print(command, flush=True)
    if command == "where":
        print(json.dumps([{"file": path, "line": line, "current": True, "name": "main", "index": 0}]))
    elif command == "vars":
        print(json.dumps([{"name": "count", "type": "int", "value": "41"}, {"name": "count", "type": "long", "value": "7"},
                          {"name": "label", "type": "char *", "value": long_value}]))
    elif command == "next":
        line += 1
    elif command == "continue":
        print("running", flush=True)
        time.sleep(4)
    elif command == "slow":
        for tick in range(4):
            print("tick", tick, flush=True)
            time.sleep(0.25)
    elif command == "quick":
        print("fast answer")
    elif command.startswith("set ") or command.startswith("break ") or command == "interrupt":
        print("ok")
)";

QByteArray fakeBundleScript(const QByteArray& options, const QByteArray& extra = {})
{
    return "#!/bin/bash\n"
           "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
           "case \"$1\" in\n"
           "  prompt-pattern) echo '^\\(fake\\) $' ;;\n"
           "  options) echo '"
        + options
        + "' ;;\n"
          "  launch|continue) echo continue ;;\n"
          "  step-over) echo next ;;\n"
          "  where) echo where ;;\n"
          "  where-parse) exec cat ;;\n"
          "  variables) echo vars ;;\n"
          "  set) printf 'set %s %s\\n' \"$2\" \"$3\" ;;\n"
          "  breakpoint-set) echo \"break $2:$3\" ;;\n"
        + extra
        + "  debugger-server) exec sleep 600 ;;\n"
          "  debugger-client) exec python3 \"$here/fake.py\" \"$QV_FILE\" ;;\n"
          "esac\n";
}

// Languages named after the bundle they debug with, files ".<bundle>".
bool installFakes()
{
    static bool installed = false;
    if (installed)
        return true;
    installed = true;
    static QTemporaryDir languages;
    const std::pair<const char*, QByteArray> bundles[] = {
        { "fakestop", fakeBundleScript("prompt_indicates_paused=1,setup_at_first_line=1") },
        { "fakepause", fakeBundleScript("prompt_indicates_paused=1,setup_at_first_line=1", "  pause) echo interrupt ;;\n") },
        { "fakenopause", fakeBundleScript("prompt_indicates_paused=1,setup_at_first_line=1,disable_user_pause=1") },
        { "fakepoll", fakeBundleScript("setup_at_first_line=1") },
        // Debuggers that never show a prompt: one hangs, one prints lines no pattern knows.
        { "fakehang", fakeBundleScript("prompt_indicates_paused=1", "  debugger-client) exec sleep 600 ;;\n") },
        { "fakegarbage", fakeBundleScript("prompt_indicates_paused=1",
                             "  debugger-client) while :; do echo \"$RANDOM ~~ $RANDOM\"; sleep 0.2; done ;;\n") },
    };
    int n = 0;
    for (const auto& [name, script] : bundles) {
        const QString bundle = Paths::supportFolderPath() + QStringLiteral("/Debuggers/%1.qvDebugger").arg(QLatin1String(name));
        writeExecutable(bundle + QStringLiteral("/debugger.sh"), script);
        writeExecutable(bundle + QStringLiteral("/fake.py"), FakeDebugger);
        importLanguage(languages.path(), QStringLiteral("Fake %1").arg(QLatin1String(name)),
            QStringLiteral("6F1C2A30-5B4D-4E8F-9A21-3C7D5E9B0A%1").arg(10 + n++), QLatin1String(name), QStringLiteral("true"),
            QLatin1String(name));
    }
    return true;
}

const QByteArray Program = "int main(void)\n"
                           "{\n"
                           "    int count = 41;\n"
                           "    char *label = \"x\";\n"
                           "    return count;\n"
                           "}\n";

class DebuggerControls : public DebuggerE2ETest {
protected:
    void SetUp() override
    {
        if (!hasPrograms({ "python3" }))
            GTEST_SKIP() << "python3 is needed";
        ASSERT_TRUE(installFakes());
    }
    // Opens the program debugged by the bundle and starts debugging; with `stop` it stays paused at line 3.
    void debug(const char* bundle, bool stop = true)
    {
        open(writeFile(QStringLiteral("program.") + QLatin1String(bundle), Program));
        if (stop) {
            clickGutter(3);
            ASSERT_EQ(breakpointLines(), QList<quint64> { 3 });
        }
        menu(QStringLiteral("Run/Debug"));
        if (stop)
            ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == 3; },
                20000))
                << state();
    }
    void stopDebugging()
    {
        menu(QStringLiteral("Run/Stop"));
        EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
    }
    DebuggerBar* bar() { return controller() ? controller()->bar() : nullptr; }
    void clickButton(QToolButton* button)
    {
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
        clickWidget(button);
        processEvents(50);
    }
    ConsoleSplitView* split() { return program().document()->console().splitView(); }
    bool debuggerViewShown() { return !split()->isDebuggerViewCollapsed() && pane() && pane()->isVisible(); }

    // The point of the editor widget over the character at the index.
    QPoint editorPoint(Index location)
    {
        Editor& view = editor();
        LayoutManager* layout = view.layoutManager();
        const QRectF box = layout->boundingRectForGlyphRange(layout->glyphRangeForCharacterRange({ location, 1 }, nullptr),
                                     view.textContainer())
                               .translated(view.textContainerOrigin());
        return view.convertPointToView(box.center(), &view).toPoint();
    }
    // Moves the mouse over the widget under a point of the screen.
    void moveMouseTo(QPoint global)
    {
        QWidget* under = QApplication::widgetAt(global);
        if (!under)
            under = &editor();
        QTest::mouseMove(under, under->mapFromGlobal(global));
        processEvents(30);
    }
    void hover(Index location) { moveMouseTo(editor().mapToGlobal(editorPoint(location))); }
    DebuggerHover* hoverer() { return controller() ? controller()->hover() : nullptr; }
    bool popupShown() { return hoverer() && hoverer()->popup() && hoverer()->popup()->isVisible(); }
    QStringList popupRows() { return popupShown() ? hoverer()->rows() : QStringList(); }
};

// Paused, the run/pause button continues and the three step buttons are on; a step moves the line. The
// debugger's controls stand in the console's toolbar, where the menu's items act on the same state.
TEST_F(DebuggerControls, TheButtonsFollowThePausedStateAndDriveTheDebugger)
{
    debug("fakestop");
    ASSERT_TRUE(bar() && bar()->isVisible());
    EXPECT_EQ(bar()->runPauseButton()->toolTip(), QStringLiteral("Continue Execution"));
    for (QToolButton* button : { bar()->runPauseButton(), bar()->stepOverButton(), bar()->stepInButton(), bar()->stepOutButton() })
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Run/Step Over")));

    clickButton(bar()->stepOverButton());
    ASSERT_TRUE(waitUntil([&] { return markedLine() == 4 && controller()->isUserInterfacePaused(); }, 10000)) << state();

    // Continue: the fake runs for a while; the running look comes with the pause tooltip and no steps.
    clickButton(bar()->runPauseButton());
    ASSERT_TRUE(waitUntil([&] { return !controller()->isUserInterfacePaused(); }, 5000)) << state();
    EXPECT_EQ(bar()->runPauseButton()->toolTip(), QStringLiteral("Pause Execution"));
    EXPECT_FALSE(bar()->stepOverButton()->isEnabled());
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Run/Step Over")));
    // No pause command, but the user may pause: Ctrl-C goes to the debugger, so run/pause stays on.
    EXPECT_TRUE(bar()->runPauseButton()->isEnabled());
    stopDebugging();
    EXPECT_FALSE(bar()->runPauseButton()->isEnabled());
    EXPECT_FALSE(bar()->stepOverButton()->isEnabled());
}

// With a pause command the run/pause button stays enabled while the program runs; with none and
// "disable_user_pause" it goes off once the program was launched.
TEST_F(DebuggerControls, RunPauseWhileRunningDependsOnThePauseCommandAndDisableUserPause)
{
    const std::pair<const char*, bool> cases[] = { { "fakepause", true }, { "fakenopause", false } };
    for (const auto& [bundle, enabled] : cases) {
        SCOPED_TRACE(bundle);
        debug(bundle, false);
        // Launched, stopped at the first line and sent on: the running look.
        ASSERT_TRUE(waitUntil([&] {
            return controller() && controller()->didLaunch() && !controller()->isPaused()
                && !controller()->isUserInterfacePaused();
        }, 20000)) << state();
        processEvents(100);
        EXPECT_EQ(bar()->runPauseButton()->isEnabled(), enabled);
        EXPECT_EQ(menuItemEnabled(QStringLiteral("Run/Pause Execution")), enabled);
        stopDebugging();
        program().closeAllWindows();
    }
}

// The view control's left segment hides the stack and variables. Hidden while paused, they stay hidden
// at the next stop; hidden while running, they come back when the program stops.
TEST_F(DebuggerControls, HidingTheStackWhilePausedIsRememberedAndWhileRunningIsNot)
{
    debug("fakestop");
    ASSERT_TRUE(waitUntil([&] { return debuggerViewShown(); }, 5000));
    QToolButton* left = bar()->viewControlSegment(0);
    EXPECT_TRUE(left->isChecked());
    EXPECT_EQ(left->toolTip(), QStringLiteral("Hide Stack and Variables"));
    // The console lies below the editor, its panes side by side.
    EXPECT_EQ(left->property("imageName").toString(),
        split()->isVertical() ? QStringLiteral("YTViewControlSmallLeft") : QStringLiteral("YTViewControlSmallTop"));

    clickButton(left);
    EXPECT_FALSE(debuggerViewShown());
    EXPECT_FALSE(left->isChecked());
    EXPECT_EQ(left->toolTip(), QStringLiteral("Show Stack and Variables"));
    clickButton(bar()->stepOverButton());
    ASSERT_TRUE(waitUntil([&] { return markedLine() == 4 && controller()->isUserInterfacePaused(); }, 10000)) << state();
    processEvents(200);
    EXPECT_FALSE(debuggerViewShown()) << "hidden while paused: stays hidden";

    clickButton(left);
    EXPECT_TRUE(debuggerViewShown());
    clickButton(bar()->runPauseButton());
    ASSERT_TRUE(waitUntil([&] { return !controller()->isUserInterfacePaused(); }, 5000)) << state();
    clickButton(left);
    EXPECT_FALSE(debuggerViewShown());
    ASSERT_TRUE(waitUntil([&] { return controller()->isUserInterfacePaused(); }, 15000)) << state();
    EXPECT_TRUE(waitUntil([&] { return debuggerViewShown(); }, 3000)) << "hidden while running: back at the stop";

    // The right segment hides the console text; the left one keeps showing the pane.
    clickButton(bar()->viewControlSegment(1));
    EXPECT_TRUE(split()->isConsoleViewCollapsed());
    EXPECT_EQ(bar()->viewControlSegment(1)->toolTip(), QStringLiteral("Show Console Text"));
    clickButton(bar()->viewControlSegment(1));
    EXPECT_FALSE(split()->isConsoleViewCollapsed());
    stopDebugging();
}

// The console's menu shows the debugger log after a debug run; an empty log says why it is empty.
TEST_F(DebuggerControls, TheDebuggerLogShowsAMessageWhenEmpty)
{
    debug("fakestop");
    stopDebugging();
    Console& console = program().document()->console();
    auto logItem = [&]() -> QAction* {
        for (QAction* item : console.textView()->otherPriorityMenuItems(&console)) {
            if (item->text() == QLatin1String("Show Debugger Log"))
                return item;
        }
        return nullptr;
    };
    QAction* item = logItem();
    ASSERT_TRUE(item);
    item->trigger();
    // The fake's transcript: its prompt and the frames it listed.
    EXPECT_TRUE(console.string().contains(QLatin1String("(fake) "))) << console.string().toStdString();
    EXPECT_FALSE(console.string().contains(QLatin1String("Debugger Log:")));

    // Nothing came from the debugger: the log says so.
    controller()->script().log().reset();
    logItem()->trigger();
    EXPECT_EQ(console.string().trimmed(), QStringLiteral("Debugger Log: Debugger failed to launch."));
}

// A typed command that keeps the debugger busy past 0.3 s streams its output without the echo of the
// command, and the answer is not shown again; a quick one shows only its answer.
TEST_F(DebuggerControls, ABusyTypedCommandStreamsItsOutputAsARepl)
{
    debug("fakepoll");
    Console& console = program().document()->console();
    auto typeCommand = [&](const QString& command) {
        ASSERT_TRUE(waitUntil([&] { return console.debuggerPromptRange().isValid(); }, 10000)) << state();
        console.makeTextViewFirstResponder();
        processEvents(50);
        type(command);
        press(QStringLiteral("Return"));
    };
    typeCommand(QStringLiteral("quick"));
    ASSERT_TRUE(waitUntil([&] { return consoleText().contains(QLatin1String("fast answer")); }, 10000)) << state();
    EXPECT_EQ(controller()->didEnterReplModeCounter(), 0);
    ASSERT_TRUE(waitUntil([&] { return controller()->isUserInterfacePaused(); }, 10000)) << state();

    typeCommand(QStringLiteral("slow"));
    ASSERT_TRUE(waitUntil([&] { return controller()->replMode(); }, 5000)) << state();
    EXPECT_FALSE(bar()->runPauseButton()->isEnabled()) << "no pausing a REPL";
    ASSERT_TRUE(waitUntil([&] { return consoleText().contains(QLatin1String("tick 3")); }, 10000)) << state();
    ASSERT_TRUE(waitUntil([&] { return !controller()->replMode() && controller()->awaitingUserCommand() == 0; }, 10000))
        << state();
    processEvents(300);
    const QString shown = consoleText();
    EXPECT_EQ(controller()->didEnterReplModeCounter(), 1);
    for (const char* tick : { "tick 0", "tick 1", "tick 2", "tick 3" })
        EXPECT_EQ(shown.count(QLatin1String(tick)), 1) << tick << "\n" << shown.toStdString();
    // The typed line shows once, at the prompt where it was typed.
    EXPECT_EQ(shown.count(QLatin1String("slow")), 1) << shown.toStdString();
    stopDebugging();
}

// Resting the mouse on a variable's name shows its records in a pop-up beside the word; two records of
// that name both show. Other words show nothing. The pop-up stays while the mouse is near it, never gets
// wider than 50 rows, and closes when the text changes, unless a value is being edited.
TEST_F(DebuggerControls, HoveringAVariableShowsItsRecordsInAPopUp)
{
    debug("fakestop");
    ASSERT_TRUE(waitUntil([&] { return controller()->variables().size() == 3; }, 10000)) << state();
    const Index count = Program.indexOf("count");
    const Index label = Program.indexOf("label");
    const Index keyword = Program.indexOf("int count");

    hover(keyword);
    EXPECT_FALSE(popupShown()) << "a word that names no variable";
    hover(count + 2);
    ASSERT_TRUE(waitUntil([&] { return popupShown(); }, 3000));
    EXPECT_EQ(popupRows(), (QStringList { QStringLiteral("count = (int) 41"), QStringLiteral("count = (long) 7") }));
    ASSERT_TRUE(hoverer()->wordMark() && hoverer()->wordMark()->isVisible());
    {
        // A frame sets the pop-up apart from the code around it: its edge is drawn in another colour
        // than its inside.
        const QImage drawn = hoverer()->popup()->grab().toImage();
        const QColor inside = ColorController::shared().currentBackgroundColor();
        EXPECT_NE(drawn.pixelColor(0, drawn.height() / 2).rgb(), inside.rgb());
        EXPECT_NE(drawn.pixelColor(drawn.width() / 2, drawn.height() - 1).rgb(), inside.rgb());
    }
    const QRect popup = hoverer()->popup()->geometry();
    const QRect word(hoverer()->wordMark()->mapToGlobal(QPoint(0, 0)), hoverer()->wordMark()->size());
    EXPECT_GT(popup.left(), word.right()) << "beside the word, on its right";

    // Within 10 points of the pop-up's outline it stays; further away it closes.
    const QRect outline(hoverer()->outlineView()->mapToGlobal(QPoint(0, 0)), hoverer()->outlineView()->size());
    moveMouseTo(QPoint(outline.right() + 8, outline.center().y()));
    EXPECT_TRUE(popupShown());
    moveMouseTo(QPoint(outline.right() + 40, outline.center().y() + 40));
    EXPECT_FALSE(popupShown());
    EXPECT_FALSE(hoverer()->wordMark());

    // A long value: the pop-up is 50 row pitches wide at most.
    hover(label + 1);
    ASSERT_TRUE(waitUntil([&] { return popupShown(); }, 3000));
    const int pitch = hoverer()->outlineView()->rowHeight();
    EXPECT_EQ(hoverer()->popup()->width(), 50 * pitch);

    // Editing a value keeps the pop-up whatever the mouse does; the edit goes to the debugger's "set".
    QMenu* actions = hoverer()->menuForRow(hoverer()->outlineView()->model()->index(0, 0));
    QStringList titles;
    for (QAction* item : actions->actions())
        titles.append(item->text());
    EXPECT_EQ(titles.first(), QStringLiteral("Reveal in Variables View"));
    for (QAction* item : actions->actions()) {
        if (item->text() == QLatin1String("Edit Value")) {
            ASSERT_TRUE(item->isEnabled());
            item->trigger();
        }
    }
    delete actions;
    processEvents(50);
    ASSERT_TRUE(hoverer()->outlineView()->isEditing());
    moveMouseTo(editor().mapToGlobal(QPoint(2, 2)));
    EXPECT_TRUE(popupShown()) << "kept while editing";
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("\"y\""));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return consoleText().contains(QLatin1String("set label \"y\"")); }, 5000)) << state();
    moveMouseTo(editor().mapToGlobal(QPoint(2, 2)));
    EXPECT_FALSE(popupShown());

    // Typing in the editor closes it.
    hover(count);
    ASSERT_TRUE(waitUntil([&] { return popupShown(); }, 3000));
    window()->activateWindow();
    editor().setFocus();
    const QString before = text();
    type(QStringLiteral(" "));
    EXPECT_NE(text(), before);
    EXPECT_TRUE(waitUntil([&] { return !popupShown(); }, 2000));
    // A listing that lands now (the "set" above asks for one) leaves it closed until the mouse moves.
    hoverer()->updateHover();
    processEvents(50);
    EXPECT_FALSE(popupShown()) << "reopened before the mouse moved";

    // Turning the setting off (from the variables' menu) closes the pop-up and keeps it closed.
    hover(text().indexOf(QLatin1String("count")) + 1);
    ASSERT_TRUE(waitUntil([&] { return popupShown(); }, 3000));
    QMenu* menu = pane()->variableMenu(QModelIndex());
    for (QAction* item : menu->actions()) {
        if (item->text() == QLatin1String("Show Variables on Hover")) {
            EXPECT_TRUE(item->isChecked());
            item->trigger();
        }
    }
    delete menu;
    EXPECT_FALSE(popupShown());
    hover(text().indexOf(QLatin1String("count")) + 2);
    EXPECT_FALSE(popupShown());
    DebuggerHover::toggleEnabled();
    stopDebugging();
}

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// A value edited in the variables outline, then Continue from the toolbar: the Run menu's Stop and Pause
// stay on all the while, and Ctrl+. stops the run with no click in the editor first.
TEST_F(DebuggerControls, AfterEditingAValueAndContinuingTheKeysStillReachTheRun)
{
    debug("fakepause");
    ThemeSelectionOutlineView* view = pane()->variablesView();
    ASSERT_TRUE(waitUntil([&] { return pane()->variablesModel()->rowCount() > 0; }, 10000)) << state();
    const QModelIndex count = pane()->variablesModel()->index(0, 0);
    view->setCurrentIndex(count);
    view->edit(count);
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("debuggerValueEditor"));
    ASSERT_TRUE(field && field->isVisible());
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    press(QStringLiteral("Ctrl+A"));
    type(QStringLiteral("42"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return controller()->debuggerLog().text().contains(QLatin1String("set count 42")); }, 10000)) << state();
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Run/Stop")));
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Run/Continue Execution")));

    clickButton(bar()->runPauseButton());
    ASSERT_TRUE(waitUntil([&] { return !controller()->isUserInterfacePaused(); }, 5000)) << state();
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Run/Stop")));
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Run/Pause Execution")));
    press(QStringLiteral("Ctrl+."));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 5000)) << state();
}

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// A debugger that never answers, hanging or printing what no pattern knows: once its limit has passed the
// console says so, naming it, and Stop still ends the run.
TEST_F(DebuggerControls, ADebuggerThatNeverAnswersIsReportedByName)
{
    for (const char* bundle : { "fakehang", "fakegarbage" }) {
        SCOPED_TRACE(bundle);
        open(writeFile(QStringLiteral("program.") + QLatin1String(bundle), Program));
        clickGutter(3);
        menu(QStringLiteral("Run/Debug"));
        const QString message = QStringLiteral("The debugger \"%1\" has not answered within").arg(QLatin1String(bundle));
        ASSERT_TRUE(waitUntil([&] { return consoleText().contains(message); }, DebugController::AnswerLimitMs + 30000)) << state();
        EXPECT_TRUE(program().document()->isProcessing());
        stopDebugging();
    }
}

} // namespace
} // namespace qv::e2e
