#include "platform/desktop_notifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariantMap>

namespace qv {

namespace {

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, RGBA bytes.
struct NotificationImage {
    QImage image;
};

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& data)
{
    const QImage image = data.image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4;
    argument << QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage&)
{
    return argument;
}

} // namespace

} // namespace qv

Q_DECLARE_METATYPE(qv::NotificationImage)

namespace qv::DesktopNotifications {

bool isAvailable()
{
    return QDBusConnection::sessionBus().isConnected();
}

bool deliver(const DesktopNotification& notification)
{
    return deliver(notification, QDBusConnection::sessionBus());
}

bool deliver(const DesktopNotification& notification, const QDBusConnection& connection)
{
    if (!connection.isConnected())
        return false;
    static const QMetaType imageType = qDBusRegisterMetaType<NotificationImage>();
    (void)imageType;
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    QVariantMap hints;
    if (!notification.image.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage { notification.image }));
    if (!notification.documentIdentifier.isEmpty())
        hints.insert(QStringLiteral("x-quorvel-document"), notification.documentIdentifier);
    // Plain text: the server may read the body as markup.
    QString body = notification.subtitle.toHtmlEscaped();
    message << QStringLiteral("Quorvel") << uint(0) << QString() << notification.title << body << QStringList() << hints
            << int(-1);
    message.setAutoStartService(false);
    return connection.send(message);
}

} // namespace qv::DesktopNotifications
