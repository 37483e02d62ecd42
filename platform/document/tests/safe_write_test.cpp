#include "platform/document/safe_write.h"
#include "platform/document/tests/document_test_support.h"
#include "platform/extended_attributes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

using namespace qv::test;

mode_t modeOf(const QString& path)
{
    struct stat st { };
    stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(SafeWrite, ReplacesTheFileKeepingModeAttributesAndOwner)
{
    QTemporaryDir folder = diskFolder();
    const QString path = folder.filePath(QStringLiteral("script.sh"));
    writeAll(path, "old");
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0751), 0);
    const bool attributes = bool(setExtendedAttribute(QStringLiteral("Quorvel:Language"), "sh", path));
    const bool chowned = geteuid() == 0 && chown(QFile::encodeName(path).constData(), 4321, 4322) == 0;

    ASSERT_TRUE(SafeWrite::writeFile(path, "new contents"));

    EXPECT_EQ(readAll(path), "new contents");
    EXPECT_EQ(modeOf(path), 0751u);
    if (attributes)
        EXPECT_EQ(extendedAttribute(QStringLiteral("Quorvel:Language"), path).valueOr(QByteArray()), "sh");
    if (chowned) {
        EXPECT_EQ(QFileInfo(path).ownerId(), 4321u);
        EXPECT_EQ(QFileInfo(path).groupId(), 4322u);
    }
    EXPECT_EQ(folderEntries(folder.path()), QStringList { QStringLiteral("script.sh") });
}

TEST(SafeWrite, AttributesAndModeBitsComeWithTheNewContents)
{
    QTemporaryDir folder = diskFolder();
    const QString path = folder.filePath(QStringLiteral("tool"));
    writeAll(path, "old");
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);
    const bool attributes = bool(setExtendedAttribute(QStringLiteral("Quorvel:Input"), "gone", path))
        && bool(setExtendedAttribute(QStringLiteral("Quorvel:Grammar"), "kept", path));

    SafeWrite::Options options;
    options.addedModeBits = S_IXUSR;
    options.attributes = { { QStringLiteral("Quorvel:Language"), QByteArray("sh") },
        { QStringLiteral("Quorvel:Input"), std::nullopt } };
    ASSERT_TRUE(SafeWrite::writeFile(path, "#!/bin/sh\n", options));

    EXPECT_EQ(readAll(path), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(path), 0740u);
    if (attributes) {
        EXPECT_EQ(extendedAttribute(QStringLiteral("Quorvel:Language"), path).valueOr(QByteArray()), "sh");
        EXPECT_EQ(extendedAttribute(QStringLiteral("Quorvel:Grammar"), path).valueOr(QByteArray()), "kept");
        EXPECT_FALSE(extendedAttribute(QStringLiteral("Quorvel:Input"), path));
    }
}

TEST(SafeWrite, NewFileTakesTheModeLessTheUmask)
{
    QTemporaryDir folder = diskFolder();
    const mode_t previous = umask(022);
    ASSERT_TRUE(SafeWrite::writeFile(folder.filePath(QStringLiteral("a")), "x"));
    ASSERT_TRUE(SafeWrite::writeFile(folder.filePath(QStringLiteral("b")), "x", 0600));
    umask(previous);
    EXPECT_EQ(modeOf(folder.filePath(QStringLiteral("a"))), 0644u);
    EXPECT_EQ(modeOf(folder.filePath(QStringLiteral("b"))), 0600u);
}

TEST(SafeWrite, ThroughASymbolicLinkTheTargetIsReplacedAndTheLinkKept)
{
    QTemporaryDir folder = diskFolder();
    QDir(folder.path()).mkdir(QStringLiteral("real"));
    const QString target = folder.filePath(QStringLiteral("real/file.txt"));
    const QString link = folder.filePath(QStringLiteral("link.txt"));
    writeAll(target, "old");
    ASSERT_TRUE(QFile::link(QStringLiteral("real/file.txt"), link)); // relative, as users make them

    ASSERT_TRUE(SafeWrite::writeFile(link, "new"));

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(SafeWrite::resolvedTarget(link), QFileInfo(target).absoluteFilePath());
    EXPECT_EQ(folderEntries(folder.filePath(QStringLiteral("real"))), QStringList { QStringLiteral("file.txt") });

    // A dangling link makes its target.
    const QString dangling = folder.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(QStringLiteral("real/made.txt"), dangling));
    ASSERT_TRUE(SafeWrite::writeFile(dangling, "made"));
    EXPECT_EQ(readAll(folder.filePath(QStringLiteral("real/made.txt"))), "made");
}

TEST(SafeWrite, FailureLeavesTheOldFile)
{
    QTemporaryDir folder = diskFolder();
    QDir(folder.path()).mkdir(QStringLiteral("locked"));
    const QString path = folder.filePath(QStringLiteral("locked/file.txt"));
    writeAll(path, "old");
    {
        ReadOnlyPath readOnly(folder.filePath(QStringLiteral("locked")));
        if (!readOnly.isReadOnly())
            GTEST_SKIP() << "cannot make a read-only folder here";
        auto written = SafeWrite::writeFile(path, "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().domain, SafeWrite::ErrorDomain);
        EXPECT_TRUE(written.error().message.contains(QStringLiteral("locked")))
            << written.error().message.toStdString();
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(folderEntries(folder.filePath(QStringLiteral("locked"))), QStringList { QStringLiteral("file.txt") });

    // Not a regular file; a missing folder.
    EXPECT_EQ(SafeWrite::writeFile(folder.filePath(QStringLiteral("locked")), "x").error().code, SafeWrite::NotAFile);
    EXPECT_FALSE(SafeWrite::writeFile(folder.filePath(QStringLiteral("missing/file")), "x"));
}

TEST(SafeWrite, RemovesWhatAKilledWriterLeftButNotWhatALiveOneHolds)
{
    QTemporaryDir folder = diskFolder();
    const QString path = folder.filePath(QStringLiteral("file.txt"));
    writeAll(path, "old");
    const QString stale = folder.filePath(QStringLiteral(".file.txt.qvsave-AbC123"));
    const QString live = folder.filePath(QStringLiteral(".file.txt.qvsave-XyZ789"));
    const QString other = folder.filePath(QStringLiteral(".other.txt.qvsave-AbC123"));
    for (const QString& name : { stale, live, other })
        writeAll(name, "partial");
    const int liveFd = open(QFile::encodeName(live).constData(), O_RDONLY);
    ASSERT_EQ(flock(liveFd, LOCK_EX), 0);

    ASSERT_TRUE(SafeWrite::writeFile(path, "new"));
    close(liveFd);

    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(SafeWrite::isTemporaryName(QStringLiteral(".file.txt.qvsave-AbC123")));
    EXPECT_FALSE(SafeWrite::isTemporaryName(QStringLiteral("file.txt")));
}

// A writer killed between naming its new file and the rename leaves that hidden file beside the target:
// a later start removes it from the killed process's journal, and leaves a live writer's journal alone.
TEST(SafeWrite, WhatAWriterKilledBeforeItsRenameLeftGoesAtTheNextStart)
{
    QTemporaryDir folder = diskFolder();
    QTemporaryDir journals;
    const QString path = folder.filePath(QStringLiteral("file.txt"));
    writeAll(path, "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeWrite::setJournalFolder(journals.path());
        SafeWrite::setBeforeRenameHookForTesting([] { ::kill(::getpid(), SIGKILL); });
        (void)SafeWrite::writeFile(path, "new");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const auto leftBeside = [&] {
        return QDir(folder.path()).entryList({ QStringLiteral(".file.txt.qvsave-*") }, QDir::Files | QDir::Hidden);
    };
    ASSERT_EQ(leftBeside().size(), 1) << "the write was not killed between naming and renaming";
    EXPECT_EQ(readAll(path), "old");

    // This process's own journal, still held, is not taken for a dead writer's.
    SafeWrite::setJournalFolder(journals.path());
    ASSERT_TRUE(SafeWrite::writeFile(folder.filePath(QStringLiteral("other.txt")), "x"));
    SafeWrite::removeTemporariesOfEndedWriters(journals.path());
    EXPECT_TRUE(leftBeside().isEmpty()) << leftBeside().join(u' ').toStdString();
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(QDir(journals.path()).entryList(QDir::Files).size(), 1) << "the live writer's journal went";
    SafeWrite::setJournalFolder(QString());
}

} // namespace
} // namespace qv
