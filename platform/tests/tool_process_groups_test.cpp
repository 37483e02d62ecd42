#include "platform/tool_process_groups.h"

#include "testsupport/process_alive.h"
#include "testsupport/wait_until.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

// A tool in a group of its own, with a child that does not end: killing what is listed ends both; a
// tool that ended leaves the list by itself.
TEST(ToolProcessGroups, WhatIsListedEndsWithItsChildren)
{
    const std::size_t before = ToolProcessGroups::count();
    QProcess tool;
    tool.setChildProcessModifier([] { ::setpgid(0, 0); });
    ToolProcessGroups::addProcess(&tool);
    tool.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("sleep 1000 & echo $!; wait") });
    ASSERT_TRUE(tool.waitForStarted(15000));
    ASSERT_TRUE(waitUntil([&tool] { return tool.canReadLine(); }));
    const qint64 child = tool.readLine().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    EXPECT_EQ(ToolProcessGroups::count(), before + 1);

    ToolProcessGroups::killAll();
    EXPECT_TRUE(waitUntil([&tool] { return tool.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(waitUntil([child] { return !processIsAlive(child); }));
    EXPECT_EQ(ToolProcessGroups::count(), before);

    QProcess quick;
    quick.setChildProcessModifier([] { ::setpgid(0, 0); });
    ToolProcessGroups::addProcess(&quick);
    quick.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(quick.waitForFinished(15000));
    EXPECT_EQ(ToolProcessGroups::count(), before);
}

// A listed group and its leader are signalled until the leader is reaped, and never after: its id may by
// then name another process.
TEST(ToolProcessGroups, AGroupIsSignalledOnlyUntilItsLeaderIsReaped)
{
    const pid_t leader = ::fork();
    if (leader == 0) {
        ::setpgid(0, 0);
        for (;;)
            ::pause();
    }
    ASSERT_GT(leader, 0);
    ::setpgid(leader, leader);
    ToolProcessGroups::add(leader);
    EXPECT_TRUE(ToolProcessGroups::signal(leader, SIGTERM));
    int status = 0;
    ASSERT_EQ(ToolProcessGroups::reap(leader, &status, 0), leader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_FALSE(ToolProcessGroups::signal(leader, SIGTERM));
}

} // namespace
} // namespace qv
