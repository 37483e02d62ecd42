/*
 * Runs small bash scripts as request servers and checks how ScriptServer starts, reuses and ends
 * them. The fixture writes a loop that reads one request per line, and ask() and running() pass
 * the same program, arguments and environment, so both mean the same server. The process ids the
 * scripts print or write to files are compared with processId() and with /proc. TearDown stops the
 * servers, so none reaches the next test.
 */
#include "completion/modules/script_server.h"

#include "platform/background_thread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/types.h>

namespace qv::test {
namespace {

class ScriptServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    void TearDown() override { ScriptServer::stopAll(); }
    // A bash server with this loop body ("$line" is the request).
    QString server(const QByteArray& body)
    {
        // The path is the same for each call in a test, so a later script replaces the earlier one
        // under the same arguments. The earlier server has to be gone before the new body can
        // answer.
        const QString path = folder.path() + QStringLiteral("/server.sh");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // An empty IFS and -r keep outer blanks and backslashes of the request unchanged.
        file.write("while IFS= read -r line; do\n" + body + "\ndone\n");
        return path;
    }
    std::optional<QByteArray> ask(const QString& script, const QByteArray& request, double timeout = 10)
    {
        return ScriptServer::ask(QStringLiteral("/bin/bash"), { script }, environment, request, timeout);
    }
    pid_t running(const QString& script) { return ScriptServer::processId(QStringLiteral("/bin/bash"), { script }, environment); }
    // Running: a zombie left for a parent that does not reap (a container's first process) counts as ended.
    static bool alive(pid_t pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = stat.readAll();
        // The process name stands in brackets and may itself hold a bracket, so the last one
        // counts. In "12 (a) b) S 1" the state is two characters after it, giving "S".
        const qsizetype name = fields.lastIndexOf(')');
        return name > 0 && fields.mid(name + 2, 1) != "Z";
    }

    QTemporaryDir folder;
    ShellTask::Environment environment { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
        { QStringLiteral("GREETING"), QStringLiteral("hello") } };
};

TEST_F(ScriptServerTest, OneProcessAnswersRequestsInTurnAndAnotherStartsAfterItEnded)
{
    const QString script = server(R"(echo "$$ $GREETING $PWD $line")");
    const std::optional<QByteArray> first = ask(script, "one");
    ASSERT_TRUE(first);
    const pid_t pid = running(script);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(*first, QByteArray::number(pid) + " hello / one") << "the environment given, in a folder that stays";
    EXPECT_EQ(ask(script, "two"), QByteArray::number(pid) + " hello / two");
    EXPECT_EQ(running(script), pid) << "the same process";

    ::kill(pid, SIGKILL);
    // The signal only starts the end of the process. Asking before ScriptServer has noticed it
    // could still reach the old server.
    QElapsedTimer waited;
    waited.start();
    while (running(script) != 0 && waited.elapsed() < 5000)
        QThread::msleep(10);
    const std::optional<QByteArray> third = ask(script, "three");
    ASSERT_TRUE(third) << "a new server after the old one ended";
    EXPECT_NE(running(script), pid);
    EXPECT_EQ(*third, QByteArray::number(running(script)) + " hello / three");

    // Other settings get a server of their own.
    environment.insert(QStringLiteral("GREETING"), QStringLiteral("bye"));
    const std::optional<QByteArray> fourth = ask(script, "four");
    EXPECT_EQ(fourth, QByteArray::number(running(script)) + " bye / four");
}

TEST_F(ScriptServerTest, AServerThatFailsARequestIsKilledWithWhatItStarted)
{
    // Silent for longer than the limit: the server and its child are killed, and the next request gets a new one.
    const QString slow = server(R"(echo $$ > "$0.pid"; sleep 30 & echo $! > "$0.child"; wait; echo late)");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(ask(slow, "x", 0.5));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(running(slow), 0);
    QFile pidFile(slow + QStringLiteral(".pid"));
    QFile childFile(slow + QStringLiteral(".child"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly) && childFile.open(QIODevice::ReadOnly));
    const pid_t pid = pidFile.readAll().trimmed().toInt();
    const pid_t child = childFile.readAll().trimmed().toInt();
    EXPECT_FALSE(alive(pid));
    // The child belongs to the server, not to this test, so it may vanish a little later than its
    // parent.
    QElapsedTimer reaped;
    reaped.start();
    while (alive(child) && reaped.elapsed() < 5000)
        QThread::msleep(10);
    EXPECT_FALSE(alive(child)) << "the server's process group ends with it";

    // Cancelled while waiting.
    std::optional<QByteArray> answer = QByteArray("unset");
    BackgroundThread thread(QStringLiteral("Asking"), [&] { answer = ask(slow, "y", 30); });
    QThread::msleep(300);
    timer.restart();
    thread.cancel();
    thread.join();
    EXPECT_FALSE(answer);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(running(slow), 0);

    // A tool that ends without answering, one that cannot start, and a request of two lines.
    const QString quitter = server("exit 0");
    EXPECT_FALSE(ask(quitter, "x"));
    EXPECT_FALSE(ScriptServer::ask(folder.path() + QStringLiteral("/missing"), {}, environment, "x", 5));
    const QString echo = server(R"(echo "$line")");
    // The refused request must leave nothing behind, or the next answer would not be exactly "one
    // line".
    EXPECT_FALSE(ask(echo, "two\nlines"));
    EXPECT_EQ(ask(echo, "one line"), QByteArray("one line"));
}

TEST_F(ScriptServerTest, StopAllEndsEveryServer)
{
    const QString script = server(R"(echo "$line")");
    ASSERT_TRUE(ask(script, "x"));
    // Taken before the stop, because processId() gives 0 afterwards.
    const pid_t pid = running(script);
    ScriptServer::stopAll();
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(running(script), 0);
}

} // namespace
} // namespace qv::test
