#include "platform/paths.h"
#include "platform/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(Paths, PrivateTemporaryFolderIsMadeWithMode0700)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    auto folder = Paths::privateTemporaryFolder();
    qputenv("TMPDIR", saved);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, tmp.path() + QStringLiteral("/quorvel-") + QString::number(geteuid()));
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    EXPECT_EQ(modeOf(*folder), 0700u);
}

TEST(Paths, PrivateFolderRefusesWhatIsNotOursAndNarrowsItsMode)
{
    QTemporaryDir tmp;
    const QString real = tmp.filePath("real");
    ASSERT_TRUE(QDir().mkdir(real));
    const QString link = tmp.filePath("planted");
    ASSERT_TRUE(QFile::link(real, link));
    const QString file = tmp.filePath("file");
    QFile(file).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        QString path;
        int code;
    };
    const Case refused[] = {
        {"symbolic link to a folder", link, Paths::SymbolicLink},
        {"dangling symbolic link", [&] {
             const QString dangling = tmp.filePath("dangling");
             QFile::link(tmp.filePath("nowhere"), dangling);
             return dangling;
         }(), Paths::SymbolicLink},
        {"plain file", file, Paths::NotAFolder},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        auto result = Paths::ensurePrivateFolder(c.path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, c.code) << result.error();
    }
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("nowhere"))) << "nothing was made through the dangling link";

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
    const QByteArray saved = qgetenv("QV_RESOURCES_DIR");
    qunsetenv("QV_RESOURCES_DIR");
    EXPECT_TRUE(Paths::sharedSupportFolder().endsWith(QStringLiteral("/share/quorvel")));
    EXPECT_TRUE(QFileInfo::exists(Paths::sharedSupportFolder() + QStringLiteral("/Defaults.plist")))
        << "the build tree keeps its copy beside bin/";
    if (!saved.isEmpty())
        qputenv("QV_RESOURCES_DIR", saved);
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
    QFile::remove(*trashed);

    auto missing = moveToTrash(tmp.filePath("missing.txt"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, TrashErrorDomain);
    EXPECT_TRUE(missing.error().message.contains("missing.txt"));
}

} // namespace
} // namespace qv
