#include "app/tests/program_environment.h"
#include "platform/property_list.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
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

} // namespace
} // namespace qv
