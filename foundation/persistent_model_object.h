#pragma once

#include "foundation/model_object.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

namespace qv {

// A model object that lives in a file of its own: one XML property list per object, all objects of
// a kind in one folder. Only the fields of subclasses take part in the dictionary form.
//
// Objects loaded from their file write themselves back WriteDelay after the last change (each change
// restarts the wait), at once when the application stops being active or quits. Subclasses report
// changes of their properties with propertyDidChange(). Setting the preferred file-name property
// renames the file; a taken name gets the next free number ("B 2", "B 3"), names claimed by other
// live objects counting as taken. File names are one path component in the object's folder, always.
//
// Main thread only.
class PersistentModelObject : public QObject, public ModelObject {
    Q_OBJECT
public:
    ~PersistentModelObject() override;

    // One object per entry of the folder whose extension equals `extension` (any letter case; every
    // entry when empty). Entries that are not dictionary property lists are skipped.
    template <typename T>
    static std::vector<std::unique_ptr<T>> objectsWithContentsOfDirectory(
        const QString& folder, const QString& extension)
    {
        std::vector<std::unique_ptr<T>> objects;
        for (const QString& path : filesOfDirectory(folder, extension)) {
            auto object = std::make_unique<T>();
            if (object->loadFromFile(path))
                objects.push_back(std::move(object));
        }
        return objects;
    }
    static QStringList filesOfDirectory(const QString& folder, const QString& extension);
    // A display name as one file-name component: "/" becomes ":", control characters and leading dots
    // go; empty when nothing remains (so ".", ".." and "" name no file).
    static QString fileNameComponent(const QString& name);

    // Reads the file and binds the object to it; from then on changes are written back.
    bool loadFromFile(const QString& path);
    // Applies another file's contents; the object's own file stays its file.
    bool readFromOtherFile(const QString& path);

    QString filePath() const { return m_path; }
    // Binds the object to another file: the old file goes once the new one is written. A taken name
    // is numbered. An empty path detaches the object and leaves its file where it is.
    void setFilePath(const QString& path);

    QString preferredFilenameKey() const { return m_preferredFilenameKey; }
    // The property (dictionary key) whose value names the file; the file is renamed at once.
    void setPreferredFilenameKey(const QString& key);

    // Schedules a write.
    void synchronize();
    // Writes now; false when there is no file or the write failed (it is retried at the next trigger).
    bool synchronizeNow();
    // Writes a scheduled change now. Subclasses call it from their destructor: the base's own
    // destructor can no longer reach their fields.
    void writePendingChanges();
    // Writes the current state into the desktop's trash and removes the object's file.
    void moveToTrash();

    // How long a change waits before it is written (3 s; tests shorten it).
    static void setWriteDelay(int milliseconds);

protected:
    PersistentModelObject();
    // Subclasses call this from their setters.
    void propertyDidChange(const QString& key);

private:
    void renameToPreferredFilename();
    void claim(const QString& path);
    void scheduleOnApplicationEvents(bool on);

    QString m_path;
    QStringList m_pathsToDelete;
    QString m_preferredFilenameKey;
    bool m_watching = false;
    QTimer m_writeTimer;
    QList<QMetaObject::Connection> m_applicationConnections;
};

} // namespace qv
