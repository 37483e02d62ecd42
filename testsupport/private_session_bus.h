/*
 * Starts a message bus daemon and a monitor as child processes, then connects to the bus under a
 * fixed name. The constructor goes step by step, each needing the one before, and gives up quietly
 * at the first that fails, so a test asks isUp() before using the rest.
 */
#pragma once

#include "testsupport/wait_until.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace qv::test {

// A private session bus with a monitor that prints every message on it; both end with the test.
class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (!m_daemon.waitForStarted(30000) || !waitUntil([&] { return m_daemon.canReadLine(); }, 30000))
            return;
        // The daemon prints its address as one line, which is why a whole line is awaited above.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_monitor.start(QStringLiteral("dbus-monitor"), { QStringLiteral("--address"), m_address });
        if (!m_monitor.waitForStarted(30000))
            return;
        // The monitor is listening once it has printed its own name.
        if (!waitUntil([&] { return output().contains(QStringLiteral("NameAcquired")); }, 30000))
            return;
        m_connection = QDBusConnection::connectToBus(m_address, QStringLiteral("quorvel-test-bus"));
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvel-test-bus"));
        // The monitor goes first, as it is a client of the daemon.
        for (QProcess* process : { &m_monitor, &m_daemon }) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(30000);
            }
        }
    }
    bool isUp() const { return m_connection.isConnected(); }
    QString address() const { return m_address; }
    const QDBusConnection& connection() const { return m_connection; }
    QString output()
    {
        // Reading drains the process's buffer, so the text is gathered in m_seen and each call
        // returns everything since the start.
        m_seen += QString::fromUtf8(m_monitor.readAllStandardOutput());
        return m_seen;
    }

private:
    QProcess m_daemon;
    QProcess m_monitor;
    QString m_address;
    QString m_seen;
    // Unconnected until the constructor's last step, which keeps isUp() false after an early
    // return.
    QDBusConnection m_connection { QString() };
};

} // namespace qv::test
