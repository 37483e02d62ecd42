#include "completion/modules/completion_server.h"

#include "platform/background_thread.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace qv::test {
namespace {

// A tool speaking the server's framing: "echo" answers its text (or `size` bytes of it), "sleep" answers
// after `seconds`, "hang" never answers, "die" writes a last word to its error output and exits 3. A
// request with a "mark" creates that file once it has been read.
constexpr char FakeTool[] = R"(
import json, sys, time
requests, answers = sys.stdin.buffer, sys.stdout.buffer
while True:
    header = requests.readline()
    if not header:
        sys.exit(0)
    request = json.loads(requests.read(int(header)))
    op = request["op"]
    if "mark" in request:
        open(request["mark"], "w").close()
    if op == "hang":
        time.sleep(600)
    if op == "die":
        sys.stderr.write("first line\nbroken beyond repair\n")
        sys.stderr.flush()
        sys.exit(3)
    if op == "sleep":
        time.sleep(request["seconds"])
    text = request.get("text", "")
    if "size" in request:
        text = "x" * request["size"]
    data = json.dumps({"id": request["id"], "echo": text, "got": len(request.get("text", ""))}).encode()
    answers.write(b"%d\n" % len(data) + data)
    answers.flush()
)";

bool processGone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

class CompletionServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("tool.py")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(FakeTool);
        script.close();
        server = std::make_unique<CompletionServer>(QStringLiteral("/usr/bin/python3"),
            QStringList { script.fileName() }, ShellTask::Environment { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") } });
    }
    CompletionServer::Reply ask(QJsonObject request, std::chrono::milliseconds limit = 60s)
    {
        return server->request(std::move(request), limit);
    }
    static QJsonObject echo(const QString& text) { return { { "op", "echo" }, { "text", text } }; }
    // Sends `request` from a thread that is cancelled once the tool has read it.
    CompletionServer::Reply askAndCancel(QJsonObject request, bool forHanging = false)
    {
        const QString mark = folder.filePath(QStringLiteral("read"));
        QFile::remove(mark);
        request.insert("mark", mark);
        std::optional<CompletionServer::Reply> reply;
        BackgroundThread thread(QStringLiteral("Completion"));
        thread.start([&] { reply = server->request(request, 60s, nullptr, [forHanging] { return forHanging; }); });
        for (int i = 0; i < 6000 && !QFile::exists(mark); ++i)
            QThread::msleep(10);
        EXPECT_TRUE(QFile::exists(mark)) << "the tool read the request";
        thread.cancel();
        thread.join();
        return reply.value_or(CompletionServer::Reply {});
    }
    static QString echoed(const CompletionServer::Reply& reply)
    {
        return reply.answer ? reply.answer->value("echo").toString() : QStringLiteral("(no answer)");
    }

    QTemporaryDir folder;
    std::unique_ptr<CompletionServer> server;
};

TEST_F(CompletionServerTest, OneProcessAnswersRequestAfterRequestWhateverTheirSize)
{
    EXPECT_EQ(server->pid(), 0) << "started by the first request";
    EXPECT_EQ(echoed(ask(echo("first"))), "first");
    const pid_t pid = server->pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(echoed(ask(echo("second"))), "second");
    // A request and an answer each far beyond what a pipe holds: neither side waits for the other.
    const CompletionServer::Reply large = ask(QJsonObject { { "op", "echo" }, { "text", QString(3'000'000, u'y') }, { "size", 4'000'000 } });
    ASSERT_TRUE(large.answer);
    EXPECT_EQ(large.answer->value("got").toInt(), 3'000'000);
    EXPECT_EQ(large.answer->value("echo").toString().size(), 4'000'000);
    EXPECT_EQ(server->pid(), pid) << "the same process answered every request";
}

TEST_F(CompletionServerTest, AToolThatDiesIsReportedWithItsLastWordAndStartedAgain)
{
    ASSERT_EQ(echoed(ask(echo("warm"))), "warm");
    const pid_t first = server->pid();
    const CompletionServer::Reply died = ask(QJsonObject { { "op", "die" } });
    EXPECT_FALSE(died.answer);
    EXPECT_EQ(died.result.status, 3);
    EXPECT_TRUE(died.result.errorData.trimmed().endsWith("broken beyond repair")) << died.result.errorData.constData();
    EXPECT_FALSE(died.result.timedOut);
    EXPECT_EQ(server->pid(), 0);

    EXPECT_EQ(echoed(ask(echo("again"))), "again");
    EXPECT_NE(server->pid(), first);
}

TEST_F(CompletionServerTest, AToolThatHangsPastTheLimitIsKilledAndTheNextRequestStartsAnother)
{
    ASSERT_EQ(echoed(ask(echo("warm"))), "warm");
    const pid_t hung = server->pid();
    const CompletionServer::Reply reply = ask(QJsonObject { { "op", "hang" } }, 300ms);
    EXPECT_TRUE(reply.result.timedOut);
    EXPECT_FALSE(reply.answer);
    EXPECT_TRUE(processGone(hung)) << "killed and reaped";

    EXPECT_EQ(echoed(ask(echo("after"))), "after");
    EXPECT_NE(server->pid(), hung);
}

TEST_F(CompletionServerTest, ACancelledCallerLeavesTheToolRunningAndTheNextCallerGetsItsOwnAnswer)
{
    ASSERT_EQ(echoed(ask(echo("warm"))), "warm");
    const pid_t pid = server->pid();
    const CompletionServer::Reply cancelled = askAndCancel(QJsonObject { { "op", "sleep" }, { "seconds", 0.5 }, { "text", "stale" } });
    EXPECT_TRUE(cancelled.result.cancelled);
    EXPECT_FALSE(cancelled.answer);

    EXPECT_EQ(echoed(ask(echo("fresh"))), "fresh") << "the stale answer is skipped";
    EXPECT_EQ(server->pid(), pid);
}

TEST_F(CompletionServerTest, AHangLeftByACancelledCallerIsEndedByTheNextRequestOnceItIsPastTheLimit)
{
    ASSERT_EQ(echoed(ask(echo("warm"))), "warm");
    const pid_t hung = server->pid();
    EXPECT_TRUE(askAndCancel(QJsonObject { { "op", "hang" } }).result.cancelled);
    EXPECT_EQ(server->pid(), hung) << "a cancelled caller leaves the tool running";
    // The next request's limit is both how old the hang must be and how long the new tool may take to
    // answer: long enough for a tool started on a loaded machine; the sleep only makes the hang older.
    constexpr auto limit = 5s;
    std::this_thread::sleep_for(limit + 100ms);

    EXPECT_EQ(echoed(ask(echo("after"), limit)), "after");
    EXPECT_TRUE(processGone(hung));
}

TEST_F(CompletionServerTest, ACallerStoppedBecauseTheToolTookTooLongEndsItAtOnce)
{
    ASSERT_EQ(echoed(ask(echo("warm"))), "warm");
    const pid_t hung = server->pid();
    EXPECT_TRUE(askAndCancel(QJsonObject { { "op", "hang" } }, true).result.cancelled);
    EXPECT_TRUE(processGone(hung));
    EXPECT_EQ(echoed(ask(echo("after"))), "after");
}

TEST_F(CompletionServerTest, AProgramThatCannotBeStartedSaysWhy)
{
    CompletionServer missing(folder.filePath(QStringLiteral("no-such-python")), {}, {});
    const CompletionServer::Reply reply = missing.request(echo("x"), 5s);
    EXPECT_TRUE(reply.result.notStarted);
    EXPECT_FALSE(reply.result.errorData.isEmpty());
}

TEST_F(CompletionServerTest, StoppingEndsTheTool)
{
    ASSERT_EQ(echoed(ask(echo("warm"))), "warm");
    const pid_t pid = server->pid();
    server->stop();
    EXPECT_TRUE(processGone(pid));
    server.reset();
}

} // namespace
} // namespace qv::test
