#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QDBusConnection;

namespace qv {

// One desktop notification: a title, a line under it, an image, and the document it is about.
struct DesktopNotification {
    QString title;
    QString subtitle;
    QImage image; // null: none
    QString documentIdentifier;
};

// Sends notifications to the desktop's notification server (org.freedesktop.Notifications) on the
// session bus; the image goes as the "image-data" hint. Without a session bus nothing is sent. A click on a
// notification (the server's "default" action) reaches the activation handler with its document. Main thread.
namespace DesktopNotifications {

// Whether a session bus is there to send to.
bool isAvailable();
// False when there was no bus to send on. The call does not wait for the server's answer.
bool deliver(const DesktopNotification& notification);
bool deliver(const DesktopNotification& notification, const QDBusConnection& connection);

// Called with the document identifier of a notification the user clicked; replaces the previous handler.
void setActivationHandler(std::function<void(const QString& documentIdentifier)> handler);

} // namespace DesktopNotifications
} // namespace qv
