// Saving survives being killed: a helper program saves in a loop and is killed with SIGKILL at seeded
// random moments; after each kill the file holds one whole version with its mode and attributes, and
// nothing is left beside it. QV_KILL_ROUNDS and QV_KILL_SIZE make the run longer and the files bigger
// (200 rounds of 20 MB for the full check); the default is quick.

#include "platform/document/safe_write.h"
#include "platform/document/tests/document_test_support.h"
#include "platform/extended_attributes.h"
#include "platform/property_list.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qv {
namespace {

using namespace qv::test;

int environmentNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

struct Helper {
    QStringList arguments;
    QString stateFolder;
};

bool startAndWaitUntilReady(QProcess& process, const Helper& helper)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), helper.stateFolder);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(QV_DOCUMENT_HELPER), helper.arguments);
    if (!process.waitForStarted(10000))
        return false;
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(20000))
            return false;
    }
    return process.readLine().trimmed() == "ready";
}

// The version of the document helper's contents a file holds, or -1 when it holds no whole one.
int documentVersionIn(const QString& path, int size, quint32 seed)
{
    const QByteArray data = readAll(path);
    const int version = contentsVersion(data);
    return version >= 0 && data == documentContents(version, size, seed) ? version : -1;
}

int restorationVersionIn(const QString& path, int size, quint32 seed)
{
    auto root = PropertyList::readFile(path);
    if (!root)
        return -1;
    const QVariantList windows = root->toMap().value(QStringLiteral("windows")).toList();
    if (windows.size() != 1)
        return -1;
    const QVariantMap state = windows[0].toMap().value(QStringLiteral("windowState")).toMap();
    const int version = state.value(QStringLiteral("version")).toInt();
    return state == restorationState(version, size, seed) ? version : -1;
}

// Runs the helper in the given mode again and again, killing it at random moments, and checks the file.
void killWhileSaving(const QString& mode, bool isPropertyList)
{
    const int rounds = environmentNumber("QV_KILL_ROUNDS", 4);
    const int size = environmentNumber("QV_KILL_SIZE", 64 << 10);
    const quint32 seed = 20261214;
    QRandomGenerator random(seed);

    QTemporaryDir folder = diskFolder();
    const QString stateFolder = folder.filePath(QStringLiteral("state"));
    QString path;
    mode_t expectedMode = 0600;
    QStringList arguments { mode };
    if (mode == QLatin1String("save")) {
        path = folder.filePath(QStringLiteral("document.txt"));
        writeAll(path, documentContents(0, size, seed));
        chmod(QFile::encodeName(path).constData(), 0640);
        expectedMode = 0640;
        arguments << path;
    } else {
        path = stateFolder
            + (isPropertyList ? QStringLiteral("/Quorvel/Restoration.plist")
                              : QStringLiteral("/Quorvel/Autosave/Untitled.txt"));
    }
    arguments << QString::number(size) << QString::number(seed);

    int leftovers = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess process;
        ASSERT_TRUE(startAndWaitUntilReady(process, { arguments, stateFolder })) << "round " << round;
        QThread::msleep(random.bounded(1, 80 + size / (100 << 10))); // a bigger file takes longer to write
        process.kill(); // SIGKILL
        ASSERT_TRUE(process.waitForFinished(60000));

        const int version
            = isPropertyList ? restorationVersionIn(path, size, seed) : documentVersionIn(path, size, seed);
        EXPECT_GE(version, 0) << "round " << round << ": no whole version in " << path.toStdString();
        struct stat st { };
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, expectedMode) << "round " << round;
        auto attribute = extendedAttribute(QStringLiteral("qvtest"), path);
        if (attribute || !isUnsupportedAttribute(attribute.error()))
            EXPECT_EQ(attribute.valueOr(QByteArray()), "kept") << "round " << round;

        // A kill between naming the new file and the rename (microseconds wide) leaves it; the next
        // write of the file removes it.
        const QString parent = QFileInfo(path).absolutePath();
        QStringList temporary;
        for (const QString& name : folderEntries(parent)) {
            if (name != QFileInfo(path).fileName())
                temporary.append(name);
        }
        if (!temporary.isEmpty()) {
            ++leftovers;
            for (const QString& name : std::as_const(temporary))
                EXPECT_TRUE(SafeWrite::isTemporaryName(name)) << name.toStdString();
            ASSERT_TRUE(SafeWrite::writeFile(path, readAll(path)));
            EXPECT_EQ(folderEntries(parent), QStringList { QFileInfo(path).fileName() });
        }
    }
    EXPECT_LE(leftovers, std::max(1, rounds / 20)) << "the window for leftovers is wider than it should be";
}

TEST(DocumentKill, SavingADocument)
{
    killWhileSaving(QStringLiteral("save"), false);
}

TEST(DocumentKill, AutosavingAnUntitledDocument)
{
    killWhileSaving(QStringLiteral("autosave"), false);
}

TEST(DocumentKill, WritingTheRestorationFile)
{
    killWhileSaving(QStringLiteral("plist"), true);
}

// Hot exit: edited documents killed after the autosave delay come back with their unsaved text.
TEST(DocumentKill, HotExitBringsBackUnsavedText)
{
    QTemporaryDir folder = diskFolder();
    const QString stateFolder = folder.filePath(QStringLiteral("state"));
    const QString saved = folder.filePath(QStringLiteral("notes.txt"));
    writeAll(saved, "saved text");

    QProcess running;
    ASSERT_TRUE(startAndWaitUntilReady(running, { { QStringLiteral("hotexit"), saved }, stateFolder }));
    running.kill();
    ASSERT_TRUE(running.waitForFinished(60000));

    QProcess relaunched;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateFolder);
    relaunched.setProcessEnvironment(environment);
    relaunched.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relaunched.start(QStringLiteral(QV_DOCUMENT_HELPER), { QStringLiteral("restore") });
    ASSERT_TRUE(relaunched.waitForFinished(60000));
    EXPECT_EQ(relaunched.exitCode(), 0);
    const QStringList lines
        = QString::fromUtf8(relaunched.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("Untitled||edited|unsaved untitled text"),
            QStringLiteral("notes.txt|%1|edited|unsaved edit of a saved file").arg(saved) }));
    EXPECT_EQ(readAll(saved), "saved text");
}

} // namespace
} // namespace qv
