#include "browser/file_system_item.h"

#include "browser/file_tree_context.h"
#include "browser/folder_listing.h"
#include "controls/url_opening.h"
#include "foundation/fuzzy_matcher.h"
#include "platform/file_name_encoding.h"
#include "platform/user_defaults.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

#include <algorithm>
#include <cstdlib>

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
    // Resolved by the path's bytes: Qt's canonical path of a name that is not UTF-8 is the path of the
    // file its replacement characters name, when there is one.
    char* resolved = ::realpath(encodeFileName(path).constData(), nullptr);
    m_path = resolved ? decodeFileName(resolved) : path;
    std::free(resolved);
}

FileSystemItem::FileSystemItem(const FolderEntry& entry, FileSystemItem* parent, const FileTreeContext* context)
    : m_path(entry.path)
    , m_parent(parent)
    , m_context(context)
    , m_isLink(entry.isLink)
    , m_isDirectory(entry.isFolder)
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
    listingChanged();
    m_children.clear();
    m_listed = false;
    m_noChildren = false;
}

QString FileSystemItem::relativePath() const
{
    return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileSystemItem::targetPath() const
{
    if (m_path == ComputerPath)
        return m_path;
    char* resolved = ::realpath(encodeFileName(m_path).constData(), nullptr);
    if (!resolved)
        return m_path;
    QString target = decodeFileName(resolved);
    std::free(resolved);
    return target;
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
    return shownFileName(trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1));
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
    struct stat info;
    // A path that is gone is asked again next time.
    if (::stat(encodeFileName(m_path).constData(), &info) != 0)
        return false;
    m_isDirectory = S_ISDIR(info.st_mode);
    return *m_isDirectory;
}

bool FileSystemItem::isWritable() const
{
    if (!m_isWritable)
        m_isWritable = computeIsWritable();
    return *m_isWritable;
}

FileSystemItem::FolderAccess FileSystemItem::folderAccessOf(const QString& path)
{
    const QByteArray folder = encodeFileName(path);
    struct stat status;
    if (::access(folder.constData(), W_OK | X_OK) != 0 || ::stat(folder.constData(), &status) != 0)
        return { false, false };
    const uid_t user = ::geteuid();
    // In a folder with the sticky bit (/tmp) only an item's owner (or the folder's, or root) renames it.
    return { true, (status.st_mode & S_ISVTX) && user != 0 && status.st_uid != user };
}

FileSystemItem::FolderAccess FileSystemItem::childrenFolderAccess() const
{
    if (!m_childrenFolderAccess)
        m_childrenFolderAccess = folderAccessOf(m_path);
    return *m_childrenFolderAccess;
}

bool FileSystemItem::computeIsWritable() const
{
    // Renaming changes the folder, not the item: what counts is the folder's write permission and, in a
    // folder with the sticky bit (/tmp), owning the item or the folder.
    const qsizetype slash = m_path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || m_path == QLatin1String("/"))
        return false;
    const QString folderPath = slash == 0 ? QStringLiteral("/") : m_path.left(slash);
    // The folder's part is the same for all its items: their parent item, when it is that folder, finds it
    // once a listing (the view asks every row of a folder of 100,000 files).
    const FolderAccess folder = m_parent && m_parent->m_path == folderPath ? m_parent->childrenFolderAccess()
                                                                            : folderAccessOf(folderPath);
    if (!folder.renamable)
        return false;
    if (!folder.ownersOnly)
        return true;
    const uid_t user = ::geteuid();
    struct stat itemStatus;
    return ::lstat(encodeFileName(m_path).constData(), &itemStatus) == 0 && itemStatus.st_uid == user;
}

bool FileSystemItem::lessThan(const FileSystemItem& a, const FileSystemItem& b, bool foldersOnTop)
{
    if (foldersOnTop && a.isDirectory() != b.isDirectory())
        return a.isDirectory();
    return folderEntryLessThan(a.displayName(), a.isDirectory(), b.displayName(), b.isDirectory(), false);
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
        m_children.push_back(std::unique_ptr<FileSystemItem>(new FileSystemItem(FolderEntry { root, true }, this, m_context)));
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->m_row = int(i);
}

QStringList FileSystemItem::listingPath() const
{
    QStringList paths;
    for (const FileSystemItem* item = this; item; item = item->m_parent)
        paths.prepend(item->m_path);
    return paths;
}

FolderListingOptions FileSystemItem::listingOptions() const
{
    const UserDefaults& defaults = UserDefaults::standard();
    return { defaults.boolForKey(ShowHiddenFilesKey), defaults.boolForKey(SortFoldersOnTopKey), listingPath() };
}

std::vector<FolderEntry> FileSystemItem::listedEntries() const
{
    std::vector<FolderEntry> entries;
    entries.reserve(m_children.size());
    for (const auto& child : m_children)
        entries.push_back({ child->m_path, child->isDirectory(), child->m_isLink });
    return entries;
}

void FileSystemItem::removeChildren(int first, int last)
{
    m_children.erase(m_children.begin() + first, m_children.begin() + last + 1);
    renumberChildrenFrom(first);
}

void FileSystemItem::insertChildren(int at, const std::vector<FolderEntry>& entries)
{
    std::vector<std::unique_ptr<FileSystemItem>> made;
    made.reserve(entries.size());
    for (const FolderEntry& entry : entries)
        made.push_back(std::unique_ptr<FileSystemItem>(new FileSystemItem(entry, this, m_context)));
    m_children.insert(m_children.begin() + at, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    renumberChildrenFrom(at);
}

void FileSystemItem::replaceChildren(const std::vector<FolderEntry>& entries)
{
    m_children.clear();
    m_listed = true;
    m_noChildren = false;
    insertChildren(0, entries);
}

void FileSystemItem::listingChanged()
{
    static quint64 lastGeneration = 0;
    m_listingGeneration = ++lastGeneration;
}

void FileSystemItem::renumberChildrenFrom(int first)
{
    listingChanged();
    for (size_t i = size_t(first); i < m_children.size(); ++i)
        m_children[i]->m_row = int(i);
}

void FileSystemItem::list()
{
    listingChanged();
    m_listed = true;
    m_childrenFolderAccess.reset();
    m_children.clear();
    if (m_path == ComputerPath) {
        listVolumes();
        return;
    }
    struct stat self;
    if (::stat(encodeFileName(m_path).constData(), &self) != 0 || !S_ISDIR(self.st_mode)) {
        m_noChildren = true;
        return;
    }
    m_isDirectory = true;
    const QString filter = m_context ? m_context->filter() : QString();
    for (FolderEntry& entry : readFolderEntries(m_path, listingOptions())) {
        auto child = std::unique_ptr<FileSystemItem>(new FileSystemItem(entry, this, m_context));
        if (!filter.isEmpty()) {
            const bool keptInside = m_context->isItemExpandedForPath(child->fullPath()) && child->numberOfChildren() > 0;
            if (!keptInside
                && fuzzySearch(child->displayName(), filter, nullptr, nullptr, FuzzySearchOption::EnforceCharacterOrder)
                    == 0)
                continue;
        }
        m_children.push_back(std::move(child));
    }
    renumberChildrenFrom(0);
}

} // namespace qv
