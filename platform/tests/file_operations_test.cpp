#include "platform/file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(FileOperations, ReplacingSwapsInACompleteCopyAndLeavesNoStagingBehind)
{
    QTemporaryDir root;
    const QString source = root.path() + "/source";
    const QString target = root.path() + "/target";
    writeFile(source + "/a/b.txt", "new");
    QFile::link("a/b.txt", source + "/link");
    writeFile(target + "/old.txt", "old");

    ASSERT_TRUE(replaceItemWithCopy(source, target));
    EXPECT_EQ(readFile(target + "/a/b.txt"), "new");
    EXPECT_FALSE(QFileInfo::exists(target + "/old.txt"));
    EXPECT_TRUE(QFileInfo(target + "/link").isSymLink());
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "source", "target" }));

    // A copy that cannot be made leaves the target as it was.
    EXPECT_FALSE(replaceItemWithCopy(root.path() + "/missing", target));
    EXPECT_EQ(readFile(target + "/a/b.txt"), "new");
}

TEST(FileOperations, ACopyCarriesBytesPermissionsAndLinksWhetherOrNotItWaitsForTheDisk)
{
    QTemporaryDir root;
    const QString source = root.path() + "/source";
    QByteArray large(300 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) % 251);
    writeFile(source + "/large.bin", large);
    writeFile(source + "/empty", QByteArray());
    writeFile(source + "/bin/run.sh", "#!/bin/sh\n");
    QFile::setPermissions(source + "/bin/run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::link("bin/run.sh", source + "/link");

    for (const CopySync sync : { CopySync::EachFile, CopySync::Deferred }) {
        SCOPED_TRACE(int(sync));
        const QString target = root.path() + QStringLiteral("/copy%1").arg(int(sync));
        ASSERT_TRUE(copyItem(source, target, sync));
        EXPECT_EQ(readFile(target + "/large.bin"), large);
        EXPECT_EQ(readFile(target + "/empty"), QByteArray());
        EXPECT_EQ(QFile::permissions(target + "/bin/run.sh"), QFile::permissions(source + "/bin/run.sh"));
        EXPECT_TRUE(QFileInfo(target + "/link").isSymLink());
        EXPECT_FALSE(copyItem(source, target, sync)) << "the target is in the way";
    }
    EXPECT_TRUE(syncFileSystems({ root.path(), source }));
    EXPECT_FALSE(syncFileSystems({ root.path() + "/missing" }));
}

TEST(FileOperations, CopyAndMoveRefuseTargetsInTheWay)
{
    QTemporaryDir root;
    writeFile(root.path() + "/a/file", "a");
    QDir().mkpath(root.path() + "/empty");
    const Result<void> moved = moveItem(root.path() + "/a", root.path() + "/empty");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, TargetExists);
    EXPECT_FALSE(copyItem(root.path() + "/a", root.path() + "/empty"));
    EXPECT_FALSE(copyItem(root.path() + "/a", root.path() + "/a/inside")) << "a folder cannot be copied into itself";
    ASSERT_TRUE(moveItem(root.path() + "/a", root.path() + "/b"));
    EXPECT_EQ(readFile(root.path() + "/b/file"), "a");
    EXPECT_TRUE(removeItem(root.path() + "/b"));
    EXPECT_TRUE(removeItem(root.path() + "/b")) << "a missing item is no error";
}

} // namespace
} // namespace qv
