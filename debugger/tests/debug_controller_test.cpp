// A debug run of the fake debugger (tests/data/fake_debugger.sh) through a bundle script the test writes:
// the stops it reports, what the controller marks and asks, and how it tells paused from running.
#include "debugger/tests/debug_controller_test_support.h"

#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "editor/view/editor_breakpoints.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>

#include <signal.h>

namespace qv {
namespace {

// The documents as a test sees them: what was marked where, and which tabs were selected.
class RecordingLink : public DebugDocumentLink {
public:
    QList<FileBreakpoint> breakpoints() override { return initialBreakpoints; }
    std::optional<QString> filePathOfBreakpointSender(const void* sender) override
    {
        return senders.contains(sender) ? std::optional<QString>(senders.value(sender)) : std::nullopt;
    }
    bool hasBreakpointAtLine(quint64 line) override { return breakpointLines.contains(line); }
    bool isTemporaryBreakpoint(const QVariant& breakpoint) const override { return breakpoint.toBool(); }
    void setRecordingLineAdjustments(bool) override { }
    void setHighlightedLine(quint64 line) override
    {
        if (line != 0)
            highlightLine(QString(), line, QStringLiteral("Paused"), 2, false);
    }
    void highlightLine(const QString& path, quint64 line, const QString& text, int type, bool) override
    {
        marks.append(QStringLiteral("%1:%2 %3 (%4)").arg(path).arg(line).arg(text).arg(type));
    }
    void clearHighlightedLine(const QString&) override { }
    std::optional<bool> breakpointAtLine(const QString& path, quint64 line) override
    {
        return path.isEmpty() && breakpointLines.contains(line) ? std::optional<bool>(false) : std::nullopt;
    }
    bool isFileOpen(const QString& path) override { return openFiles.contains(path); }
    bool openFile(const QString& path) override
    {
        opened.append(path);
        openFiles.append(path);
        return true;
    }
    void setAlternateFile(const QString& path, bool alternate) override
    {
        alternates.append((alternate ? QStringLiteral("+") : QStringLiteral("-")) + path);
    }
    void selectTab(const QString& path) override { tabs.append(path); }
    void setStatus(int status, const QString&) override { statuses.append(status); }

    QList<FileBreakpoint> initialBreakpoints;
    QHash<const void*, QString> senders;
    QList<quint64> breakpointLines;
    QStringList openFiles;
    QStringList marks;
    QStringList opened;
    QStringList alternates;
    QStringList tabs;
    QList<int> statuses;
};

class FakeDebugging : public test::DebugControllerTest {
protected:
    void SetUp() override
    {
        test::DebugControllerTest::SetUp();
        auto link = std::make_unique<RecordingLink>();
        m_link = link.get();
        m_controller->setDocumentLink(std::move(link));
        writeFile(QStringLiteral("program.c"), "int main(void) { return 0; }\n");
    }
    void TearDown() override
    {
        m_runner.stop();
        waitUntil([&] { return !m_runner.isRunning(); }, 5000);
    }
    // A bundle over the fake debugger: "where" is answered by where.json (its parse reads that file),
    // every operation it is asked is logged to ops.log with its arguments, every line the debugger reads
    // to read.log. `cases` adds or overrides operations.
    void writeBundle(const QString& options, const QString& cases = {})
    {
        const QString dir = m_folder.path();
        writeScript(QStringLiteral("dir='%1'\n"
                                   "echo \"$*\" >> \"$dir/ops.log\"\n"
                                   "case \"$1\" in\n"
                                   "%3"
                                   "  prompt-pattern) echo '^\\(fake\\) $' ;;\n"
                                   "  options) echo '%2' ;;\n"
                                   "  launch) echo 'say launched' ;;\n"
                                   "  continue) echo 'say continuing' ;;\n"
                                   "  step-over) echo 'say stepped' ;;\n"
                                   "  step-in) echo 'say stepped in' ;;\n"
                                   "  where) echo 'say where' ;;\n"
                                   "  where-parse) cat \"$dir/where.json\" 2>/dev/null ;;\n"
                                   "  variables) echo 'say vars' ;;\n"
                                   "  variables-parse) cat \"$dir/vars.json\" 2>/dev/null ;;\n"
                                   "  breakpoint-set) echo \"say set $2:$3 $4\" ;;\n"
                                   "  breakpoint-clear) echo \"say clear $2:$3\" ;;\n"
                                   "  debugger-server) exec sleep 600 ;;\n"
                                   "  debugger-client) FAKE_LOG=\"$dir/read.log\" exec /bin/bash '%4' ;;\n"
                                   "esac\n")
                        .arg(dir, options, cases, QStringLiteral(QV_TEST_DATA_DIR "/fake_debugger.sh"))
                        .toUtf8());
    }
    void where(const QByteArray& json) { writeFile(QStringLiteral("where.json"), json); }
    QStringList logLines(const QString& name)
    {
        QFile file(m_folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool paused(int ms = 10000)
    {
        return waitUntil([&] { return m_controller->isUserInterfacePaused(); }, ms);
    }

    RecordingLink* m_link = nullptr;
};

// Several threads: the mark's text names the thread of the reason; the frames list sorts the threads.
TEST_F(FakeDebugging, AStopMarksTheCurrentLineWithTheReasonOfItsThread)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"));
    where(R"([{"file":"program.c","line":5,"thread":"2","name":"work","current":true},
              {"file":"program.c","line":9,"thread":"main","name":"main","stop_reason":"signal caught"}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    EXPECT_EQ(m_link->marks.last(), QStringLiteral(":5 Thread: main: signal caught (2)"));
    EXPECT_EQ(m_controller->currentLine(), 5u);
    ASSERT_EQ(m_controller->stack().size(), 2);
    EXPECT_EQ(m_controller->stack()[0].displayName, QStringLiteral("Thread: main"));
    EXPECT_EQ(m_controller->stack()[1].displayName, QStringLiteral("Thread 2"));
    EXPECT_EQ(m_controller->selectedFrameIndex(), 0);
}

// An answer that holds only an error names no place: the program is not shown paused and the error is
// logged.
TEST_F(FakeDebugging, AnErrorOnlyAnswerShowsNoStopAndIsLogged)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"));
    where(R"([{"error":"no frame selected"}])");
    debug();
    ASSERT_TRUE(waitUntil([&] { return m_controller->debuggerLog().text().contains(QStringLiteral("no frame selected")); }))
        << log();
    m_runner.stop();
    EXPECT_TRUE(m_controller->debuggerLog().text().contains(
        QStringLiteral("Error: Debugger \"where\" command error: no frame selected")))
        << log();
    EXPECT_FALSE(m_controller->isUserInterfacePaused());
    EXPECT_TRUE(m_link->marks.filter(QStringLiteral("no frame")).isEmpty());
}

// Stopped inside a library while stepping over: the nearest frame of the debugged file is marked and
// the debugger is asked to switch to it, after which it reports that frame as current.
TEST_F(FakeDebugging, AStopInALibraryMarksTheNearestFrameOfTheDebuggedFileAndSelectsIt)
{
    writeFile(QStringLiteral("selected.json"),
        R"([{"file":"/usr/lib/libc.so.6","line":40,"name":"memcpy","frame_number":"0"},
            {"file":"program.c","line":7,"name":"main","frame_number":"1","current":true}])");
    writeBundle(QStringLiteral("prompt_indicates_paused=1"),
        QStringLiteral("  select-frame) cp \"$dir/selected.json\" \"$dir/where.json\"; echo \"say frame $2 $3 $4 $5\" ;;\n"));
    where(R"([{"file":"/usr/lib/libc.so.6","line":40,"name":"memcpy","frame_number":"0","current":true},
              {"file":"program.c","line":7,"name":"main","frame_number":"1"}])");
    debug();
    ASSERT_TRUE(waitUntil([&] { return logLines(QStringLiteral("read.log")).contains(QStringLiteral("say frame 1 0 0 0")); }))
        << log();
    EXPECT_EQ(m_link->marks.value(0), QStringLiteral(":7 Paused (2)"));
    ASSERT_TRUE(paused()) << log();
    EXPECT_EQ(m_link->marks.last(), QStringLiteral(":7 Paused (2)"));
    EXPECT_EQ(m_controller->selectedFrameIndex(), 1);
    EXPECT_TRUE(m_link->opened.isEmpty());
}

// A frame in another file of the project: after a step in, a file that is not open is opened, becomes
// the alternate document with the line marked; the next stop there reuses its tab.
TEST_F(FakeDebugging, AStepIntoAnotherFileOpensItAndMarksTheLine)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"));
    const QString other = m_folder.filePath(QStringLiteral("util.c"));
    writeFile(QStringLiteral("util.c"), "int twice(int x)\n{\n    return 2 * x;\n}\n");
    where(R"([{"file":"program.c","line":3,"current":true}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    where(QStringLiteral(R"([{"file":"%1","line":3,"current":true},{"file":"program.c","line":3}])").arg(other).toUtf8());
    m_controller->stepIn();
    ASSERT_TRUE(waitUntil([&] { return m_link->marks.last().startsWith(other); })) << log();
    EXPECT_EQ(m_link->marks.last(), other + QStringLiteral(":3 Step In (2)"));
    EXPECT_EQ(m_link->opened, QStringList { other });
    EXPECT_EQ(m_link->alternates, QStringList { QStringLiteral("+") + other });
    EXPECT_EQ(m_link->tabs.last(), other);
    EXPECT_EQ(m_controller->alternateFile(), other);

    const qsizetype marks = m_link->marks.size();
    m_controller->stepOver();
    ASSERT_TRUE(waitUntil([&] { return m_link->marks.size() > marks; })) << log();
    EXPECT_EQ(m_link->marks.last(), other + QStringLiteral(":3 Step Over (2)"));
    EXPECT_EQ(m_link->opened.size(), 1);
    EXPECT_EQ(m_link->alternates.size(), 1);
}

// "variables-parse" answering nothing: the debugger's own output is read as the JSON.
TEST_F(FakeDebugging, AnEmptyVariablesParseAnswerReadsTheDebuggersOutput)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"),
        QStringLiteral("  variables) echo 'say [{\"name\":\"raw\",\"value\":\"1\"}]' ;;\n  variables-parse) ;;\n"));
    where(R"([{"file":"program.c","line":3,"current":true}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    ASSERT_TRUE(waitUntil([&] { return !m_controller->variables().isEmpty(); })) << log();
    EXPECT_EQ(m_controller->variables().first()->name, QStringLiteral("raw"));
    EXPECT_EQ(m_controller->variables().first()->valueText(), QStringLiteral("1"));
}

// Whether the predicate holds all the time for that long.
bool holds(const std::function<bool()>& predicate, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (!predicate())
            return false;
        waitUntil([] { return false; }, 20);
    }
    return predicate();
}

// A typed command makes the program run: the running look comes 0.6 s later, so a command answered at
// once never shows it and one that takes longer does, until the next prompt pauses again.
TEST_F(FakeDebugging, TheRunningLookComesAfterTheUnpauseDelay)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"));
    where(R"([{"file":"program.c","line":3,"current":true}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    m_controller->sendUserCommand(QStringLiteral("say quick"));
    EXPECT_TRUE(holds([&] { return m_controller->isUserInterfacePaused(); }, 900));

    m_controller->sendUserCommand(QStringLiteral("nap 1.6"));
    EXPECT_TRUE(holds([&] { return m_controller->isUserInterfacePaused(); }, 400));
    EXPECT_TRUE(waitUntil([&] { return !m_controller->isUserInterfacePaused(); }, 700));
    EXPECT_EQ(m_link->statuses.last(), 1);
    EXPECT_TRUE(paused(5000));
    EXPECT_EQ(m_link->statuses.last(), 6);
}

// Choosing frames by click: the current frame sends nothing; another one runs "select-frame" with the new
// number and thread and the current number and thread.
TEST_F(FakeDebugging, AClickedFrameIsSelectedThroughTheScriptWithItsNumbersAndThreads)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"),
        QStringLiteral("  select-frame) echo \"say frame $2 $3 $4 $5\" ;;\n"));
    where(R"([{"file":"program.c","line":3,"thread":"1","frame_number":0,"current":true},
              {"file":"program.c","line":5,"thread":"1","frame_number":1},
              {"file":"program.c","line":7,"thread":"1","frame_number":2}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    ASSERT_EQ(m_controller->stack().size(), 1);
    const DebuggerFrames frames = m_controller->stack().first().frames;
    EXPECT_TRUE(m_controller->selectStackFrameByClick(frames[0]));
    EXPECT_TRUE(logLines(QStringLiteral("ops.log")).filter(QStringLiteral("select-frame")).isEmpty());
    EXPECT_TRUE(m_controller->selectStackFrameByClick(frames[2]));
    EXPECT_EQ(logLines(QStringLiteral("ops.log")).filter(QStringLiteral("select-frame")),
        QStringList { QStringLiteral("select-frame 2 1 0 1") });
}

// Without "select-frame" a chosen frame is shown in place of the debugger's: the variables go, the mark
// moves; choosing the real frame again brings its variables back without a new listing.
TEST_F(FakeDebugging, WithoutSelectFrameTheFrameIsSimulatedAndTheVariablesComeBack)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"));
    writeFile(QStringLiteral("vars.json"), R"([{"name":"x","value":"1"}])");
    where(R"([{"file":"program.c","line":3,"frame_number":0,"current":true},
              {"file":"program.c","line":9,"frame_number":1}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    ASSERT_TRUE(waitUntil([&] { return m_controller->variables().size() == 1; })) << log();
    const qsizetype listings = logLines(QStringLiteral("read.log")).count(QStringLiteral("say vars"));
    const DebuggerFrames frames = m_controller->stack().first().frames;

    EXPECT_TRUE(m_controller->selectStackFrameByClick(frames[1]));
    EXPECT_TRUE(m_controller->variables().isEmpty());
    EXPECT_EQ(m_controller->currentLine(), 9u);
    EXPECT_EQ(m_controller->selectedFrameIndex(), 1);

    EXPECT_TRUE(m_controller->selectStackFrameByClick(m_controller->stack().first().frames[0]));
    ASSERT_EQ(m_controller->variables().size(), 1);
    EXPECT_EQ(m_controller->variables().first()->name, QStringLiteral("x"));
    EXPECT_EQ(m_controller->currentLine(), 3u);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(logLines(QStringLiteral("read.log")).count(QStringLiteral("say vars")), listings);
}

// The settings of the variables view: showing types only redraws, showing all asks for a new listing, the
// sort mode reorders at once; each reaches the script's environment. An edit that changes nothing sends
// nothing; a new value goes through the script's "set" with the value as an argument.
TEST_F(FakeDebugging, VariableSettingsAndEditsReachTheScript)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"),
        QStringLiteral("  variables) echo \"$QV_DEBUGGER_VARIABLES_SHOW_ALL $QV_DEBUGGER_VARIABLES_SORT_MODE\" >> \"$dir/env.log\";"
                       " echo 'say vars' ;;\n"
                       "  set) [ -n \"$3\" ] && echo \"say set $2 $3\" || echo 'say settable' ;;\n"));
    writeFile(QStringLiteral("vars.json"), R"([{"name":"x","value":"1"},{"name":"a","value":"2"}])");
    where(R"([{"file":"program.c","line":3,"current":true}])");
    UserDefaults::standard().setInteger(1, QStringLiteral("DebuggerVariablesSortMode"));
    debug();
    ASSERT_TRUE(paused()) << log();
    ASSERT_TRUE(waitUntil([&] { return m_controller->variables().size() == 2; })) << log();
    const auto listings = [&] { return logLines(QStringLiteral("read.log")).count(QStringLiteral("say vars")); };
    const qsizetype before = listings();

    QSignalSpy redrawn(m_controller, &DebugController::variablesDisplayChanged);
    const bool types = m_controller->variablesDisplayTypes();
    m_controller->toggleShowTypes();
    EXPECT_EQ(m_controller->variablesDisplayTypes(), !types);
    EXPECT_EQ(redrawn.size(), 1);
    EXPECT_EQ(UserDefaults::standard().objectForKey(QStringLiteral("DebuggerVariablesDisplayTypes")).toMap().value("fake"), !types);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(listings(), before);

    m_controller->setVariablesSortMode(2);
    EXPECT_EQ(m_controller->variables().first()->name, QStringLiteral("a"));
    m_controller->toggleShowAllVariables();
    ASSERT_TRUE(waitUntil([&] { return listings() == before + 1; })) << log();
    EXPECT_EQ(logLines(QStringLiteral("env.log")).last(), QStringLiteral("1 2"));

    const DebuggerVariables x { m_controller->variables().last() };
    ASSERT_EQ(x.first()->name, QStringLiteral("x"));
    EXPECT_TRUE(m_controller->canSetVariable(x));
    m_controller->setVariableValue(x, QStringLiteral("1"));
    EXPECT_TRUE(logLines(QStringLiteral("ops.log")).filter(QRegularExpression(QStringLiteral("^set x 1 "))).isEmpty());
    m_controller->setVariableValue(x, QStringLiteral("42"));
    EXPECT_EQ(logLines(QStringLiteral("ops.log")).filter(QRegularExpression(QStringLiteral("^set x 42 "))).size(), 1);
    UserDefaults::standard().setInteger(0, QStringLiteral("DebuggerVariablesSortMode"));
}

// Typed commands: the answer shows as the command's result; a line of blanks is no command at all (nothing
// is read by the debugger, nothing awaited, no running look); the arrow keys walk the history.
TEST_F(FakeDebugging, TypedCommandsAnswerAsResultsAndTheHistoryIsWalked)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"));
    where(R"([{"file":"program.c","line":3,"current":true}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    m_controller->sendUserCommand(QStringLiteral("   \n"));
    EXPECT_EQ(m_controller->awaitingUserCommand(), 0);
    EXPECT_TRUE(holds([&] { return m_controller->isUserInterfacePaused(); }, 700));
    for (const QString& line : logLines(QStringLiteral("read.log")))
        EXPECT_FALSE(line.trimmed().isEmpty());
    EXPECT_EQ(m_controller->historicalUserCommand(true), QString());

    m_controller->sendUserCommand(QStringLiteral("say first\n"));
    EXPECT_EQ(m_controller->awaitingUserCommand(), 1);
    ASSERT_TRUE(waitUntil([&] { return m_console.lines.contains(QStringLiteral("console.debugger.command-result|first\n")); }))
        << m_console.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_controller->awaitingUserCommand(), 0);
    m_controller->sendUserCommand(QStringLiteral("say second"));
    ASSERT_TRUE(waitUntil([&] { return m_console.lines.contains(QStringLiteral("console.debugger.command-result|second\n")); }));
    ASSERT_TRUE(paused()) << log();

    const QStringList walked { m_controller->historicalUserCommand(true), m_controller->historicalUserCommand(true),
        m_controller->historicalUserCommand(true), m_controller->historicalUserCommand(false),
        m_controller->historicalUserCommand(false) };
    EXPECT_EQ(walked, (QStringList { "say second", "say first", "say first", "say second", "" }));
}

// Polling "where" at the prompts: the same useless answer twice stops it; new output starts it again.
TEST_F(FakeDebugging, PollingStopsAtARepeatedUselessAnswerUntilNewOutput)
{
    writeBundle(QString());
    debug();
    auto polls = [&] { return logLines(QStringLiteral("read.log")).count(QStringLiteral("say where")); };
    ASSERT_TRUE(waitUntil([&] { return polls() == 2; })) << log();
    EXPECT_TRUE(holds([&] { return polls() == 2; }, 1000));
    EXPECT_FALSE(m_controller->isPaused());

    where(R"([{"file":"program.c","line":4,"current":true}])");
    m_controller->sendUserCommand(QStringLiteral("late news"));
    ASSERT_TRUE(paused()) << log();
    EXPECT_EQ(m_controller->currentLine(), 4u);
}

// The termination pattern's group 1 is the run's exit status; the line shows in the console unless the
// user hides it.
TEST_F(FakeDebugging, TheTerminationPatternEndsTheRunWithItsStatus)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"),
        QStringLiteral("  termination-pattern) echo '^exited with (\\d+)$' ;;\n"));
    where(R"([{"file":"program.c","line":3,"current":true}])");
    for (const bool hidden : { false, true }) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        UserDefaults::standard().setBool(hidden, QStringLiteral("DebuggerHideTerminationMessage"));
        m_console.lines.clear();
        m_delegate.finishes.clear();
        debug();
        ASSERT_TRUE(paused()) << log();
        m_controller->sendUserCommand(QStringLiteral("say exited with 3"));
        ASSERT_TRUE(waitUntil([&] { return !m_delegate.finishes.isEmpty(); })) << log();
        EXPECT_EQ(m_delegate.finishes, QList<int> { 3 });
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(m_console.lines.filter(QStringLiteral("console.debugger.termination.debugger.fake|exited with 3")).size(),
            hidden ? 0 : 1)
            << m_console.lines.join(QLatin1Char('\n')).toStdString();
    }
    UserDefaults::standard().removeObjectForKey(QStringLiteral("DebuggerHideTerminationMessage"));
}

// The run waits a moment after the reported exit for the program's last output; a debugger that ends
// within that moment still ends the run with the status it reported, not as a run stopped.
TEST_F(FakeDebugging, ADebuggerEndingRightAfterTheReportedExitKeepsItsStatus)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"),
        QStringLiteral("  termination-pattern) echo '^exited with (\\d+)$' ;;\n"));
    where(R"([{"file":"program.c","line":3,"current":true}])");
    debug();
    ASSERT_TRUE(paused()) << log();
    m_delegate.finishes.clear();
    m_controller->sendUserCommand(QStringLiteral("say exited with 5"));
    m_controller->sendUserCommand(QStringLiteral("quit"));
    ASSERT_TRUE(waitUntil([&] { return !m_delegate.finishes.isEmpty(); })) << log();
    EXPECT_EQ(m_delegate.finishes, QList<int> { 5 });
}

// A debugger that never launched the program, stopped by the user with nothing in the console: after
// four seconds that is a debugger that failed; after two it is not yet.
TEST_F(FakeDebugging, StoppingADebuggerThatNeverLaunchedAlertsOnlyAfterAWhile)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1,setup_at_first_line=1"),
        QStringLiteral("  debugger-client) exec sleep 600 ;;\n"));
    int alerts = 0;
    m_runner.setDebuggerFailedAlert([&](const QString&, std::function<void(Runner::DebuggerFailedChoice)> handler) {
        ++alerts;
        handler(Runner::DebuggerFailedChoice::Close);
    });
    for (const int seconds : { 2, 4 }) {
        SCOPED_TRACE(seconds);
        debug();
        ASSERT_TRUE(waitUntil([&] { return m_controller->promptProcess() != nullptr; }));
        waitUntil([] { return false; }, seconds * 1000);
        EXPECT_FALSE(m_controller->didLaunch());
        m_runner.stop();
        waitUntil([&] { return !m_runner.isRunning(); }, 5000);
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(alerts, seconds == 2 ? 0 : 1) << m_console.text().toStdString();
    }
}

// Breakpoints while debugging: another open file of the language gets its own path, a file of another
// language nothing; a removal of several sends a clear for each; a temporary breakpoint set while paused
// is run to; while the program runs freely it is interrupted for a new breakpoint and goes on.
TEST_F(FakeDebugging, BreakpointChangesReachTheDebugger)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1"), QStringLiteral("  continue) echo 'nap 2' ;;\n"));
    where(R"([{"file":"program.c","line":3,"current":true}])");
    const int debuggedEditor = 0;
    const int otherEditor = 0;
    const int foreignEditor = 0;
    m_link->senders.insert(&debuggedEditor, QString());
    m_link->senders.insert(&otherEditor, QStringLiteral("/work/util.c"));
    debug();
    ASSERT_TRUE(paused()) << log();
    // Posted while the debugger still lists the variables: the paused program is not interrupted.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto ops = [&](const QString& operation) { return logLines(QStringLiteral("ops.log")).filter(QRegularExpression(QLatin1Char('^') + operation)); };

    center.post(EditorDidAddBreakpointNotification, &otherEditor, { { "originalLine", 4 }, { "breakpoint", false } });
    center.post(EditorDidAddBreakpointNotification, &foreignEditor, { { "originalLine", 5 }, { "breakpoint", false } });
    EXPECT_EQ(ops(QStringLiteral("breakpoint-set")), QStringList { QStringLiteral("breakpoint-set /work/util.c 4 0") });

    center.post(EditorDidRemoveBreakpointNotification, &debuggedEditor,
        { { "array", QVariantList { QVariantMap { { "originalLine", 1 } }, QVariantMap { { "originalLine", 2 } },
                         QVariantMap { { "originalLine", 3 } } } } });
    EXPECT_EQ(ops(QStringLiteral("breakpoint-clear")).size(), 3);

    const QString program = m_folder.filePath(QStringLiteral("program.c"));
    center.post(EditorDidAddBreakpointNotification, &debuggedEditor, { { "originalLine", 7 }, { "breakpoint", true } });
    ASSERT_TRUE(waitUntil([&] { return logLines(QStringLiteral("read.log")).contains(QStringLiteral("nap 2")); }))
        << logLines(QStringLiteral("read.log")).join(QLatin1Char('\n')).toStdString();
    const QStringList read = logLines(QStringLiteral("read.log"));
    EXPECT_EQ(read.indexOf(QStringLiteral("say set %1:7 1").arg(program)) + 1, read.indexOf(QStringLiteral("nap 2")));
    ASSERT_TRUE(waitUntil([&] { return !m_controller->isPaused(); })) << log();
    ASSERT_TRUE(paused(5000)) << log();

    // Running freely after a continue that takes a while: interrupted, set, continued.
    m_controller->run();
    ASSERT_TRUE(waitUntil([&] { return logLines(QStringLiteral("read.log")).count(QStringLiteral("nap 2")) == 2; })) << log();
    waitUntil([] { return false; }, 300);
    center.post(EditorDidAddBreakpointNotification, &debuggedEditor, { { "originalLine", 9 }, { "breakpoint", false } });
    ASSERT_TRUE(waitUntil([&] { return logLines(QStringLiteral("read.log")).count(QStringLiteral("nap 2")) == 3; }, 1500))
        << logLines(QStringLiteral("read.log")).join(QLatin1Char('\n')).toStdString();
    const QStringList after = logLines(QStringLiteral("read.log"));
    EXPECT_EQ(after.mid(after.lastIndexOf(QStringLiteral("say set %1:9 0").arg(program)) - 1),
        (QStringList { QStringLiteral("nap 2"), QStringLiteral("say set %1:9 0").arg(program), QStringLiteral("nap 2") }));
}

// With the setup at the first line the first run launches the program; later runs continue it.
TEST_F(FakeDebugging, TheFirstRunAfterASetupAtTheFirstLineLaunches)
{
    writeBundle(QStringLiteral("prompt_indicates_paused=1,setup_at_first_line=1"));
    where(R"([{"file":"program.c","line":1,"current":true}])");
    m_link->breakpointLines = { 1 }; // the program stays at its first line
    debug();
    ASSERT_TRUE(paused()) << log();
    EXPECT_FALSE(logLines(QStringLiteral("read.log")).contains(QStringLiteral("say launched")));
    m_controller->run();
    ASSERT_TRUE(waitUntil([&] { return logLines(QStringLiteral("read.log")).contains(QStringLiteral("say launched")); }));
    ASSERT_TRUE(paused()) << log();
    m_controller->run();
    ASSERT_TRUE(waitUntil([&] { return logLines(QStringLiteral("read.log")).contains(QStringLiteral("say continuing")); }));
    EXPECT_EQ(m_controller->lastDebuggerAction(), DebugController::Action::Continue);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Group 1 of a termination line: an exit status, or the signal that ended the program (as the run
// numbers a signal's end: 256 plus the signal).
TEST(DebuggerTermination, StatusFromANumberOrASignalsName)
{
    const std::pair<const char*, int> cases[] = { { "3", 3 }, { "0", 0 }, { "", 0 }, { "SIGSEGV", 256 + SIGSEGV },
        { "SIGABRT", 256 + SIGABRT }, { "SIGKILL", 256 + SIGKILL }, { "SIGNOPE", 0 }, { "SIG", 0 } };
    for (const auto& [group, status] : cases)
        EXPECT_EQ(DebugController::terminationStatusOf(QLatin1String(group)), status) << group;
}

} // namespace
} // namespace qv
