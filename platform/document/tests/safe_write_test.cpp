/*
 * Saves real files through SafeWrite::writeFile, then judges the result by contents, mode, owner,
 * attributes and a folder listing that includes hidden names, so a leftover temporary or backup
 * fails the check. The cases cover replacement by rename and rewriting in place, which is expected
 * when a file has a second name or an owner the writer cannot give. Tests that need a killed,
 * size-limited or unprivileged writer fork a child, wait for its exit status or signal, and
 * inspect the files from the parent. Where the file system or user lacks a feature, the checks
 * that depend on it are left out or the test is skipped.
 */
#include "platform/document/safe_write.h"
#include "platform/document/tests/document_test_support.h"
#include "platform/extended_attributes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

using namespace qv::test;

// Keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops the file
// type. The stat result is not checked: a path that cannot be read gives 0 from the zeroed struct,
// which none of the expected modes equals.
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
    // 0751 has execute bits, which creating a file with 0666 could not give under any umask, so
    // the later check passes only if the old mode was carried over.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0751), 0);
    // Not every file system stores user attributes, so this records whether the setup worked, and
    // the attribute is checked later only if it did.
    const bool attributes = bool(setExtendedAttribute(QStringLiteral("Quorvel:Language"), "sh", path));
    // Only root may give a file away. The ids differ from root's own, so a replacement left with
    // its creator's owner and group would show.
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
    // One attribute is to be removed and one is never mentioned in the options. The && stops at
    // the first failure, and the attribute checks then do not run.
    const bool attributes = bool(setExtendedAttribute(QStringLiteral("Quorvel:Input"), "gone", path))
        && bool(setExtendedAttribute(QStringLiteral("Quorvel:Grammar"), "kept", path));

    SafeWrite::Options options;
    options.addedModeBits = S_IXUSR;
    // A value sets the attribute and nullopt removes it; attributes not listed here are expected
    // to survive, as Grammar shows below.
    options.attributes = { { QStringLiteral("Quorvel:Language"), QByteArray("sh") },
        { QStringLiteral("Quorvel:Input"), std::nullopt } };
    ASSERT_TRUE(SafeWrite::writeFile(path, "#!/bin/sh\n", options));

    EXPECT_EQ(readAll(path), "#!/bin/sh\n");
    // The added bit joins the old mode rather than replacing it: 0640 | 0100 = 0740.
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
    // The umask belongs to the whole process, so it is pinned for the two writes and then put
    // back. With 022, 0666 becomes 0644, while 0600 has no bits to lose.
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
    // The listing is of the target's folder, not the link's, since a temporary must be on the
    // target's file system for a rename to work.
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
        // Must come after the file is written and leave scope before the end of the test: its
        // destructor makes the folder writable again, without which the temporary folder could not
        // be removed.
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
    // All three names have the form ".<target>.qvsave-<six characters>". They differ in what
    // should spare them: nothing for the first, a held lock for the second, another target's name
    // for the third.
    const QString stale = folder.filePath(QStringLiteral(".file.txt.qvsave-AbC123"));
    const QString live = folder.filePath(QStringLiteral(".file.txt.qvsave-XyZ789"));
    const QString other = folder.filePath(QStringLiteral(".other.txt.qvsave-AbC123"));
    for (const QString& name : { stale, live, other })
        writeAll(name, "partial");
    // A flock lock belongs to the open file description, so it conflicts with a separate open of
    // the same file even within this process. It has to stay held until writeFile returns.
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
    // The journal folder and the hook are set in the child only, so the parent starts with neither
    // and plays the later start.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeWrite::setJournalFolder(journals.path());
        // SIGKILL cannot be caught, so no destructor or cleanup code runs and the temporary stays,
        // as after a real kill.
        SafeWrite::setBeforeRenameHookForTesting([] { ::kill(::getpid(), SIGKILL); });
        (void)SafeWrite::writeFile(path, "new");
        // Reached only if the hook did not fire; the signal check in the parent then fails. _exit
        // skips the destructors, which would otherwise delete the folders the parent still needs.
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
    // This write gives the process a journal of its own in the folder. It uses another target
    // because a write to file.txt could clear the leftover itself, and the removal below would
    // prove nothing.
    ASSERT_TRUE(SafeWrite::writeFile(folder.filePath(QStringLiteral("other.txt")), "x"));
    SafeWrite::removeTemporariesOfEndedWriters(journals.path());
    EXPECT_TRUE(leftBeside().isEmpty()) << leftBeside().join(u' ').toStdString();
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(QDir(journals.path()).entryList(QDir::Files).size(), 1) << "the live writer's journal went";
    // The journal folder is a process-wide setting, so it is changed before the temporary folder
    // it names is deleted.
    SafeWrite::setJournalFolder(QString());
}

struct stat statOf(const QString& path)
{
    struct stat st { };
    stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A POSIX access list granting user 1234 read access, in the form the kernel keeps as an attribute.
QByteArray accessList()
{
    // The list is a 4-byte version followed by 8-byte entries of tag, permissions and id: 4 + 5 *
    // 8 = 44 bytes here.
    QByteArray list;
    const auto add32 = [&](quint32 v) { list.append(reinterpret_cast<const char*>(&v), 4); };
    const auto entry = [&](quint16 tag, quint16 permissions, quint32 id) {
        list.append(reinterpret_cast<const char*>(&tag), 2);
        list.append(reinterpret_cast<const char*>(&permissions), 2);
        add32(id);
    };
    add32(2); // version
    // The kernel accepts entries only in this order, and a list naming a user must also have a
    // mask. Entries that name nobody carry an id of all ones.
    entry(0x01, 6, quint32(-1)); // owner rw
    entry(0x02, 4, 1234); // user 1234 r
    entry(0x04, 4, quint32(-1)); // group r
    entry(0x10, 4, quint32(-1)); // mask r
    entry(0x20, 0, quint32(-1)); // others none
    return list;
}

QByteArray accessListOf(const QString& path)
{
    // 256 bytes leave ample room for the 44-byte list. A missing list or a failed read both come
    // back as an empty array.
    char value[256];
    const ssize_t n = getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", value, sizeof value);
    return n < 0 ? QByteArray() : QByteArray(value, n);
}

TEST(SafeWrite, TheAccessListComesWithTheNewFile)
{
    QTemporaryDir folder = diskFolder();
    const QString path = folder.filePath(QStringLiteral("shared.txt"));
    writeAll(path, "old");
    const QByteArray list = accessList();
    if (setxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", list.constData(), size_t(list.size()), 0)
        != 0)
        GTEST_SKIP() << "no access lists on this file system";
    const QByteArray before = accessListOf(path);
    ASSERT_EQ(modeOf(path), 0640u) << "the list's mask is the group's bits";

    ASSERT_TRUE(SafeWrite::writeFile(path, "new"));
    EXPECT_EQ(readAll(path), "new");
    // The mode alone would not show a lost list, since a plain file with mode 0640 looks the same
    // to stat.
    EXPECT_EQ(accessListOf(path), before);
    EXPECT_EQ(modeOf(path), 0640u);
}

// A file with a second name is written in place: both names show the new contents (a rename would leave
// the other one with the old), with no backup left beside them.
TEST(SafeWrite, AFileWithOtherNamesIsRewrittenInPlace)
{
    QTemporaryDir folder = diskFolder();
    QDir(folder.path()).mkdir(QStringLiteral("other"));
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    const QString second = folder.filePath(QStringLiteral("other/also-notes.txt"));
    // The old text is longer than "new", so a rewrite that did not shorten the file would leave a
    // tail of it behind.
    writeAll(path, "the old contents, longer than the new");
    ASSERT_EQ(link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0600), 0);
    // A rename would put a different inode under this name, so an unchanged number, with the link
    // count still 2, proves the rewrite was in place.
    const ino_t inode = statOf(path).st_ino;

    SafeWrite::Options options;
    options.addedModeBits = 0100;
    options.attributes = { { QStringLiteral("Quorvel:Language"), QByteArray("txt") } };
    ASSERT_TRUE(SafeWrite::writeFile(path, "new", options));
    EXPECT_EQ(readAll(path), "new");
    EXPECT_EQ(readAll(second), "new");
    EXPECT_EQ(statOf(path).st_ino, inode);
    EXPECT_EQ(statOf(path).st_nlink, 2u);
    // Mode and attributes belong to the inode, so they are read through the name that was not
    // written: 0600 | 0100 = 0700.
    EXPECT_EQ(modeOf(second), 0700u);
    if (Result<QByteArray> language = extendedAttribute(QStringLiteral("Quorvel:Language"), second))
        EXPECT_EQ(*language, "txt");
    EXPECT_EQ(folderEntries(folder.path()), QStringList({ QStringLiteral("notes.txt"), QStringLiteral("other") }));

    // Growing the file again through the second name.
    const QByteArray large(300000, 'x');
    ASSERT_TRUE(SafeWrite::writeFile(second, large));
    EXPECT_EQ(readAll(path), large);
    EXPECT_EQ(statOf(second).st_ino, inode);
}

// A write in place that fails part way (here a size limit standing for a full disk) puts the old contents
// back under every name and says why.
TEST(SafeWrite, AFailedWriteInPlacePutsTheOldContentsBack)
{
    QTemporaryDir folder = diskFolder();
    const QString path = folder.filePath(QStringLiteral("linked.txt"));
    const QString second = folder.filePath(QStringLiteral("second.txt"));
    // The sizes matter: the old 4000 bytes fit under the child's limit of 10000, so they can be
    // copied and put back, while the new 50000 bytes cannot be written in full.
    const QByteArray old(4000, 'o');
    writeAll(path, old);
    ASSERT_EQ(link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Crossing the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that writeFile can handle. The limit itself stays with
        // the child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 10000, 10000 };
        setrlimit(RLIMIT_FSIZE, &limit);
        const Result<void> written = SafeWrite::writeFile(path, QByteArray(50000, 'n'));
        _exit(written ? 1 : written.error().message.contains(QStringLiteral("linked.txt")) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded; 2: its error names another file";
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(readAll(second), old);
    EXPECT_EQ(folderEntries(folder.path()), QStringList({ QStringLiteral("linked.txt"), QStringLiteral("second.txt") }));
}

// Another user's file in a shared folder stays theirs: a user who may write it but cannot give a new file
// its owner has it rewritten in place.
TEST(SafeWrite, AnotherUsersFileKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a second user";
    QTemporaryDir folder = diskFolder();
    const QByteArray folderPath = QFile::encodeName(folder.path());
    const QString path = folder.filePath(QStringLiteral("team.txt"));
    writeAll(path, "old");
    const uid_t other = 65534;
    // A temporary folder is private to its creator. Opening it lets the other user create files
    // there, so only the ownership stands in the way of a replacement.
    ASSERT_EQ(chmod(folderPath.constData(), 0777), 0);
    // Root keeps the file and the other user gets in through the group: 0664 gives the group write
    // access, but not the right to change the owner.
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), 0, other), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0664), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order is fixed: once setuid has given up root, the process may no longer change its
        // groups. Dropping the supplementary groups leaves the file's own group as the only way
        // in.
        if (setgroups(0, nullptr) != 0 || setgid(other) != 0 || setuid(other) != 0)
            _exit(3);
        // The folder's own mode is not enough, because every folder above it must let this user
        // through as well. Status 4 tells the parent to skip rather than fail.
        if (access(folderPath.constData(), W_OK | X_OK) != 0)
            _exit(4);
        _exit(SafeWrite::writeFile(path, "new") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 4)
        GTEST_SKIP() << "the test folder cannot be reached by another user";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(path), "new");
    // A file newly created by the child would belong to user 65534, so owner 0 shows that the
    // existing file was kept.
    EXPECT_EQ(statOf(path).st_uid, 0u);
    EXPECT_EQ(statOf(path).st_gid, other);
    EXPECT_EQ(modeOf(path), 0664u);
    EXPECT_EQ(folderEntries(folder.path()), QStringList { QStringLiteral("team.txt") });
}

} // namespace
} // namespace qv
