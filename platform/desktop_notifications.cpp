/*
 * Sends notifications to the desktop's notification server over D-Bus and reports clicks on them
 * to one handler, by document identifier. deliver() builds the Notify call and hands it to the
 * BusActivations of that connection, which sends it without waiting. The server's reply brings the
 * id under which the document is remembered; a later ActionInvoked signal with that id leads back
 * to the document, and NotificationClosed forgets it.
 */
#include "platform/desktop_notifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QVariantMap>

namespace qv {

namespace {

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, RGBA bytes.
struct NotificationImage {
    QImage image;
};

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& data)
{
    // Converting first makes the fixed values below (alpha, 8 bits, 4 channels) true for whatever
    // format came in. A 64 by 64 image then has a stride of 256 and 16384 bytes of pixels.
    const QImage image = data.image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4;
    argument << QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    argument.endStructure();
    return argument;
}

// Registering the type with D-Bus requires a reading operator as well; images are only sent, so it
// extracts nothing.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage&)
{
    return argument;
}

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString NotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");

// The server's signals on one bus, and the documents of the notifications delivered there and not yet closed.
class BusActivations : public QObject {
    Q_OBJECT
public:
    BusActivations(QDBusConnection connection, const std::function<void(const QString&)>& handler)
        : m_handler(handler)
    {
        // Signals come from the server's unique name, so the sender is not matched by the well-known one.
        connection.connect(QString(), NotificationsPath, NotificationsInterface, QStringLiteral("ActionInvoked"), this,
            SLOT(actionInvoked(uint, QString)));
        connection.connect(QString(), NotificationsPath, NotificationsInterface, QStringLiteral("NotificationClosed"),
            this, SLOT(notificationClosed(uint, uint)));
    }

    void delivered(const QDBusConnection& connection, const QDBusMessage& message, const QString& document)
    {
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message), this);
        // The id is known only once the reply arrives, so the closure carries the document until
        // then. After an error, or without a document, nothing is stored and a click has no
        // effect.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, document](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<uint> reply = *call;
            if (!reply.isError() && !document.isEmpty())
                m_documents.insert(reply.value(), document);
            call->deleteLater();
        });
    }

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action)
    {
        // The signals are not limited to our own notifications; an id that was not stored here
        // gives an empty document and is ignored.
        const QString document = m_documents.value(id);
        if (action == DefaultAction && !document.isEmpty() && m_handler)
            m_handler(document);
    }
    void notificationClosed(uint id, uint) { m_documents.remove(id); }

private:
    // A reference to the handler in Activations, so that a handler set later also reaches the
    // buses already connected. It stays valid because Activations is a static that is never moved.
    const std::function<void(const QString&)>& m_handler;
    QHash<uint, QString> m_documents;
};

struct Activations {
    std::function<void(const QString&)> handler;
    QHash<QString, BusActivations*> buses; // by connection name; they live as long as the process

    BusActivations& on(const QDBusConnection& connection)
    {
        BusActivations*& bus = buses[connection.name()];
        // operator[] inserts a null pointer for a new name, so the first delivery on a connection
        // creates its object and later ones reuse it.
        if (!bus)
            bus = new BusActivations(connection, handler);
        return *bus;
    }
};

Activations& activations()
{
    static Activations shared;
    return shared;
}

} // namespace

} // namespace qv

// The macro specialises a template of Qt's global namespace, so it has to stand outside `qv`.
Q_DECLARE_METATYPE(qv::NotificationImage)

namespace qv::DesktopNotifications {

// Tells only that there is a session bus, not that a notification server answers on it.
bool isAvailable()
{
    return QDBusConnection::sessionBus().isConnected();
}

bool deliver(const DesktopNotification& notification)
{
    return deliver(notification, QDBusConnection::sessionBus());
}

// True means that the call was handed to the bus. Whether the server accepted it is known only
// later, in the reply, and is not reported to the caller.
bool deliver(const DesktopNotification& notification, const QDBusConnection& connection)
{
    if (!connection.isConnected())
        return false;
    static const QMetaType imageType = qDBusRegisterMetaType<NotificationImage>();
    (void)imageType;
    QDBusMessage message = QDBusMessage::createMethodCall(
        NotificationsService, NotificationsPath, NotificationsInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (!notification.image.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage { notification.image }));
    if (!notification.documentIdentifier.isEmpty())
        hints.insert(QStringLiteral("x-quorvel-document"), notification.documentIdentifier);
    // Plain text: the server may read the body as markup.
    QString body = notification.subtitle.toHtmlEscaped();
    // The "default" action is the one a click on the notification invokes.
    const QStringList actions { DefaultAction, QStringLiteral("Show") };
    // The order and the exact integer types form the D-Bus signature of Notify. The 0 asks for a
    // new notification rather than replacing one, and -1 leaves the display time to the server.
    message << QStringLiteral("Quorvel") << uint(0) << QString() << notification.title << body << actions << hints
            << int(-1);
    // Keeps the bus from launching a server for this call; when none is running, the reply is an
    // error and no document is stored.
    message.setAutoStartService(false);
    // on() connects the signals before the message goes out, so an early click is not missed.
    activations().on(connection).delivered(connection, message, notification.documentIdentifier);
    return true;
}

void setActivationHandler(std::function<void(const QString& documentIdentifier)> handler)
{
    activations().handler = std::move(handler);
}

} // namespace qv::DesktopNotifications

#include "desktop_notifications.moc"
