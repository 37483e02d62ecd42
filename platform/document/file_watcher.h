#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>

#include <sys/types.h>

namespace qv {

class DocumentBase;

// Watches the files of open documents. Any sign that a file may have changed (its contents, its
// attributes, its removal, a file moved over it, the program coming back to the front) is passed on to
// the documents of that path, which look at the file themselves (DocumentBase::noteFileOnDiskMayHaveChanged).
//
// A watch follows the path, not the inode: editors that save by writing a new file and renaming it over
// the old one leave the old inode behind, so the watch is moved to whatever file the path names after
// each change. The folder of each file is watched as well, so that a file that was removed and comes back
// (or is renamed into place) is watched again. Main thread only.
class DocumentFileWatcher : public QObject {
    Q_OBJECT
public:
    static DocumentFileWatcher& shared();

    // Watches the path for the document (an empty path stops watching it). A document is unwatched
    // before it goes.
    void watch(DocumentBase* document, const QString& path);
    void unwatch(DocumentBase* document);
    // The paths watched for some document.
    QStringList watchedPaths() const;

private:
    DocumentFileWatcher();
    void fileChanged(const QString& path);
    void folderChanged(const QString& folder);
    void applicationBecameActive();
    // Watches the file the path names now (again, when it was replaced).
    void arm(const QString& path);
    void notify(const QString& path);
    void dropUnusedWatches();

    QFileSystemWatcher m_watcher;
    QHash<DocumentBase*, QString> m_paths;
    // The inode each watched file had when its watch was made.
    QHash<QString, ino_t> m_watchedInodes;
};

} // namespace qv
