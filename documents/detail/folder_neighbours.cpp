/*
 * Brings a folder of links in line with another folder in two passes: the first removes what does
 * not belong and notes which links are already right, the second creates the rest. Names stay raw
 * bytes as the system gives them, and the work on links goes through an open descriptor of the
 * target folder.
 */
#include "documents/detail/folder_neighbours.h"

#include "platform/file_name_encoding.h"

#include <QByteArray>
#include <QDir>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::detail {

namespace {

// The names of a folder's entries but "." and "..", read through the descriptor (which it closes).
QList<QByteArray> entryNames(int folder)
{
    QList<QByteArray> names;
    // On success the listing owns the descriptor and closedir closes it; on failure it must be
    // closed by hand.
    DIR* listing = fdopendir(folder);
    if (!listing) {
        close(folder);
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    closedir(listing);
    return names;
}

// The target of a link of the folder, empty when the entry is no link.
QByteArray linkTarget(int folder, const QByteArray& name)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = readlinkat(folder, name.constData(), target.data(), size_t(target.size()));
    // A result that fills the whole buffer may have been cut off, so it counts as no link.
    if (length <= 0 || length >= target.size())
        return QByteArray();
    target.truncate(length);
    return target;
}

} // namespace

bool mirrorFolderNeighbours(const QString& from, const QString& into, const QString& except)
{
    const QByteArray source = encodeFileName(QDir::cleanPath(from));
    const int sourceFolder = open(source.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sourceFolder < 0)
        return false;
    // O_NOFOLLOW makes this fail when the last component of the path is itself a symbolic link.
    const int target = open(encodeFileName(into).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (target < 0) {
        close(sourceFolder);
        return false;
    }
    const QByteArray kept = encodeFileName(except);
    QSet<QByteArray> wanted;
    for (const QByteArray& name : entryNames(sourceFolder)) {
        if (name != kept)
            wanted.insert(name);
    }
    // The root already ends in a slash: "/" and "usr" give "/usr", while "/src" and "a.h" give
    // "/src/a.h".
    const QByteArray prefix = source == "/" ? source : source + '/';
    // entryNames closes the descriptor it is given, and target is still needed below, hence the
    // duplicate.
    const int listed = dup(target);
    for (const QByteArray& name : listed < 0 ? QList<QByteArray>() : entryNames(listed)) {
        if (name == kept)
            continue;
        // A right link is taken out of wanted, so what remains there is what has to be created.
        if (wanted.contains(name) && linkTarget(target, name) == QByteArray(prefix + name)) {
            wanted.remove(name);
            continue;
        }
        struct stat info { };
        if (fstatat(target, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            // A folder a program made here; its removal follows no link out of it.
            QDir(into + QLatin1Char('/') + decodeFileName(name)).removeRecursively();
        } else {
            // Removes a link itself, not what it points to. This must come before the creation
            // below, as symlinkat does not replace an existing entry.
            unlinkat(target, name.constData(), 0);
        }
    }
    for (const QByteArray& name : std::as_const(wanted))
        symlinkat(QByteArray(prefix + name).constData(), target, name.constData());
    close(target);
    return true;
}

} // namespace qv::detail
