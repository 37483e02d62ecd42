/*
 * Keeps a document's text, its file and its autosave copy in step. Changes move a signed change
 * count and start a timer; when it fires, autosave() takes a snapshot on the main thread, one
 * writer thread shared by the documents writes it, and the outcome is posted back to the main
 * thread. Saves go through saveToPath(), which first waits for an autosave being written. A stamp
 * of the file's stat data, taken after the document's own writes and reads, shows when another
 * program has changed the file: the text is then reloaded if it has no unsaved changes, and
 * otherwise marked as differing from the file.
 */
#include "platform/document/document_base.h"

#include "platform/background_thread.h"
#include "platform/document/file_watcher.h"
#include "platform/document/safe_write.h"
#include "platform/extended_attributes.h"
#include "platform/file_name_encoding.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <future>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Both delays are in milliseconds and shared by the documents. This one is the pause after the
// latest change; each further change starts it afresh.
int s_autosaveDelay = 5000;
// Counted from the first change not yet autosaved, so that steady typing cannot put an autosave
// off without end.
int s_maximumAutosaveDelay = 30000;

Error documentError(DocumentBase::ErrorCode code, const QString& message)
{
    return Error { DocumentBase::ErrorDomain, code, message };
}

// The immutable flag belongs to the inode, not to the permission bits, so it is read with an ioctl
// on an open descriptor. O_NONBLOCK keeps the open from hanging on a FIFO. A file that cannot be
// opened, or a file system without these flags, counts as not immutable.
bool isImmutable(const QString& path)
{
    const int fd = open(encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL);
    close(fd);
    return immutable;
}

} // namespace

// One autosave handed to the writer thread.
struct DocumentBase::AutosaveWrite {
    AutosaveWrite()
        : done(finished.get_future().share())
    {
    }
    // Set by close() on the main thread and read by the writer before it asks for the data; a
    // write already past that point runs to its end.
    std::atomic<bool> cancelled { false };
    // Fulfilled for a cancelled write too, because waitForAutosaveWrite() blocks until it is.
    std::promise<void> finished;
    // Shared, so that the same write can be waited for more than once, as by close() and then the
    // destructor. Must stay declared after the promise it is made from.
    std::shared_future<void> done;
};

namespace {

// The thread that writes every document's autosaves, one after the other. Handing it work costs the main
// thread a lock and a wake-up: no thread is made or joined there.
class AutosaveQueue {
public:
    // Made on first use, so the thread starts with the first autosave.
    static AutosaveQueue& shared()
    {
        static AutosaveQueue queue;
        return queue;
    }

    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(work));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        m_changed.notify_one();
    }

private:
    // Members are built in declaration order: run() may start at once and finds the mutex, the
    // condition and the queue ready because m_thread comes last.
    AutosaveQueue()
        : m_thread(QStringLiteral("autosave"), [this] { run(); })
    {
    }

    void run()
    {
        const std::stop_token stop = currentThreadStopToken();
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                // On a stop request the wait returns whether there is work, so writes already
                // queued are still done before the thread ends.
                if (!m_changed.wait(lock, stop, [this] { return !m_work.empty(); }))
                    return;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            // Runs without the lock, so post() does not have to wait for a disk write.
            work();
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::function<void()>> m_work;
    BackgroundThread m_thread; // last: it stops before the rest goes
};

} // namespace

DocumentBase::DocumentBase(QObject* parent)
    : QObject(parent)
    , m_fileType(QStringLiteral("text/plain"))
    , m_fileCheckTimer(new QTimer(this))
    , m_autosaveTimer(new QTimer(this))
{
    m_autosaveTimer->setSingleShot(true);
    connect(m_autosaveTimer, &QTimer::timeout, this, [this] { autosave(); });
    m_fileCheckTimer->setSingleShot(true);
    // Starting a running timer begins its interval again, so a burst of notices about the file
    // leads to one check after the last of them.
    m_fileCheckTimer->setInterval(FileCheckDelay);
    connect(m_fileCheckTimer, &QTimer::timeout, this, &DocumentBase::checkFileOnDisk);
}

// Waits for the writer to be done with this document. The outcome it posts finds the QPointer null
// and is dropped, so that autosave's done callback is not called.
DocumentBase::~DocumentBase()
{
    DocumentFileWatcher::shared().unwatch(this);
    waitForAutosaveWrite();
}

void DocumentBase::setFilePath(const QString& path)
{
    // Made absolute here because saveToPath() and updateChangedState() compare paths as text to
    // recognise the document's own file. An empty path stays empty and means no file.
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    if (absolute == m_filePath)
        return;
    // From here a document with a file is named after it, so a name given earlier is dropped.
    m_filePath = absolute;
    if (!m_filePath.isEmpty())
        m_displayName.clear();
    // The autosave file of unsaved changes names the file they belong to, for a start after a crash: it
    // names the new path at once, and an autosave being written with the old one is followed by another.
    if (!m_filePath.isEmpty() && !m_autosavedContentsPath.isEmpty() && !m_closed) {
        (void)setExtendedAttribute(AutosavedFileAttribute, encodeFileName(m_filePath), m_autosavedContentsPath);
        if (isAutosaving()) {
            m_autosavedStateLost = true;
            scheduleAutosave();
        }
    }
    // Whoever sets the path takes the file's state when the document holds its contents.
    m_fileStamp.reset();
    if (!m_closed)
        DocumentFileWatcher::shared().watch(this, m_filePath);
    setFileStateOnDisk(FileStateOnDisk::Current);
    Q_EMIT filePathChanged(m_filePath);
    Q_EMIT displayNameChanged();
}

void DocumentBase::setFileType(const QString& type)
{
    m_fileType = type;
}

// A name that was set wins over the file's name; without either the document is untitled.
QString DocumentBase::displayName() const
{
    if (!m_displayName.isEmpty())
        return m_displayName;
    if (!m_filePath.isEmpty())
        return shownFileName(QFileInfo(m_filePath).fileName());
    return tr("Untitled");
}

void DocumentBase::setDisplayName(const QString& name)
{
    if (name == m_displayName)
        return;
    m_displayName = name;
    Q_EMIT displayNameChanged();
}

// True for a file that is there but cannot be written. Without a file status the answer is false,
// so a document not yet saved is not locked.
bool DocumentBase::isLocked() const
{
    if (!fileStatus(m_filePath))
        return false;
    return access(encodeFileName(m_filePath).constData(), W_OK) != 0 || isImmutable(m_filePath);
}

// The count is the signed distance from the saved state, and the autosaved count marks a point on
// the same scale. Undoing once after a save gives -1; a new change then brings the count back to 0
// with different text, which is why the lost flags exist beside the counts.
void DocumentBase::updateChangeCount(ChangeType change)
{
    const bool wasEdited = isDocumentEdited();
    switch (change) {
    case ChangeDone:
        // A new change after undoing past the saved (or autosaved) state: the undo stack can no longer
        // lead back to it, so counting back to it must not make the document look saved.
        if (m_changeCount < 0)
            m_savedStateLost = true;
        // Autosaved at 3, undone to 2, then changed: the count is 3 again, but the text is not the
        // one autosaved.
        if (m_changeCount < m_autosavedChangeCount)
            m_autosavedStateLost = true;
        ++m_changeCount;
        break;
    // A redo goes back to a state the undo stack still holds, so unlike a new change it loses
    // nothing.
    case ChangeRedone:
        ++m_changeCount;
        break;
    case ChangeUndone:
        --m_changeCount;
        break;
    case ChangeCleared:
        m_changeCount = 0;
        m_autosavedChangeCount = 0;
        m_savedStateLost = m_autosavedStateLost = false;
        // Makes the outcome of an autosave begun before this point stale; see the generation check
        // in autosave().
        ++m_saveGeneration;
        // Declared saved: a file that went missing is no longer something to keep the text for.
        if (m_fileStateOnDisk == FileStateOnDisk::Missing) {
            m_fileStamp.reset();
            // Set directly instead of through setFileStateOnDisk(), so that one comparison with
            // wasEdited covers the counts and the file state together.
            m_fileStateOnDisk = FileStateOnDisk::Current;
            changeCountChanged(wasEdited);
            Q_EMIT fileStateOnDiskChanged(m_fileStateOnDisk);
            return;
        }
        break;
    case ChangeAutosaved:
        m_autosavedChangeCount = m_changeCount;
        m_autosavedStateLost = false;
        break;
    }
    changeCountChanged(wasEdited);
}

// Takes the edited state from before the change, so callers must read it before they touch the
// counts. The signal goes out when the state flips, while the autosave timer is looked at after
// each change.
void DocumentBase::changeCountChanged(bool wasEdited)
{
    if (wasEdited != isDocumentEdited())
        Q_EMIT editedChanged(isDocumentEdited());
    scheduleAutosave();
}

void DocumentBase::scheduleAutosave()
{
    // Nothing left to write ends the stretch, so the next change starts counting the maximum delay
    // anew.
    if (!hasUnautosavedChanges() || m_closed) {
        m_autosaveTimer->stop();
        m_firstUnautosavedChange = QDateTime();
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!m_firstUnautosavedChange.isValid())
        m_firstUnautosavedChange = now;
    const qint64 sinceFirst = m_firstUnautosavedChange.msecsTo(now);
    // With the default delays, a change 10000 ms after the first waits the full 5000, one at 27000
    // waits 3000, and one at 31000 gives -1000, raised to 0, so the timer fires as soon as the
    // event loop runs.
    m_autosaveTimer->start(int(std::clamp<qint64>(s_maximumAutosaveDelay - sinceFirst, 0, s_autosaveDelay)));
}

// Takes effect the next time a timer is started. The delay must not be negative, since it is the
// upper bound of a clamp whose lower bound is 0.
void DocumentBase::setAutosaveDelays(int delayMs, int maximumDelayMs)
{
    s_autosaveDelay = delayMs;
    s_maximumAutosaveDelay = maximumDelayMs;
}

int DocumentBase::autosaveDelay()
{
    return s_autosaveDelay;
}

int DocumentBase::maximumAutosaveDelay()
{
    return s_maximumAutosaveDelay;
}

// Encodes the text now, on the calling thread. The function returned just hands out that data or
// error without touching the document, so it can run on the writer thread.
DocumentBase::Snapshot DocumentBase::snapshotOfType(const QString& type) const
{
    return [data = dataOfType(type)] { return data; };
}

Result<void> DocumentBase::readFromFile(const QString& path, const QString& type)
{
    QFile file;
    if (!openFileForReading(file, path))
        return documentError(ReadFailed, QStringLiteral("%1: %2").arg(shownFileName(path), qt_error_string(errno)));
    const QByteArray data = file.readAll();
    // readAll() returns what it got before an error, so without this check a cut-off text would
    // pass for the whole file.
    if (file.error() != QFileDevice::NoError)
        return documentError(ReadFailed, QStringLiteral("%1: %2").arg(shownFileName(path), file.errorString()));
    return readFromData(data, type);
}

Result<void> DocumentBase::writeToFile(const QString& path, const QString& type, SaveOperation operation)
{
    // Encoded before the file is touched: text that cannot be expressed in this type leaves the
    // old file as it was.
    auto data = dataOfType(type);
    if (!data)
        return data.error();
    // An autosave file holds text the user has not chosen to save anywhere, so its mode gives
    // access to its owner alone.
    return SafeWrite::writeFile(path, *data, operation == AutosaveElsewhere ? 0600 : 0666);
}

Result<void> DocumentBase::saveToPath(const QString& path, const QString& type, SaveOperation operation)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    waitForAutosaveWrite(); // one writer at a time; its outcome no longer counts after a save
    const bool ownFile = !m_filePath.isEmpty() && absolute == m_filePath;
    if (ownFile && (operation == Save || operation == AutosaveInPlace)) {
        // Saving to another path skips this check. An autosave cannot stop to ask the user, so it
        // gives way to the other program's version; a save asks.
        if (fileChangedOnDiskSinceTaken()) {
            if (operation == AutosaveInPlace)
                return documentError(UserCancelled, QStringLiteral("%1 was changed by another program").arg(path));
            if (!confirmOverwriteOfChangedFile())
                return documentError(UserCancelled, QStringLiteral("Saving %1 was cancelled").arg(path));
        }
    }
    const int savedChangeCount = m_changeCount;
    if (auto written = writeToFile(absolute, type, operation); !written)
        return written;
    updateChangedState(absolute, operation, savedChangeCount);
    return {};
}

// Brings the counts, the autosave file and the file stamp in line with a write that succeeded.
// Call it after the write, since it may delete the autosave copy.
void DocumentBase::updateChangedState(const QString& path, SaveOperation operation, int savedChangeCount)
{
    const bool wasEdited = isDocumentEdited();
    switch (operation) {
    case SaveAs:
        // Comes first because the steps below compare with m_filePath, which must already be the
        // new file.
        setFilePath(path);
        [[fallthrough]];
    case Save:
        // The autosave path can be the file just saved, which must not be deleted.
        if (!m_autosavedContentsPath.isEmpty() && m_autosavedContentsPath != m_filePath)
            QFile::remove(m_autosavedContentsPath);
        setAutosavedContentsPath(QString());
        m_changeCount = 0;
        m_autosavedChangeCount = 0;
        m_savedStateLost = m_autosavedStateLost = false;
        ++m_saveGeneration;
        break;
    // A copy written elsewhere leaves the document as edited as it was.
    case SaveTo:
        break;
    case AutosaveElsewhere:
    case AutosaveInPlace:
        // The count at the snapshot, not the present one: a snapshot taken at 7 with the count now
        // at 9 leaves two changes still to autosave.
        m_autosavedChangeCount = savedChangeCount;
        m_autosavedStateLost = false;
        break;
    }
    // Without a new stamp the document's own write would look like another program's at the next
    // check.
    if (!m_filePath.isEmpty() && path == m_filePath)
        takeFileStateOnDisk();
    changeCountChanged(wasEdited);
}

Result<void> DocumentBase::save()
{
    if (m_filePath.isEmpty()) {
        const QString path = runSavePanel();
        // A dismissed panel is reported as UserCancelled, which canClose() tells apart from a real
        // failure.
        if (path.isEmpty())
            return documentError(UserCancelled, QStringLiteral("No file was chosen"));
        return saveToPath(path, m_fileType, SaveAs);
    }
    return saveToPath(m_filePath, m_fileType, Save);
}

Result<void> DocumentBase::revertToSaved()
{
    if (m_filePath.isEmpty())
        return documentError(NotSaved, QStringLiteral("%1 has no file to revert to").arg(displayName()));
    // An autosave in place could otherwise replace the file while it is being read.
    waitForAutosaveWrite();
    // Taken before the read: a change made while reading is seen by the next look at the file.
    const std::optional<FileStamp> stamp = fileStamp(m_filePath);
    const QDateTime modified = modificationDateOfFile(m_filePath);
    // On failure the stamp, the counts and the autosave file stay untouched, so the unsaved
    // changes can still be recovered.
    if (auto read = readFromFile(m_filePath, m_fileType); !read)
        return read;
    m_fileModificationDate = modified;
    m_fileStamp = stamp;
    if (!m_autosavedContentsPath.isEmpty() && m_autosavedContentsPath != m_filePath)
        QFile::remove(m_autosavedContentsPath);
    setAutosavedContentsPath(QString());
    updateChangeCount(ChangeCleared);
    setFileStateOnDisk(FileStateOnDisk::Current);
    return {};
}

// Times are in nanoseconds, so 1 s and 5 ns becomes 1000000005 and two writes within a second can
// differ. Inode and device reveal a file replaced by a rename, even with equal size and time.
// stat() follows symbolic links, so the stamp describes their target. No path, or a failed stat(),
// gives nullopt.
std::optional<DocumentBase::FileStamp> DocumentBase::fileStamp(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::stat(encodeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStamp { qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, qint64(info.st_size),
        quint64(info.st_ino), quint64(info.st_dev), qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec };
}

bool DocumentBase::fileChangedOnDiskSinceTaken() const
{
    if (m_filePath.isEmpty())
        return false;
    const std::optional<FileStamp> now = fileStamp(m_filePath);
    if (!now)
        return false; // nothing there to overwrite
    if (m_fileStamp)
        return *now != *m_fileStamp;
    // Only the time is known (the path was set without the file's state being taken).
    return m_fileModificationDate.isValid() && modificationDateOfFile(m_filePath) != m_fileModificationDate;
}

// Changing metadata moves the file's change time, so the stamp has to be taken again. That happens
// only if it matched beforehand; otherwise another program's change would be adopted unnoticed.
void DocumentBase::changeOwnFileMetadata(const std::function<void()>& change) const
{
    const bool current = m_fileStamp && fileStamp(m_filePath) == m_fileStamp;
    change();
    if (current)
        m_fileStamp = fileStamp(m_filePath);
}

void DocumentBase::takeFileStateOnDisk()
{
    m_fileModificationDate = modificationDateOfFile(m_filePath);
    m_fileStamp = fileStamp(m_filePath);
    // If the file is not there, the state stays as it was; checkFileOnDisk() decides about a
    // missing file.
    if (m_fileStamp)
        setFileStateOnDisk(FileStateOnDisk::Current);
}

void DocumentBase::setFileStateOnDisk(FileStateOnDisk state)
{
    if (state == m_fileStateOnDisk)
        return;
    // Read before the assignment, as the file state may itself count towards being edited.
    const bool wasEdited = isDocumentEdited();
    m_fileStateOnDisk = state;
    // The text now lives only here: it is autosaved elsewhere, as unsaved changes are.
    if (state == FileStateOnDisk::Missing && !m_closed) {
        // Marks even text without changes as not autosaved, because the file that held it is gone.
        m_autosavedStateLost = true;
        scheduleAutosave();
    }
    if (wasEdited != isDocumentEdited())
        Q_EMIT editedChanged(isDocumentEdited());
    Q_EMIT fileStateOnDiskChanged(state);
}

void DocumentBase::noteFileOnDiskMayHaveChanged()
{
    if (!m_closed && !m_filePath.isEmpty())
        m_fileCheckTimer->start();
}

// Sorts what happened to the file into four cases: gone, the version already known, changed with
// nothing unsaved here (reload), or changed on both sides (mark it and leave the choice to the
// user).
void DocumentBase::checkFileOnDisk()
{
    if (m_closed || m_filePath.isEmpty())
        return;
    // An autosave in place changes the file and the document takes it over when the write is done.
    if (isAutosaving()) {
        // Looks again later, when the write's outcome has been handled and the stamp renewed.
        m_fileCheckTimer->start();
        return;
    }
    const std::optional<FileStamp> now = fileStamp(m_filePath);
    if (!now) {
        // Only a file the document knew can go missing; a path not written yet has nothing to lose.
        if (m_fileStamp)
            setFileStateOnDisk(FileStateOnDisk::Missing);
        return;
    }
    if (m_fileStamp && now->isSameVersionAs(*m_fileStamp)) {
        // Back in its place (renamed away and back), or a change of the program's own.
        if (m_fileStateOnDisk == FileStateOnDisk::Missing)
            setFileStateOnDisk(FileStateOnDisk::Current);
        return;
    }
    // Asks the counts directly, so the file state plays no part in deciding whether reloading
    // would lose text.
    const bool unsavedChanges = m_changeCount != 0 || m_savedStateLost;
    if (!unsavedChanges) {
        auto reloaded = revertToFileOnDisk();
        if (reloaded)
            return;
        // A file that cannot be read again is treated like a conflict: the text in memory stays.
        qCWarning(QuorvelLog) << "Cannot read" << m_filePath << "again:" << reloaded.error().message;
    }
    setFileStateOnDisk(FileStateOnDisk::Changed);
}

Result<void> DocumentBase::revertToFileOnDisk()
{
    return revertToSaved();
}

Result<void> DocumentBase::reloadFromFileOnDisk()
{
    return revertToFileOnDisk();
}

void DocumentBase::keepTextOverFileOnDisk()
{
    // The file as it is now is what the next save replaces, knowingly.
    m_fileModificationDate = modificationDateOfFile(m_filePath);
    m_fileStamp = fileStamp(m_filePath);
    if (m_fileStateOnDisk == FileStateOnDisk::Changed)
        setFileStateOnDisk(FileStateOnDisk::Current);
}

Result<QString> DocumentBase::defaultAutosaveDirectory()
{
    auto state = Paths::stateFolder();
    if (!state)
        return state;
    return Paths::ensurePrivateFolder(*state + QStringLiteral("/Autosave"));
}

Result<QString> DocumentBase::autosaveDirectory() const
{
    return defaultAutosaveDirectory();
}

// A document with a file keeps that file's last suffix, even when there is none: "a.tar.gz" gives
// "gz", "README" an empty string. Without a file the suffix comes from the type.
QString DocumentBase::fileNameExtension() const
{
    if (!m_filePath.isEmpty())
        return QFileInfo(m_filePath).suffix();
    return QMimeDatabase().mimeTypeForName(m_fileType).preferredSuffix();
}

// Turns a title into a single path component: "a/b" becomes "a:b", since a slash would name a
// folder. Control characters are dropped, and a result that is empty or names a folder by dots
// becomes "Untitled".
QString DocumentBase::fileNameForName(const QString& name)
{
    QString component = name;
    component.replace(QLatin1Char('/'), QLatin1Char(':'));
    component.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
        component = QStringLiteral("Untitled");
    return component;
}

// For a file "notes.txt" the extension is cut off, the mark added and the extension put back:
// "notes (Autosaved).txt", then "notes (Autosaved) 2.txt" if that exists. An empty result means
// there is no folder to write to.
QString DocumentBase::nextAutosavePath() const
{
    auto folder = autosaveDirectory();
    if (!folder)
        return QString();
    QString base = fileNameForName(displayName());
    const QString extension = fileNameExtension();
    if (!extension.isEmpty() && base.endsWith(QLatin1Char('.') + extension))
        base.chop(extension.size() + 1);
    if (!m_filePath.isEmpty())
        base += tr(" (Autosaved)");
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    QString path = *folder + QLatin1Char('/') + base + suffix;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = *folder + QLatin1Char('/') + base + QLatin1Char(' ') + QString::number(n) + suffix;
    return path;
}

void DocumentBase::setAutosavedContentsPath(const QString& path)
{
    if (path == m_autosavedContentsPath)
        return;
    m_autosavedContentsPath = path;
    Q_EMIT autosavedContentsPathChanged();
}

// Stays true after the writer has finished, until the main thread has handled the outcome.
bool DocumentBase::isAutosaving() const
{
    return m_autosaveWrite != nullptr;
}

// Chooses where to write, takes the snapshot and hands both to the writer thread. Early exits
// report through done before returning; a queued write reports later on the main thread.
void DocumentBase::autosave(std::function<void(Result<void>)> done)
{
    auto report = [&done](Result<void> result) {
        if (done)
            done(std::move(result));
    };
    if (!hasUnautosavedChanges() || m_closed)
        return report({});
    if (isAutosaving()) {
        // The timer is single-shot, so it must be started again or these changes would wait for
        // the next edit.
        m_autosaveTimer->start(s_autosaveDelay);
        return report(documentError(UserCancelled, QStringLiteral("An autosave is still being written")));
    }
    QString target;
    SaveOperation operation;
    // A file removed from under the document is not brought back behind the user's back: its text is
    // autosaved elsewhere until the user saves.
    if (!m_filePath.isEmpty() && autosavesInPlace() && m_fileStateOnDisk != FileStateOnDisk::Missing) {
        target = m_filePath;
        operation = AutosaveInPlace;
        if (fileChangedOnDiskSinceTaken()) {
            qCWarning(QuorvelLog) << "Not autosaving" << target << "over the changes of another program";
            return report(
                documentError(UserCancelled, QStringLiteral("%1 was changed by another program").arg(target)));
        }
    } else if (!m_filePath.isEmpty() && !isDocumentEdited()) {
        // Undone back to the file's own text: there is nothing to keep elsewhere, and an autosave file
        // kept would bring the document back at the next start as edited, to be saved over its file.
        if (!m_autosavedContentsPath.isEmpty() && m_autosavedContentsPath != m_filePath)
            QFile::remove(m_autosavedContentsPath);
        setAutosavedContentsPath(QString());
        // The empty path matches no file, so this records the present count as autosaved without
        // taking a new file stamp.
        updateChangedState(QString(), AutosaveElsewhere, m_changeCount);
        return report({});
    } else {
        if (m_autosavedContentsPath.isEmpty())
            setAutosavedContentsPath(nextAutosavePath());
        if (m_autosavedContentsPath.isEmpty()) {
            const Error error = autosaveDirectory().error();
            qCWarning(QuorvelLog) << "Cannot autosave" << displayName() << error.message;
            return report(error);
        }
        target = m_autosavedContentsPath;
        operation = AutosaveElsewhere;
    }

    // Taken on the main thread, so the text cannot change underneath it.
    Snapshot snapshot = snapshotOfType(m_fileType);
    SafeWrite::Options options;
    options.newFileMode = operation == AutosaveElsewhere ? 0600 : 0666;
    options.attributes = fileFormatAttributes();
    if (operation == AutosaveElsewhere && !m_filePath.isEmpty())
        options.attributes.append({ AutosavedFileAttribute, encodeFileName(m_filePath) });
    // Both are kept from the moment of the snapshot: the user can go on typing, or save, before
    // the outcome arrives.
    const int savedChangeCount = m_changeCount;
    const int generation = m_saveGeneration;
    if (operation == AutosaveElsewhere)
        Q_EMIT willWriteAutosave();
    auto write = std::make_shared<AutosaveWrite>();
    // Set before posting, so another autosave or a save that comes next finds this write and waits
    // or steps back.
    m_autosaveWrite = write;
    QPointer<DocumentBase> self(this);
    AutosaveQueue::shared().post([write, self, snapshot = std::move(snapshot), options, target, operation,
                                     savedChangeCount, generation, done = std::move(done)]() mutable {
        Result<void> written = documentError(UserCancelled, QStringLiteral("The document closed"));
        if (!write->cancelled) {
            auto data = snapshot();
            written = data ? SafeWrite::writeFile(target, *data, options) : data.error();
        }
        snapshot = nullptr; // the text goes on this thread, not the main one
        // Comes before the post to the main thread and does not depend on it, so the main thread
        // can block in waitForAutosaveWrite() without a deadlock.
        write->finished.set_value();
        runOnMainThread([=, done = std::move(done)] {
            // The document is gone or no longer tracks this write, so the outcome has nobody to go
            // to and done is not called.
            if (!self || self->m_autosaveWrite != write)
                return;
            self->m_autosaveWrite.reset();
            // An autosave file that moved while it was written (the document was renamed) holds a copy
            // taken before the write: the next autosave writes the new place.
            Result<void> outcome = written;
            if (outcome && operation == AutosaveElsewhere && target != self->m_autosavedContentsPath)
                outcome = documentError(UserCancelled, QStringLiteral("The autosave file moved while it was written"));
            // A save or revert since the snapshot restarted the counts at 0. Recording an old
            // count of 4 now would mark a state that no longer exists.
            if (generation == self->m_saveGeneration && !self->m_closed) {
                if (outcome) {
                    self->updateChangedState(target, operation, savedChangeCount);
                    Q_EMIT self->autosaved();
                } else {
                    qCWarning(QuorvelLog)
                        << "Autosave of" << self->displayName() << "failed:" << outcome.error().message;
                }
            }
            // Called for a stale outcome too, since the caller still waits for its answer.
            if (done)
                done(outcome);
        });
    });
}

// Returns once the writer is finished, but the outcome is still to come through the event loop:
// m_autosaveWrite stays set until then.
void DocumentBase::waitForAutosaveWrite()
{
    if (m_autosaveWrite)
        m_autosaveWrite->done.wait();
}

// Calls done exactly once, before returning. True means closing may go on; nothing is discarded
// here, as close() removes the autosave file.
void DocumentBase::canClose(const std::function<void(bool)>& done)
{
    if (!isDocumentEdited())
        return done(true);
    switch (reviewUnsavedChanges()) {
    case CloseChoice::Save: {
        auto saved = save();
        // The user knows about a save they cancelled themselves, so no error is shown, but the
        // document stays open.
        if (!saved && saved.error().code != UserCancelled)
            presentError(saved.error());
        return done(bool(saved));
    }
    case CloseChoice::DontSave:
        return done(true);
    case CloseChoice::Cancel:
        return done(false);
    }
}

void DocumentBase::close()
{
    if (m_closed)
        return;
    // Set first, so that timers, file notices and outcomes arriving from now on leave the document
    // alone.
    m_closed = true;
    m_autosaveTimer->stop();
    m_fileCheckTimer->stop();
    DocumentFileWatcher::shared().unwatch(this);
    // Spares a write still in the queue; one already running is waited for below.
    if (m_autosaveWrite)
        m_autosaveWrite->cancelled = true;
    // Must come before the removal: a writer still at work could put the autosave file back
    // afterwards.
    waitForAutosaveWrite();
    if (!m_autosavedContentsPath.isEmpty() && m_autosavedContentsPath != m_filePath)
        QFile::remove(m_autosavedContentsPath);
    Q_EMIT willClose();
}

DocumentBase::CloseChoice DocumentBase::reviewUnsavedChanges()
{
    QMessageBox box(QMessageBox::Warning, QString(),
        tr("Do you want to save the changes made to the document “%1”?").arg(displayName()), QMessageBox::NoButton,
        windowForSheet());
    box.setInformativeText(tr("Your changes will be lost if you don’t save them."));
    QPushButton* save = box.addButton(tr("Save"), QMessageBox::AcceptRole);
    QPushButton* dontSave = box.addButton(tr("Don’t Save"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(save);
    box.setWindowModality(windowForSheet() ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    if (box.clickedButton() == save)
        return CloseChoice::Save;
    if (box.clickedButton() == dontSave)
        return CloseChoice::DontSave;
    // Dismissing the box any other way, as with Escape, also counts as Cancel, so no text is lost
    // by accident.
    return CloseChoice::Cancel;
}

QString DocumentBase::runSavePanel()
{
    QFileDialog dialog(windowForSheet(), QString(), QString(), QString());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(displayName());
    dialog.setWindowModality(windowForSheet() ? Qt::WindowModal : Qt::ApplicationModal);
    // An empty string tells save() that no file was chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool DocumentBase::confirmOverwriteOfChangedFile()
{
    QMessageBox box(QMessageBox::Warning, QString(),
        tr("The file for the document “%1” has been changed by another application since you opened or saved it.")
            .arg(displayName()),
        QMessageBox::NoButton, windowForSheet());
    box.setInformativeText(tr("Do you want to save it anyway?"));
    QPushButton* saveAnyway = box.addButton(tr("Save Anyway"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setWindowModality(windowForSheet() ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    // Anything but the explicit button leaves the other program's file alone.
    return box.clickedButton() == saveAnyway;
}

void DocumentBase::presentError(const Error& error)
{
    // Logged as well, so the message outlasts the box.
    qCWarning(QuorvelLog) << error.message;
    QMessageBox box(QMessageBox::Warning, QString(), error.message, QMessageBox::Ok, windowForSheet());
    box.setWindowModality(windowForSheet() ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
}

} // namespace qv
