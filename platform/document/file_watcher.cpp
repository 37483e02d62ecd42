/*
 * Keeps a table from each document to its path and mirrors it into a QFileSystemWatcher, which
 * watches those files and their folders. Signals from that watcher and the program becoming active
 * lead to the same two steps: arm() puts the watch on the file the path names now, then notify()
 * tells the documents of that path. Documents may share a path or a folder, so a watch is dropped
 * only when no table entry needs it.
 */
#include "platform/document/file_watcher.h"

#include "platform/document/document_base.h"
#include "platform/file_name_encoding.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>

#include <optional>

#include <sys/stat.h>

namespace qv {

namespace {

// Follows symbolic links, so a link gives the inode of its target; empty when stat fails, as for a
// missing file.
std::optional<ino_t> inodeOf(const QString& path)
{
    struct stat info { };
    if (::stat(encodeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

// Links in the path are not resolved, and the result is compared as text, so every folder added or
// looked up must come from here.
QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

DocumentFileWatcher& DocumentFileWatcher::shared()
{
    static DocumentFileWatcher* watcher = new DocumentFileWatcher; // lives as long as the program
    return *watcher;
}

DocumentFileWatcher::DocumentFileWatcher()
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &DocumentFileWatcher::fileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &DocumentFileWatcher::folderChanged);
    // Watches can miss changes (network file systems, a full inotify table): coming back to the program
    // looks at every file again.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    }
}

void DocumentFileWatcher::watch(DocumentBase* document, const QString& path)
{
    if (path.isEmpty()) {
        unwatch(document);
        return;
    }
    // A document not yet in the table gives an empty string, which cannot equal the path here.
    if (m_paths.value(document) == path)
        return;
    m_paths.insert(document, path);
    const QString folder = folderOf(path);
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    arm(path);
    // The insert above replaced the document's former path, whose watches may now have no user.
    dropUnusedWatches();
}

void DocumentFileWatcher::unwatch(DocumentBase* document)
{
    if (m_paths.remove(document))
        dropUnusedWatches();
}

QStringList DocumentFileWatcher::watchedPaths() const
{
    QSet<QString> paths;
    for (const QString& path : m_paths)
        paths.insert(path);
    return QStringList(paths.begin(), paths.end());
}

void DocumentFileWatcher::arm(const QString& path)
{
    const std::optional<ino_t> inode = inodeOf(path);
    const bool watched = m_watcher.files().contains(path);
    // If a save by rename turns inode 10 into 11, this test fails and the watch is made anew. For
    // a missing file it is only removed, until a later signal arms it again.
    if (watched && inode && m_watchedInodes.value(path) == *inode)
        return;
    if (watched)
        m_watcher.removePath(path);
    m_watchedInodes.remove(path);
    // Qt's watcher would name another file for a name that is not UTF-8; its folder is still watched.
    if (inode && !hasUndecodableBytes(path) && m_watcher.addPath(path))
        m_watchedInodes.insert(path, *inode);
}

void DocumentFileWatcher::fileChanged(const QString& path)
{
    // Armed before the documents look, so that a change made meanwhile is signalled too.
    arm(path);
    notify(path);
}

void DocumentFileWatcher::folderChanged(const QString& folder)
{
    // Something in the folder was made, removed or renamed: each watched file there may be new, gone or
    // another file now.
    for (const QString& path : watchedPaths()) {
        if (folderOf(path) == folder) {
            arm(path);
            notify(path);
        }
    }
}

void DocumentFileWatcher::applicationBecameActive()
{
    for (const QString& path : watchedPaths()) {
        arm(path);
        notify(path);
    }
}

void DocumentFileWatcher::notify(const QString& path)
{
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it) {
        if (it.value() == path)
            it.key()->noteFileOnDiskMayHaveChanged();
    }
}

void DocumentFileWatcher::dropUnusedWatches()
{
    QSet<QString> files;
    QSet<QString> folders;
    for (const QString& path : m_paths) {
        files.insert(path);
        folders.insert(folderOf(path));
    }
    for (const QString& file : m_watcher.files()) {
        if (!files.contains(file)) {
            m_watcher.removePath(file);
            m_watchedInodes.remove(file);
        }
    }
    // With /a/x and /a/y watched, closing x drops the watch on x but keeps /a for y.
    for (const QString& folder : m_watcher.directories()) {
        if (!folders.contains(folder))
            m_watcher.removePath(folder);
    }
}

} // namespace qv
