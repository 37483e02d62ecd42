#include "run/process.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

namespace qv {
namespace {

class Recorder : public ProcessDelegate {
public:
    void processDidReadData(Process&, const QByteArray& data) override
    {
        std::lock_guard lock(mutex);
        output += data;
        chunks.push_back(data.size());
        if (!data.isEmpty())
            events += "o";
    }
    void processDidReadStderrData(Process&, const QByteArray& data) override
    {
        std::lock_guard lock(mutex);
        errors += data;
        if (!data.isEmpty())
            events += "e";
    }
    void processDidExit(Process&, int s, float cpu, std::uint64_t memory) override
    {
        exits++;
        status = s;
        cpuSeconds = cpu;
        maxMemory = memory;
    }
    void processDidStop(Process&, float, std::uint64_t) override { stops++; }
    bool processDidReadStderrDataOfShellTask(Process&, const QByteArray& data) override
    {
        errors += data;
        return true;
    }

    QByteArray text() const
    {
        std::lock_guard lock(mutex);
        return output;
    }

    mutable std::mutex mutex;
    QByteArray output, errors, events;
    std::vector<qsizetype> chunks;
    int exits = 0, stops = 0, status = -1000;
    float cpuSeconds = -1;
    std::uint64_t maxMemory = 0;
};

std::shared_ptr<Process> shell(
    const QString& script, int options = 0, Process::Environment env = {}, int columns = 0, int rows = 0)
{
    return Process::create(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script }, env, columns, rows,
        QStringConverter::Utf8, {}, options);
}

struct RunResult {
    QByteArray output, errors;
    int status;
};

class ProcessTest : public ::testing::Test {
protected:
    // Orphans of a stopped group come back to this program, which reaps them; an init that never reaps
    // would otherwise keep them as members of the group.
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    RunResult run(const std::shared_ptr<Process>& process)
    {
        Recorder recorder;
        process->start(&recorder);
        EXPECT_TRUE(waitUntil([&] { return recorder.exits > 0; }));
        return { recorder.text(), recorder.errors, recorder.status };
    }
};

TEST_F(ProcessTest, ReportsOutputStatusTimeAndMemory)
{
    Recorder recorder;
    auto process = shell(QStringLiteral("printf abc; exit 3"));
    process->start(&recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.exits > 0; }));
    EXPECT_EQ(recorder.text(), "abc");
    EXPECT_EQ(recorder.status, 3);
    EXPECT_GE(recorder.cpuSeconds, 0.0f);
    EXPECT_GT(recorder.maxMemory, 0u);
    EXPECT_GT(process->pid(), 0);

    EXPECT_EQ(run(shell(QStringLiteral("kill -SEGV $$"))).status, 256 + SIGSEGV);

    const RunResult missing = run(Process::create(QStringLiteral("/no/such/program"), {}, {}, 0, 0));
    EXPECT_TRUE(missing.errors.startsWith("Quorvel: execvp(3) failed, error: No such file"))
        << missing.errors.constData();
    EXPECT_EQ(missing.status, 255);
}

TEST_F(ProcessTest, ThePeakMemoryIsTheProgramsAndItsChildrensNotTheEditors)
{
    // An editor far larger than what it runs: Linux keeps a peak across exec, so a program exec'd from
    // its fork would report the editor's.
    constexpr std::size_t Ballast = std::size_t(400) << 20;
    std::vector<char> ballast(Ballast, 1);
    constexpr std::uint64_t MB = 1 << 20;

    Recorder small;
    shell(QStringLiteral("exit 0"))->start(&small);
    ASSERT_TRUE(waitUntil([&] { return small.exits > 0; }));
    EXPECT_GT(small.maxMemory, 0u);
    EXPECT_LT(small.maxMemory, 100 * MB);

    // A child of the program that takes 200 MB counts.
    Recorder large;
    shell(QStringLiteral("python3 -c 'b = b\"x\" * (200 << 20)'; exit 4"))->start(&large);
    ASSERT_TRUE(waitUntil([&] { return large.exits > 0; }, 20000));
    EXPECT_EQ(large.status, 4);
    EXPECT_GE(large.maxMemory, 200 * MB);
    EXPECT_LT(large.maxMemory, Ballast);
    EXPECT_EQ(ballast[Ballast / 2], 1);
}

TEST_F(ProcessTest, TerminalSizeSettingsAndFolder)
{
    const RunResult sized = run(shell(QStringLiteral("stty size"), 0, {}, 80, 20));
    EXPECT_EQ(sized.output, "20 80\r\n");
    EXPECT_EQ(run(shell(QStringLiteral("stty size"))).output, "0 0\r\n");

    const QByteArray settings = run(shell(QStringLiteral("stty -a"))).output;
    for (const char* expected : { " icanon", " echo ", " iutf8", "intr = ^C", " -echonl" })
        EXPECT_TRUE(settings.contains(expected)) << expected << "\n" << settings.constData();

    QTemporaryDir folder;
    const RunResult pwd = run(shell(QStringLiteral("pwd -P"), 0, { { QStringLiteral("PWD"), folder.path() } }));
    EXPECT_EQ(pwd.output, QFileInfo(folder.path()).canonicalFilePath().toUtf8() + "\r\n");
    const RunResult home = run(shell(QStringLiteral("pwd")));
    EXPECT_EQ(home.output, QDir::homePath().toUtf8() + "\r\n");
}

TEST_F(ProcessTest, StandardErrorSeparateOrMerged)
{
    const RunResult separate = run(shell(QStringLiteral("echo out; echo err >&2")));
    EXPECT_EQ(separate.output, "out\r\n");
    EXPECT_EQ(separate.errors, "err\n");
    const RunResult merged = run(shell(QStringLiteral("echo out; echo err >&2"), Process::MergedStderr));
    EXPECT_EQ(merged.output, "out\r\nerr\r\n");
    EXPECT_TRUE(merged.errors.isEmpty());
}

TEST_F(ProcessTest, LargeOutputArrivesWholeInOrderedChunks)
{
    Recorder recorder;
    // 200 KB of numbered lines written at once just before the end.
    auto process = shell(QStringLiteral("seq 1 40000 > /dev/null; seq 1 35000; exit 0"));
    process->start(&recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.exits > 0; }));
    QByteArray expected;
    for (int i = 1; i <= 35000; ++i)
        expected += QByteArray::number(i) + "\r\n";
    ASSERT_GT(expected.size(), 200 * 1000);
    EXPECT_EQ(recorder.text(), expected);
    EXPECT_GT(recorder.chunks.size(), 1u);
    for (qsizetype size : recorder.chunks)
        EXPECT_LE(size, 4096);
}

TEST_F(ProcessTest, InputReachesTheProgramThroughTheTerminal)
{
    Recorder recorder;
    auto process = shell(QStringLiteral("read line; echo \"got $line\"; exec cat"));
    process->writeData("one\n");
    process->start(&recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.text().contains("got one"); }));
    process->writeData("x");
    process->writeData("\x03");
    ASSERT_TRUE(waitUntil([&] { return recorder.exits > 0; }));
    EXPECT_EQ(recorder.status, 256 + SIGINT);
    EXPECT_TRUE(recorder.text().startsWith("one\r\ngot one\r\n")) << recorder.text().constData();
}

TEST_F(ProcessTest, BackgroundJobDoesNotDelayTheExitReport)
{
    Recorder recorder;
    auto process = shell(QStringLiteral("sleep 100 & echo started"));
    process->start(&recorder);
    // Well under the background job's 100 s, with room for a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return recorder.exits > 0; }, 30000));
    EXPECT_EQ(recorder.status, 0);
    EXPECT_EQ(recorder.text(), "started\r\n");
    const pid_t group = process->pid();
    ::kill(-group, SIGKILL);
    waitUntil([&] { return ::waitpid(-group, nullptr, WNOHANG) < 0; }, 1000);
}

TEST_F(ProcessTest, StopEndsTheWholeGroupOfARunaway)
{
    const QString runaways[] = {
        QStringLiteral("exec yes"),
        QStringLiteral("while :; do :; done"),
        // Stopped by job control: neither reported as an end nor left behind.
        QStringLiteral("echo stopping; kill -STOP $$"),
        QStringLiteral("for i in $(seq 20); do (trap '' HUP; while :; do sleep 0.05; done) & done; wait"),
    };
    for (const QString& script : runaways) {
        SCOPED_TRACE(script.toStdString());
        Recorder recorder;
        auto process = shell(script);
        process->start(&recorder);
        ASSERT_TRUE(waitUntil([&] { return !recorder.text().isEmpty() || process->pid() > 0; }));
        QThread::msleep(150);
        const pid_t group = process->pid();
        QElapsedTimer timer;
        timer.start();
        process->stop();
        process->stop();
        // The kill comes 1.0 s after the stop; the group is usually gone by 1.02 s. The margin is for a
        // loaded machine, where the killed processes take their time to be scheduled and reaped.
        EXPECT_TRUE(waitUntil([&] { return ::kill(-group, 0) != 0 && errno == ESRCH; }, 4000))
            << "after " << timer.elapsed() << " ms";
        EXPECT_TRUE(waitUntil([&] { return recorder.stops > 0; }, 4000));
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.stops, 1);
        EXPECT_EQ(recorder.exits, 0);
        EXPECT_TRUE(process->isStopped());
    }
}

// A group that goes after the hang-up is reported stopped as it goes, not when the kill would come: the
// kill is put off far past the test's wait here, so only the group's own end can end the stop in time.
TEST_F(ProcessTest, AStopEndsAsSoonAsTheGroupHasGone)
{
    const QString groups[] = {
        QStringLiteral("echo started; exec sleep 100"),
        QStringLiteral("echo started; sleep 100; :"),
        // Members that outlast the leader: they ignore the hang-up but end on their own a moment later.
        QStringLiteral("(trap '' HUP; sleep 0.5) & (trap '' HUP; sleep 0.7) & echo started; wait"),
    };
    for (const QString& script : groups) {
        SCOPED_TRACE(script.toStdString());
        Recorder recorder;
        auto process = shell(script);
        process->setKillDelay(600000);
        process->start(&recorder);
        ASSERT_TRUE(waitUntil([&] { return recorder.text().contains("started"); }));
        const pid_t group = process->pid();
        process->stop();
        EXPECT_TRUE(waitUntil([&] { return recorder.stops > 0; }, 30000));
        EXPECT_TRUE(waitUntil([&] { return ::kill(-group, 0) != 0 && errno == ESRCH; }, 5000));
        EXPECT_EQ(recorder.exits, 0);
    }
}

TEST_F(ProcessTest, RunsWithoutTerminalThroughShellTask)
{
    Recorder recorder;
    auto process = shell(QStringLiteral("echo out; echo err >&2; exit 4"), Process::NoTerminal);
    process->start(&recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.exits > 0; }));
    EXPECT_EQ(recorder.text(), "out\n");
    EXPECT_EQ(recorder.errors, "err\n");
    EXPECT_EQ(recorder.status, 4);
}

// A recorder that holds reading back until told otherwise.
class PausingRecorder : public Recorder {
public:
    bool processShouldPauseReading(Process&) override { return paused; }
    std::atomic<bool> paused = true;
};

// A reader that holds back leaves the output in the terminal: the child blocks on it and goes on once
// reading resumes, with nothing lost.
TEST_F(ProcessTest, PausedReadingHoldsTheChildBack)
{
    PausingRecorder recorder;
    QTemporaryDir folder;
    const QString done = folder.filePath(QStringLiteral("done"));
    auto process = shell(QStringLiteral("head -c 2000000 /dev/zero; touch '%1'").arg(done), 0, {}, 80, 20);
    process->start(&recorder);
    QThread::msleep(1000);
    EXPECT_FALSE(QFileInfo::exists(done));
    EXPECT_LT(recorder.text().size(), 2000000);
    recorder.paused = false;
    ASSERT_TRUE(waitUntil([&] { return recorder.exits > 0; }, 15000));
    EXPECT_EQ(recorder.status, 0);
    EXPECT_EQ(recorder.text().size(), 2000000);
    EXPECT_TRUE(QFileInfo::exists(done));
}

// What the program wrote before its run is ended from outside (a debugger that saw it end) is handed over
// on the caller's thread, though the process's own reader has not taken it; after a stop nothing is.
TEST_F(ProcessTest, WaitingOutputIsHandedOverBeforeAStop)
{
    PausingRecorder recorder;
    QTemporaryDir folder;
    const QString written = folder.filePath(QStringLiteral("written"));
    auto process = shell(
        QStringLiteral("printf 'last words'; printf 'and errors' >&2; : > '%1'; exec sleep 100").arg(written), 0, {}, 80, 20);
    process->start(&recorder);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(written); }, 10000));
    EXPECT_EQ(recorder.text(), "") << "the paused reader took it already";
    process->readWaitingOutput();
    EXPECT_EQ(recorder.text(), "last words");
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.errors, "and errors");
    }
    process->stop();
    process->readWaitingOutput();
    EXPECT_EQ(recorder.text(), "last words");
    ASSERT_TRUE(waitUntil([&] { return recorder.stops > 0; }, 10000));
}

// Typed input is written while reading is held back: a flooding program gets its keys (and the echo
// waits only behind what the terminal already holds), instead of after the backlog is shown.
TEST_F(ProcessTest, InputReachesTheTerminalWhileReadingIsPaused)
{
    PausingRecorder recorder;
    QTemporaryDir folder;
    const QString got = folder.filePath(QStringLiteral("got"));
    auto process = shell(QStringLiteral("read line; echo \"$line\" > '%1'").arg(got), 0, {}, 80, 20);
    process->start(&recorder);
    process->writeData("typed\n");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(got) && QFileInfo(got).size() > 0; }, 5000));
    EXPECT_EQ(recorder.exits, 0);
    QFile file(got);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "typed\n");
    recorder.paused = false;
    ASSERT_TRUE(waitUntil([&] { return recorder.exits > 0; }, 5000));
    EXPECT_EQ(recorder.status, 0);
}

// A child that closes the terminal on its way out (cat closes its output before it exits) is not
// hung up by our side of the terminal closing under it.
TEST_F(ProcessTest, ChildClosingTheTerminalIsNotHungUp)
{
    QTemporaryDir folder;
    QFile input(folder.filePath(QStringLiteral("input")));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write("abc");
    input.close();
    for (int i = 0; i < 10; ++i) {
        const RunResult result = run(shell(QStringLiteral("exec cat < '%1'").arg(input.fileName()), 0, {}, 80, 20));
        ASSERT_EQ(result.status, 0) << "run " << i;
        ASSERT_EQ(result.output, "abc");
    }
}

} // namespace
} // namespace qv
