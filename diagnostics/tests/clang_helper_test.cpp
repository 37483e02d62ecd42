#include "diagnostics/clang/clang_controller.h"
#include "diagnostics/clang/clang_helper.h"
#include "diagnostics/clang/clang_helper_protocol.h"
#include "platform/background_thread.h"
#include "syntax/tokenizers/libclang.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {
namespace {

using namespace std::chrono_literals;

const QVariantMap Settings { { ClangController::FlagsFromUserKey, true }, { ClangController::AutomaticFlagsKey, false },
    { ClangController::ExtraFlagsKey, QStringLiteral("-Wall") }, { QStringLiteral("compiler"), QString() } };

QVariantMap lintRequest(const QString& path, const QByteArray& text)
{
    return { { QStringLiteral("op"), QStringLiteral("lint") }, { QStringLiteral("document"), path },
        { QStringLiteral("path"), path }, { QStringLiteral("grammar"), QStringLiteral("source.c") },
        { QStringLiteral("text"), text }, { QStringLiteral("flags"), QStringList() },
        { QStringLiteral("settings"), Settings } };
}

QStringList messages(const QVariantMap& answer)
{
    QStringList found;
    for (const QVariant& record : answer.value(QStringLiteral("records")).toList())
        found.append(record.toMap().value(QStringLiteral("message")).toString());
    return found;
}

// A process that is gone and reaped: a pid no signal reaches.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::kill(pid, 0) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(20);
    }
    return true;
}

class ClangHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Libclang::get())
            GTEST_SKIP() << "libclang is not installed";
        ASSERT_TRUE(QFile::exists(ClangHelper::programPath())) << qPrintable(ClangHelper::programPath());
    }
    // A stand-in helper: a shell script with the given body.
    QString script(const QString& name, const QString& body)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }
    QTemporaryDir folder;
};

// What a diagnostic record holds arrives as it was sent: ranges inside lists and maps among them.
TEST(ClangHelperProtocol, MessagesArriveAsTheyWereSent)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const QVariantMap record { { "message", QString::fromUtf8("unused variable \xE2\x80\x98x\xE2\x80\x99") },
        { "type", 6 }, { "location", QVariantMap { { "offset", qulonglong(12) }, { "byteOffsets", true },
                                                { "exclusionRanges", QVariantList { QVariant::fromValue(Range(1, 3)) } } } },
        { "text", QByteArray("int x;\n\0tail", 13) } };
    const QVariantMap message { { "id", qulonglong(7) }, { "records", QVariantList { record, record } } };
    ASSERT_TRUE(ClangHelperProtocol::writeMessage(ends[0], message));
    const std::optional<QVariantMap> read = ClangHelperProtocol::readMessage(ends[1]);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, message);
    const QVariant range = read->value("records").toList().at(1).toMap().value("location").toMap().value("exclusionRanges").toList().at(0);
    EXPECT_EQ(range.value<Range>(), Range(1, 3));

    ::close(ends[0]);
    EXPECT_FALSE(ClangHelperProtocol::readMessage(ends[1])) << "the end of the stream";
    EXPECT_FALSE(ClangHelperProtocol::writeMessage(ends[1], message)) << "a gone peer, without SIGPIPE";
    ::close(ends[1]);

    const QList<ClangCompletionResult> results { { { { 1, "push_back" }, { 3, "(" } }, 21, 50, "std::vector", 0 },
        { { { 1, "_M_impl" } }, 6, 34, {}, 3 } };
    EXPECT_EQ(ClangHelperProtocol::decodeResults(ClangHelperProtocol::encodeResults(results)), results);
}

// Attachments arrive as values of their message, each piece in order, and the stream goes on with the next
// message; an attachment the header announces beyond what a message may hold ends the stream.
TEST(ClangHelperProtocol, AttachmentsArriveAsValuesOfTheirMessage)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // Larger than the socket's buffer: the reader runs while the pieces are written.
    const QByteArray large(3 << 20, 'x');
    const QVariantMap message { { "id", qulonglong(3) }, { "location", QVariant::fromValue(Range(4, 2)) } };
    QVariantMap expected = message;
    expected.insert("text", QByteArray(QByteArray("#include <stdio.h>\n") + large + QByteArray("\0é", 3)));
    expected.insert("empty", QByteArray());
    std::optional<QVariantMap> first;
    std::optional<QVariantMap> second;
    std::thread reader([&] {
        first = ClangHelperProtocol::readMessage(ends[1]);
        second = ClangHelperProtocol::readMessage(ends[1]);
    });
    EXPECT_TRUE(ClangHelperProtocol::writeMessage(ends[0], message,
        { { "text", { QByteArray("#include <stdio.h>\n"), large, QByteArray("\0é", 3) } }, { "empty", {} } }));
    EXPECT_TRUE(ClangHelperProtocol::writeMessage(ends[0], { { "id", qulonglong(4) } }));
    reader.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(first->value("location").value<Range>(), Range(4, 2));
    EXPECT_EQ(*second, (QVariantMap { { "id", qulonglong(4) } }));

    // A header that announces two gigabytes.
    QByteArray frame(sizeof(quint32), Qt::Uninitialized);
    {
        QDataStream stream(&frame, QIODevice::WriteOnly | QIODevice::Append);
        stream << QVariantMap { { "qv-attached", QVariantList { QVariant(QVariantList { "text", qint64(2) << 30 }) } } };
    }
    const quint32 length = quint32(frame.size() - sizeof(quint32));
    memcpy(frame.data(), &length, sizeof length);
    ASSERT_EQ(::write(ends[0], frame.constData(), size_t(frame.size())), frame.size());
    EXPECT_FALSE(ClangHelperProtocol::readMessage(ends[1]));
    ::close(ends[0]);
    ::close(ends[1]);
}

// Lints and completions are answered by the helper process, which keeps running between requests and
// ends when its input closes.
TEST_F(ClangHelperTest, AnswersLintsAndCompletionsAndEndsWhenItsInputCloses)
{
    ClangHelper helper(ClangHelper::programPath());
    const QString path = folder.filePath(QStringLiteral("main.c"));
    QString failure;
    const std::optional<QVariantMap> lint
        = helper.call(lintRequest(path, "int main(void)\n{\n    int unused;\n    return 0;\n}\n"), 60s, &failure);
    ASSERT_TRUE(lint) << qPrintable(failure);
    EXPECT_TRUE(lint->value(QStringLiteral("parsed")).toBool());
    EXPECT_EQ(messages(*lint), QStringList { "unused variable 'unused' [-Wunused-variable]" });
    const pid_t pid = helper.processId();
    ASSERT_NE(pid, 0);
    EXPECT_NE(pid, getpid());

    const QString text = "struct S { int alpha; int beta; };\nint main(void) { struct S s; s.";
    const std::optional<QVariantMap> completion = helper.call({ { QStringLiteral("op"), QStringLiteral("complete") },
        { QStringLiteral("path"), path }, { QStringLiteral("grammar"), QStringLiteral("source.c") },
        { QStringLiteral("text"), text.toUtf8() }, { QStringLiteral("position"), qlonglong(text.size()) },
        { QStringLiteral("settings"), Settings } }, 60s, &failure);
    ASSERT_TRUE(completion) << qPrintable(failure);
    QStringList typed;
    for (const ClangCompletionResult& result :
        ClangHelperProtocol::decodeResults(completion->value(QStringLiteral("results")).toByteArray()))
        for (const ClangCompletionResult::Chunk& chunk : result.chunks)
            if (chunk.kind == 1) // typed text
                typed.append(chunk.text);
    typed.sort();
    EXPECT_EQ(typed, (QStringList { "alpha", "beta" }));
    EXPECT_EQ(helper.processId(), pid) << "one helper serves the requests";

    helper.stop();
    EXPECT_TRUE(endsWithin(pid, 10s));
}

// A completion through the helper sends the document's text behind the request with the preamble in front:
// the point is found where the text has it, past line ends of every kind and characters of several bytes.
TEST_F(ClangHelperTest, CompletionsArePlacedInTheTextBehindItsPreamble)
{
    struct Case {
        const char* name;
        QString beforePoint;
    };
    const Case cases[] = {
        { "line feeds", "\n" },
        { "carriage returns and line feeds", "\r\n" },
        { "carriage returns", "\r" },
        { "characters of several bytes", "/* é😀 */ " },
    };
    const QString path = folder.filePath(QStringLiteral("main.c"));
    for (const Case& c : cases) {
        QString text = "struct S { int alpha; int beta; };" + c.beforePoint + "int main(void) {" + c.beforePoint
            + "    struct S s; const char* t = \"é😀\"; s.";
        const Index point = text.size();
        text += QStringLiteral("\n    return 0;\n}\n");
        QString failure;
        const std::optional<ClangCompletionAnswer> answer = ClangHelper::complete(
            { UTF8String(text), QStringLiteral("source.c"), path, {}, point, QStringLiteral("#include <stddef.h>\n") },
            &failure);
        ASSERT_TRUE(answer) << c.name << ": " << qPrintable(failure);
        EXPECT_TRUE(answer->parsed) << c.name;
        QStringList typed;
        for (const ClangCompletionResult& result : answer->results)
            for (const ClangCompletionResult::Chunk& chunk : result.chunks)
                if (chunk.kind == 1) // typed text
                    typed.append(chunk.text);
        typed.sort();
        EXPECT_EQ(typed, (QStringList { "alpha", "beta" })) << c.name;
    }
    ClangHelper::shared().stop();
}

// A helper that is missing, crashes or hangs fails the request with the cause (a hung one is killed), and
// the next request starts a new one.
TEST_F(ClangHelperTest, AFailedHelperIsNamedAndTheNextRequestStartsAnother)
{
    struct Case {
        const char* name;
        QString program;
        std::chrono::milliseconds limit;
        QString cause;
    };
    const Case cases[] = {
        { "missing", folder.filePath("none"), 5s, "could not start: " + folder.filePath("none") + " is missing" },
        { "crashes", script("crashes", "kill -SEGV $$"), 30s, "crashed (signal 11)" },
        { "exits", script("exits", "exit 3"), 30s, "crashed (exit status 3)" },
        { "hangs", script("hangs", "exec sleep 600"), 300ms, "timed out (no answer in 0.3 s)" },
    };
    for (const Case& c : cases) {
        ClangHelper helper(c.program);
        QString failure;
        EXPECT_FALSE(helper.call(lintRequest(folder.filePath("a.c"), "int x;\n"), c.limit, &failure)) << c.name;
        EXPECT_EQ(failure, c.cause) << c.name;
    }

    // The first start crashes; the second is the real helper.
    const QString flaky = script("flaky", QStringLiteral("if [ -e '%1' ]; then exec '%2' \"$@\"; fi\ntouch '%1'\nkill -SEGV $$")
                                              .arg(folder.filePath("started"), ClangHelper::programPath()));
    ClangHelper helper(flaky);
    QString failure;
    EXPECT_FALSE(helper.call(lintRequest(folder.filePath("a.c"), "int x;\n"), 30s, &failure));
    EXPECT_EQ(failure, "crashed (signal 11)");
    failure.clear();
    const std::optional<QVariantMap> answer
        = helper.call(lintRequest(folder.filePath("a.c"), "int main(void) { int unused; return 0; }\n"), 60s, &failure);
    ASSERT_TRUE(answer) << qPrintable(failure);
    EXPECT_EQ(messages(*answer).size(), 1) << qPrintable(messages(*answer).join(u'\n'));
}

// A hung helper is killed, not left behind.
TEST_F(ClangHelperTest, AHungHelperIsKilled)
{
    ClangHelper helper(script("hangs", "exec sleep 600"));
    QString failure;
    // The call starts the helper; its process is known while the call waits.
    pid_t pid = 0;
    std::thread watcher([&] {
        for (int i = 0; i < 500 && !pid; ++i, QThread::msleep(10))
            pid = helper.processId();
    });
    EXPECT_FALSE(helper.call(lintRequest(folder.filePath("a.c"), "int x;\n"), 1s, &failure));
    watcher.join();
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(endsWithin(pid, 10s));
}

// A helper that leaves a request unanswered past its limit is replaced at the next request, also when the
// request's caller gave up waiting first (a completion the user typed past); one that answers cancelled
// requests is kept.
TEST_F(ClangHelperTest, AHelperThatLeftACancelledRequestUnansweredIsReplaced)
{
    const auto cancelledCall = [&](ClangHelper& helper, const QByteArray& text, std::chrono::milliseconds limit) {
        // The caller is cancelled before it asks, so that the helper cannot answer first however long a loaded
        // machine keeps this thread from cancelling it: the request is still written, then its cancel.
        BackgroundThread caller(QStringLiteral("Caller"), [&] {
            while (!isCurrentThreadCancelled())
                QThread::msleep(5);
            QString failure;
            EXPECT_FALSE(helper.call(lintRequest(folder.filePath("a.c"), text), limit, &failure));
            EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
        });
        caller.cancel();
    };
    const QByteArray text = "int main(void) { int unused; return 0; }\n";

    ClangHelper hanging(script("hangs", "exec sleep 600"));
    QString failure;
    // The stand-in never answers: the cancelled request's limit passes unanswered.
    cancelledCall(hanging, text, 300ms);
    const pid_t hung = hanging.processId();
    ASSERT_NE(hung, 0);
    QThread::msleep(400);
    EXPECT_FALSE(hanging.call(lintRequest(folder.filePath("a.c"), text), 1s, &failure));
    EXPECT_TRUE(endsWithin(hung, 10s)) << "the hung helper is killed at the next request";

    ClangHelper healthy(ClangHelper::programPath());
    // The real helper answers the cancelled request within its limit, which then passes. Its start and first
    // parse take well under a second on a quiet machine and some seconds on a loaded one: the limit leaves
    // room for that.
    cancelledCall(healthy, text, 15s);
    const pid_t kept = healthy.processId();
    ASSERT_NE(kept, 0);
    QThread::msleep(15500);
    ASSERT_TRUE(healthy.call(lintRequest(folder.filePath("a.c"), text), 60s, &failure)) << qPrintable(failure);
    EXPECT_EQ(healthy.processId(), kept);
}

// A caller cancelled while another request is still being written (to a helper that does not read it)
// returns without waiting for that write: a completion the user typed past must not hold its copy of the
// text until the helper reads again. The other write ends with the helper.
TEST_F(ClangHelperTest, ACancelledCallerDoesNotWaitForAnotherRequestsWrite)
{
    ClangHelper helper(script("deaf", "exec sleep 600"));
    // Far more than the socket holds: the write waits for a reader that never comes.
    const QByteArray large(32 << 20, 'x');
    std::thread writer([&] {
        QString failure;
        EXPECT_FALSE(helper.call(lintRequest(folder.filePath("a.c"), large), 600s, &failure));
    });
    pid_t pid = 0;
    for (int i = 0; i < 3000 && !pid; ++i, QThread::msleep(10))
        pid = helper.processId();
    if (pid == 0) {
        ADD_FAILURE() << "the stand-in helper did not start";
        writer.join();
        return;
    }
    std::atomic<bool> returned = false;
    BackgroundThread caller(QStringLiteral("Caller"), [&] {
        while (!isCurrentThreadCancelled())
            QThread::msleep(5);
        QString failure;
        EXPECT_FALSE(helper.call(lintRequest(folder.filePath("b.c"), "int x;\n"), 600s, &failure));
        EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
        returned = true;
    });
    caller.cancel();
    for (int i = 0; i < 3000 && !returned; ++i)
        QThread::msleep(10);
    EXPECT_TRUE(returned) << "the cancelled caller waited for the other request's write";
    ::kill(pid, SIGKILL);
    caller.join();
    writer.join();
}

// The messages a stand-in helper logged, as far as they have arrived.
QList<QVariantMap> loggedMessages(const QString& path)
{
    QList<QVariantMap> found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    while (const std::optional<QVariantMap> message = ClangHelperProtocol::readMessage(file.handle()))
        found.append(*message);
    return found;
}

// Whether a thread of this process is in the system call `number` (where the kernel tells).
bool threadIsInSystemCall(pid_t thread, long number)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    return file.open(QIODevice::ReadOnly) && file.readAll().split(' ').value(0).toLong() == number;
}

// A caller that gives up while another message is being written has its cancel sent as soon as that write
// ends, with no further request: the helper stops working on a request nobody waits for, instead of
// hearing of it only when the program next asks something.
TEST_F(ClangHelperTest, ACancelIsSentOnceTheWriteBeforeItEndsWithoutAnotherRequest)
{
    const QString log = folder.filePath("log");
    const QString go = folder.filePath("go");
    // It reads the first request's length, then nothing until the test lets it, then logs all it is sent.
    ClangHelper helper(script("logging", QStringLiteral("dd bs=1 count=4 of='%1' 2>/dev/null\n"
                                                        "while [ ! -e '%2' ]; do sleep 0.05; done\n"
                                                        "exec cat >> '%1'")
                                             .arg(log, go)));
    std::atomic<bool> returned = false;
    BackgroundThread caller(QStringLiteral("Caller"), [&] {
        QString failure;
        EXPECT_FALSE(helper.call(lintRequest(folder.filePath("a.c"), "int x;\n"), 600s, &failure));
        EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
        returned = true;
    });
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i)
            QThread::msleep(10);
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return QFileInfo(log).size() == 4; })) << "the request is being written";
    // A message far larger than the socket holds keeps the write lock while the helper does not read.
    std::atomic<pid_t> poster = 0;
    std::thread posting([&] {
        poster = pid_t(::syscall(SYS_gettid));
        helper.post({ { QStringLiteral("op"), QStringLiteral("close") }, { QStringLiteral("path"), QString(1 << 20, u'p') } });
    });
    waitFor([&] { return poster != 0 && threadIsInSystemCall(poster, SYS_sendto); });
    caller.cancel();
    EXPECT_TRUE(waitFor([&] { return bool(returned); })) << "the cancelled caller returned";

    QFile letGo(go);
    EXPECT_TRUE(letGo.open(QIODevice::WriteOnly));
    posting.join();
    // Read again only when more has arrived.
    qint64 readSize = -1;
    QList<QVariantMap> messages;
    const auto cancelled = [&] {
        if (const qint64 size = QFileInfo(log).size(); size != readSize) {
            readSize = size;
            messages = loggedMessages(log);
        }
        return messages.size() == 3 && messages[0].value("op") == "lint" && messages[1].value("op") == "close"
            && messages[2].value("op") == "cancel" && messages[2].value("id") == messages[0].value("id");
    };
    EXPECT_TRUE(waitFor(cancelled)) << messages.size() << " messages arrived";
    caller.join();
}

// A cancelled request's answer, which the real helper still sends, is never taken for the next request's.
TEST_F(ClangHelperTest, ACancelledRequestsAnswerIsNotTheNextRequests)
{
    ClangHelper helper(ClangHelper::programPath());
    BackgroundThread caller(QStringLiteral("Caller"), [&] {
        while (!isCurrentThreadCancelled())
            QThread::msleep(5);
        QString failure;
        EXPECT_FALSE(helper.call(lintRequest(folder.filePath("a.c"), "int quiet(void) { return 0; }\n"), 60s, &failure));
    });
    caller.cancel();
    caller.join();
    QString failure;
    const std::optional<QVariantMap> answer
        = helper.call(lintRequest(folder.filePath("a.c"), "int main(void) { int unused; return 0; }\n"), 60s, &failure);
    ASSERT_TRUE(answer) << qPrintable(failure);
    EXPECT_EQ(messages(*answer).size(), 1) << qPrintable(messages(*answer).join(u'\n'));
}

} // namespace
} // namespace qv
