/*
 * Runs real child processes and checks what comes back about them: exit status, both output
 * streams, and the flags for time-out, cancellation and a failed start. The result arrives through
 * a callback, which has run by the time a plain call returns but comes later for an asynchronous
 * one, so those tests wait for it or process events. Tests that kill children start one that would
 * run for 100 seconds, so an early end can only come from the kill. The default environment and
 * the list of process groups are shared by the whole program.
 */
#include "foundation/shell_task.h"
#include "platform/tool_process_groups.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace qv {
namespace {

// The callback writes to a local variable by reference, which works because a call without the
// Asynchronous option runs it before returning. Passing that option here would return an empty
// result and let the callback write to a variable that is gone.
ShellTaskResult runWaiting(
    const QString& command, double timeout = 0, ShellTask::Options options = {}, const QByteArray& input = {})
{
    ShellTaskResult result;
    ShellTask::executeTask(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), command }, std::nullopt, input, nullptr,
        timeout, options, [&](const ShellTaskResult& r) { result = r; });
    return result;
}

TEST(ShellTask, ShellCommandReturnsOutputOnlyOnSuccess)
{
    EXPECT_EQ(ShellTask::executeShellCommand(QStringLiteral("echo hello"), 5), QStringLiteral("hello\n"));
    // The command prints before it fails, but the exit status of 1 discards that output and leaves
    // an empty string.
    EXPECT_EQ(ShellTask::executeShellCommand(QStringLiteral("echo hello; exit 1"), 5), QString());
}

TEST(ShellTask, ReportsExitStatusAndBothStreams)
{
    const ShellTaskResult r = runWaiting(QStringLiteral("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, QStringLiteral("out\n"));
    EXPECT_EQ(r.errorOutput, QStringLiteral("err\n"));
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.notStarted);
}

TEST(ShellTask, InputBytesRoundTrip)
{
    // The first 256 bytes hold every byte value, including zero and sequences that are not valid
    // UTF-8, so any decoding on the way would change them. The 200000 after them are more than a
    // pipe commonly holds, so input must be written while output is read, or both sides would
    // block.
    QByteArray input;
    for (int i = 0; i < 256; ++i)
        input.append(char(i));
    input.append(QByteArray(200000, 'x'));
    const ShellTaskResult r = runWaiting(QStringLiteral("cat"), 10, ShellTask::Option::RawOutput, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.outputData, input);
}

TEST(ShellTask, TimeOutKillsTheWholeProcessGroup)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("survivor"));
    // The background sleeper would create the marker if it outlived the time-out.
    const ShellTaskResult r = runWaiting(QStringLiteral("(sleep 1; touch '%1') & sleep 100").arg(marker), 0.2);
    EXPECT_TRUE(r.timedOut);
    // For a child ended by a signal the status is the signal's number and not an exit code.
    EXPECT_EQ(r.status, SIGKILL);
    // The sleeper needs one second to create its file, so waiting 1.3 seconds gives a survivor
    // time to show itself.
    QThread::msleep(1300);
    EXPECT_FALSE(QFile::exists(marker));
}

// A helper still running as the program quits (a completion tool or debugger script that hangs) is
// ended with its whole group, not left behind when the thread that waits for it goes with the program.
TEST(ShellTask, AHelperStillRunningEndsWhenTheProgramsToolsAreKilled)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("survivor"));
    std::atomic<bool> done = false;
    ShellTaskResult result;
    ShellTask::executeTask(QStringLiteral("/bin/bash"),
        { QStringLiteral("-c"), QStringLiteral("(sleep 1; touch '%1') & sleep 100").arg(marker) }, std::nullopt, {},
        nullptr, 0, ShellTask::Option::Asynchronous, [&](const ShellTaskResult& r) {
            result = r;
            // The flag is set after the result is stored, so a thread that sees it set can read
            // the result.
            done = true;
        });
    // The kill reaches only groups already listed, so the test must first see one appear.
    ASSERT_TRUE(waitUntil([] { return ToolProcessGroups::count() > 0; }));
    ToolProcessGroups::killAll();
    ASSERT_TRUE(waitUntil([&done] { return done.load(); }));
    EXPECT_EQ(result.status, SIGKILL);
    QThread::msleep(1300);
    EXPECT_FALSE(QFile::exists(marker));
    // A finished child must also leave the list, or a later kill could hit an unrelated group that
    // has been given the same number.
    EXPECT_EQ(ToolProcessGroups::count(), 0u);
}

TEST(ShellTask, MissingWorkingFolderStartsNothing)
{
    // The message must arrive in whichever form was asked for: as bytes with raw output, otherwise
    // as text.
    for (const bool raw : { false, true }) {
        SCOPED_TRACE(raw);
        ShellTaskResult r;
        ShellTask::executeTask(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("echo ran") },
            ShellTask::Environment { { QStringLiteral("PWD"), QStringLiteral("/no/such/folder") } }, {}, nullptr, 5,
            raw ? ShellTask::Options(ShellTask::Option::RawOutput) : ShellTask::Options(),
            [&](const ShellTaskResult& x) { r = x; });
        EXPECT_TRUE(r.notStarted);
        EXPECT_EQ(r.status, 255);
        const QString expected = QStringLiteral(
            "Error: ShellTask: The working directory \"/no/such/folder\" does not exist or is not a directory.");
        EXPECT_EQ(raw ? QString::fromUtf8(r.errorData) : r.errorOutput, expected);
        EXPECT_TRUE(r.outputData.isEmpty());
        EXPECT_TRUE(r.output.isEmpty());
    }
}

TEST(ShellTask, WorkingFolderAndEnvironmentReachTheChild)
{
    QTemporaryDir dir;
    ShellTaskResult r;
    ShellTask::executeTask(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("pwd; echo \"$GREETING\"") },
        ShellTask::Environment {
            { QStringLiteral("PWD"), dir.path() }, { QStringLiteral("GREETING"), QStringLiteral("hi") } },
        {}, nullptr, 5, {}, [&](const ShellTaskResult& x) { r = x; });
    // The temporary folder may be reached through a symbolic link, so the expected text uses its
    // resolved path.
    EXPECT_EQ(r.output, QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("\nhi\n"));
}

TEST(ShellTask, MissingExecutableIsReportedAsNotStarted)
{
    for (const bool async : { false, true }) {
        SCOPED_TRACE(async);
        ShellTaskResult r;
        bool called = false;
        ShellTask::executeTask(QStringLiteral("/no/such/program"), {}, std::nullopt, {}, nullptr, 5,
            async ? ShellTask::Options(ShellTask::Option::Asynchronous) : ShellTask::Options(),
            [&](const ShellTaskResult& x) {
                r = x;
                called = true;
            });
        if (async) {
            QElapsedTimer t;
            t.start();
            // Processing events lets a completion that is queued to this thread arrive; the limit
            // of five seconds turns a missing one into a failure and not a hang.
            while (!called && t.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_TRUE(called);
        EXPECT_TRUE(r.notStarted);
        EXPECT_EQ(r.status, 255);
    }
}

TEST(ShellTask, InvalidUtf8OutputKeepsItsUtf8)
{
    // Only the bytes that are not UTF-8 become U+FFFD; the rest stays readable.
    const ShellTaskResult r
        = runWaiting(QStringLiteral("printf 'caf\\xc3\\xa9 \\377 na\\xc3\\xafve'; printf 'caf\\xe9' >&2"));
    EXPECT_EQ(r.output, QStringLiteral("caf\u00e9 \uFFFD na\u00efve"));
    // The lone byte E9 opens a three-byte sequence that the end of the stream cuts short, and it
    // becomes a single replacement character.
    EXPECT_EQ(r.errorOutput, QStringLiteral("caf\uFFFD"));
    // A byte-order mark still names another encoding.
    EXPECT_EQ(runWaiting(QStringLiteral("printf '\\xff\\xfeh\\000i\\000'")).output, QStringLiteral("hi"));
}

TEST(ShellTask, AsynchronousMainQueueCompletionComesAfterTheCall)
{
    bool returned = false;
    bool calledAfterReturn = false;
    bool onMainThread = false;
    bool done = false;
    pid_t pid = 0;
    // With the MainQueue option the callback runs on this thread while events are processed, so
    // plain variables are enough and it cannot run before the flag below is set.
    ShellTask::executeTask(QStringLiteral("/bin/echo"), { QStringLiteral("x") }, std::nullopt, {}, &pid, 5,
        ShellTask::Option::Asynchronous | ShellTask::Option::MainQueue, [&](const ShellTaskResult& r) {
            calledAfterReturn = returned;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            EXPECT_EQ(r.output, QStringLiteral("x\n"));
            done = true;
        });
    returned = true;
    // The process id is filled in by the time the call returns, without waiting for the child to
    // finish.
    EXPECT_GT(pid, 0);
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done);
    EXPECT_TRUE(calledAfterReturn);
    EXPECT_TRUE(onMainThread);
}

TEST(ShellTask, DefaultEnvironmentProviderIsUsedForShellCommands)
{
    ShellTask::setDefaultEnvironment([] {
        return ShellTask::Environment { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
            { QStringLiteral("QV_MARK"), QStringLiteral("42") } };
    });
    EXPECT_EQ(ShellTask::executeShellCommand(QStringLiteral("echo $QV_MARK"), 5), QStringLiteral("42\n"));
    // The provider is shared by the whole program, so it is cleared again to keep later tests from
    // inheriting its two variables.
    ShellTask::setDefaultEnvironment({});
}

} // namespace
} // namespace qv

#include "platform/background_thread.h"

namespace qv {
namespace {

TEST(ShellTask, CancellingTheWaitingThreadKillsTheChild)
{
    ShellTaskResult result;
    std::atomic<bool> started = false;
    BackgroundThread thread(QStringLiteral("waiter"), [&] {
        started = true;
        // A time-out of 0 sets no limit here, so the cancellation is what ends the child.
        ShellTask::executeTask(QStringLiteral("/bin/sleep"), { QStringLiteral("100") }, std::nullopt, {}, nullptr, 0,
            ShellTask::Option::KillWhenCancelled, [&](const ShellTaskResult& r) { result = r; });
    });
    while (!started)
        QThread::msleep(1);
    // The flag is set just before the task starts, so this pause gives the child time to be
    // running when the cancel comes.
    QThread::msleep(50);
    thread.cancel();
    // Joining waits until the callback has stored its result, which makes reading it here free of
    // a race.
    thread.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.status, SIGKILL);
}

} // namespace
} // namespace qv
