#include "platform/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qv {

void showItemsInFileManager(const QStringList& paths)
{
    QStringList uris;
    QString firstFolder;
    for (const QString& path : paths) {
        if (!QDir::isAbsolutePath(path) || !QFileInfo::exists(path))
            continue;
        uris.append(QUrl::fromLocalFile(QDir::cleanPath(path)).toString());
        if (firstFolder.isEmpty())
            firstFolder = QFileInfo(path).absolutePath();
    }
    if (uris.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << uris << QString();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage)
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(firstFolder));
}

} // namespace qv
