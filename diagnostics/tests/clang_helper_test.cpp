#include "diagnostics/clang/clang_controller.h"
#include "diagnostics/clang/clang_helper.h"
#include "diagnostics/clang/clang_helper_protocol.h"
#include "syntax/tokenizers/libclang.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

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

} // namespace
} // namespace qv
