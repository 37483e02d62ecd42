/*
 * Runs the crash log collector over a temporary reports folder, with the alert and the timer
 * replaced so that no test opens a dialog or waits five minutes. A test writes report files,
 * starts a pass and then looks at the alerts shown, the stored list of reported paths and, for
 * uploads, the requests a local TLS server received. The fixture answers each alert by calling the
 * handler of the button that `choice` points at. Delayed passes are kept in a list and run by
 * hand.
 */
#include "app/crash_log_collector.h"
#include "app/message_service.h"
#include "foundation/crash_report.h"
#include "loopback_https_server.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The last two values meet in a report line such as "2.5 (1234)"; a report of 2.4 (1200) counts as
// another build.
const CrashLogCollector::Bundle Running { QStringLiteral("org.example.Quorvel"), QStringLiteral("quorvel"),
    QStringLiteral("1234"), QStringLiteral("2.5") };

class CrashLogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QDir().mkpath(reports());
        // A pass reads nothing without an https address, so every test starts with one.
        defaults.setObject(QStringLiteral("https://127.0.0.1:9/"), MessageService::UrlKey);
        collector.setPresenter([this](const AlertOptions& options) {
            shown.append(options);
            // A negative choice leaves the alert unanswered.
            if (choice >= 0)
                options.buttons[choice].handler();
        });
        collector.setScheduler([this](int delay, std::function<void()> action) {
            delays.append(delay);
            scheduled.append(std::move(action));
        });
    }
    QString reports() const { return folder.filePath(QStringLiteral("reports")); }
    QString write(const QString& name, const QString& text)
    {
        const QString path = QDir(reports()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        // The file is closed when this returns, so its text is on disk before the caller starts a
        // pass.
        return path;
    }
    QStringList reported() const
    {
        return QVariant(defaults.arrayForKey(CrashLogCollector::ReportedCrashesKey)).toStringList();
    }

    // The order matters: the defaults need the folder's path, the service needs the defaults and
    // the collector needs both. They are destroyed in reverse.
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    MessageService service { defaults };
    CrashLogCollector collector { defaults, service, Running };
    QList<AlertOptions> shown;
    int choice = 1; // Don't Upload
    QList<int> delays;
    QList<std::function<void()>> scheduled;
};

TEST_F(CrashLogFixture, OwnReportsAreFoundAndOtherProgramsOrBuildsAreNot)
{
    const QString ownJson = write(QStringLiteral("quorvel-2024-01-02.ips"),
        QStringLiteral("{\"bundleID\":\"com.ostrel.Quorvel\",\"app_version\":\"2.5\"}\nbody"));
    // The file name fits but the bundle identifier does not: this report is neither found nor
    // remembered.
    const QString foreignJson
        = write(QStringLiteral("Quorvel-other.ips"), QStringLiteral("{\"bundleID\":\"org.other.Program\"}\nbody"));
    const QString oldFormat = write(QStringLiteral("hedrix_2024-01-01.crash"),
        QStringLiteral("Process: hedrix [1]\nIdentifier:      hedrix\nVersion:         2.5 (1234)\n\nstack"));
    // One of the program's own, but of another build: it is not offered for upload, yet it is
    // remembered.
    const QString olderBuild = write(QStringLiteral("hedrix_2023-01-01.crash"),
        QStringLiteral("Process: hedrix [1]\nIdentifier:      hedrix\nVersion:         2.4 (1200)\n\nstack"));
    const QString lastComponent = write(QStringLiteral("Quorvel-vantor_2024.crash"),
        QStringLiteral("Identifier: com.ostrel.Quorvel-vantor\nVersion: 2.5 (1234)\n"));
    // The file name does not begin with the program's name, so the report is left out whatever its
    // identifier says.
    write(QStringLiteral("Other_2024.crash"), QStringLiteral("Identifier: Quorvel\nVersion: 2.5 (1234)\n"));
    // A report as the program saves it, with the running program's identifier and version.
    QString text = CrashReport::crashReportWithInfo(QStringLiteral("boom"), {});
    // With the multiline option ^ matches at each line start and the dot stops at the line end, so
    // just these two header lines go. New ones are put in front.
    text.remove(QRegularExpression(QStringLiteral("^(Identifier|Version):.*\n"), QRegularExpression::MultilineOption));
    text.prepend(QStringLiteral("Identifier:            org.example.Quorvel\nVersion:               2.5\n"));
    const QString saved = write(QStringLiteral("quorvel_2025-01-01-120000.crash"), text);

    QStringList remembered;
    // The second folder does not exist and must add nothing.
    const QMap<QString, QString> found
        = collector.find({ reports(), folder.filePath(QStringLiteral("none")) }, remembered);
    // The map sorts its keys by character code: "Quorvel-" comes before "hedrix" because capitals
    // sort first, and "quorvel-" before "quorvel_".
    EXPECT_EQ(found.keys(), QStringList({ lastComponent, oldFormat, ownJson, saved }));
    EXPECT_EQ(remembered, QStringList { olderBuild });
    EXPECT_FALSE(remembered.contains(foreignJson));

    collector.findAndReportCrashLogs({ reports() });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(shown[0].suppressChecked);
    EXPECT_EQ(shown[0].suppressToken, QStringLiteral("AllowReportCrashes"));
    EXPECT_TRUE(shown[0].informativeText.contains(oldFormat));
    EXPECT_TRUE(shown[0].informativeText.contains(QStringLiteral("pieces of the text")));
    // The four refused reports are not stored as reported; only the older build is.
    EXPECT_EQ(reported(), QStringList { olderBuild });

    // A deleted report leaves the list.
    QFile::remove(olderBuild);
    collector.findAndReportCrashLogs({ reports() });
    EXPECT_TRUE(reported().isEmpty());
}

TEST_F(CrashLogFixture, AStoredRefusalReadsNothingAndWritesNothing)
{
    // Version 2.0 (1) is another build, which a pass that read the folder would remember. That the
    // key stays unset therefore shows that nothing was read.
    write(QStringLiteral("hedrix_1.crash"), QStringLiteral("Identifier: hedrix\nVersion: 2.0 (1)\n"));
    defaults.setObject(QVariantMap { { QStringLiteral("AllowReportCrashes"), QStringLiteral("Don't Upload") } },
        QStringLiteral("SuppressedAlerts"));
    collector.findAndReportCrashLogs({ reports() });
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(defaults.hasUserValue(CrashLogCollector::ReportedCrashesKey));

    // Nor is anything read without a service to send to.
    defaults.setObject(QVariantMap {}, QStringLiteral("SuppressedAlerts"));
    defaults.setObject(QString(), MessageService::UrlKey);
    collector.findAndReportCrashLogs({ reports() });
    EXPECT_FALSE(defaults.hasUserValue(CrashLogCollector::ReportedCrashesKey));
    // Plain http counts as no service at all.
    defaults.setObject(QStringLiteral("http://127.0.0.1:9/"), MessageService::UrlKey);
    collector.findAndReportCrashLogs({ reports() });
    EXPECT_FALSE(defaults.hasUserValue(CrashLogCollector::ReportedCrashesKey));
}

TEST_F(CrashLogFixture, UploadsPostTheReportsFivePerPassOverTls)
{
    LoopbackHttpsServer server;
    if (!server.isReady())
        GTEST_SKIP() << "no TLS server: the openssl tool or Qt's TLS backend is missing";
    defaults.setObject(server.baseUrl(), MessageService::UrlKey);
    service.setSslConfiguration(server.clientConfiguration());
    QStringList paths;
    for (int i = 1; i <= 7; ++i)
        paths.append(write(
            QStringLiteral("quorvel-%1.ips").arg(i), QStringLiteral("{\"bundleID\":\"quorvel\"}\nreport %1").arg(i)));
    // Presses the first button, which uploads.
    choice = 0;
    collector.findAndReportCrashLogs({ reports() });
    // Checked without waiting: the pass has to post before it returns.
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpsServer::Request& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api.php?action=reportcrash");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.keys(),
        QStringList(
            { QStringLiteral("bundleIdentifier"), QStringLiteral("bundleVersion"), QStringLiteral("crashes") }));
    EXPECT_EQ(body.value(QStringLiteral("bundleIdentifier")).toString(), Running.identifier);
    EXPECT_EQ(body.value(QStringLiteral("bundleVersion")).toString(), Running.version);
    QStringList crashes;
    for (const QJsonValue& crash : body.value(QStringLiteral("crashes")).toArray())
        crashes.append(crash.toString());
    // The order within the request is left open, so both sides are compared sorted.
    crashes.sort();
    EXPECT_EQ(crashes,
        QStringList({ QStringLiteral("{\"bundleID\":\"quorvel\"}\nreport 3"),
            QStringLiteral("{\"bundleID\":\"quorvel\"}\nreport 4"),
            QStringLiteral("{\"bundleID\":\"quorvel\"}\nreport 5"),
            QStringLiteral("{\"bundleID\":\"quorvel\"}\nreport 6"),
            QStringLiteral("{\"bundleID\":\"quorvel\"}\nreport 7") }));
    // Of seven reports the five last by name go first. mid(2) drops reports 1 and 2 and leaves 3
    // to 7, which are now stored as reported.
    QStringList expected = paths.mid(2);
    QStringList stored = reported();
    stored.sort();
    EXPECT_EQ(stored, expected);

    collector.findAndReportCrashLogs({ reports() });
    ASSERT_EQ(server.requests().size(), 2);
    // The second pass skips the five stored ones and sends the other 7 - 5 = 2, after which all
    // seven are stored.
    EXPECT_EQ(
        QJsonDocument::fromJson(server.requests()[1].body).object().value(QStringLiteral("crashes")).toArray().size(),
        2);
    EXPECT_EQ(reported().size(), 7);
}

TEST_F(CrashLogFixture, ReportsSavedWithinFiveMinutesLeadToOneLaterPass)
{
    collector.registerForCrashReportNotifications();
    // Registering twice must not observe twice.
    collector.registerForCrashReportNotifications();
    NotificationCenter::defaultCenter().post(CrashReport::WasSavedNotification);
    NotificationCenter::defaultCenter().post(CrashReport::WasSavedNotification);
    // Two saved reports lead to a single pass, 300 * 1000 ms = five minutes later.
    EXPECT_EQ(delays, QList<int> { 300 * 1000 });
    write(QStringLiteral("hedrix_1.crash"), QStringLiteral("Identifier: hedrix\nVersion: 2.5 (1234)\n"));
    collector.setDefaultDirectories({ reports() });
    // Taken off the list before it runs, in place of the timer.
    scheduled.takeFirst()();
    EXPECT_EQ(shown.size(), 1);
    NotificationCenter::defaultCenter().post(CrashReport::WasSavedNotification);
    // Once the pass has run, the next saved report schedules a new one.
    EXPECT_EQ(delays.size(), 2);
}

} // namespace
} // namespace qv
