/*
 * Keeps the folders watched by a QFileSystemWatcher in step with the last list given to
 * setFolders(). The watcher itself holds the set, so folders() reports what is really being
 * watched.
 */
#include "browser/folder_watcher.h"

namespace qv {

FolderWatcher::FolderWatcher(QObject* parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatcher::folderChanged);
}

void FolderWatcher::setFolders(const QStringList& folders)
{
    const QStringList present = m_watcher.directories();
    // Sets make the comparison quick and drop duplicates from the request.
    const QSet<QString> wanted(folders.cbegin(), folders.cend());
    QStringList gone;
    for (const QString& path : present) {
        if (!wanted.contains(path))
            gone.append(path);
    }
    // Qt prints a warning for an empty list, hence the test here and before addPaths().
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    const QSet<QString> kept(present.cbegin(), present.cend());
    QStringList added;
    for (const QString& path : wanted) {
        if (!kept.contains(path))
            added.append(path);
    }
    if (!added.isEmpty())
        m_watcher.addPaths(added);
}

QStringList FolderWatcher::folders() const
{
    return m_watcher.directories();
}

} // namespace qv
