/*
 * Exercises the cleanup at the end of a run against a real folder on disk. A test puts the
 * temporary folder into some state, calls terminate() with a launch count and looks at what is
 * left. The launch count decides whether removal is tried at all; the kind and mode of the folder
 * decide whether it goes ahead.
 */
#include "app/termination.h"
#include "app/unexpected_quit_check.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qv {
namespace {

struct TerminationFixture : ::testing::Test {
    // A private folder with a file, as runs leave it.
    void makeTemporaryFolder()
    {
        ASSERT_TRUE(QDir().mkpath(temporary + QStringLiteral("/run")));
        ASSERT_EQ(chmod(QFile::encodeName(temporary).constData(), 0700), 0);
        QFile file(temporary + QStringLiteral("/run/out"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Seeds a quit count of 3 so that reading 0 afterwards proves a reset. Being checked in here,
    // the reset is also required when the folder is left alone.
    void terminate(qint64 launches)
    {
        defaults.setInteger(launches, QStringLiteral("launches"));
        defaults.setInteger(3, UnexpectedQuitCheck::CountKey);
        Termination::applicationWillTerminate(defaults, temporary);
        EXPECT_EQ(defaults.integerForKey(UnexpectedQuitCheck::CountKey), 0);
    }
    // Must stay first: the initializers of the two members below call folder.filePath(), and
    // members are built in declaration order.
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    QString temporary = folder.filePath(QStringLiteral("quorvel-tmp"));
};

TEST_F(TerminationFixture, RemovesTheTemporaryFolderEveryFifthLaunch)
{
    // 4 is no multiple of five and leaves the folder, which the next round's mkpath() accepts as
    // it is; 5 and 10 remove it.
    for (const qint64 launches : { 4, 5, 10 }) {
        makeTemporaryFolder();
        terminate(launches);
        EXPECT_EQ(QFile::exists(temporary), launches == 4) << launches;
    }
    // Nothing there: nothing to do.
    terminate(15);
}

TEST_F(TerminationFixture, LeavesALinkOrAForeignFolderAloneAndStillMarksTheNormalExit)
{
    QTemporaryDir victim;
    QFile precious(victim.filePath(QStringLiteral("precious")));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.close();
    // QTemporaryDir makes its folder private to the owner, so the mode would pass here and being a
    // link is what must stop the removal.
    ASSERT_TRUE(QFile::link(victim.path(), temporary));
    terminate(5);
    EXPECT_TRUE(QFile::exists(precious.fileName()));
    EXPECT_TRUE(QFileInfo(temporary).isSymLink());
    ASSERT_TRUE(QFile::remove(temporary));

    // A folder open to others is not ours to empty.
    makeTemporaryFolder();
    ASSERT_EQ(chmod(QFile::encodeName(temporary).constData(), 0755), 0);
    terminate(10);
    EXPECT_TRUE(QFile::exists(temporary + QStringLiteral("/run/out")));
}

TEST_F(TerminationFixture, ALinkInsideThePrivateFolderIsRemovedNotFollowed)
{
    QTemporaryDir victim;
    QFile precious(victim.filePath(QStringLiteral("precious")));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.close();
    makeTemporaryFolder();
    ASSERT_TRUE(QFile::link(victim.path(), temporary + QStringLiteral("/link")));
    terminate(5);
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_TRUE(QFile::exists(precious.fileName()));
}

} // namespace
} // namespace qv
