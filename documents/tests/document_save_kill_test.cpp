// A document's save survives being killed: a helper program saves a 5 MB document over a file again and
// again and is killed with SIGKILL at seeded random moments; after each kill the file holds one whole
// version of the text with that version's attributes and mode, never a part or a mixture.

#include "documents/document.h"
#include "platform/document/tests/programs/test_document.h"
#include "platform/extended_attributes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qv {
namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DocumentSaveKill, FileHoldsOneWholeVersionWithItsAttributes)
{
    constexpr int size = 5 << 20;
    constexpr int rounds = 3;
    const quint32 seed = 48;
    QRandomGenerator random(seed);
    QTemporaryDir folder(QStringLiteral(QV_TEST_BINARY_DIR "/save-kill-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("big.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(documentContents(0, size, seed));
    }
    ::chmod(QFile::encodeName(path).constData(), 0640);
    auto probe = setExtendedAttribute(Document::ArgumentsAttribute, "v0", path);
    const bool attributes = probe || !isUnsupportedAttribute(probe.error());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(QV_DOCUMENT_SAVE_HELPER),
            { path, QString::number(size), QString::number(seed + quint32(round) * 1000) });
        ASSERT_TRUE(helper.waitForStarted(10000));
        while (!helper.canReadLine())
            ASSERT_TRUE(helper.waitForReadyRead(30000)) << "the helper never saved";
        ASSERT_EQ(helper.readLine().trimmed(), "ready");
        QThread::msleep(random.bounded(1, 150));
        helper.kill();
        ASSERT_TRUE(helper.waitForFinished(60000));

        // Version 0 was written by the test; versions from 1 on by this round's helper.
        const QByteArray data = readAll(path);
        const int version = contentsVersion(data);
        const quint32 versionSeed = version == 0 ? seed : seed + quint32(round) * 1000;
        ASSERT_GE(version, 0) << "no version header in the file";
        EXPECT_TRUE(data == documentContents(version, size, versionSeed)) << "version " << version << " is not whole";
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        if (attributes)
            EXPECT_EQ(extendedAttribute(Document::ArgumentsAttribute, path).valueOr(QByteArray()),
                QByteArray("v") + QByteArray::number(version));
        // Each round starts again from version 0, so that rounds tell their versions apart.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(documentContents(0, size, seed));
        file.close();
        if (attributes)
            ASSERT_TRUE(setExtendedAttribute(Document::ArgumentsAttribute, "v0", path));
    }
}

} // namespace
} // namespace qv
