/*
 * Checks on real files in temporary folders which names copies and moves end up with, what the
 * TransferResult reports and what is left on disk. A test lays out files with write, calls
 * uniqueCopyDestinationPath or moveOrCopyPaths, then reads the files back. Each test has temporary
 * folders of its own, so the tests share no state and need no order.
 */
#include "browser/file_transfer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Creates the parent folders first and truncates a file that exists. A failed ASSERT_TRUE leaves
// only this helper: the test is marked as failed, but its body goes on.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a missing file apart from an empty one, so a comparison with the expected bytes
// fails visibly.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(FileTransferTest, FreeNamesNumberTheBaseOfTheGivenName)
{
    QTemporaryDir folder;
    const auto at = [&](const QString& name) { return folder.filePath(name); };
    struct Case {
        QStringList present;
        QString asked;
        QString expected;
    };
    // The number goes before the last suffix only, so "archive.tar.gz" gives "archive.tar 2.gz". A
    // leading dot starts no suffix: ".bashrc" gets its number at the end.
    const Case cases[] = {
        { {}, "notes.txt", "notes.txt" },
        { { "notes.txt" }, "notes.txt", "notes 2.txt" },
        { { "notes.txt", "notes 2.txt" }, "notes.txt", "notes 3.txt" },
        { { "Makefile" }, "Makefile", "Makefile 2" },
        { { "archive.tar.gz" }, "archive.tar.gz", "archive.tar 2.gz" },
        { { ".bashrc" }, ".bashrc", ".bashrc 2" },
    };
    for (const Case& c : cases) {
        // removeRecursively deletes the folder itself too, so it is made again before the files of
        // the next case are written.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        for (const QString& name : c.present)
            write(at(name), "x");
        EXPECT_EQ(uniqueCopyDestinationPath(at(c.asked)), at(c.expected)) << c.asked.toStdString();
    }
}

TEST(FileTransferTest, CopiesNeverOverwriteAndMovesIntoTheirOwnFolderDoNothing)
{
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("a.txt"));
    write(a, "original");
    write(folder.filePath(QStringLiteral("a 2.txt")), "earlier copy");

    // Moving a file to where it already lies sets neither flag, so a caller can't take "nothing
    // succeeded" for a failure.
    TransferResult moved = moveOrCopyPaths({ a }, TransferOperation::Move, folder.path());
    EXPECT_FALSE(moved.anySucceeded);
    EXPECT_FALSE(moved.anyFailed);

    // Both "a.txt" and "a 2.txt" are taken here, so the copy becomes "a 3.txt".
    TransferResult copied = moveOrCopyPaths({ a }, TransferOperation::Copy, folder.path());
    EXPECT_TRUE(copied.anySucceeded);
    EXPECT_EQ(copied.lastTarget, folder.filePath(QStringLiteral("a 3.txt")));
    EXPECT_EQ(read(copied.lastTarget), "original");
    EXPECT_EQ(read(folder.filePath(QStringLiteral("a 2.txt"))), "earlier copy");
}

TEST(FileTransferTest, AFailingMoveLeavesTheOthersMoved)
{
    QTemporaryDir folder;
    const QString present = folder.filePath(QStringLiteral("src/present.txt"));
    write(present, "here");
    const QString destination = folder.filePath(QStringLiteral("dest"));
    QDir().mkpath(destination);
    write(destination + QStringLiteral("/present.txt"), "already there");

    // The missing path comes first, which shows that a failure doesn't end the loop; both flags
    // are then set in one result.
    const TransferResult result = moveOrCopyPaths(
        { folder.filePath(QStringLiteral("src/missing.txt")), present }, TransferOperation::Move, destination);
    EXPECT_TRUE(result.anySucceeded);
    EXPECT_TRUE(result.anyFailed);
    EXPECT_FALSE(QFile::exists(present));
    EXPECT_EQ(read(destination + QStringLiteral("/present 2.txt")), "here");
    EXPECT_EQ(read(destination + QStringLiteral("/present.txt")), "already there");
}

TEST(FileTransferTest, FoldersMoveAndCopyWithTheirContents)
{
    QTemporaryDir folder;
    write(folder.filePath(QStringLiteral("tree/a/b.txt")), "deep");
    const QString destination = folder.filePath(QStringLiteral("dest"));
    QDir().mkpath(destination);
    // The order fixes the names: the copy takes "tree", so the move that follows finds it taken
    // and becomes "tree 2".
    ASSERT_TRUE(moveOrCopyPaths({ folder.filePath(QStringLiteral("tree")) }, TransferOperation::Copy, destination)
                    .anySucceeded);
    ASSERT_TRUE(moveOrCopyPaths({ folder.filePath(QStringLiteral("tree")) }, TransferOperation::Move, destination)
                    .anySucceeded);
    EXPECT_EQ(read(destination + QStringLiteral("/tree/a/b.txt")), "deep");
    EXPECT_EQ(read(destination + QStringLiteral("/tree 2/a/b.txt")), "deep");
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("tree"))));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// /dev/shm is a file system of its own on most systems; the test needs one beside the temporary folder.
TEST(FileTransferTest, AcrossFileSystemsAMoveCopiesThenRemoves)
{
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/qv-transfer-XXXXXX"));
    // On a single file system the move would not have to cross a boundary, and the test would
    // prove nothing.
    if (!there.isValid() || isOnSameFileSystem(there.path(), here.path()))
        GTEST_SKIP() << "no second file system";
    const QString source = there.filePath(QStringLiteral("far/item.txt"));
    write(source, "far away");
    const TransferResult result
        = moveOrCopyPaths({ there.filePath(QStringLiteral("far")) }, TransferOperation::Move, here.path());
    ASSERT_TRUE(result.anySucceeded);
    EXPECT_EQ(read(here.filePath(QStringLiteral("far/item.txt"))), "far away");
    EXPECT_FALSE(QFile::exists(there.filePath(QStringLiteral("far"))));
}

} // namespace
} // namespace qv
