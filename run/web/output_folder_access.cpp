/*
 * Decides which local files an output page may load: the interceptor blocks a file URL unless its
 * path lies in the allowed folder.
 */
#include "run/web/output_folder_access.h"

#include "foundation/string_paths.h"

#include <QMutexLocker>
#include <QUrl>

namespace qv {

bool isInsideOutputFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    // Both sides are resolved, since a folder that is itself reached through a link would
    // otherwise not match its own files.
    return isSubPathOfPath(stringByReallyResolvingSymlinksInPath(path), stringByReallyResolvingSymlinksInPath(folder));
}

void OutputFolderInterceptor::setAllowedFolder(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_folder = folder;
}

QString OutputFolderInterceptor::allowedFolder() const
{
    QMutexLocker lock(&m_mutex);
    return m_folder;
}

bool OutputFolderInterceptor::allows(const QUrl& url) const
{
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return true;
    // allowedFolder() hands back a copy and frees the lock, so the disk is consulted without the
    // mutex held.
    return isInsideOutputFolder(url.toLocalFile(), allowedFolder());
}

void OutputFolderInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (!allows(info.requestUrl()))
        info.block(true);
}

} // namespace qv
