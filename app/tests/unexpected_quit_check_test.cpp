/*
 * Checks what happens at launch after runs that did not end normally. The run() helper stores a
 * quit count and a last launch date, lets UnexpectedQuitCheck judge them against a fixed time, and
 * answers an alert with a chosen button index. The tests then look at the buttons offered, the new
 * count and the effects on windows, settings and support folder. A low count offers to skip
 * reopening windows, a higher one offers a reset.
 */
#include "app/document_windows.h"
#include "app/unexpected_quit_check.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Stands in for the application's windows and keeps the last value set, so a test can tell whether
// the check asked to suppress reopening.
class SuppressionRecorder : public DocumentWindows {
public:
    void setShouldSuppressReopeningOfWindows(bool suppress) override { suppressed = suppress; }
    bool shouldSuppressReopeningOfWindows() const override { return suppressed; }
    bool suppressed = false;
};

struct QuitCheckFixture : ::testing::Test {
    // Runs the check with the stored count and a last launch that many seconds ago (negative: none),
    // answering alerts with the button given; returns the buttons of the alert shown, if any.
    QStringList run(qint64 count, int secondsAgo, int answer = 0)
    {
        // A count of 0 or a negative age stores nothing, which imitates a first launch but also
        // leaves an earlier value in place.
        if (count > 0)
            defaults.setInteger(count, UnexpectedQuitCheck::CountKey);
        if (secondsAgo >= 0)
            defaults.setObject(now.addSecs(-secondsAgo), UnexpectedQuitCheck::DateKey);
        QStringList shown;
        UnexpectedQuitCheck check(defaults, windows, support);
        check.setAlertPresenter([&](const UnexpectedQuitCheck::Alert& alert) {
            shown = alert.buttons;
            return answer;
        });
        check.run(now);
        return shown;
    }
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    SuppressionRecorder windows;
    QString support = folder.filePath(QStringLiteral("Quorvel-support"));
    // Taken once per test, so the stored date, the time handed to the check and the expected date
    // agree exactly, however slowly the test runs.
    QDateTime now = QDateTime::currentDateTimeUtc();
};

TEST_F(QuitCheckFixture, AlertsOnlyForASeriesOfQuickLaunchesAndAlwaysCounts)
{
    struct Case {
        qint64 count;
        int secondsAgo;
        QStringList buttons;
        qint64 countAfter;
    };
    const QStringList reopen { QStringLiteral("Reopen"), QStringLiteral("Don't Reopen") };
    // An alert needs both a high enough count and a recent launch: count 1 after 5 seconds is too
    // low, count 2 after 10 seconds alerts, count 2 after 31 seconds is too late. The count goes
    // up by one in all four cases.
    for (const Case& c :
        { Case { 0, -1, {}, 1 }, Case { 1, 5, {}, 2 }, Case { 2, 10, reopen, 3 }, Case { 2, 31, {}, 3 } }) {
        defaults.removeObjectForKey(UnexpectedQuitCheck::CountKey);
        defaults.removeObjectForKey(UnexpectedQuitCheck::DateKey);
        EXPECT_EQ(run(c.count, c.secondsAgo), c.buttons) << c.count << " " << c.secondsAgo;
        EXPECT_EQ(defaults.integerForKey(UnexpectedQuitCheck::CountKey), c.countAfter);
        EXPECT_EQ(defaults.objectForKey(UnexpectedQuitCheck::DateKey).toDateTime(), now);
    }
    // The default answer 0 picked "Reopen" in the one case that alerted, so nothing may be
    // suppressed.
    EXPECT_FALSE(windows.suppressed);
}

TEST_F(QuitCheckFixture, DontReopenSuppressesTheRestoredWindows)
{
    // Answer 1 is the index of "Don't Reopen" in the button list.
    run(2, 10, 1);
    EXPECT_TRUE(windows.suppressed);
    EXPECT_EQ(defaults.integerForKey(UnexpectedQuitCheck::CountKey), 3);
}

TEST_F(QuitCheckFixture, ResetTrashesTheSupportFolderAndForgetsTheSettings)
{
    ASSERT_TRUE(QDir().mkpath(support + QStringLiteral("/Themes")));
    defaults.setObject(QStringLiteral("Dawn"), QStringLiteral("Theme"));
    const QStringList shown = run(5, 2, 1);
    EXPECT_EQ(shown, QStringList({ QStringLiteral("Don't Reset"), QStringLiteral("Reset") }));
    EXPECT_TRUE(windows.suppressed);
    EXPECT_FALSE(QFile::exists(support));
    const QString trash
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    // The folder must turn up in the trash, not merely vanish. The wildcard also accepts a name
    // with something appended to it.
    EXPECT_FALSE(QDir(trash).entryList({ QStringLiteral("Quorvel-support*") }, QDir::Dirs).isEmpty());
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("Theme")));
    // The count is 5 + 1 even though the settings were emptied: it has to outlive the reset, or
    // the series of quick launches would start over.
    EXPECT_EQ(defaults.integerForKey(UnexpectedQuitCheck::CountKey), 6);
    // The emptied settings were written so, not just forgotten in memory.
    UserDefaults reread(defaults.storagePath());
    EXPECT_FALSE(reread.hasUserValue(QStringLiteral("Theme")));
    EXPECT_EQ(reread.integerForKey(UnexpectedQuitCheck::CountKey), 6);
}

TEST_F(QuitCheckFixture, DontResetAndAMissingSupportFolderChangeNothingElse)
{
    defaults.setObject(QStringLiteral("Dawn"), QStringLiteral("Theme"));
    // Answer 0 declines, so the settings stay and windows may reopen.
    run(3, 2, 0);
    EXPECT_TRUE(defaults.hasUserValue(QStringLiteral("Theme")));
    EXPECT_FALSE(windows.suppressed);
    // Reset with nothing to trash still forgets the settings.
    run(4, 2, 1);
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("Theme")));
    EXPECT_EQ(defaults.integerForKey(UnexpectedQuitCheck::CountKey), 5);
}

} // namespace
} // namespace qv
