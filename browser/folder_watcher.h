#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QStringList>

namespace qv {

// Watches a set of folders (inotify, one watch each) for changes of their contents. The set is replaced as
// a whole; only the difference is added and removed. A watched folder that is removed or moved away
// reports a change once and leaves the set.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    explicit FolderWatcher(QObject* parent = nullptr);

    void setFolders(const QStringList& folders);
    QStringList folders() const;

Q_SIGNALS:
    void folderChanged(const QString& path);

private:
    QFileSystemWatcher m_watcher;
};

} // namespace qv
