#include "browser/folder_listing.h"

#include "platform/file_name_encoding.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace qv {

namespace {

// The extension of a shown name: what follows its last dot, when the dot is not the first character.
QStringView extensionOf(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QStringView();
}

int compareNames(QStringView a, QStringView b)
{
    const int r = a.compare(b, Qt::CaseInsensitive);
    if (r == 0)
        return 0;
    const QStringView extensionA = extensionOf(a);
    const QStringView extensionB = extensionOf(b);
    const bool headerA = extensionA == QLatin1String("h");
    const bool headerB = extensionB == QLatin1String("h");
    if (extensionA == extensionB || headerA == headerB)
        return r;
    // Only the extension's characters go; the dot stays, so "view." against "view.".
    const QStringView baseA = a.chopped(extensionA.size());
    const QStringView baseB = b.chopped(extensionB.size());
    if (baseA.compare(baseB, Qt::CaseInsensitive) != 0)
        return r;
    return headerA ? -1 : 1;
}

QStringView nameOf(const QString& path)
{
    return QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folders of a listing path by device and inode, looked up when a link to a folder first asks:
// whichever links their paths pass through, a folder met again is the same inode.
class ListedFolders {
public:
    explicit ListedFolders(const QStringList& paths)
        : m_paths(paths)
    {
    }

    bool contains(const struct stat& folder)
    {
        if (!m_read) {
            m_read = true;
            for (const QString& path : m_paths) {
                struct stat info;
                if (::stat(encodeFileName(path).constData(), &info) == 0)
                    m_folders.push_back({ info.st_dev, info.st_ino });
            }
        }
        return std::find(m_folders.cbegin(), m_folders.cend(), std::pair { folder.st_dev, folder.st_ino })
            != m_folders.cend();
    }

private:
    const QStringList& m_paths;
    bool m_read = false;
    std::vector<std::pair<dev_t, ino_t>> m_folders;
};

} // namespace

bool folderEntryLessThan(const QString& nameA, bool folderA, const QString& nameB, bool folderB, bool foldersOnTop)
{
    if (foldersOnTop && folderA != folderB)
        return folderA;
    return compareNames(nameA, nameB) < 0;
}

std::vector<FolderEntry> readFolderEntries(const QString& folder, const FolderListingOptions& options)
{
    std::vector<FolderEntry> entries;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Read with the system's own calls: a name is kept byte for byte, also when it is not UTF-8.
    const QByteArray folderBytes = encodeFileName(folder);
    DIR* dir = ::opendir(folderBytes.constData());
    if (!dir)
        return entries;
    const int dirFd = ::dirfd(dir);
    ListedFolders listedFolders { options.listingPath };
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (name[0] == '.' && !options.showHidden)
            continue;
        FolderEntry entry { prefix + decodeFileName(name), false };
        unsigned char type = d->d_type;
        struct stat info;
        if (type == DT_UNKNOWN && ::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        if (type == DT_LNK) {
            entry.isLink = true;
            // A link is listed under its own name (renaming or trashing its row acts on the link, not on a
            // file elsewhere), as a folder when its target is one. A link back to a folder being listed (an
            // ancestor, or "." itself) would nest the tree in itself without end: it is left out.
            entry.isFolder = ::fstatat(dirFd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
            if (entry.isFolder && listedFolders.contains(info))
                continue;
        } else {
            entry.isFolder = type == DT_DIR;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Sorted by names found once, not at each of the millions of comparisons of a folder of 100,000 files.
    const bool foldersOnTop = options.foldersOnTop;
    std::vector<std::pair<QStringView, size_t>> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order.emplace_back(nameOf(entries[i].path), i);
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        const bool folderA = entries[a.second].isFolder;
        if (foldersOnTop && folderA != entries[b.second].isFolder)
            return folderA;
        return compareNames(a.first, b.first) < 0;
    });
    std::vector<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& [name, index] : order)
        sorted.push_back(std::move(entries[index]));
    return sorted;
}

FolderListingDifference differenceOfListings(const std::vector<FolderEntry>& old, const std::vector<FolderEntry>& now)
{
    FolderListingDifference difference;
    // An entry that became a folder, a file or a link under the same name is another row.
    const auto kind = [](const FolderEntry& entry) { return int(entry.isFolder) | int(entry.isLink) << 1; };
    QHash<QString, int> present;
    present.reserve(qsizetype(now.size()));
    for (const FolderEntry& entry : now)
        present.insert(entry.path, kind(entry));
    QHash<QString, bool> kept;
    kept.reserve(qsizetype(old.size()));
    for (size_t i = 0; i < old.size(); ++i) {
        const auto found = present.constFind(old[i].path);
        if (found == present.constEnd() || *found != kind(old[i]))
            difference.removedRows.push_back(int(i));
        else
            kept.insert(old[i].path, old[i].isFolder);
    }
    // The kept entries keep their order in the new listing unless the order itself changed.
    size_t nextKept = 0;
    auto skipRemoved = [&] {
        while (nextKept < old.size() && !kept.contains(old[nextKept].path))
            ++nextKept;
    };
    skipRemoved();
    for (size_t j = 0; j < now.size(); ++j) {
        if (!kept.contains(now[j].path)) {
            difference.inserted.emplace_back(int(j), now[j]);
            continue;
        }
        if (nextKept >= old.size() || old[nextKept].path != now[j].path) {
            difference = {};
            difference.reordered = true;
            return difference;
        }
        ++nextKept;
        skipRemoved();
    }
    return difference;
}

} // namespace qv
