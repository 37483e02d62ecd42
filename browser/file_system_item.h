#pragma once

#include "browser/folder_listing.h"

#include <QIcon>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

class FileTreeContext;

// One file or folder of the browser's tree. An item lists its folder the first time its children are
// asked for, with the browser's rules: dot names only with "ShowHiddenFiles", the filter text, folders on
// top with "SortFoldersOnTop", and a header before the source file of the same name. A listing follows the
// disk only through the browser, which re-reads a changed folder elsewhere and applies the rows that went
// and came. The parent owns its children. Main thread only.
class FileSystemItem {
public:
    // The place above "/": the computer, whose children are the mounted volumes.
    inline static const QString ComputerPath = QStringLiteral("computer:///");

    // The root's path is stored with symbolic links resolved; the items its listings make keep the paths
    // of their folders' entries, so that a link shows (and is renamed and trashed) under its own name.
    FileSystemItem(const QString& path, FileSystemItem* parent, const FileTreeContext* context);
    FileSystemItem(const FileSystemItem&) = delete;
    FileSystemItem& operator=(const FileSystemItem&) = delete;

    // The listed children; empty for a file.
    const std::vector<std::unique_ptr<FileSystemItem>>& children();
    // -1 for a file or a folder that is gone, else the number of children.
    int numberOfChildren();
    FileSystemItem* childAtIndex(int index);
    // The index among the parent's listed children (0 for the root).
    int row() const { return m_row; }
    // Forgets the listing: the next question lists the folder again.
    void clearChildren();
    bool isListed() const { return m_listed; }
    // Changes whenever the listing does (read, forgotten or changed by rows); unique among all items.
    quint64 listingGeneration() const { return m_listingGeneration; }

    // The listed children as entries, and the options a listing of this folder is read with now.
    std::vector<FolderEntry> listedEntries() const;
    FolderListingOptions listingOptions() const;
    // Row changes of the listing (the model announces them): the rows first..last go; the entries come at
    // the index; the listing becomes the entries, all of them new items.
    void removeChildren(int first, int last);
    void insertChildren(int at, const std::vector<FolderEntry>& entries);
    void replaceChildren(const std::vector<FolderEntry>& entries);

    // The file's name on disk.
    QString relativePath() const;
    const QString& fullPath() const { return m_path; }
    // The file the path names with every symbolic link resolved (what opening a link opens); the path
    // itself when it cannot be resolved.
    QString targetPath() const;
    QString displayName() const;
    // Names are shown as they are on disk, extensions included.
    static QString displayNameForPath(const QString& path);
    FileSystemItem* parent() const { return m_parent; }
    QIcon icon() const;
    void setIcon(const QIcon& icon) { m_icon = icon; }
    bool isDirectory() const;
    // Whether the listing found a symbolic link (its path is the link's own).
    bool isLink() const { return m_isLink; }
    // Whether the item may be renamed in place: its folder is writable, and with the folder's sticky bit
    // the user owns the item or the folder. Asked once per item (a refresh makes new items).
    bool isWritable() const;

    // Sibling order: folders first when asked, then case-insensitive names, with a ".h" file right before
    // the other files of its base name.
    static bool lessThan(const FileSystemItem& a, const FileSystemItem& b, bool foldersOnTop);

private:
    FileSystemItem(const FolderEntry& entry, FileSystemItem* parent, const FileTreeContext* context);
    void list();
    void listVolumes();
    bool computeIsWritable() const;
    QStringList listingPath() const;
    void renumberChildrenFrom(int first);
    void listingChanged();

    QString m_path;
    FileSystemItem* m_parent = nullptr;
    const FileTreeContext* m_context = nullptr;
    std::vector<std::unique_ptr<FileSystemItem>> m_children;
    int m_row = 0;
    quint64 m_listingGeneration = 0;
    bool m_listed = false;
    // Set when the listing found no folder: the item has no children at all (-1).
    bool m_noChildren = false;
    bool m_isLink = false;
    mutable std::optional<bool> m_isDirectory;
    mutable std::optional<bool> m_isWritable;
    // Whether this folder's items may be renamed, and then whether only by their owners.
    struct FolderAccess {
        bool renamable = false;
        bool ownersOnly = false;
    };
    static FolderAccess folderAccessOf(const QString& path);
    FolderAccess childrenFolderAccess() const;
    mutable std::optional<FolderAccess> m_childrenFolderAccess;
    mutable std::optional<QIcon> m_icon;
    mutable QString m_displayName;
};

} // namespace qv
