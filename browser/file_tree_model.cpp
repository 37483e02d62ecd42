/*
 * Presents the browser's item tree to a Qt view, one column wide. Each index carries a raw pointer
 * to its FileSystemItem; itemAt and indexOf translate between the two, and the root item stands
 * for the invalid index. The shape of the tree changes through setRootItem, applyListing and
 * dropListing, which put the edit between the matching begin and end calls so that the view stays
 * in step. Drops are handed to two callbacks.
 */
#include "browser/file_tree_model.h"

#include "browser/file_system_item.h"
#include "platform/file_name_encoding.h"

#include <QMimeData>
#include <QUrl>

namespace qv {

FileTreeModel::FileTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

FileTreeModel::~FileTreeModel() = default;

// Indexes hold raw item pointers and the assignment destroys the old tree, so it must sit inside
// the reset: the view then gives up its indexes instead of following them into freed items.
void FileTreeModel::setRootItem(std::unique_ptr<FileSystemItem> root)
{
    beginResetModel();
    m_root = std::move(root);
    endResetModel();
}

void FileTreeModel::applyListing(
    FileSystemItem* folder, const FolderListingDifference& difference, const std::vector<FolderEntry>& now)
{
    const QModelIndex parent = indexOf(folder);
    if (difference.reordered) {
        const int count = int(folder->children().size());
        // beginRemoveRows needs a last row no smaller than the first, so an empty folder, whose
        // range would be 0 to -1, is passed over. The same goes for an empty new listing below.
        if (count > 0) {
            beginRemoveRows(parent, 0, count - 1);
            folder->replaceChildren({});
            endRemoveRows();
        }
        if (!now.empty()) {
            beginInsertRows(parent, 0, int(now.size()) - 1);
            folder->replaceChildren(now);
            endInsertRows();
        }
        return;
    }
    // Runs of rows from the end, so that the indexes still to remove stay valid.
    const std::vector<int>& removed = difference.removedRows;
    // The row numbers must be ascending for runs to be found. With removed rows 2, 3 and 7 the
    // first pass removes 7 alone and the second removes 2 to 3 in one call.
    for (size_t end = removed.size(); end > 0;) {
        size_t begin = end - 1;
        while (begin > 0 && removed[begin - 1] == removed[begin] - 1)
            --begin;
        beginRemoveRows(parent, removed[begin], removed[end - 1]);
        folder->removeChildren(removed[begin], removed[end - 1]);
        endRemoveRows();
        end = begin;
    }
    // Runs of new rows from the start: each goes where the new listing has it.
    const auto& inserted = difference.inserted;
    // Row numbers here count in the finished listing, so earlier runs must be in place first. New
    // rows 1, 2 and 5 become one insertion of two entries at 1, then one at 5.
    for (size_t begin = 0; begin < inserted.size();) {
        size_t end = begin + 1;
        while (end < inserted.size() && inserted[end].first == inserted[end - 1].first + 1)
            ++end;
        std::vector<FolderEntry> entries;
        entries.reserve(end - begin);
        for (size_t i = begin; i < end; ++i)
            entries.push_back(inserted[i].second);
        const int at = inserted[begin].first;
        beginInsertRows(parent, at, at + int(entries.size()) - 1);
        folder->insertChildren(at, entries);
        endInsertRows();
        begin = end;
    }
}

void FileTreeModel::dropListing(FileSystemItem* folder)
{
    // An unlisted folder has nothing to forget; a listed but empty one is cleared without row
    // signals, since no row goes.
    if (!folder->isListed())
        return;
    const int count = int(folder->children().size());
    if (count > 0) {
        beginRemoveRows(indexOf(folder), 0, count - 1);
        folder->clearChildren();
        endRemoveRows();
    } else {
        folder->clearChildren();
    }
}

FileSystemItem* FileTreeModel::itemAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    return static_cast<FileSystemItem*>(index.internalPointer());
}

QModelIndex FileTreeModel::indexOf(const FileSystemItem* item) const
{
    // The root has no row of its own, so it gives the invalid index, Qt's name for the top level;
    // parent() relies on this for top-level items.
    if (!item || item == m_root.get() || !item->parent())
        return {};
    return createIndex(item->row(), 0, const_cast<FileSystemItem*>(item));
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    FileSystemItem* folder = parent.isValid() ? itemAt(parent) : m_root.get();
    FileSystemItem* child = folder ? folder->childAtIndex(row) : nullptr;
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const
{
    const FileSystemItem* item = itemAt(child);
    return item ? indexOf(item->parent()) : QModelIndex();
}

int FileTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    FileSystemItem* folder = parent.isValid() ? itemAt(parent) : m_root.get();
    // A negative count is shown as no rows.
    return folder ? std::max(folder->numberOfChildren(), 0) : 0;
}

int FileTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool FileTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_root != nullptr;
    const FileSystemItem* item = itemAt(parent);
    // A listed folder knows; an unlisted one is not read just to draw its expander.
    return item && item->isDirectory() && (!item->isListed() || const_cast<FileSystemItem*>(item)->numberOfChildren() > 0);
}

QVariant FileTreeModel::data(const QModelIndex& index, int role) const
{
    const FileSystemItem* item = itemAt(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->displayName();
    case Qt::DecorationRole:
        return item->icon();
    case Qt::ToolTipRole:
        return shownFileName(item->fullPath());
    case PathRole:
        return item->fullPath();
    case IsDirectoryRole:
        return item->isDirectory();
    default:
        return {};
    }
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // A drop on a file goes to its folder; a name can be edited where the item can be renamed.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (const FileSystemItem* item = itemAt(index); item && item->isWritable())
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList FileTreeModel::mimeTypes() const
{
    return { QStringLiteral("text/uri-list") };
}

QMimeData* FileTreeModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        if (const FileSystemItem* item = itemAt(index); item && index.column() == 0)
            urls.append(QUrl::fromLocalFile(item->fullPath()));
    }
    // The caller takes ownership of this object, which is made even when no index yields a file.
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions FileTreeModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions FileTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool FileTreeModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction action, int, int, const QModelIndex& parent) const
{
    // The row and column are ignored, so a drop between two rows counts as a drop on their parent.
    // Without a validator the drop is refused.
    return m_validator && data && m_validator(data, action, parent);
}

bool FileTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int, const QModelIndex& parent)
{
    return m_dropHandler && data && m_dropHandler(data, action, parent);
}

} // namespace qv
