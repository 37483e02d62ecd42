#include "app/tests/program_environment.h"
#include "platform/property_list.h"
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
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

TEST(Program, StartsOffscreenAndQuitsNormallyWhenAskedToEnd)
{
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(home));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QV_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(15000));
    ASSERT_TRUE(waitUntil([&] { return catchesSignal(program.processId(), SIGTERM); }, 30000));
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(30000)) {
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
    EXPECT_EQ(defaults.value(QStringLiteral("launches")).toInt(), 1);
    EXPECT_EQ(defaults.value(QStringLiteral("LaunchesWithoutNormalExit")).toInt(), 0);
}

// Help needs no display and starts nothing: without one, a program that made its application object would
// fail; a running program is not asked either.
TEST(Program, HelpPrintsTheUsageAndExitsWithoutStarting)
{
    for (const char* option : { "--help", "-h" }) {
        SCOPED_TRACE(option);
        QTemporaryDir home;
        QProcessEnvironment environment = programEnvironment(home);
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess program;
        program.setProcessEnvironment(environment);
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
        EXPECT_TRUE(QDir(home.filePath(QStringLiteral("run"))).isEmpty());
    }
}

} // namespace
} // namespace qv
