#pragma once

#include <QAbstractItemModel>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class FileSystemItem;
struct FolderEntry;
struct FolderListingDifference;

// The browser's tree of items as a Qt item model: the root item's children are the top-level rows. Rows
// are dragged out as text/uri-list; drops go to the handler the browser sets. Folders tell that they have
// children without listing them, so that only the folders the view expands are read.
class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1, IsDirectoryRole };

    // Answers whether a drop of the data onto the row (the root for an invalid index) is taken.
    using DropValidator = std::function<bool(const QMimeData* data, Qt::DropAction action, const QModelIndex& target)>;
    using DropHandler = std::function<bool(const QMimeData* data, Qt::DropAction action, const QModelIndex& target)>;

    explicit FileTreeModel(QObject* parent = nullptr);
    ~FileTreeModel() override;

    // Replaces the whole tree (a reset of the model).
    void setRootItem(std::unique_ptr<FileSystemItem> root);
    // Applies a re-read listing of a listed folder as removed and inserted rows (a folder whose order
    // changed is replaced whole: its rows go and come back).
    void applyListing(FileSystemItem* folder, const FolderListingDifference& difference, const std::vector<FolderEntry>& now);
    // Forgets a folder's listing (its rows go); it is read again when next asked for.
    void dropListing(FileSystemItem* folder);
    FileSystemItem* rootItem() const { return m_root.get(); }
    FileSystemItem* itemAt(const QModelIndex& index) const;
    QModelIndex indexOf(const FileSystemItem* item) const;
    void setDropValidator(DropValidator validator) { m_validator = std::move(validator); }
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
        const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
        const QModelIndex& parent) override;

private:
    std::unique_ptr<FileSystemItem> m_root;
    DropValidator m_validator;
    DropHandler m_dropHandler;
};

} // namespace qv
