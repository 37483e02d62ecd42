#include "platform/paths.h"
#include "testsupport/process_alive.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace qv {
namespace {

QByteArray spawnerPath()
{
    return QFile::encodeName(QDir::cleanPath(Paths::programFolder() + QStringLiteral("/../lib/quorvel/quorvel-spawn")));
}

// A program that ignores SIGTERM and SIGHUP, as some servers and careless scripts do, run from the spawner
// by a stand-in for the editor that holds the report's reading end. When that editor is killed with SIGKILL,
// nothing stops the program but the spawner: it notices the report's reader gone and ends the program's
// group, SIGTERM first, then SIGKILL once the grace period is over.
TEST(Spawner, AProgramIgnoringTermAndHangUpEndsWhenTheEditorIsKilled)
{
    const QByteArray spawner = spawnerPath();
    ASSERT_EQ(::access(spawner.constData(), X_OK), 0) << spawner.constData();
    QTemporaryDir folder;
    const QByteArray pidFile = QFile::encodeName(folder.filePath(QStringLiteral("pid")));
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const QByteArray slot = QByteArray::number(report[1]);
    QByteArray script = "trap '' TERM HUP; echo $$ > \"$0\"; exec sleep 600";
    QByteArray sh = "/bin/sh", arg0 = "sh", dashC = "-c";
    std::vector<char*> argv { const_cast<char*>(spawner.constData()), const_cast<char*>(slot.constData()), sh.data(),
        arg0.data(), dashC.data(), script.data(), const_cast<char*>(pidFile.constData()), nullptr };

    const pid_t editor = ::fork();
    ASSERT_GE(editor, 0);
    if (editor == 0) {
        // The editor: forks the spawner as the program's own session, keeps the report open, waits.
        if (::fork() == 0) {
            ::setsid();
            ::fcntl(report[1], F_SETFD, 0);
            ::close(report[0]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(report[1]);
        for (;;)
            ::pause();
    }
    ::close(report[0]);
    ::close(report[1]);

    qint64 program = 0;
    ASSERT_TRUE(waitUntil([&] {
        QFile file(QString::fromLocal8Bit(pidFile));
        program = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        return program > 0;
    }, 30000));
    EXPECT_TRUE(processIsAlive(program));

    ::kill(editor, SIGKILL);
    ASSERT_EQ(::waitpid(editor, nullptr, 0), editor);
    const bool ended = waitUntil([&] { return !processIsAlive(program); }, 60000);
    if (!ended)
        ::kill(pid_t(program), SIGKILL);
    EXPECT_TRUE(ended) << "the program outlived the editor";
}

} // namespace
} // namespace qv
