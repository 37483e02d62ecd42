#include "debugger/tests/prompt_process_test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>

namespace qv {
namespace {

bool gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::unique_ptr<PromptProcess> promptProcess(const QString& script)
{
    auto child = Process::create(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), script },
        test::processEnvironment(), 1000, 20);
    return std::make_unique<PromptProcess>(child, PromptProcess::Options {}, QStringLiteral("^> $"),
        QList<PromptProcess::MessagePattern> {});
}

// A debugger that started five programs, one of which left its process group: none is left.
TEST(KillProcessTree, KillsTheDebuggersGroupAndTheDescendantsThatLeftIt)
{
    auto process = promptProcess(QStringLiteral("for i in 1 2 3 4; do sleep 1000 & done; setsid sleep 1000 & "
                                                "echo \"left $!\"; printf '> '; wait"));
    ASSERT_TRUE(waitUntil([&] { return process->status() == PromptProcess::Status::AtPrompt; }));
    const QString log = process->outputLog();
    const pid_t left = pid_t(log.section(QStringLiteral("left "), 1).section(QLatin1Char('\n'), 0, 0).toLong());
    const pid_t group = process->pid();
    ASSERT_GT(left, 0) << log.toStdString();
    ASSERT_GT(group, 0);
    ASSERT_EQ(::kill(-group, 0), 0);

    process->killProcessTree();
    process->stop();
    EXPECT_TRUE(waitUntil([&] { return gone(-group) && gone(left); }, 10000));
}

// Nothing is signalled for a debugger that has no process of its own (it never started, or it ended and
// was reaped): a program beside it lives on.
TEST(KillProcessTree, SignalsNothingWithoutALiveDebugger)
{
    QProcess sibling;
    sibling.start(QStringLiteral("sleep"), { QStringLiteral("1000") });
    ASSERT_TRUE(sibling.waitForStarted());

    auto never = std::make_unique<PromptProcess>(
        Process::create(QStringLiteral("/nonexistent/debugger"), {}, test::processEnvironment(), 1000, 20),
        PromptProcess::Options {}, QStringLiteral("^> $"), QList<PromptProcess::MessagePattern> {});
    // Its start fails in the forked child: the pid it had is gone once the failure is reported.
    std::optional<int> neverStatus;
    never->addHook(PromptProcess::HookKind::Exited, {}, [&](const QString&, const QVariant& status) { neverStatus = status.toInt(); });
    ASSERT_TRUE(waitUntil([&] { return neverStatus.has_value(); }));
    never->killProcessTree();

    auto ended = promptProcess(QStringLiteral("exit 0"));
    std::optional<int> exitStatus;
    ended->addHook(PromptProcess::HookKind::Exited, {}, [&](const QString&, const QVariant& status) { exitStatus = status.toInt(); });
    ASSERT_TRUE(waitUntil([&] { return exitStatus.has_value(); }));
    ended->killProcessTree();

    QThread::msleep(200);
    EXPECT_EQ(sibling.state(), QProcess::Running);
    EXPECT_EQ(::kill(pid_t(sibling.processId()), 0), 0);
    sibling.kill();
    sibling.waitForFinished();
}

// A user pause interrupts the debugger's only child (the program it runs), not the debugger; with two
// children nothing is signalled.
TEST(InterruptSoleChild, SignalsTheOnlyChildAndNothingWhenThereAreSeveral)
{
    auto one = promptProcess(QStringLiteral("printf '> '; sleep 1000; echo \"ended $?\"; printf '> '; sleep 1000"));
    ASSERT_TRUE(waitUntil([&] { return one->status() == PromptProcess::Status::AtPrompt; }));
    // Once the shell has started the sleep.
    EXPECT_TRUE(waitUntil([&] { return one->interruptSoleChild(); }, 5000));
    // SIGINT ends the sleep (status 130) while the debugger goes on.
    EXPECT_TRUE(waitUntil([&] { return one->outputLog().contains(QStringLiteral("ended 130")); }, 5000))
        << one->outputLog().toStdString();
    one->killProcessTree();
    one->stop();

    auto two = promptProcess(QStringLiteral("sleep 1000 & sleep 1000 & printf '> '; wait"));
    ASSERT_TRUE(waitUntil([&] { return two->status() == PromptProcess::Status::AtPrompt; }));
    EXPECT_FALSE(two->interruptSoleChild());
    two->killProcessTree();
    two->stop();
}

} // namespace
} // namespace qv
