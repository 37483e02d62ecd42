/*
 * Drives a Runner through whole runs with real shell processes and checks what reaches the
 * console, the delegate and the debugger. The fixture connects the runner to fakes: the delegate
 * answers its questions from plain fields and records each finish, and the console records text
 * with its scope. A test sets those fields, starts a run, and lets waitUntil turn the event loop
 * until the run has ended. Several tests depend on short sleeps in their scripts, because stdout
 * and stderr are read separately and would otherwise have no fixed order.
 */
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/run_command.h"
#include "run/run_helper.h"
#include "run/runner.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace qv {
namespace {

// A console that keeps its text and the scope of every stretch, merging neighbours of one scope.
class FakeConsole : public RunnerConsole {
public:
    QString text() const override { return m_text; }
    void clear() override
    {
        m_text.clear();
        scoped.clear();
    }
    void appendString(
        const QString& string, const QStringList& scopeNames, bool breakLine, Range* appendedLines) override
    {
        // The added newline has an empty scope, so it does not count as part of a stdout or stderr
        // stretch.
        if (breakLine && !m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n')))
            append(QStringLiteral("\n"), {});
        // The reported range starts at the beginning of the line the text lands on, not at the
        // text itself. With "ab\ncd" in the console and "ef" appended, the last newline is at 2,
        // so the range is (3, 4) and covers "cdef". Without a newline lastIndexOf gives -1 and the
        // range starts at 0.
        const qsizetype lineStart = m_text.lastIndexOf(QLatin1Char('\n')) + 1;
        largestAppend = std::max(largestAppend, string.size());
        // Only the first scope name is kept; an empty list gives an empty scope.
        append(string, scopeNames.value(0));
        if (appendedLines)
            *appendedLines = Range(lineStart, m_text.size() - lineStart);
    }
    void deleteCharacters(Range range) override
    {
        // Stretches hold no positions, so they can't be trimmed to match a deletion. They are
        // dropped, and stretches() then covers only text appended afterwards.
        m_text.remove(range.location, range.length);
        scoped.clear();
    }
    void setProgrammaticTextChange(bool programmatic) override { programmaticChanges.append(programmatic); }
    void beginRunning() override { ++begins; }
    void endRunning() override { ++ends; }

    // "scope:text" for each stretch.
    QStringList stretches() const
    {
        QStringList list;
        for (const auto& [scope, text] : scoped)
            list.append(scope + QLatin1Char(':') + text);
        return list;
    }

    QString m_text;
    QList<std::pair<QString, QString>> scoped;
    QList<bool> programmaticChanges;
    qsizetype largestAppend = 0;
    int begins = 0, ends = 0;

private:
    void append(const QString& string, const QString& scope)
    {
        m_text += string;
        if (!scoped.isEmpty() && scoped.last().first == scope)
            scoped.last().second += string;
        else
            scoped.append({ scope, string });
    }
};

// Stands in for the debugger front end. It holds on to the client process it is given, so a test
// can inspect it after the run and TearDown can stop it.
class FakeDebugController : public RunnerDebugController {
public:
    void setDebugger(const QString& name) override { m_debugger = name; }
    QString debugger() const override { return m_debugger; }
    void beginDebugging(std::shared_ptr<Process> client, const Process::Environment&, const QString&) override
    {
        this->client = std::move(client);
    }
    void stop() override { ++stops; }
    bool didLaunch() const override { return launched; }

    QString m_debugger;
    std::shared_ptr<Process> client;
    bool launched = true;
    int stops = 0;
};

// What the delegate saw at the end of one run. An unset piped means no copy was available, which
// differs from an empty copy.
struct Finish {
    int status;
    QString text;
    std::optional<QString> piped;
};

class FakeDelegate : public RunnerDelegate {
public:
    void saveForRunner(Runner&, bool, std::function<void(const QString&)> completion) override
    {
        // A deferred completion stays in saves until the test calls it, so a test can decide when,
        // and in which order, the saves of several runs finish.
        if (deferSave)
            saves.append(std::move(completion));
        else
            completion(path);
    }
    std::optional<RunnerLanguage> languageForRunner(Runner&) override { return language; }
    bool shouldUseCompilerScriptForRunner(Runner&) override { return useCompileScript; }
    QString compilerFlagsForRunner(Runner&) override { return flags; }
    QString runCommandForRunner(Runner&) override { return command; }
    QString argumentsForRunner(Runner&) override { return arguments; }
    std::optional<QString> inputStringForRunner(Runner&) override { return input; }
    std::optional<QString> pipeCommandForRunner(Runner&) override { return pipe; }
    void runnerWillUseEnvironment(Runner& runner, Process::Environment& environment) override
    {
        // A test can read or extend the environment here, before the process receives it.
        if (onEnvironment)
            onEnvironment(runner, environment);
    }
    void runnerWillUseTerminalSize(Runner&, int& columns, int& rows) override
    {
        // The request for a terminal size serves as the sign that a process is being started. The
        // unusual size of 100 by 30 lets a test recognise it in the output of stty.
        ++processesStarted;
        columns = 100;
        rows = 30;
    }
    void runnerDidFinishRunning(Runner& runner, int status, const QString& text) override
    {
        // The piped text is read during the callback, so it belongs to the run that is finishing
        // and not to a later one.
        finishes.append({ status, text, runner.pipedString() });
    }
    bool isDocument() const override { return true; }
    bool hasBreakpoints() override { return breakpoints; }
    void clearBreakpoints() override { breakpoints = false; }
    void displayStatistics(const std::optional<RunStatisticsSample>& sample) override { statistics.append(sample); }

    QString path = QStringLiteral("/tmp/program.txt");
    bool deferSave = false;
    QList<std::function<void(const QString&)>> saves;
    // An engaged optional with a default language: by default there is a language, but one without
    // scripts, debugger or errors set by the test.
    std::optional<RunnerLanguage> language = RunnerLanguage();
    bool useCompileScript = false;
    QString flags, command, arguments;
    std::optional<QString> input, pipe;
    std::function<void(Runner&, Process::Environment&)> onEnvironment;
    bool breakpoints = false;
    int processesStarted = 0;
    QList<Finish> finishes;
    QList<std::optional<RunStatisticsSample>> statistics;
};

class RunnerTest : public ::testing::Test {
protected:
    // Orphans of a stopped group come back to this program, which reaps them.
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.plist")));
        m_runner.setDefaults(m_defaults.get());
        m_runner.setDelegate(&m_delegate);
        m_runner.setConsole(&m_console);
        m_runner.setDebugController(&m_debugController);
        // A fixed environment keeps the user's own PATH and profile out of the tests. HOME is the
        // temporary folder, so a login shell reads a profile only if the test wrote one there.
        m_runner.setEnvironmentProvider([this](const RunnerLanguage*) {
            return Process::Environment { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
                { QStringLiteral("HOME"), m_folder.path() } };
        });
        // An alert is a failure unless a test installs its own. Returning false lets the run go
        // on, true stops it.
        m_runner.setLargeOutputAlert([] {
            ADD_FAILURE() << "unexpected large-output alert";
            return false;
        });
        m_delegate.path = m_folder.filePath(QStringLiteral("program.txt"));
    }

    void TearDown() override
    {
        // Ends whatever a failed test left running while the console and delegate still exist. The
        // debug client is held by the fake, so it is stopped separately.
        m_runner.stopRunningWithStatus(int(RunStatus::Replaced));
        if (m_debugController.client)
            m_debugController.client->stop();
    }

    // Writes an executable shell script into the temporary folder and returns its path. The file
    // is closed before it is used, because that flushes the body and because Linux refuses to
    // execute a file that is still open for writing.
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Runs to the end and returns the one finish reported.
    Finish runToEnd(int mode = Runner::DefaultMode)
    {
        // The count is taken before the run starts, so a run that finishes inside run() itself,
        // such as one with a blank command, is noticed too.
        const qsizetype before = m_delegate.finishes.size();
        m_runner.run(mode);
        // Both conditions are needed: a finish may be reported while the runner still counts as
        // running, and a replaced run stops without reporting any finish.
        EXPECT_TRUE(waitUntil([&] { return m_delegate.finishes.size() > before && !m_runner.isRunning(); }));
        // If nothing was ever reported the index is -1, and value() falls back to a Finish with
        // status -1 instead of reading outside the list.
        return m_delegate.finishes.value(m_delegate.finishes.size() - 1, { -1, {}, {} });
    }

    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    FakeConsole m_console;
    FakeDelegate m_delegate;
    FakeDebugController m_debugController;
    // Declared last and so destroyed first, while the defaults, console, delegate and debug
    // controller it points to are still alive.
    Runner m_runner;
};

TEST_F(RunnerTest, ArgumentsArriveWholeAndABlankCommandStartsNothing)
{
    m_delegate.command = QStringLiteral("printf '[%s]'");
    // The quotes group the first argument and are then removed, while the apostrophe inside stays.
    // The shell's printf repeats its format for each argument, so the brackets show where one
    // ends: [it's][two].
    m_delegate.arguments = QStringLiteral("\"it's\" two");
    Finish finish = runToEnd();
    EXPECT_EQ(finish.status, 0);
    EXPECT_EQ(finish.text, QStringLiteral("[it's][two]"));
    EXPECT_EQ(m_console.begins, 1);
    EXPECT_EQ(m_console.ends, 1);

    // Cleared because the first run already counted here; zero afterwards proves that the blank
    // command started no process.
    m_delegate.processesStarted = 0;
    m_delegate.command = QStringLiteral("  \n ");
    finish = runToEnd();
    EXPECT_EQ(finish.status, int(RunStatus::InvalidRunCommand));
    EXPECT_EQ(m_delegate.processesStarted, 0);
}

TEST_F(RunnerTest, InputComesFromAPrivateFileAndOnlyTheLatestSaveProceeds)
{
    // The program prints QV_INPUT and then copies its standard input. The expected "input=[]"
    // shows that the variable is empty, so the text comes through standard input alone.
    m_delegate.command = QStringLiteral("printf 'input=[%s] ' \"$QV_INPUT\"; cat");
    m_delegate.input = QStringLiteral("héllo\n");
    QString inputPath;
    m_delegate.onEnvironment = [&](Runner& runner, Process::Environment&) {
        // The file name contains the run id, so two runs don't share an input file. lstat looks at
        // the entry itself and would not follow a link, and the mode must give access to the owner
        // only.
        inputPath = *Paths::privateTemporaryFolder() + QStringLiteral("/qv_input_%1.txt").arg(runner.runId());
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(inputPath).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    };
    m_delegate.deferSave = true;
    m_runner.run();
    const quint64 firstId = m_runner.runId();
    // Starting again while the first save is pending replaces the first run and gives a new id.
    m_runner.run();
    EXPECT_NE(m_runner.runId(), firstId);
    ASSERT_EQ(m_delegate.saves.size(), 2);
    // The completion of the replaced run arrives first and must start nothing; only the second one
    // belongs to the current run.
    m_delegate.saves[0](m_delegate.path);
    EXPECT_EQ(m_delegate.processesStarted, 0);
    m_delegate.saves[1](m_delegate.path);
    ASSERT_TRUE(waitUntil([&] { return !m_runner.isRunning(); }));
    ASSERT_EQ(m_delegate.finishes.size(), 1); // the replaced run tells nobody
    EXPECT_EQ(m_delegate.finishes[0].status, 0);
    // The terminal turns the input's "\n" into "\r\n" on output.
    EXPECT_EQ(m_delegate.finishes[0].text, QStringLiteral("input=[] héllo\r\n"));
    EXPECT_EQ(m_delegate.processesStarted, 1);
    EXPECT_FALSE(inputPath.isEmpty());
    // The input file exists only for the run and is gone once it has ended.
    EXPECT_FALSE(QFileInfo::exists(inputPath));
}

// Asked for while the login shell is still being asked for its PATH, a run returns at once and starts
// when the shell has answered, with the shell's PATH.
TEST_F(RunnerTest, ARunAskedForWhileTheLoginShellIsSlowGetsItsPath)
{
    QTemporaryDir home;
    // Bash as a login shell reads .bash_profile and turns to .profile only if that is absent, so
    // the same text is found through either name.
    for (const char* name : { "/.profile", "/.bash_profile" }) {
        QFile profile(home.path() + QLatin1String(name));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write("sleep 1; PATH=/opt/probed:$PATH; export PATH\n");
    }
    RunHelper::setLoginShell(LoginShell { QStringLiteral("/bin/bash"), home.path() });
    // This is the shared standard store, not the fixture's own defaults, so the key has to be
    // removed again at the end of the test.
    UserDefaults::standard().setBool(true, QStringLiteral("AutomaticallyDeterminePATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    RunHelper::determinePathVariableInBackground();
    // The fixture's provider sets a fixed PATH, which would hide the one found by the probe.
    m_runner.setEnvironmentProvider({});
    m_delegate.command = QStringLiteral("printf '%s' \"$PATH\"");

    QElapsedTimer timer;
    timer.start();
    m_runner.run();
    // The run waits for the probe (its profile sleeps) without holding the caller.
    EXPECT_EQ(RunHelper::automaticallyDeterminedPathVariable(), qEnvironmentVariable("PATH"));
    EXPECT_EQ(m_delegate.processesStarted, 0);
    ASSERT_TRUE(waitUntil([&] { return !m_delegate.finishes.isEmpty() && !m_runner.isRunning(); }));
    // The probe began slightly before the timer, so the limit lies well under the profile's
    // one-second sleep. It still rules out a run that didn't wait.
    EXPECT_GE(timer.elapsed(), 500);
    EXPECT_TRUE(m_delegate.finishes[0].text.startsWith(QStringLiteral("/opt/probed:")))
        << m_delegate.finishes[0].text.toStdString();

    // Stopped while it waits, it ends there and starts nothing when the shell answers.
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    RunHelper::determinePathVariableInBackground();
    m_runner.run();
    m_runner.stop();
    EXPECT_FALSE(m_runner.isRunning());
    // No waiting here: stop() reports the finish before it returns.
    ASSERT_EQ(m_delegate.finishes.size(), 2);
    EXPECT_EQ(m_delegate.finishes[1].status, int(RunStatus::Stopped));
    ASSERT_TRUE(waitUntil([] { return RunHelper::automaticallyDeterminedPathVariable().startsWith(QStringLiteral("/opt/probed:")); }));
    // Gives a run that was wrongly still waiting for the PATH a chance to start before the count
    // is checked. The one process counted is that of the first run.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_delegate.processesStarted, 1);

    RunHelper::setLoginShell(std::nullopt);
    UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyDeterminePATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
}

TEST_F(RunnerTest, CompileStepHandsItsLastLineToTheRun)
{
    RunnerLanguage language;
    // Prints each flag in angle brackets, then the source path on stderr, then the path of the
    // built program as the last line of stdout. The run receives that last line in the variable
    // compiler.
    language.compileScriptPath = script(QStringLiteral("compile.sh"),
        // The flags line is one write, and the error stream waits: the two streams are read apart.
        "printf 'flags:%s\\n' \"$(printf '<%s>' \"$@\")\"; sleep 0.3; echo \"$QV_FILE\" >&2; sleep 0.2; "
        "echo \"$PWD/built program\"");
    m_delegate.language = language;
    m_delegate.useCompileScript = true;
    m_delegate.flags = QStringLiteral("-O2 'a b'");
    m_delegate.command = QStringLiteral("printf 'compiler=%s' \"$compiler\"");
    Finish finish = runToEnd();
    EXPECT_EQ(finish.status, 0);
    // The path begins with the temporary folder, so the compile script ran there. The flags line
    // is absent, so output of a successful compile step is not part of the run's text.
    EXPECT_EQ(finish.text, QStringLiteral("compiler=") + m_folder.path() + QStringLiteral("/built program"));

    // With compiling alone the script's output is the result. "-O2 'a b'" arrives as two
    // arguments, and the stderr line is shown, but the last stdout line is held back as the
    // program's path.
    finish = runToEnd(Runner::CompileOnlyMode);
    EXPECT_EQ(finish.status, int(RunStatus::CompileSucceeded));
    EXPECT_TRUE(finish.text.startsWith(QStringLiteral("flags:<-O2><a b>"))) << finish.text.toStdString();
    EXPECT_TRUE(finish.text.contains(m_delegate.path));
    EXPECT_FALSE(finish.text.contains(QStringLiteral("built program"))) << finish.text.toStdString();
}

TEST_F(RunnerTest, MissingCompilerStartsTheInstallerWhenTheLanguageHasOne)
{
    RunnerLanguage language;
    // 127 is the status a shell gives when it can't find a command, and here it marks the compiler
    // as missing. Without an installer that is an ordinary compile failure, and the script's
    // output is shown.
    language.compileScriptPath = script(QStringLiteral("compile.sh"), "echo 'no compiler'; exit 127");
    m_delegate.language = language;
    m_delegate.useCompileScript = true;
    m_delegate.command = QStringLiteral("echo never");
    Finish finish = runToEnd();
    EXPECT_EQ(finish.status, int(RunStatus::CompileFailed));
    EXPECT_TRUE(finish.text.contains(QStringLiteral("no compiler")));

    // A space and an apostrophe in the arguments show that each reaches the installer script
    // whole.
    language.installer = QStringList { QStringLiteral("x y"), QStringLiteral("it's") };
    m_delegate.language = language;
    m_runner.setInstallerScriptPath(
        script(QStringLiteral("installer.sh"), "printf 'installer:'; printf '<%s>' \"$@\""));
    finish = runToEnd();
    EXPECT_EQ(finish.status, 0);
    EXPECT_EQ(finish.text, QStringLiteral("installer:<x y><it's>"));
    EXPECT_EQ(m_delegate.finishes.size(), 2); // the compile run was replaced silently
}

TEST_F(RunnerTest, OutputBeforeTheMarkerIsHiddenAndStreamsKeepTheirPlaces)
{
    // A login shell that greets: what it prints comes before the marker.
    QFile profile(m_folder.filePath(QStringLiteral(".bash_profile")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("printf 'greeting from the profile'\n");
    profile.close();
    // The profile is found because HOME points to the temporary folder, and only a login shell
    // reads it.
    m_defaults->setBool(true, QStringLiteral("RunAsLoginShell"));
    // The pauses let each write be read before the other stream speaks. err2 and err3 follow each
    // other without one and must end up in a single stretch.
    m_delegate.command = QStringLiteral(
        "printf out1; sleep 0.3; printf err1 >&2; sleep 0.3; printf out2; sleep 0.3; printf err2 >&2; printf err3 >&2");
    const Finish finish = runToEnd();
    EXPECT_EQ(finish.status, 0);
    EXPECT_EQ(m_console.stretches(),
        QStringList({ QStringLiteral("console.stdout:out1"), QStringLiteral("console.stderr:err1"),
            QStringLiteral("console.stdout:out2"), QStringLiteral("console.stderr:err2err3") }));
}

TEST_F(RunnerTest, TypedInputReachesTheProgramAndShowsThroughTheEcho)
{
    m_delegate.command = QStringLiteral("printf 'name? '; read line; echo \"got:$line\"");
    m_runner.run();
    // Input is sent only once the prompt is in the console, so the echoed "a" is sure to come
    // after it.
    ASSERT_TRUE(waitUntil([&] { return m_console.text() == QStringLiteral("name? "); }));
    m_runner.sendInput(QStringLiteral("a\n"));
    ASSERT_TRUE(waitUntil([&] { return !m_runner.isRunning(); }));
    ASSERT_EQ(m_delegate.finishes.size(), 1);
    // The first "a\r\n" is the terminal's echo, the second line is the program's answer.
    EXPECT_EQ(m_delegate.finishes[0].text, QStringLiteral("name? a\r\ngot:a\r\n"));
    // The program's own output is a programmatic change; the update after typing is the user's.
    ASSERT_GE(m_console.programmaticChanges.size(), 2);
    EXPECT_TRUE(m_console.programmaticChanges[0]);
    EXPECT_FALSE(m_console.programmaticChanges[1]);
}

TEST_F(RunnerTest, OutputLeftWhenTheProgramEndsIsShownInSlicesBeforeTheRunEnds)
{
    // The program is gone long before its output is shown: the rest comes in slices like the output
    // before it (never one long stop of the window), and the run ends once all of it is in the console.
    m_delegate.command = QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x; printf end");
    const Finish finish = runToEnd();
    EXPECT_EQ(finish.status, 0);
    // 3000000 times "x" plus the three letters of "end": nothing is lost or doubled by the
    // slicing.
    EXPECT_EQ(finish.text.size(), 3000003);
    EXPECT_TRUE(finish.text.endsWith(QStringLiteral("xend")));
    // The console records its largest single append, so one slice over the limit anywhere in the
    // run is enough to fail.
    EXPECT_LE(m_console.largestAppend, Runner::MaxTurnCharacters);
}

TEST_F(RunnerTest, AFloodWaitsWhileTheWindowShowsNothing)
{
    // Output held for the console counts as unshown whether it was taken from the buffer or not: past
    // the limit the program waits on its terminal instead of running far ahead of the window.
    const QString wroteAll = m_folder.filePath(QStringLiteral("wrote-all"));
    // The file is touched only after the pipeline has written everything, so its existence tells
    // whether the program got through.
    m_delegate.command = QStringLiteral("head -c 4000000 /dev/zero | tr '\\0' x; touch '%1'").arg(wroteAll);
    m_runner.run();
    // Waiting for the first text makes sure the program is already writing when the event loop is
    // stopped.
    ASSERT_TRUE(waitUntil([&] { return !m_console.text().isEmpty(); }));
    QThread::sleep(1); // no event loop: nothing is shown
    EXPECT_FALSE(QFile::exists(wroteAll));
    ASSERT_TRUE(waitUntil([&] { return !m_runner.isRunning(); }));
    EXPECT_TRUE(QFile::exists(wroteAll));
    // The wait only delays the program: once the loop turns again, all the output arrives.
    EXPECT_EQ(m_console.text().size(), 4000000);
}

TEST_F(RunnerTest, LargeOutputAsksOnceAndStopEndsTheRun)
{
    m_runner.setLargeOutputThreshold(10000);
    int alerts = 0;
    m_runner.setLargeOutputAlert([&] {
        ++alerts;
        return false;
    });
    // About 1.5 million characters, far beyond the threshold of 10000, so a runner that asked at
    // each further crossing would raise the count above one.
    m_delegate.command = QStringLiteral("seq 1 200000");
    Finish finish = runToEnd();
    EXPECT_EQ(finish.status, 0);
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(finish.text.endsWith(QStringLiteral("200000\r\n")));

    m_runner.setLargeOutputAlert([&] {
        ++alerts;
        return true;
    });
    // yes never ends by itself, so the run can end only because the alert answered true. The count
    // goes from 1 to 2, as it is shared with the first alert.
    m_delegate.command = QStringLiteral("yes");
    finish = runToEnd();
    EXPECT_EQ(finish.status, int(RunStatus::Stopped));
    EXPECT_EQ(alerts, 2);
    EXPECT_TRUE(finish.text.endsWith(QStringLiteral("Run stopped due to excessively large output.")));
}

TEST_F(RunnerTest, TimersAndStopWorkWhileTheLargeOutputAlertIsUp)
{
    // The script reports a percentage and a memory figure. The sample holds 150.0 / 100 = 1.5 for
    // the processor and 2048 * 1000 = 2048000 for memory.
    m_runner.setStatisticsScriptPath(script(QStringLiteral("stats.sh"), "echo '150.0 2048'"));
    m_runner.setLargeOutputThreshold(10000);
    m_runner.setLargeOutputAlert([&] {
        // The alert's own event loop: statistics come in, then the user presses Stop instead of answering.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!m_delegate.statistics.isEmpty()) {
                m_runner.stop();
                loop.quit();
            }
        });
        poll.start(10);
        // Ends the loop after 20 seconds if no statistics arrive, so the test fails instead of
        // hanging.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        // False would normally let the run continue, but the run was already stopped inside the
        // loop, and the late answer must not revive it or change its status.
        return false;
    });
    m_delegate.command = QStringLiteral("yes");
    const Finish finish = runToEnd();
    EXPECT_EQ(finish.status, int(RunStatus::Stopped));
    ASSERT_FALSE(m_delegate.statistics.isEmpty());
    ASSERT_TRUE(m_delegate.statistics.first());
    EXPECT_DOUBLE_EQ(m_delegate.statistics.first()->cpu, 1.5);
    EXPECT_EQ(m_delegate.statistics.first()->memory, 2'048'000);
}

TEST_F(RunnerTest, EndOfARunNamesSignalsAndLanguageErrors)
{
    m_delegate.command = QStringLiteral("printf 'before '; kill -9 $$");
    Finish finish = runToEnd();
    // A death by signal is reported as 256 plus the signal number, here 256 + 9, which keeps it
    // apart from exit codes.
    EXPECT_EQ(finish.status, 265);
    EXPECT_EQ(finish.text, QStringLiteral("before Terminated due to signal: KILLED (9)\n"));

    RunnerLanguage language;
    // Status 1 shows the message of the first entry. Status 2 shows none, so the key ">0" does not
    // act as a comparison that covers it.
    language.errors = { { QStringLiteral("1"), QStringLiteral("first message") },
        { QStringLiteral(">0"), QStringLiteral("never shown") } };
    m_delegate.language = language;
    m_delegate.command = QStringLiteral("exit 1");
    runToEnd();
    // Only the message is left, so the text of the previous run was cleared. The message starts on
    // a new line even though the program printed nothing.
    EXPECT_EQ(m_console.text(), QStringLiteral("\nfirst message"));
    m_delegate.command = QStringLiteral("exit 2");
    EXPECT_EQ(runToEnd().status, 2);
    EXPECT_EQ(m_console.text(), QString());
}

TEST_F(RunnerTest, StopDuringTheCompileStepHangsItUp)
{
    const QString hangUp = m_folder.filePath(QStringLiteral("hung-up"));
    RunnerLanguage language;
    // The sleep runs in the background because a shell handles a trapped signal only after its
    // foreground command ends. wait is interrupted at once, so the file is written without a delay
    // of 30 seconds.
    language.compileScriptPath = script(
        QStringLiteral("compile.sh"), "trap 'echo hup > \"$HUP_FILE\"; exit 1' HUP; echo compiling; sleep 30 & wait");
    m_delegate.language = language;
    m_delegate.useCompileScript = true;
    m_delegate.command = QStringLiteral("echo never");
    m_delegate.onEnvironment
        = [&](Runner&, Process::Environment& environment) { environment.insert(QStringLiteral("HUP_FILE"), hangUp); };
    m_runner.run();
    ASSERT_TRUE(waitUntil([&] { return m_console.text().contains(QStringLiteral("compiling")); }));
    EXPECT_TRUE(m_runner.isCompiling());
    m_runner.stop();
    // stop() reports the finish at once and does not wait for the script to react, which is why
    // the check for its file below has to wait.
    ASSERT_EQ(m_delegate.finishes.size(), 1);
    EXPECT_EQ(m_delegate.finishes[0].status, int(RunStatus::Stopped));
    EXPECT_TRUE(m_delegate.finishes[0].text.contains(QStringLiteral("compiling")));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(hangUp); }));
}

TEST_F(RunnerTest, TheEndWaitsForThePipeCopyABoundedTime)
{
    m_delegate.command = QStringLiteral("echo hello");
    // The reader starts half a second late, so a run that ended without waiting would report no
    // copy.
    m_delegate.pipe = QStringLiteral("{ sleep 0.5; cat > /dev/null; }");
    Finish finish = runToEnd();
    EXPECT_EQ(finish.status, 0);
    // The copy has a plain "\n", not the "\r\n" that the terminal makes of it for the console.
    EXPECT_EQ(finish.piped, QStringLiteral("hello\n"));

    // The program's shell dies while a background job that ignores the hang-up keeps the copy open:
    // the end comes after the twenty waits, without the copy.
    const QString done = m_folder.filePath(QStringLiteral("background-done"));
    m_delegate.onEnvironment = [](Runner& runner, Process::Environment& environment) {
        // A pattern instead of a full name, because only the part with the run id is known here.
        // The shell expands it when the job opens the pipe.
        environment.insert(QStringLiteral("FIFO_PATTERN"),
            *Paths::privateTemporaryFolder() + QStringLiteral("/qv_pipe_%1_*").arg(runner.runId()));
    };
    // The job holds the pipe on descriptor 3 for three seconds. The shell kills itself only once
    // the ".ready" file exists, so the job is sure to ignore the hang-up by then.
    m_delegate.command
        = QStringLiteral("echo hi; { trap '' HUP; touch '%1.ready'; sleep 3; touch '%1'; } 3>$FIFO_PATTERN & "
                         "until [ -e '%1.ready' ]; do sleep 0.01; done; kill -9 $$")
              .arg(done);
    m_delegate.pipe = QStringLiteral("cat > /dev/null");
    QElapsedTimer timer;
    timer.start();
    finish = runToEnd();
    // The lower limit shows that the runner did wait for the copy before it gave up.
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_EQ(finish.status, 265);
    // Unset, not empty: an unfinished copy is not passed on as if it were the whole output.
    EXPECT_FALSE(finish.piped);
    // The background job ends by itself, and the copy with it.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(done); }));
}

TEST_F(RunnerTest, DebugRunStartsServerAndClient)
{
    RunnerLanguage language;
    language.debugger = QStringLiteral("lldb");
    language.compilerScript = true;
    // Prints its first argument and the terminal size, rows first, so "30 100" is the size given
    // by the delegate. "program" never shows because this script ignores the command it is handed.
    language.debuggerScriptPath = script(QStringLiteral("debugger.sh"), "printf '%s ' \"$1\"; stty size");
    m_delegate.language = language;
    m_delegate.command = QStringLiteral("echo program");
    // Breakpoints alone turn a run in the default mode into a debug run.
    m_delegate.breakpoints = true;
    const Finish finish = runToEnd();
    EXPECT_EQ(finish.status, 0);
    EXPECT_EQ(finish.text, QStringLiteral("debugger-server 30 100\r\n"));
    EXPECT_EQ(m_debugController.m_debugger, QStringLiteral("lldb"));
    ASSERT_TRUE(m_debugController.client);
    // The client gets a terminal size of its own, not the delegate's 100 by 30.
    EXPECT_EQ(m_debugController.client->columns(), 1000);
    EXPECT_EQ(m_debugController.client->rows(), 20);
}

TEST_F(RunnerTest, CompiledDebuggerWithoutCompileScriptRunsWithoutIt)
{
    RunnerLanguage language;
    // Unlike in the test before, compilerScript is left unset, so gdb can't be used and the run
    // goes on without it, below an explanation.
    language.debugger = QStringLiteral("gdb");
    language.debuggerScriptPath = script(QStringLiteral("debugger.sh"), "echo server");
    m_delegate.language = language;
    m_delegate.command = QStringLiteral("echo plain");
    const Finish finish = runToEnd(Runner::DebugMode);
    EXPECT_EQ(finish.status, 0);
    EXPECT_TRUE(finish.text.startsWith(QStringLiteral("Error: The selected debugger \"gdb\" cannot be used")));
    EXPECT_TRUE(finish.text.endsWith(QStringLiteral("\n\nplain\r\n")));
    EXPECT_FALSE(m_runner.isDebugging());
    // The fallback happens before any client is handed to the debug controller.
    EXPECT_FALSE(m_debugController.client);
}

TEST_F(RunnerTest, DebuggerThatNeverLaunchedOffersToRunWithoutIt)
{
    RunnerLanguage language;
    language.debugger = QStringLiteral("pdb");
    language.debuggerScriptPath = script(QStringLiteral("debugger.sh"), "echo server");
    m_delegate.language = language;
    m_delegate.command = QStringLiteral("echo plain");
    m_delegate.breakpoints = true;
    // The server script runs, but the controller says the debugger never launched, and this is
    // what brings up the alert.
    m_debugController.launched = false;
    QString alertedFor;
    m_runner.setDebuggerFailedAlert(
        [&](const QString& debugger, std::function<void(Runner::DebuggerFailedChoice)> handler) {
            alertedFor = debugger;
            // Answering inside the alert starts the second run. The breakpoints must be cleared
            // for it, or the default mode would choose debugging again.
            handler(Runner::DebuggerFailedChoice::RunWithoutDebugging);
        });
    m_runner.run();
    ASSERT_TRUE(waitUntil([&] { return m_delegate.finishes.size() == 2 && !m_runner.isRunning(); }));
    EXPECT_EQ(m_delegate.finishes[0].status, 1);
    EXPECT_EQ(alertedFor, QStringLiteral("pdb"));
    EXPECT_FALSE(m_delegate.breakpoints);
    EXPECT_EQ(m_delegate.finishes[1].status, 0);
    EXPECT_TRUE(m_delegate.finishes[1].text.endsWith(QStringLiteral("plain\r\n")));
}

TEST_F(RunnerTest, ConsoleTextIsHandedToDiagnosticsOnceAndInOrder)
{
    // Asks for console text and keeps each hand-over without answering, so it stays open until the
    // test calls its doneEditingHandler.
    class Diagnostics : public FakeDelegate {
    public:
        bool wantsConsoleOutput() const override { return true; }
        void runnerDidProduceConsoleOutput(Runner&, const std::shared_ptr<ConsoleInfo>& info) override
        {
            infos.append(info);
        }
        QList<std::shared_ptr<ConsoleInfo>> infos;
    } diagnostics;
    m_runner.setDelegate(&diagnostics);
    m_console.appendString(QStringLiteral("abc"), {}, false, nullptr);
    // No run is needed: the test edits the console itself and reports the changed range together
    // with the change in length.
    m_runner.dispatchRunOutput(Range(0, 3), 3);
    ASSERT_EQ(diagnostics.infos.size(), 1);
    EXPECT_EQ(diagnostics.infos[0]->range, Range(0, 3));

    // Text arriving while the receiver works is handed on after it is done, from where it stopped.
    m_console.appendString(QStringLiteral("de"), {}, false, nullptr);
    m_runner.dispatchRunOutput(Range(3, 2), 2);
    EXPECT_EQ(diagnostics.infos.size(), 1);
    diagnostics.infos[0]->doneEditingHandler();
    // The next hand-over comes through the event loop, not from inside doneEditingHandler.
    ASSERT_TRUE(waitUntil([&] { return diagnostics.infos.size() == 2; }));
    EXPECT_EQ(diagnostics.infos[1]->range, Range(3, 2));
    EXPECT_EQ(diagnostics.infos[1]->delta, 0);

    // An edit inside the text in flight voids that hand-over; the text from the edit on goes again.
    m_console.deleteCharacters(Range(3, 1));
    // Removing "d" from "abcde" leaves "abce". The open hand-over covered (3, 2), so it loses its
    // console, and what remains from the edit on is "e", range (3, 1).
    m_runner.dispatchRunOutput(Range(3, 0), -1);
    EXPECT_EQ(diagnostics.infos[1]->console, nullptr);
    ASSERT_TRUE(waitUntil([&] { return diagnostics.infos.size() == 3; }));
    EXPECT_EQ(diagnostics.infos[2]->range, Range(3, 1));

    // Switched off by the setting.
    m_defaults->setBool(false, QStringLiteral("DiagnosticsFromConsole"));
    diagnostics.infos[2]->doneEditingHandler();
    m_console.appendString(QStringLiteral("f"), {}, false, nullptr);
    m_runner.dispatchRunOutput(Range(4, 1), 1);
    // Keeps the event loop turning long enough for an unwanted hand-over to show up.
    QTest::qWait(200);
    EXPECT_EQ(diagnostics.infos.size(), 3);
    // diagnostics is a local object and is gone before TearDown stops the runner, so the runner
    // must not keep pointing to it.
    m_runner.setDelegate(&m_delegate);
}

} // namespace
} // namespace qv
