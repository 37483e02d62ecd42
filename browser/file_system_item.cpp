#include "browser/file_system_item.h"

#include "browser/file_tree_context.h"
#include "controls/url_opening.h"
#include "foundation/fuzzy_matcher.h"
#include "platform/user_defaults.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

const QString ShowHiddenFilesKey = QStringLiteral("ShowHiddenFiles");
const QString SortFoldersOnTopKey = QStringLiteral("SortFoldersOnTop");

// The extension of a shown name: what follows its last dot, when the dot is not the first character.
QStringView extensionOf(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QStringView();
}

int compareNames(const QString& a, const QString& b)
{
    const int r = QString::compare(a, b, Qt::CaseInsensitive);
    if (r == 0)
        return 0;
    const QStringView extensionA = extensionOf(a);
    const QStringView extensionB = extensionOf(b);
    const bool headerA = extensionA == QLatin1String("h");
    const bool headerB = extensionB == QLatin1String("h");
    if (extensionA == extensionB || headerA == headerB)
        return r;
    // Only the extension's characters go; the dot stays, so "view." against "view.".
    const QStringView baseA = QStringView(a).chopped(extensionA.size());
    const QStringView baseB = QStringView(b).chopped(extensionB.size());
    if (baseA.compare(baseB, Qt::CaseInsensitive) != 0)
        return r;
    return headerA ? -1 : 1;
}

} // namespace

FileSystemItem::FileSystemItem(const QString& path, FileSystemItem* parent, const FileTreeContext* context)
    : m_parent(parent)
    , m_context(context)
{
    if (path == ComputerPath) {
        m_path = path;
        m_isDirectory = true;
        return;
    }
    const QString resolved = QFileInfo(path).canonicalFilePath();
    m_path = resolved.isEmpty() ? path : resolved;
}

FileSystemItem::FileSystemItem(
    const QString& resolvedPath, FileSystemItem* parent, const FileTreeContext* context, bool isDirectory)
    : m_path(resolvedPath)
    , m_parent(parent)
    , m_context(context)
    , m_isDirectory(isDirectory)
{
}

const std::vector<std::unique_ptr<FileSystemItem>>& FileSystemItem::children()
{
    if (!m_listed)
        list();
    return m_children;
}

int FileSystemItem::numberOfChildren()
{
    if (!m_listed)
        list();
    return m_noChildren ? -1 : int(m_children.size());
}

FileSystemItem* FileSystemItem::childAtIndex(int index)
{
    const auto& items = children();
    return index >= 0 && size_t(index) < items.size() ? items[size_t(index)].get() : nullptr;
}

void FileSystemItem::clearChildren()
{
    m_children.clear();
    m_listed = false;
    m_noChildren = false;
}

QString FileSystemItem::relativePath() const
{
    return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileSystemItem::displayName() const
{
    if (m_displayName.isNull())
        m_displayName = displayNameForPath(m_path);
    return m_displayName;
}

QString FileSystemItem::displayNameForPath(const QString& path)
{
    if (path == QLatin1String("/"))
        return path;
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QIcon FileSystemItem::icon() const
{
    if (m_icon)
        return *m_icon;
    // Every refresh makes new items; the icon of a kind of file is looked up once and kept, so that a
    // refreshed tree paints without asking the desktop's icon theme again for each row.
    static QHash<QString, QIcon> byKind;
    const QString name = relativePath();
    const QString kind = isDirectory() ? QStringLiteral("/") : extensionOf(name).toString();
    auto cached = byKind.constFind(kind);
    if (cached == byKind.constEnd())
        cached = byKind.insert(kind, BundledIcons::iconForFile(m_path, true));
    m_icon = *cached;
    return *m_icon;
}

bool FileSystemItem::isDirectory() const
{
    if (m_isDirectory)
        return *m_isDirectory;
    const QFileInfo info(m_path);
    // A path that is gone is asked again next time.
    if (!info.exists())
        return false;
    m_isDirectory = info.isDir();
    return *m_isDirectory;
}

bool FileSystemItem::isWritable() const
{
    if (!m_isWritable)
        m_isWritable = computeIsWritable();
    return *m_isWritable;
}

bool FileSystemItem::computeIsWritable() const
{
    // Renaming changes the folder, not the item: what counts is the folder's write permission and, in a
    // folder with the sticky bit (/tmp), owning the item or the folder.
    const qsizetype slash = m_path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || m_path == QLatin1String("/"))
        return false;
    const QByteArray folder = QFile::encodeName(slash == 0 ? QStringLiteral("/") : m_path.left(slash));
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return false;
    struct stat folderStatus;
    if (::stat(folder.constData(), &folderStatus) != 0)
        return false;
    if (!(folderStatus.st_mode & S_ISVTX))
        return true;
    const uid_t user = ::geteuid();
    if (user == 0 || folderStatus.st_uid == user)
        return true;
    struct stat itemStatus;
    return ::lstat(QFile::encodeName(m_path).constData(), &itemStatus) == 0 && itemStatus.st_uid == user;
}

bool FileSystemItem::lessThan(const FileSystemItem& a, const FileSystemItem& b, bool foldersOnTop)
{
    if (foldersOnTop) {
        const bool folderA = a.isDirectory();
        const bool folderB = b.isDirectory();
        if (folderA != folderB)
            return folderA;
    }
    return compareNames(a.displayName(), b.displayName()) < 0;
}

void FileSystemItem::listVolumes()
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        // The disk itself, and the volumes a user mounts; not the system's own pseudo file systems.
        const bool shown = root == QLatin1String("/") || root.startsWith(QLatin1String("/media/"))
            || root.startsWith(QLatin1String("/run/media/")) || root.startsWith(QLatin1String("/mnt/"));
        if (shown && volume.isValid() && volume.isReady() && !roots.contains(root))
            roots.append(root);
    }
    for (const QString& root : std::as_const(roots))
        m_children.push_back(std::unique_ptr<FileSystemItem>(new FileSystemItem(root, this, m_context, true)));
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->m_row = int(i);
}

bool FileSystemItem::isOnListingPath(const QString& resolvedPath) const
{
    for (const FileSystemItem* item = this; item; item = item->m_parent) {
        if (item->m_path == resolvedPath)
            return true;
    }
    return false;
}

void FileSystemItem::list()
{
    m_listed = true;
    m_children.clear();
    if (m_path == ComputerPath) {
        listVolumes();
        return;
    }
    const QFileInfo self(m_path);
    if (!self.isDir()) {
        m_noChildren = true;
        return;
    }
    m_isDirectory = true;
    const UserDefaults& defaults = UserDefaults::standard();
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (defaults.boolForKey(ShowHiddenFilesKey))
        filters |= QDir::Hidden;
    const QString filter = m_context ? m_context->filter() : QString();
    const QString prefix = m_path.endsWith(QLatin1Char('/')) ? m_path : m_path + QLatin1Char('/');
    QDirIterator entries(m_path, filters);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        QString path = prefix + info.fileName();
        bool isFolder = false;
        if (info.isSymLink()) {
            // A link shows as its target. A link back to a folder being listed (an ancestor, or "." itself)
            // would nest the tree in itself without end: it is left out.
            const QString target = info.canonicalFilePath();
            if (!target.isEmpty()) {
                path = target;
                isFolder = QFileInfo(target).isDir();
                if (isFolder && isOnListingPath(target))
                    continue;
            }
        } else {
            isFolder = info.isDir();
        }
        auto child = std::unique_ptr<FileSystemItem>(new FileSystemItem(path, this, m_context, isFolder));
        if (!filter.isEmpty()) {
            const bool keptInside = m_context->isItemExpandedForPath(child->fullPath()) && child->numberOfChildren() > 0;
            if (!keptInside
                && fuzzySearch(child->displayName(), filter, nullptr, nullptr, FuzzySearchOption::EnforceCharacterOrder)
                    == 0)
                continue;
        }
        m_children.push_back(std::move(child));
    }
    const bool foldersOnTop = defaults.boolForKey(SortFoldersOnTopKey);
    std::stable_sort(m_children.begin(), m_children.end(),
        [foldersOnTop](const auto& a, const auto& b) { return lessThan(*a, *b, foldersOnTop); });
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->m_row = int(i);
}

} // namespace qv
