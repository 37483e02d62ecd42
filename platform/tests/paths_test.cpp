/*
 * Checks that Paths hands out folders closed to other users and that moveToTrash() files an item,
 * with its info file, in the trash of the right volume. The tests work on the real file system:
 * they build a situation in a QTemporaryDir with mkdir, chmod, chown and links, call the function,
 * and read the outcome back with lstat. The functions find their folders through TMPDIR,
 * XDG_DATA_HOME and QV_RESOURCES_DIR, so tests replace these variables and put them back. The
 * environment and the working folder belong to the whole process, so such tests must not overlap
 * in one process.
 */
#include "platform/paths.h"
#include "platform/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// lstat() reports on a symbolic link itself, not on its target. The mask drops the file type and
// keeps the permission, set-id and sticky bits, so the result compares directly with values such
// as 0700. If lstat() fails, st stays zeroed and the result is 0, which matches none of the modes
// expected here.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(Paths, PrivateTemporaryFolderIsMadeWithMode0700)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    auto folder = Paths::privateTemporaryFolder();
    // Restored before the first assertion, because a failing ASSERT returns from the test at once.
    qputenv("TMPDIR", saved);
    ASSERT_TRUE(folder) << folder.error();
    // The fixed name ends in the effective user id, so two users who share a temporary folder get
    // different paths.
    EXPECT_EQ(*folder, tmp.path() + QStringLiteral("/quorvel-") + QString::number(geteuid()));
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    EXPECT_EQ(modeOf(*folder), 0700u);
}

// Sets TMPDIR for the life of the object.
struct TemporaryFolderOverride {
    // saved is filled in the initialiser list, which runs before the body overwrites the variable.
    explicit TemporaryFolderOverride(const QString& path)
        : saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    // Being a destructor, this also runs when an ASSERT leaves the test in the middle of a case.
    ~TemporaryFolderOverride() { qputenv("TMPDIR", saved); }
    QByteArray saved;
};

// What another local user can do first in the shared temporary folder: the fixed path is never handed
// out then, but a fresh folder of this user beside it, the same one for every later call.
TEST(Paths, APrivateTemporaryFolderMadeFirstBySomeoneElseIsNeverUsed)
{
    // plant puts something at the fixed path before Paths looks there and returns false if that
    // did not work, which the test asserts, so a case cannot pass without its obstacle. needsRoot
    // marks a case that gives a folder to another user.
    struct Case {
        const char* name;
        std::function<bool(const QString& fixed, const QString& tmp)> plant;
        bool needsRoot = false;
    };
    // The modes are set with chmod() after mkdir(), since the umask takes bits away from the mode
    // of a new folder and 0777 could come out as 0755.
    const Case cases[] = {
        { "open to everyone", [](const QString& fixed, const QString&) {
             return QDir().mkdir(fixed) && chmod(QFile::encodeName(fixed).constData(), 0777) == 0;
         } },
        { "open to the group", [](const QString& fixed, const QString&) {
             return QDir().mkdir(fixed) && chmod(QFile::encodeName(fixed).constData(), 0770) == 0;
         } },
        { "a symbolic link to a private folder", [](const QString& fixed, const QString& tmp) {
             // The target is a folder of this user with mode 0700, so a check that followed the
             // link would accept it. Just looking at the link itself tells the difference.
             const QString target = tmp + QStringLiteral("/elsewhere");
             return QDir().mkdir(target) && chmod(QFile::encodeName(target).constData(), 0700) == 0
                 && QFile::link(target, fixed);
         } },
        { "a plain file", [](const QString& fixed, const QString&) {
             QFile file(fixed);
             return file.open(QIODevice::WriteOnly);
         } },
        { "another user's private folder", [](const QString& fixed, const QString&) {
             // The mode is already 0700 here, which leaves the owner as the one thing to refuse.
             return QDir().mkdir(fixed) && chmod(QFile::encodeName(fixed).constData(), 0700) == 0
                 && chown(QFile::encodeName(fixed).constData(), 65534, 65534) == 0;
         },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        QTemporaryDir tmp;
        // Declared after tmp and so destroyed before it: TMPDIR is put back before the folder it
        // names is removed. Each case gets a new folder and with it a new fixed path.
        const TemporaryFolderOverride override(tmp.path());
        const QString fixed = tmp.path() + QStringLiteral("/quorvel-") + QString::number(geteuid());
        ASSERT_TRUE(c.plant(fixed, tmp.path()));
        struct stat planted { };
        lstat(QFile::encodeName(fixed).constData(), &planted);

        auto folder = Paths::privateTemporaryFolder();
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_NE(*folder, fixed);
        EXPECT_FALSE(folder->startsWith(fixed + u'/'));
        // The canonical paths resolve links, so a differently spelled path that leads into the
        // planted folder is caught as well.
        EXPECT_NE(QFileInfo(*folder).canonicalFilePath(), QFileInfo(fixed).canonicalFilePath());
        struct stat st { };
        // lstat() again, so that a link to a good folder would fail the S_ISDIR check below.
        ASSERT_EQ(lstat(QFile::encodeName(*folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(Paths::privateTemporaryFolderPath(), *folder);
        EXPECT_TRUE(Paths::privateTemporaryFolderIsFresh());

        auto again = Paths::privateTemporaryFolder();
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *folder) << "one folder for the life of the process";
        struct stat after { };
        lstat(QFile::encodeName(fixed).constData(), &after);
        EXPECT_EQ(after.st_mode, planted.st_mode) << "what was found is left as it was";

        // Should the fresh folder go (a cleaner of the temporary folder), another takes its place.
        ASSERT_TRUE(QDir(*folder).removeRecursively());
        // A link now holds the name of the folder that went. Handing out the remembered path
        // because something exists there would lead into tmp, so a new name has to come back.
        ASSERT_TRUE(QFile::link(tmp.path(), *folder));
        auto replaced = Paths::privateTemporaryFolder();
        ASSERT_TRUE(replaced) << replaced.error();
        EXPECT_NE(*replaced, *folder);
        EXPECT_NE(*replaced, fixed);
        EXPECT_EQ(modeOf(*replaced), 0700u);
    }
}

TEST(Paths, CheckingAFolderChangesNothingAndWantsItClosedToOthers)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("runtime");
    ASSERT_TRUE(QDir().mkdir(folder));
    chmod(QFile::encodeName(folder).constData(), 0755);
    auto readable = Paths::checkPrivateFolder(folder);
    ASSERT_FALSE(readable);
    EXPECT_EQ(readable.error().code, Paths::NotPrivate);
    // checkPrivateFolder() reports 0755 and leaves it, whereas ensurePrivateFolder() narrows the
    // same mode to 0700.
    EXPECT_EQ(modeOf(folder), 0755u);
    chmod(QFile::encodeName(folder).constData(), 0700);
    EXPECT_TRUE(Paths::checkPrivateFolder(folder));
    EXPECT_FALSE(Paths::checkPrivateFolder(tmp.filePath("missing")));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("missing")));
}

TEST(Paths, PrivateFolderRefusesWhatIsNotOursAndNarrowsItsMode)
{
    QTemporaryDir tmp;
    const QString real = tmp.filePath("real");
    ASSERT_TRUE(QDir().mkdir(real));
    const QString link = tmp.filePath("planted");
    ASSERT_TRUE(QFile::link(real, link));
    const QString file = tmp.filePath("file");
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(file).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        QString path;
        int code;
    };
    // The lambdas are called on the spot, so the link and the open folder are made while the table
    // is being built, before the loop runs.
    const Case refused[] = {
        { "symbolic link to a folder", link, Paths::SymbolicLink },
        { "dangling symbolic link",
            [&] {
                const QString dangling = tmp.filePath("dangling");
                QFile::link(tmp.filePath("nowhere"), dangling);
                return dangling;
            }(),
            Paths::SymbolicLink },
        { "plain file", file, Paths::NotAFolder },
        { "folder others may write into",
            [&] {
                const QString open = tmp.filePath("open");
                QDir().mkdir(open);
                // 01777 lets everyone write, with the sticky bit set. Such a folder is refused,
                // not narrowed.
                chmod(QFile::encodeName(open).constData(), 01777);
                return open;
            }(),
            Paths::NotPrivate },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        auto result = Paths::ensurePrivateFolder(c.path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, c.code) << result.error();
    }
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("nowhere"))) << "nothing was made through the dangling link";

    // Others may read but not write a folder with mode 0755, and this case is mended: the call
    // succeeds and the mode becomes 0700.
    chmod(QFile::encodeName(real).constData(), 0755);
    auto narrowed = Paths::ensurePrivateFolder(real);
    ASSERT_TRUE(narrowed) << narrowed.error();
    EXPECT_EQ(modeOf(real), 0700u);
}

TEST(Paths, PrivateFolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    QTemporaryDir tmp;
    const QString path = tmp.filePath("theirs");
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    auto result = Paths::ensurePrivateFolder(path);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Paths::WrongOwner);
}

TEST(Paths, SupportFoldersFollowTheEnvironment)
{
    // The test program points XDG_DATA_HOME and XDG_CONFIG_HOME at a throw-away folder.
    const QString support = Paths::supportFolder();
    EXPECT_EQ(support, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Quorvel"));
    EXPECT_TRUE(QFileInfo(support).isDir());
    EXPECT_EQ(Paths::configFolder(), qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quorvel"));

    // ctest sets QV_RESOURCES_DIR to the build's copy of resources/, which holds Defaults.plist.
    if (!qEnvironmentVariableIsEmpty("QV_RESOURCES_DIR"))
        EXPECT_TRUE(QFileInfo::exists(Paths::sharedSupportFolder() + QStringLiteral("/Defaults.plist")));
    // Without the variable the folder has to be found another way, which the next checks cover.
    const QByteArray saved = qgetenv("QV_RESOURCES_DIR");
    qunsetenv("QV_RESOURCES_DIR");
    EXPECT_TRUE(Paths::sharedSupportFolder().endsWith(QStringLiteral("/share/quorvel")));
    EXPECT_TRUE(QFileInfo::exists(Paths::sharedSupportFolder() + QStringLiteral("/Defaults.plist")))
        << "the build tree keeps its copy beside bin/";
    // An empty value here means the variable was unset or empty; it is then left unset rather than
    // set to nothing.
    if (!saved.isEmpty())
        qputenv("QV_RESOURCES_DIR", saved);
}

// A file that cannot be opened gives an empty array, so a comparison with expected text fails for
// a missing file too.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failure leaves this helper alone, and the calling
// test goes on. The file is flushed and closed when the QFile goes out of scope.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The trash is the home trash of $XDG_DATA_HOME, whatever the working folder: a relative name is taken
// from the working folder, the trash never is. A second item of the same name gets a free name, and each
// item's info file records where it came from.
TEST(Trash, GoesToTheHomeTrashWhateverTheWorkingFolder)
{
    QTemporaryDir data;
    QTemporaryDir work;
    QTemporaryDir files;
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString savedWorkingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const QString first = files.filePath(QStringLiteral("notes.txt"));
    writeBytes(first, "one");
    auto trashed = moveToTrash(first);
    // The same path as first: that file has been moved away by now, so the name is free here but
    // taken in the trash.
    const QString second = files.filePath(QStringLiteral("notes.txt"));
    writeBytes(second, "two");
    ASSERT_TRUE(QDir::setCurrent(files.path()));
    auto again = moveToTrash(QStringLiteral("notes.txt"));
    // The working folder and the variable are restored before the results are looked at, so a
    // failed move does not affect later tests.
    QDir::setCurrent(savedWorkingFolder);
    qputenv("XDG_DATA_HOME", savedData);

    ASSERT_TRUE(trashed) << trashed.error();
    ASSERT_TRUE(again) << again.error();
    const QString trash = data.filePath(QStringLiteral("Trash"));
    EXPECT_EQ(*trashed, trash + QStringLiteral("/files/notes.txt"));
    // The number goes before the suffix, giving "notes 2.txt" and not "notes.txt 2".
    EXPECT_EQ(*again, trash + QStringLiteral("/files/notes 2.txt"));
    EXPECT_EQ(contentsOf(*trashed), "one");
    EXPECT_EQ(contentsOf(*again), "two");
    EXPECT_FALSE(QFileInfo::exists(first));
    const QString info = QString::fromUtf8(contentsOf(trash + QStringLiteral("/info/notes 2.txt.trashinfo")));
    // Path records the original notes.txt, not the name in the trash. It is percent-encoded with
    // the slashes kept.
    EXPECT_TRUE(info.startsWith(QStringLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(second, "/") + u'\n'))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("\nDeletionDate="))) << info.toStdString();
    // Hidden entries are listed too, so a .Trash folder made beside the item or in the working
    // folder would show up.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(files.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// An item on another volume than the home trash goes to that volume's own trash, $top/.Trash-$uid, and its
// info file names it relative to the volume's top.
TEST(Trash, AnItemOnAnotherVolumeGoesToThatVolumesTrash)
{
    const QString volume = QStringLiteral("/dev/shm");
    struct stat home { };
    struct stat other { };
    QTemporaryDir data;
    // Different st_dev values mean different file systems. Where both are the same, or the volume
    // is missing or not writable, there is nothing to test.
    if (::stat(QFile::encodeName(data.path()).constData(), &home) != 0
        || ::stat(QFile::encodeName(volume).constData(), &other) != 0 || home.st_dev == other.st_dev
        || ::access(QFile::encodeName(volume).constData(), W_OK) != 0)
        GTEST_SKIP() << "no writable folder on another volume";
    QTemporaryDir folder(volume + QStringLiteral("/trash-test-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("away.txt"));
    writeBytes(path, "away");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    auto trashed = moveToTrash(path);
    qputenv("XDG_DATA_HOME", savedData);
    ASSERT_TRUE(trashed) << trashed.error();
    const QString trash = volume + QStringLiteral("/.Trash-") + QString::number(::getuid());
    // The volume's trash is not private to the test and may already hold an away.txt, so the name
    // in it can carry a number and just its beginning is compared.
    EXPECT_TRUE(trashed->startsWith(trash + QStringLiteral("/files/away"))) << trashed->toStdString();
    EXPECT_EQ(contentsOf(*trashed), "away");
    EXPECT_EQ(modeOf(trash), 0700u);
    const QString name = QFileInfo(*trashed).fileName();
    const QString info = QString::fromUtf8(contentsOf(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo")));
    EXPECT_TRUE(info.contains(QStringLiteral("\nPath=") + QDir(volume).relativeFilePath(path) + u'\n')) << info.toStdString();
    // The item lies in the user's real trash on that volume, which no QTemporaryDir removes, so
    // the test takes out what it put in. The two subfolders come before their parent, as rmdir()
    // works on empty folders.
    QFile::remove(*trashed);
    QFile::remove(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
    for (const char* sub : { "/files", "/info", "" })
        QDir().rmdir(trash + QLatin1String(sub)); // only when nothing else lies there
    EXPECT_FALSE(QDir(data.path()).exists(QStringLiteral("Trash/files/") + name));
}

TEST(Trash, MovesAFileToTheTrashAndReportsFailure)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("doomed.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bye");
    file.close();

    auto trashed = moveToTrash(path);
    ASSERT_TRUE(trashed) << trashed.error();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(*trashed));
    // XDG_DATA_HOME is not replaced in this test, so the file would otherwise stay in the trash
    // the program runs with.
    QFile::remove(*trashed);

    auto missing = moveToTrash(tmp.filePath("missing.txt"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, TrashErrorDomain);
    EXPECT_TRUE(missing.error().message.contains("missing.txt"));
}

} // namespace
} // namespace qv
