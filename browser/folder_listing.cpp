#include "browser/folder_listing.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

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
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (options.showHidden)
        filters |= QDir::Hidden;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QDirIterator iterator(folder, filters);
    while (iterator.hasNext()) {
        iterator.next();
        const QFileInfo info = iterator.fileInfo();
        FolderEntry entry { prefix + info.fileName(), false };
        if (info.isSymLink()) {
            // A link shows as its target. A link back to a folder being listed (an ancestor, or "." itself)
            // would nest the tree in itself without end: it is left out.
            const QString target = info.canonicalFilePath();
            if (!target.isEmpty()) {
                entry.path = target;
                entry.isFolder = QFileInfo(target).isDir();
                if (entry.isFolder && options.listingPath.contains(target))
                    continue;
            }
        } else {
            entry.isFolder = info.isDir();
        }
        entries.push_back(std::move(entry));
    }
    const bool foldersOnTop = options.foldersOnTop;
    std::stable_sort(entries.begin(), entries.end(), [foldersOnTop](const FolderEntry& a, const FolderEntry& b) {
        if (foldersOnTop && a.isFolder != b.isFolder)
            return a.isFolder;
        return compareNames(nameOf(a.path), nameOf(b.path)) < 0;
    });
    return entries;
}

FolderListingDifference differenceOfListings(const std::vector<FolderEntry>& old, const std::vector<FolderEntry>& now)
{
    FolderListingDifference difference;
    QHash<QString, bool> present;
    present.reserve(qsizetype(now.size()));
    for (const FolderEntry& entry : now)
        present.insert(entry.path, entry.isFolder);
    QHash<QString, bool> kept;
    kept.reserve(qsizetype(old.size()));
    for (size_t i = 0; i < old.size(); ++i) {
        const auto found = present.constFind(old[i].path);
        if (found == present.constEnd() || *found != old[i].isFolder)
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
