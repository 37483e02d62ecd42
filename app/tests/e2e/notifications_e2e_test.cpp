/*
 * Checks the round trip between a finished run and the desktop's notification service, over a
 * private session bus instead of the user's own. The program's notifications are delivered on one
 * bus connection to a fake server registered on another, which records them. The test then plays
 * the desktop's part by sending ActionInvoked signals carrying a recorded id, and reads the window
 * title to see which document is in front.
 */
#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "platform/desktop_notifications.h"
#include "platform/user_defaults.h"
#include "testsupport/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMainWindow>
#include <QStandardPaths>
#include <QVariantMap>

namespace qv::e2e {
namespace {

// The desktop's notification server as far as the program meets it: it answers Notify with a new id and
// keeps what it was sent.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> shown;

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
        const QStringList& actions, const QVariantMap&, int)
    {
        // The id is the count before the append plus one: the first notification gets 1, the
        // second 2. Nothing is removed from the list, so ids stay unique and never 0.
        shown.append({ uint(shown.size() + 1), summary, body, actions });
        return shown.last().id;
    }
};

class Notifications : public E2ETest {
protected:
    void TearDown() override
    {
        // Both hooks are static and would outlive the test, so they are cleared here, which also
        // happens when the body skips or stops at a failed ASSERT.
        Document::setNotificationSink(nullptr);
        Document::setApplicationActiveProvider(nullptr);
        E2ETest::TearDown();
    }
};

// A run that ends while the program is in the background is announced on the desktop; a click on the
// notification brings its document to the front, whichever tab the user was looking at meanwhile.
TEST_F(Notifications, AClickOnARunsNotificationShowsItsDocument)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-monitor")).isEmpty())
        GTEST_SKIP() << "dbus-daemon or dbus-monitor is missing";
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("notification-server"));
    FakeNotificationServer server;
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // Exporting the slots lets a bus call reach Notify, whose return value becomes the reply.
    ASSERT_TRUE(serverBus.registerObject(
        QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots));
    const QDBusConnection programBus = bus.connection();
    // The lambda holds its own copy of the connection handle, so it doesn't depend on the local
    // variable.
    Document::setNotificationSink(
        [programBus](const DesktopNotification& notification) { DesktopNotifications::deliver(notification, programBus); });
    Document::setApplicationActiveProvider([] { return false; });
    UserDefaults::standard().setBool(true, QStringLiteral("UserNotificationsEnabled"));

    open(writeFile(QStringLiteral("job.sh"), "echo finished\n"));
    press(QStringLiteral("Ctrl+R"));
    ASSERT_TRUE(waitUntil([&] { return !server.shown.isEmpty(); }, 30000)) << bus.output().toStdString();
    EXPECT_EQ(server.shown.last().body, QStringLiteral("job.sh"));
    // In the notification protocol "default" is the key of a click on the notification itself.
    EXPECT_TRUE(server.shown.last().actions.contains(QStringLiteral("default")));

    // With another document in front, a later return to job.sh can only come from the click.
    open(writeFile(QStringLiteral("other.txt"), "meanwhile\n"));
    ASSERT_TRUE(waitUntil([&] { return window()->windowTitle().contains(QStringLiteral("other.txt")); }));

    // Another action of the server, or a click on a notification of no document, changes nothing.
    for (const auto& [id, action] : { std::pair { server.shown.last().id, QStringLiteral("Show") },
             std::pair { server.shown.last().id + 100, QStringLiteral("default") } }) {
        // If the last id is 1, this sends (1, "Show") and then (101, "default"): each pair has
        // just one half right.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << action;
        ASSERT_TRUE(serverBus.send(signal));
    }
    // There is no event to wait for when nothing should change, so the signals get a fixed time to
    // arrive.
    processEvents(500);
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("other.txt"))) << window()->windowTitle().toStdString();

    QDBusMessage click = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    click << server.shown.last().id << QStringLiteral("default");
    ASSERT_TRUE(serverBus.send(click));
    EXPECT_TRUE(waitUntil([&] { return window()->windowTitle().contains(QStringLiteral("job.sh")); }, 30000))
        << window()->windowTitle().toStdString();

    serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    // Qt keeps connections by name; dropping this one lets a later connectToBus with the same name
    // open a new connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
}

} // namespace
} // namespace qv::e2e

#include "notifications_e2e_test.moc"
