#pragma once

#include "find/project/file_identity.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <span>

namespace qv {

// One item met by a folder walk, as lstat saw it, with what its link points at for links.
struct WalkedItem {
    QString path;
    QString name;
    bool isDirectory = false; // a real folder; a link to a folder is not one
    bool isSymlink = false;
    bool isRegularFile = false; // a regular file, or a link to one
    qint64 size = 0; // of the regular file; -1 where not looked at
    FileIdentity identity; // of the regular file (a link's target); invalid where not looked at
};

struct FolderWalkOptions {
    bool subfolders = true; // false: the start folder's children only
    bool hiddenFiles = false; // dot names
    bool sorted = true; // each folder's children by name, ignoring case
    // false: a file's kind and size are left out (isRegularFile false, size 0) where the listing tells
    // folders from other items, which saves a stat per file.
    bool fileDetails = true;
    // false: a file the listing tells is a regular file is reported as one without a stat, with a size of
    // -1 and no identity, for a caller that looks at the file once it has opened it.
    bool regularFileDetails = true;
    // Folder names (exact, case kept) that get no item and are not entered.
    QSet<QString> excludedDirectories;
    // Whether the folders are listed ahead of the walk, by a thread of its own, while the handler takes
    // the items of those listed before; else each is listed by the walking thread when its turn comes.
    // The items come in the same order either way.
    bool listAhead = false;
    // How many threads list ahead of the walk; 0 for a few.
    int listingThreads = 0;
    // For a prepared walk: the most items of a folder prepared together, and how many bytes what was
    // prepared ahead of the walk may hold before the listing threads wait for it.
    int itemsPerPiece = 64;
    qint64 preparedBytesAhead = 16'000'000;
};

// What a listing thread made of a run of a folder's items ahead of the walk's turn (see
// FolderWalker::walkPrepared).
class PreparedItems {
public:
    virtual ~PreparedItems() = default;
    // The memory it holds, in bytes, about.
    virtual qint64 heldBytes() const = 0;
};

// A folder held open so that the folders below it are opened by their paths from it without passing
// through a link: a folder of the tree that another program swaps for a link while a walk runs is not
// followed out of the tree, as a path opened from the top would be.
class FolderTreeRoot {
public:
    explicit FolderTreeRoot(const QString& path);
    ~FolderTreeRoot();
    FolderTreeRoot(const FolderTreeRoot&) = delete;
    FolderTreeRoot& operator=(const FolderTreeRoot&) = delete;

    // Opens the folder at `path`, the root or a path below it, for reading its entries; -1 with errno set
    // when it cannot, ELOOP or EXDEV where a link stands on the way.
    int openFolder(const QString& path) const;

private:
    QString m_path;
    QString m_prefix;
    int m_fd = -1;
};

// Lists a folder tree level by level, without following links: a linked folder is reported but not
// entered, and a folder is entered once by its (device, inode) identity, so that a mount loop ends.
// FIFOs, sockets and devices are reported (their kind is in the item) but never opened.
// The handler answers whether to go on, and is called on the walking thread; an unreadable folder is
// skipped.
class FolderWalker {
public:
    using Handler = std::function<bool(const WalkedItem& item)>;

    static void walk(const QString& folder, const FolderWalkOptions& options, const Handler& handler);

    // Called on any listing thread (and on the walking thread), several at once, for a run of a listed
    // folder's items, in no particular order.
    using Prepare = std::function<std::unique_ptr<PreparedItems>(std::span<const WalkedItem> items)>;
    // Called on the walking thread for each run of items in the walk's order, with what `prepare` made of
    // it; answers whether to go on.
    using PreparedHandler = std::function<bool(std::span<const WalkedItem> items, std::unique_ptr<PreparedItems> prepared)>;
    // A walk as walk() with `listAhead`, whose folders' items are also prepared by the listing threads
    // ahead of the walk, a run of at most `itemsPerPiece` at a time: the walk's work (reading the files,
    // say) is shared by the threads while the handler still takes it in the walk's order.
    static void walkPrepared(const QString& folder, const FolderWalkOptions& options, const Prepare& prepare,
        const PreparedHandler& handler);
    // The item at `path` itself (lstat, and stat of a link's target).
    static WalkedItem itemAtPath(const QString& path);
};

} // namespace qv
