#include "app/single_instance.h"
#include "platform/paths.h"
#include "run/run_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// Sets (or, with a null value, removes) an environment variable for the life of the object.
struct VariableOverride {
    VariableOverride(const char* name, const QByteArray& value)
        : name(name)
        , saved(qgetenv(name))
        , wasSet(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~VariableOverride()
    {
        if (wasSet)
            qputenv(name, saved);
        else
            qunsetenv(name);
    }
    const char* name;
    QByteArray saved;
    bool wasSet;
};

// The runtime folder Qt falls back to in the temporary folder.
QString qtRuntimeFolder(const QString& temporaryFolder)
{
    const struct passwd* user = getpwuid(geteuid());
    return temporaryFolder + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user ? user->pw_name : "");
}

// A folder of this user that no one else may enter or write into, as the system reports it.
::testing::AssertionResult isPrivateFolderOfThisUser(const QString& path)
{
    struct stat st { };
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return ::testing::AssertionFailure() << path.toStdString() << " does not exist";
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700)
        return ::testing::AssertionFailure() << path.toStdString() << " has mode " << std::oct << (st.st_mode & 07777)
                                             << " and owner " << std::dec << st.st_uid;
    return ::testing::AssertionSuccess();
}

// Another local user made the fixed folders in the shared temporary folder first, open to everyone:
// the runs' QV_TMPDIR and the single-instance socket go elsewhere, into a folder of this user that is
// private.
TEST(PrivateFolders, FoldersMadeFirstInTheSharedTemporaryFolderAreNeverUsed)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const VariableOverride tmpdir("TMPDIR", QFile::encodeName(shared.path()));
    const VariableOverride runtime("XDG_RUNTIME_DIR", QByteArray());
    const QString fixed = shared.path() + QStringLiteral("/quorvel-") + QString::number(geteuid());
    ASSERT_TRUE(QDir().mkdir(fixed));
    ASSERT_EQ(chmod(QFile::encodeName(fixed).constData(), 0777), 0);
    // Qt's runtime folder for this user, there as well.
    const QString runtimeFolder = qtRuntimeFolder(shared.path());
    ASSERT_TRUE(QDir().mkdir(runtimeFolder));
    ASSERT_EQ(chmod(QFile::encodeName(runtimeFolder).constData(), 0777), 0);

    const QString temporary = RunEnvironment::environmentForLanguage(nullptr).value(QStringLiteral("QV_TMPDIR"));
    const QString socket = QFileInfo(SingleInstance::defaultServerPath()).path();
    for (const QString& folder : { temporary, socket }) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_FALSE(folder == fixed || folder.startsWith(fixed + u'/'));
        EXPECT_NE(folder, shared.path());
        EXPECT_TRUE(isPrivateFolderOfThisUser(folder));
    }
    struct stat st { };
    lstat(QFile::encodeName(fixed).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0777u) << "what another user made is left alone";
}

// The socket goes to the first folder proven private: $XDG_RUNTIME_DIR, else Qt's runtime folder.
TEST(PrivateFolders, TheSocketLivesOnlyInAFolderProvenPrivate)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const VariableOverride tmpdir("TMPDIR", QFile::encodeName(shared.path()));
    const QString own = shared.filePath(QStringLiteral("own"));
    const QString open = shared.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(own) && QDir().mkdir(open));
    chmod(QFile::encodeName(own).constData(), 0700);
    chmod(QFile::encodeName(open).constData(), 0755);
    struct Case {
        const char* name;
        QByteArray runtime;
        QString folder;
    };
    const Case cases[] = {
        { "the runtime folder", QFile::encodeName(own), own },
        { "a runtime folder others may enter", QFile::encodeName(open), qtRuntimeFolder(shared.path()) },
        { "no runtime folder", QByteArray(), qtRuntimeFolder(shared.path()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VariableOverride runtime("XDG_RUNTIME_DIR", c.runtime);
        const QString socket = SingleInstance::defaultServerPath();
        EXPECT_EQ(QFileInfo(socket).path(), c.folder);
        EXPECT_TRUE(isPrivateFolderOfThisUser(QFileInfo(socket).path()));
    }
}

} // namespace
} // namespace qv
