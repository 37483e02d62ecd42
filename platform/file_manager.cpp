/*
 * Turns the usable paths into file URLs and asks the desktop's file manager over D-Bus to show
 * them, keeping a folder from the first usable path as the fallback for a plain open.
 */
#include "platform/file_manager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qv {

bool showItemsInFileManager(const QStringList& paths)
{
    QStringList uris;
    QString fallback;
    for (const QString& path : paths) {
        if (!QDir::isAbsolutePath(path) || !QFileInfo::exists(path))
            continue;
        uris.append(QUrl::fromLocalFile(QDir::cleanPath(path)).toString());
        if (fallback.isEmpty()) {
            const QFileInfo info(path);
            fallback = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        }
    }
    if (uris.isEmpty())
        return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
        call << uris << QString();
        // Blocks for up to 3 seconds. An error reply or a timeout is not a ReplyMessage and leads
        // to the fallback, which covers only the first usable item.
        if (bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fallback));
}

} // namespace qv
