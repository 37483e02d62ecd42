#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWidget;

namespace qv {

// One document: a file (or none yet) with a type, a name, a count of unsaved changes, safe saving and
// autosave. The program's document class derives from it and supplies the contents through the read and
// write hooks; everything here runs on the main thread except the autosave write.
//
// The change count follows the undo stack: a change done or redone counts up, an undone one down, a save
// clears it, and an autosave remembers where it stood. So undoing back to the saved state leaves the
// document unedited, and an autosaved document stays edited without unautosaved changes until the next
// change. A new change made after undoing past the saved state leaves it edited for good (until the next
// save): no undo can lead back to what the file holds.
class DocumentBase : public QObject {
    Q_OBJECT
public:
    inline static const QString ErrorDomain = QStringLiteral("Document");
    enum ErrorCode {
        UserCancelled = 1, // the user declined (an overwrite, a save panel)
        ReadFailed = 2,
        NotSaved = 3, // an untitled document asked to save without a path
    };

    // The numbers of the save operations and change types that callers pass around.
    enum SaveOperation { Save = 0, SaveAs = 1, SaveTo = 2, AutosaveElsewhere = 3, AutosaveInPlace = 4 };
    enum ChangeType { ChangeDone = 0, ChangeUndone = 1, ChangeCleared = 2, ChangeAutosaved = 4, ChangeRedone = 5 };
    enum class CloseChoice { Save, DontSave, Cancel };

    explicit DocumentBase(QObject* parent = nullptr);
    ~DocumentBase() override;

    // The file, absolute; empty for an untitled document.
    QString filePath() const { return m_filePath; }
    virtual void setFilePath(const QString& path);
    // The MIME type name the contents are read and written as.
    QString fileType() const { return m_fileType; }
    virtual void setFileType(const QString& type);
    // The name set for an untitled document ("Untitled 2"), else the file's name.
    QString displayName() const;
    virtual void setDisplayName(const QString& name);
    // The file's modification time when it was last read or written by this document.
    QDateTime fileModificationDate() const { return m_fileModificationDate; }
    void setFileModificationDate(const QDateTime& date) { m_fileModificationDate = date; }
    // The file as it is on disk now is the one the document holds (it was just read or written): takes its
    // modification time and what tells a later change apart (nanoseconds, size, inode, change time).
    void takeFileStateOnDisk();
    // Another program changed or replaced the file since the document last read or wrote it: a time equal
    // to the millisecond is not enough, so the size, the inode and the change time are compared too.
    bool fileChangedOnDiskSinceTaken() const;
    // Runs a change the document itself makes to its file's attributes or mode, which moves the file's
    // change time: a file that was the document's before the change stays the document's after it.
    void changeOwnFileMetadata(const std::function<void()>& change) const;
    // The file cannot be written: no write permission, or immutable.
    bool isLocked() const;

    void updateChangeCount(ChangeType change);
    // Unsaved changes; a document whose file was removed from under it counts as edited too, so that its
    // text is not dropped unasked.
    bool isDocumentEdited() const { return m_changeCount != 0 || m_savedStateLost || m_fileStateOnDisk == FileStateOnDisk::Missing; }
    bool hasUnautosavedChanges() const { return m_changeCount != m_autosavedChangeCount || m_autosavedStateLost; }

    // Contents by type: the subclass's hooks.
    virtual Result<void> readFromData(const QByteArray& data, const QString& type) = 0;
    virtual Result<QByteArray> dataOfType(const QString& type) const = 0;
    // What an autosave writes: taken on the main thread, run on the writer's thread. The default produces
    // the bytes at once; a subclass whose text is implicitly shared returns a copy of it and encodes there,
    // so the main thread only pays for the copy.
    using Snapshot = std::function<Result<QByteArray>()>;
    virtual Snapshot snapshotOfType(const QString& type) const;
    // Extended attributes that describe the bytes (their encoding), written with every autosave; none by
    // default.
    using Attributes = QList<QPair<QString, std::optional<QByteArray>>>;
    virtual Attributes fileFormatAttributes() const { return {}; }

    // Reads a file into the document (it does not become the document's file).
    virtual Result<void> readFromFile(const QString& path, const QString& type);
    // Writes the contents with a safe write; subclasses add what goes with a file (attributes).
    virtual Result<void> writeToFile(const QString& path, const QString& type, SaveOperation operation);
    // Writes and then updates the change state: saved for Save and SaveAs (the path becomes the
    // document's), autosaved for the autosaves. Saving over the document's own file after another program
    // changed it asks first (confirmOverwriteOfChangedFile).
    virtual Result<void> saveToPath(const QString& path, const QString& type, SaveOperation operation);
    // Save to the document's file; an untitled document asks for a path (runSavePanel).
    Result<void> save();
    // Reads the file again and drops the changes.
    Result<void> revertToSaved();

    // The file on disk and another program. Every document with a file is watched (DocumentFileWatcher);
    // a sign of a change schedules a look at the file after a quiet moment (checkFileOnDisk()), so that a
    // writer's several steps give one reload.
    enum class FileStateOnDisk {
        Current, // as the document read or wrote it (or the user chose to keep the document's text)
        Changed, // changed by another program while the document had unsaved changes
        Missing, // removed or moved away; the document keeps its text and counts as edited
    };
    Q_ENUM(FileStateOnDisk)
    FileStateOnDisk fileStateOnDisk() const { return m_fileStateOnDisk; }
    void noteFileOnDiskMayHaveChanged();
    // An unedited document takes the file's new contents (revertToFileOnDisk()); an edited one keeps its
    // text and reports Changed. The program's own saves leave the file as the document knows it: nothing
    // happens.
    void checkFileOnDisk();
    // The answers to Changed. Reload takes the file's contents; Keep keeps the document's text, and the
    // next save writes it over the file without asking again.
    Result<void> reloadFromFileOnDisk();
    void keepTextOverFileOnDisk();
    // The quiet moment before a look at the file.
    static constexpr int FileCheckDelay = 150;

    // Autosave. A change schedules one autosaveDelay() after the last change, and no later than
    // maximumAutosaveDelay() after the first unautosaved one. Documents that autosave in place write
    // their own file; the others (and untitled ones) write autosavedContentsPath().
    virtual bool autosavesInPlace() const { return false; }
    // Where untitled documents keep their autosaved text: $XDG_STATE_HOME/Quorvel/Autosave (private).
    virtual Result<QString> autosaveDirectory() const;
    static Result<QString> defaultAutosaveDirectory();
    // The autosave file; for a document that autosaves elsewhere, named after it in the autosave folder
    // on first use.
    QString autosavedContentsPath() const { return m_autosavedContentsPath; }
    void setAutosavedContentsPath(const QString& path);
    // The attribute an autosave file of a document with a file carries: that file's path, so that an
    // autosave file no stored window names can still be given back to its document.
    inline static const QString AutosavedFileAttribute = QStringLiteral("Quorvel:AutosavedFile");
    // Starts an autosave now when there are unautosaved changes; done (optional) hears the outcome.
    void autosave(std::function<void(Result<void>)> done = {});
    bool isAutosaving() const;
    static void setAutosaveDelays(int delayMs, int maximumDelayMs);
    static int autosaveDelay();
    static int maximumAutosaveDelay();

    // The close review: an edited document asks save / don't save / cancel; done(true) lets it close.
    void canClose(const std::function<void(bool)>& done);
    // Closes the document: the autosave file goes with it; willClose() is emitted and the owner drops it.
    virtual void close();

    // Questions to the user, overridable (the defaults are window-modal message boxes and a file dialog).
    virtual CloseChoice reviewUnsavedChanges();
    virtual QString runSavePanel();
    virtual bool confirmOverwriteOfChangedFile();
    virtual void presentError(const Error& error);
    virtual QWidget* windowForSheet() const { return nullptr; }

    // The extension an autosave file gets: the type's preferred suffix.
    virtual QString fileNameExtension() const;
    // A name from a document as one file name component: "/" becomes ":", control characters go, and an
    // empty name, "." and ".." become "Untitled".
    static QString fileNameForName(const QString& name);

Q_SIGNALS:
    void editedChanged(bool edited);
    void fileStateOnDiskChanged(qv::DocumentBase::FileStateOnDisk state);
    void filePathChanged(const QString& path);
    void displayNameChanged();
    void willClose();
    // An autosave was written.
    void autosaved();
    // An autosave elsewhere is about to be written to autosavedContentsPath(): what names that file (the
    // stored windows) is brought up to date now, before the file can exist.
    void willWriteAutosave();
    void autosavedContentsPathChanged();

protected:
    // Where the next autosave elsewhere goes when the document has no autosave file yet: a free name
    // after the document's in the autosave folder; empty when there is no folder.
    virtual QString nextAutosavePath() const;
    // Blocks until the autosave being written (if any) is on disk.
    void waitForAutosaveWrite();
    // Reads the changed file into the document; the default reverts to it (revertToSaved()).
    virtual Result<void> revertToFileOnDisk();

private:
    void changeCountChanged(bool wasEdited);
    void scheduleAutosave();
    void updateChangedState(const QString& path, SaveOperation operation, int savedChangeCount);
    void setFileStateOnDisk(FileStateOnDisk state);
    // What tells one version of a file from the next.
    struct FileStamp {
        qint64 modifiedNs = 0;
        qint64 size = 0;
        quint64 inode = 0;
        quint64 device = 0;
        // Moved by every write, rename, mode or attribute change, and never set back by touch: only a save
        // asks about it, since a file renamed away and back or given another mode is the same version.
        qint64 changedNs = 0;
        bool operator==(const FileStamp&) const = default;
        bool isSameVersionAs(const FileStamp& other) const
        {
            return modifiedNs == other.modifiedNs && size == other.size && inode == other.inode && device == other.device;
        }
    };
    static std::optional<FileStamp> fileStamp(const QString& path);

    QString m_filePath;
    QString m_fileType;
    QString m_displayName;
    QDateTime m_fileModificationDate;
    mutable std::optional<FileStamp> m_fileStamp;
    FileStateOnDisk m_fileStateOnDisk = FileStateOnDisk::Current;
    QTimer* m_fileCheckTimer = nullptr;
    QString m_autosavedContentsPath;
    int m_changeCount = 0;
    int m_autosavedChangeCount = 0;
    bool m_savedStateLost = false;
    bool m_autosavedStateLost = false;
    int m_saveGeneration = 0; // counts saves, so that an autosave that finishes after one does not count
    QTimer* m_autosaveTimer = nullptr;
    QDateTime m_firstUnautosavedChange;
    struct AutosaveWrite;
    std::shared_ptr<AutosaveWrite> m_autosaveWrite; // the autosave being written, until its outcome arrives
    bool m_closed = false;
};

} // namespace qv
