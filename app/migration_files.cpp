/*
 * Decides, item by item, whether a newly shipped file may take the place of the user's copy, and
 * carries out the replacements in two phases. mergeItem() asks decide() about the shipped,
 * pristine and user versions, copies new items at once and only collects the replacements.
 * applyReplacements() and refreshCopy() then stage copies in a StagedChanges, and nothing they
 * stage reaches its target until commit() is called. The comparisons rest on sameTree() and
 * contents(), where an unreadable file equals nothing. Failures while staging, syncing or swapping
 * are logged, and the remaining items are still handled unless the sync itself failed.
 */
#include "app/migration_files.h"

#include "platform/error.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qv::MigrationFiles {

namespace {

// The item at the path itself (a final symbolic link is not followed); nothing when it is missing.
std::optional<struct stat> linkStatus(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

} // namespace

// Counts a dangling symbolic link as existing, because the link itself is looked up.
bool exists(const QString& path)
{
    return linkStatus(path).has_value();
}

// Follows links, unlike exists(): a link to a folder counts as a folder here, so decide() descends
// through it.
bool isFolder(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

QStringList entries(const QString& folder)
{
    // Read directly: a QDir listing looks up every entry's status, which the callers mostly do not need.
    QStringList names;
    DIR* stream = ::opendir(QFile::encodeName(folder).constData());
    if (!stream)
        return names;
    while (const dirent* entry = ::readdir(stream)) {
        const char* name = entry->d_name;
        // Skips exactly "." and "..", without which the recursion in sameTree() and mergeItem()
        // would not end. Hidden names such as ".a" or "..a" are kept.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(stream);
    return names;
}

// O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the check for a
// regular file then rejects the pipe.
std::optional<QByteArray> contents(const QString& path)
{
    // Opened first and checked after, so that what is read is what was checked.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        QByteArray read(qsizetype(status.st_size), Qt::Uninitialized);
        qsizetype total = 0;
        for (;;) {
            // The size from fstat() is only a first guess, and the end is known when read()
            // returns 0. A 10-byte file fills the buffer, which grows to 4106 bytes; the next read
            // returns 0 and the result is cut back to 10. For an empty file the growth comes
            // before the first read, since asking for 0 bytes would look like the end.
            if (total == read.size())
                read.resize(read.size() + 4096);
            const ssize_t count = ::read(descriptor, read.data() + total, size_t(read.size() - total));
            if (count < 0 && errno == EINTR)
                continue;
            // On a read error `bytes` stays unset, so callers never get part of a file as if it
            // were all of it.
            if (count <= 0) {
                if (count == 0) {
                    read.truncate(total);
                    bytes = std::move(read);
                }
                break;
            }
            total += count;
        }
    }
    ::close(descriptor);
    return bytes;
}

bool sameContents(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b)
{
    return a && b && *a == *b;
}

bool sameTree(const QString& a, const QString& b)
{
    const std::optional<struct stat> first = linkStatus(a);
    const std::optional<struct stat> second = linkStatus(b);
    // The kinds come from the items themselves, so a link never equals the file or folder it
    // points to.
    if (!first || !second || (first->st_mode & S_IFMT) != (second->st_mode & S_IFMT))
        return false;
    if (S_ISLNK(first->st_mode))
        return QFile::symLinkTarget(a) == QFile::symLinkTarget(b);
    // Comparing the sizes first spares reading two files that cannot be equal.
    if (S_ISREG(first->st_mode))
        return first->st_size == second->st_size && sameContents(contents(a), contents(b));
    // Pipes, sockets and devices are never equal, not even to themselves.
    if (!S_ISDIR(first->st_mode))
        return false;
    QStringList names = entries(a);
    QStringList others = entries(b);
    if (names.size() != others.size())
        return false;
    // The file system's order may differ between two equal folders, so the names are sorted before
    // they are compared.
    names.sort();
    others.sort();
    if (names != others)
        return false;
    return std::all_of(names.cbegin(), names.cend(),
        [&](const QString& name) { return sameTree(a + QLatin1Char('/') + name, b + QLatin1Char('/') + name); });
}

StagedChanges::~StagedChanges()
{
    for (const Change& change : std::as_const(m_changes))
        (void)removeItem(change.staged);
}

bool StagedChanges::stageCopy(const QString& source, const QString& target, const QString& what)
{
    // The copy is made beside its target, and its flush to disk is deferred because commit() syncs
    // all staged items together.
    const QString staged = temporarySiblingPath(target);
    if (auto copied = copyItem(source, staged, CopySync::Deferred); !copied) {
        logFailure(what, copied.error());
        return false;
    }
    m_changes.append({ staged, target, what });
    return true;
}

// A link at `path` is written at once through writeDictionary() and adds nothing to the staged
// list; swapping a new file into place would replace the link instead of the file behind it.
bool StagedChanges::stageDictionary(const QVariantMap& dictionary, const QString& path)
{
    // A link is written through, as the single writes do.
    if (QFileInfo(path).isSymLink())
        return writeDictionary(dictionary, path);
    const QString what = QStringLiteral("Could not write %1.").arg(path);
    const Result<QByteArray> data = PropertyList::toFileData(dictionary);
    if (!data) {
        logFailure(what, data.error());
        return false;
    }
    const QString staged = temporarySiblingPath(path);
    QFile file(staged);
    // The file keeps its permissions.
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    // NewOnly refuses a staged name that is already taken, and a short write counts as a failure.
    // Empty permissions mean there is no file at `path` to take them from, so the new file keeps
    // its defaults. The flush hands Qt's buffer to the system before commit() syncs.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(*data) == data->size()
        && (!permissions || file.setPermissions(permissions)) && file.flush();
    file.close();
    if (!written) {
        logFailure(what, Error { FileOperationsErrorDomain, FileOperationFailed, file.errorString() });
        file.remove();
        return false;
    }
    m_changes.append({ staged, path, what });
    return true;
}

void StagedChanges::commit()
{
    // Emptying the list first leaves the destructor nothing to remove and makes a second commit()
    // do nothing.
    const QList<Change> changes = std::exchange(m_changes, {});
    if (changes.isEmpty())
        return;
    QStringList folders;
    for (const Change& change : changes) {
        const QString folder = QFileInfo(change.staged).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // The sync has to come before the first swap: otherwise a crash could leave a target whose new
    // name is on disk but whose bytes are not.
    if (const Result<void> synced = syncFileSystems(folders); !synced) {
        for (const Change& change : changes) {
            logFailure(change.what, synced.error());
            (void)removeItem(change.staged);
        }
        return;
    }
    for (const Change& change : changes) {
        // Swaps are independent: one that fails drops its own staged item, and the later ones
        // still go ahead.
        if (auto swapped = swapItemIntoPlace(change.staged, change.target); !swapped) {
            logFailure(change.what, swapped.error());
            (void)removeItem(change.staged);
        }
    }
}

void refreshCopy(const QString& original, const QString& copy, const QString& what, StagedChanges& changes)
{
    // A missing original leaves the existing copy alone rather than removing it.
    if (!exists(original) || sameTree(original, copy))
        return;
    changes.stageCopy(original, copy, QStringLiteral("Could not refresh %1.").arg(what));
}

std::optional<QString> componentForName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    QString component = name;
    // Replacing the slashes comes before stripping the dots, so that the name stays one component:
    // "../a" becomes "..:a" and then ":a". A name made only of dots, such as "...", ends up empty
    // and is refused.
    component.replace(QLatin1Char('/'), QLatin1Char(':'));
    // A leading dot would hide the item from the folder's readers.
    while (component.startsWith(QLatin1Char('.')))
        component.remove(0, 1);
    if (component.isEmpty())
        return std::nullopt;
    return component;
}

bool isDirectlyInside(const QString& path, const QString& folder)
{
    const QFileInfo item(path);
    const QString name = item.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Only the parent is resolved, so a link lying in the folder counts as inside wherever it
    // points. canonicalFilePath() is empty for a missing path, and without the check for that two
    // missing folders would compare as equal.
    const QString parent = QFileInfo(item.absolutePath()).canonicalFilePath();
    return !parent.isEmpty() && parent == QFileInfo(folder).canonicalFilePath();
}

std::optional<QVariantMap> readDictionary(const QString& path)
{
    const std::optional<QByteArray> bytes = contents(path);
    if (!bytes)
        return std::nullopt;
    return parseDictionary(*bytes, path);
}

std::optional<QVariantMap> parseDictionary(const QByteArray& bytes, const QString& path)
{
    const Result<QVariant> read = PropertyList::parse(bytes, path);
    if (!read) {
        qCWarning(QuorvelLog).noquote() << "Skipping an unreadable property list:" << read.error().message;
        return std::nullopt;
    }
    // toMap() on another type would give an empty map, which callers could not tell from a
    // dictionary that is really empty.
    if (read->typeId() != QMetaType::QVariantMap) {
        qCWarning(QuorvelLog).noquote() << "Skipping a property list that holds no dictionary:" << path;
        return std::nullopt;
    }
    return read->toMap();
}

bool writeDictionary(const QVariantMap& dictionary, const QString& path)
{
    const Result<void> written = PropertyList::writeFile(dictionary, path);
    if (!written)
        logFailure(QStringLiteral("Could not write %1.").arg(path), written.error());
    return bool(written);
}

// For files with pristine "A" and shipped "B", a user copy of "A" or "B" gives Replace and "C"
// gives Conflict. With shipped still "A", the user's "C" gives Keep.
Merge decide(const QString& shipped, const QString& pristine, const QString& user)
{
    if (!exists(pristine))
        return Merge::CopyNew;
    const bool userMissing = !exists(user);
    if (isFolder(shipped)) {
        // An item the user deleted comes back only when its shipped version changed; the file
        // branch keeps the same rule by testing for an unchanged item first.
        if (userMissing)
            return sameTree(shipped, pristine) ? Merge::Keep : Merge::Replace;
        return isFolder(user) ? Merge::Descend : Merge::Conflict;
    }
    const std::optional<QByteArray> shippedBytes = contents(shipped);
    const std::optional<QByteArray> pristineBytes = contents(pristine);
    if (sameContents(pristineBytes, shippedBytes))
        return Merge::Keep;
    if (userMissing)
        return Merge::Replace;
    const std::optional<QByteArray> userBytes = contents(user);
    if (sameContents(userBytes, pristineBytes) || sameContents(userBytes, shippedBytes))
        return Merge::Replace;
    return Merge::Conflict;
}

void mergeItem(const Item& item, Replacements& replacements, NewItems newItems)
{
    switch (decide(item.shipped, item.pristine, item.user)) {
    case Merge::Keep:
    case Merge::Conflict:
        return;
    case Merge::CopyNew:
        if (newItems == NewItems::CreateFolders)
            QDir().mkpath(QFileInfo(item.user).absolutePath());
        (void)copyItem(item.shipped, item.user);
        return;
    case Merge::Replace:
        replacements.append(item);
        return;
    case Merge::Descend:
        // Only shipped names are visited, so entries that the user added, or that are no longer
        // shipped, stay untouched. decide() has found the user's folder present, so no folders
        // need to be made for the items inside.
        for (const QString& name : entries(item.shipped)) {
            const QString inner = QLatin1Char('/') + name;
            mergeItem({ item.shipped + inner, item.pristine + inner, item.user + inner }, replacements,
                NewItems::IntoExistingFolders);
        }
        return;
    }
}

void applyReplacements(const Replacements& replacements, StagedChanges& changes)
{
    for (const Item& item : replacements)
        changes.stageCopy(item.shipped, item.user, QStringLiteral("Could not update %1.").arg(item.user));
}

void logFailure(const QString& what, const Error& error)
{
    qCWarning(QuorvelLog).noquote() << what << "Error:" << error.message;
}

} // namespace qv::MigrationFiles
