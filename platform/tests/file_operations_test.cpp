/*
 * Runs replacing, copying, moving and removing on real trees in temporary folders and looks at the
 * disk afterwards, both when an operation succeeds and when it is refused. The first three tests
 * build and read their trees through writeFile and readFile with ordinary paths. The last one
 * works with raw bytes and system calls, because its names are not valid UTF-8.
 */
#include "platform/file_operations.h"

#include "platform/file_name_encoding.h"
#include "testsupport/raw_file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// Creates missing parent folders first. It returns void because ASSERT_TRUE needs that, and a
// failed assertion leaves only this helper, not the calling test. The data is flushed when the
// file object goes out of scope.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A file that cannot be opened gives a marker instead of an empty array, so it can't pass for the
// empty file that the copy test compares.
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
    // The link text is relative, so in the copy it resolves inside the copied tree and not back to
    // the source.
    QFile::link("a/b.txt", source + "/link");
    writeFile(target + "/old.txt", "old");

    ASSERT_TRUE(replaceItemWithCopy(source, target));
    EXPECT_EQ(readFile(target + "/a/b.txt"), "new");
    // Replacing is not merging: what only the old target held must be gone.
    EXPECT_FALSE(QFileInfo::exists(target + "/old.txt"));
    EXPECT_TRUE(QFileInfo(target + "/link").isSymLink());
    // Hidden entries are listed too, so a leftover staging folder with a dot name would also show.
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
    // 300 KiB of a pattern that repeats every 251 bytes. That period doesn't divide the usual
    // block sizes, so a lost or doubled block shows: dropping 4096 bytes shifts the pattern by 80
    // places.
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
        // Each mode copies to its own target, since a target that exists is refused.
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
    // Even an empty folder counts as in the way. The check matters because the system's rename
    // would silently replace an empty folder with another folder.
    const Result<void> moved = moveItem(root.path() + "/a", root.path() + "/empty");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, TargetExists);
    EXPECT_FALSE(copyItem(root.path() + "/a", root.path() + "/empty"));
    // The copy would land in the very tree being read. The source must survive these refusals, as
    // the move below still needs it.
    EXPECT_FALSE(copyItem(root.path() + "/a", root.path() + "/a/inside")) << "a folder cannot be copied into itself";
    ASSERT_TRUE(moveItem(root.path() + "/a", root.path() + "/b"));
    EXPECT_EQ(readFile(root.path() + "/b/file"), "a");
    EXPECT_TRUE(removeItem(root.path() + "/b"));
    EXPECT_TRUE(removeItem(root.path() + "/b")) << "a missing item is no error";
}

// Names that are not UTF-8 are copied and removed as themselves, never as the file their replacement
// characters would name, which stands beside them here; a FIFO in a copied folder is made anew, not read.
TEST(FileOperations, ItemsAreCopiedAndRemovedByTheBytesOfTheirNames)
{
    QTemporaryDir root;
    const QByteArray folder = QFile::encodeName(root.path());
    // Goes through decodeFileName so that stray bytes survive in the QString; a plain UTF-8
    // conversion would turn them into replacement characters.
    const auto path = [&](const QByteArray& name) { return decodeFileName(QByteArray(folder + '/' + name)); };
    // The second name ends in the UTF-8 bytes of U+FFFD, which is what a lossy conversion makes of
    // the first. An operation that lost the stray byte would hit this twin.
    for (const QByteArray& name : { QByteArray("dir\xff"), QByteArray("dir\xef\xbf\xbd") })
        ASSERT_EQ(::mkdir(QByteArray(folder + '/' + name).constData(), 0755), 0);
    ASSERT_TRUE(test::writeEntry(root.path(), "dir\xff/inner\xfe.txt", "inner"));
    // Opening a FIFO for reading blocks until a writer comes, so a copy that tried to read it
    // would hang here.
    ASSERT_EQ(::mkfifo(QByteArray(folder + "/dir\xff/pipe").constData(), 0600), 0);
    ASSERT_TRUE(test::writeEntry(root.path(), "dir\xef\xbf\xbd/twin.txt", "twin"));
    ASSERT_TRUE(test::writeEntry(root.path(), "file\xff", "stray"));
    ASSERT_TRUE(test::writeEntry(root.path(), "file\xef\xbf\xbd", "twin"));

    ASSERT_TRUE(copyItem(path("dir\xff"), path("copy\xff")));
    EXPECT_EQ(test::bytesOfEntry(root.path(), "copy\xff/inner\xfe.txt"), "inner");
    struct stat status;
    ASSERT_EQ(::lstat(QByteArray(folder + "/copy\xff/pipe").constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_TRUE(copyItem(path("file\xff"), path("copied\xff")));
    EXPECT_EQ(test::bytesOfEntry(root.path(), "copied\xff"), "stray");

    for (const QByteArray& name : { QByteArray("dir\xff"), QByteArray("copy\xff"), QByteArray("file\xff"), QByteArray("copied\xff") })
        EXPECT_TRUE(removeItem(path(name))) << name.toHex().toStdString();
    // Only the twins may remain, and the one in the folder must still have its contents.
    EXPECT_EQ(test::entryNames(root.path()), (QList<QByteArray> { "dir\xef\xbf\xbd", "file\xef\xbf\xbd" }));
    EXPECT_EQ(test::bytesOfEntry(root.path(), "dir\xef\xbf\xbd/twin.txt"), "twin");
}

} // namespace
} // namespace qv
