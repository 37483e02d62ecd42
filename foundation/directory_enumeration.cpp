/*
 * Lists folders through the POSIX directory calls and builds two walks on that: a recursive fuzzy
 * match that spends one query component per level, and a breadth-first walk over a growing queue
 * of paths. Both take their entries from the same one-level listing, which reports links as links,
 * so each walk decides for itself whether to follow them. In the fuzzy search, results travel
 * outward through nested handlers that add each level's rank, and the stop flag is handed back the
 * same way. A folder that cannot be listed is passed over by the fuzzy search but reported by the
 * breadth-first walk.
 */
#include "foundation/directory_enumeration.h"

#include "foundation/string_paths.h"
#include "platform/file_name_encoding.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <sys/stat.h>

namespace qv {
namespace {

struct Entry {
    QString path;
    QString name;
    bool isDirectory = false; // the entry itself, not a link's target
    bool isSymbolicLink = false;
    bool isHidden() const { return name.startsWith(QLatin1Char('.')); }
};

QString childPath(const QString& folder, const QString& name)
{
    // The root already ends in a slash, so "/" and "usr" give "/usr", not "//usr".
    return folder.endsWith(QLatin1Char('/')) ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
}

// One level of the folder in the file system's order.
Result<QList<Entry>> listFolder(const QString& folder)
{
    DIR* dir = ::opendir(encodeFileName(folder).constData());
    if (!dir)
        return Error { DirectoryEnumerationErrorDomain, errno,
            QStringLiteral("Cannot list %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))) };
    QList<Entry> entries;
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        Entry entry;
        entry.name = decodeFileName(d->d_name);
        entry.path = childPath(folder, entry.name);
        unsigned char type = d->d_type;
        // Some file systems leave the type unknown. lstat is used because stat would describe a
        // link's target. If it fails, the entry is still listed, as neither folder nor link.
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (::lstat(encodeFileName(entry.path).constData(), &info) == 0)
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
        entry.isDirectory = type == DT_DIR;
        entry.isSymbolicLink = type == DT_LNK;
        entries.append(entry);
    }
    ::closedir(dir);
    return entries;
}

FuzzyRank addRanks(FuzzyRank a, FuzzyRank b)
{
    // The sum is taken as int and capped at the largest rank, so adding two high ranks cannot wrap
    // round to a low one.
    return FuzzyRank(std::min<int>(int(a) + int(b), std::numeric_limits<FuzzyRank>::max()));
}

// Works on the text alone: "/a/b/" gives "/a" and "/a" gives "/". The root, or a bare name without
// a slash, comes back unchanged, which the caller takes as having no parent.
QString parentFolder(const QString& folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool compareNames(const QString& a, const QString& b)
{
    return QString::compare(QFileInfo(a).fileName(), QFileInfo(b).fileName(), Qt::CaseInsensitive) < 0;
}

} // namespace

void enumerateFuzzySearchMatchesByLevel(const QString& query, const QString& folder, FuzzySearchOptions fuzzyOptions,
    DirectoryEnumerationOptions options, const FuzzyPathHandler& handler)
{
    QStringList components = query.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        components << QString();
    QString start = folder;
    while (components.first() == QLatin1String("..")) {
        const QString parent = parentFolder(start);
        // At the top the remaining ".." stays in the query and is matched like any other
        // component; without this check the loop would use up every one of them at the root.
        if (parent == start)
            break;
        start = parent;
        components.removeFirst();
        if (components.isEmpty())
            components << QString();
    }

    const Result<QList<Entry>> entries = listFolder(start);
    if (!entries)
        return;
    const QString first = components.first();
    const bool skipHidden = options.testFlag(DirectoryEnumerationOption::SkipsHiddenFiles);
    const QString rest = components.mid(1).join(QLatin1Char('/'));
    for (const Entry& entry : *entries) {
        if (skipHidden && entry.isHidden() && entry.name.compare(first, Qt::CaseInsensitive) != 0)
            continue;
        const FuzzyRank rank = fuzzySearch(entry.name, first, nullptr, nullptr, fuzzyOptions);
        if (rank == 0)
            continue;
        bool stop = false;
        if (components.size() == 1) {
            handler(entry.path, rank, stop);
        } else {
            // The link is resolved only to learn whether it leads to a folder; the descent keeps
            // the link's own path. Link loops end because each descent uses up one component.
            const bool descend = entry.isDirectory
                || (entry.isSymbolicLink && QFileInfo(stringByReallyResolvingSymlinksInPath(entry.path)).isDir());
            if (!descend)
                continue;
            // The rest goes through the same function, so a ".." further in climbs too:
            // "src/../doc" matches src, then looks for doc beside it.
            enumerateFuzzySearchMatchesByLevel(
                rest, entry.path, fuzzyOptions, options, [&](const QString& path, FuzzyRank deeper, bool& deeperStop) {
                    handler(path, addRanks(rank, deeper), deeperStop);
                    stop = stop || deeperStop;
                });
        }
        if (stop)
            return;
    }
}

void enumerateFuzzySearchMatches(const QString& query, const QString& folder, FuzzySearchOptions fuzzyOptions,
    DirectoryEnumerationOptions options, const FuzzyPathHandler& handler)
{
    enumerateFuzzySearchMatchesByLevel(
        query, folder, fuzzyOptions, options, [&](const QString& path, FuzzyRank rank, bool& stop) {
            // The whole path can only raise the rank of a result; a path that failed on one
            // component is never reported through it.
            const FuzzyRank whole = fuzzySearch(path, query, nullptr, nullptr, fuzzyOptions);
            handler(path, std::max(rank, whole), stop);
        });
}

void breadthFirstEnumerateDirectory(
    const QString& folder, DirectoryEnumerationOptions options, bool sort, const BreadthFirstHandler& handler)
{
    QStringList pending { folder };
    QSet<QString> known { folder };
    const bool skipHidden = options.testFlag(DirectoryEnumerationOption::SkipsHiddenFiles);
    const bool descend = !options.testFlag(DirectoryEnumerationOption::SkipsSubdirectoryDescendants);
    for (qsizetype i = 0; i < pending.size(); ++i) {
        bool stop = false;
        const Result<QList<Entry>> entries = listFolder(pending[i]);
        if (!entries) {
            handler(pending[i], entries.error(), stop);
            if (stop)
                return;
            continue;
        }
        QStringList items;
        for (const Entry& entry : *entries) {
            if (skipHidden && entry.isHidden())
                continue;
            items << entry.path;
            // Folders are queued before the handler has seen them, so a refusal below has to take
            // them out again.
            if (entry.isDirectory && descend && !known.contains(entry.path)) {
                known.insert(entry.path);
                pending << entry.path;
            }
        }
        if (sort)
            std::sort(items.begin(), items.end(), compareNames);
        for (const QString& item : std::as_const(items)) {
            const bool enter = handler(item, std::nullopt, stop);
            if (stop)
                return;
            if (!enter) {
                // The search starts after the current folder, as the entries up to i are done and
                // removing one would shift the index. For a plain file it finds nothing.
                const qsizetype at = pending.indexOf(item, i + 1);
                if (at > i)
                    pending.removeAt(at);
            }
        }
        // Only the folders still to come are sorted, across depths: with a and c waiting, entering
        // a adds a/b, which is then listed before c.
        if (sort)
            std::sort(pending.begin() + i + 1, pending.end(), compareNames);
    }
}

} // namespace qv
