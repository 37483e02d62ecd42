/*
 * Runs the built program as a child process in a throw-away home and judges it from outside, by
 * its exit, its output and the files it leaves. The tests that end it wait for a sign that it is
 * ready, send SIGTERM, and kill it if it does not finish in time. What they check comes after that
 * exit: the stored launch counters in one test, the process ids written by a fake tool in the
 * other. The help test sends no signal, because the program must finish by itself.
 */
#include "app/tests/program_environment.h"
#include "platform/property_list.h"
#include "testsupport/process_alive.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace qv {
namespace {

// Whether the process has its handler for the signal in place (the caught-signals mask of its status).
bool catchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Files in /proc report a size of zero, so the whole content is read at once instead of
    // looping until atEnd().
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The mask is hexadecimal and signal n has bit n - 1. For SIGTERM, 15, a mask of 4000
        // shifted right by 14 leaves 1, so the signal is caught.
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

TEST(Program, StartsOffscreenAndQuitsNormallyWhenAskedToEnd)
{
    // Declared before the process, so the folder is removed only after the process object is gone.
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(home));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QV_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(15000));
    // A SIGTERM that arrives before the handler is installed would end the process by default, and
    // the exit would not count as normal.
    ASSERT_TRUE(waitUntil([&] { return catchesSignal(program.processId(), SIGTERM); }, 30000));
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(30000)) {
        // FAIL() returns from the test, so the process is killed and reaped first.
        program.kill();
        program.waitForFinished();
        FAIL() << "the program did not end";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const Result<QVariant> stored
        = PropertyList::readFile(home.filePath(QStringLiteral("config/Quorvel/UserDefaults.plist")));
    ASSERT_TRUE(stored) << stored.error().message.toStdString();
    const QVariantMap defaults = stored.value().toMap();
    // The home is new, so this is the first launch, and the zero below shows that ending by
    // SIGTERM was recorded as a normal exit.
    EXPECT_EQ(defaults.value(QStringLiteral("launches")).toInt(), 1);
    EXPECT_EQ(defaults.value(QStringLiteral("LaunchesWithoutNormalExit")).toInt(), 0);
}

// A linter that never ends, started by opening a file: after the program was asked to end, neither the
// tool nor its child is left (they lead a group of their own, so the program's group does not hold them).
TEST(Program, NoToolOutlivesTheProgram)
{
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("bin")));
    const QString pids = home.filePath(QStringLiteral("pids"));
    const QString tool = home.filePath(QStringLiteral("bin/python3"));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The shell writes its own id and that of its background sleep, then waits so that both stay
    // alive. Appending keeps the ids of earlier runs if the tool is started more than once.
    script.write(QStringLiteral("#!/bin/sh\nsleep 1000 &\necho $$ $! >> '%1'\nwait\n").arg(pids).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    QDir().mkpath(home.filePath(QStringLiteral("config/Quorvel")));
    // Written before the start so that the program finds the fake python3 first on its PATH; the
    // system folders stay for sleep.
    ASSERT_TRUE(PropertyList::writeFile(
        QVariantMap { { QStringLiteral("AutomaticallyDeterminePATH"), QVariant(false) },
            { QStringLiteral("PATH"), QVariant(home.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin")) } },
        home.filePath(QStringLiteral("config/Quorvel/UserDefaults.plist"))));
    const QString file = home.filePath(QStringLiteral("lint.py"));
    QFile source(file);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("print(1)\n");
    source.close();

    QProcess program;
    program.setProcessEnvironment(programEnvironment(home));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QV_PROGRAM_PATH), { file });
    ASSERT_TRUE(program.waitForStarted(15000));
    const auto started = [&pids] {
        QFile list(pids);
        // One run writes a line such as "120 121", which splits into two parts. An empty file
        // gives one part and a missing file gives false, so polling goes on.
        return list.open(QIODevice::ReadOnly) ? QString::fromUtf8(list.readAll()).split(QLatin1Char(' ')).size() >= 2 : false;
    };
    ASSERT_TRUE(waitUntil(started, 60000));
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the program did not end";
    }
    QFile list(pids);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // simplified() turns line ends into spaces, so two runs, "120 121" and "130 131", give four
    // ids.
    const QStringList tools = QString::fromUtf8(list.readAll()).simplified().split(QLatin1Char(' '));
    ASSERT_GE(tools.size(), 2);
    // Polls each id for up to five seconds, as a process that was told to end may take a moment to
    // disappear.
    for (const QString& pid : tools)
        EXPECT_TRUE(waitUntil([&pid] { return !processIsAlive(pid.toLongLong()); }, 5000)) << pid.toStdString();
}

// Help needs no display and starts nothing: without one, a program that made its application object would
// fail; a running program is not asked either.
TEST(Program, HelpPrintsTheUsageAndExitsWithoutStarting)
{
    for (const char* option : { "--help", "-h" }) {
        SCOPED_TRACE(option);
        QTemporaryDir home;
        QProcessEnvironment environment = programEnvironment(home);
        // The helper already removed the display variables; without the offscreen platform as
        // well, no display is left to use.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess program;
        program.setProcessEnvironment(environment);
        // The file comes first, so the option has to be honoured wherever it stands and the file
        // must not be opened.
        program.start(QStringLiteral(QV_PROGRAM_PATH), { QStringLiteral("notes.txt"), QString::fromLatin1(option) });
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: quorvel "))) << out.toStdString();
        for (const char* mentioned : { "FILE", "quorvel:", "-h, --help", "QV_RESOURCES_DIR" })
            EXPECT_TRUE(out.contains(QLatin1String(mentioned))) << mentioned;
        EXPECT_TRUE(program.readAllStandardError().isEmpty());
        // Nothing was launched: no settings, no single-instance socket.
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("config/Quorvel"))));
        // programEnvironment() creates this folder itself, so the check is that it is empty, not
        // that it is absent.
        EXPECT_TRUE(QDir(home.filePath(QStringLiteral("run"))).isEmpty());
    }
}

} // namespace
} // namespace qv
