#pragma once

#include "find/project/pane/search_result_context.h"
#include "find/project/search_result_items.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <functional>

namespace qv {

class ProjectSearch;

// The project search results as a tree: one row per file (a header) and under it one row per match.
// Rows read the engine's result list; reload() follows it after each change. A match's line of context
// is made when first shown and kept until the item or its file changes (the display cache, which the
// replace work of other threads may also drop entries of, under its lock). Main thread only otherwise.
class SearchResultsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        HighlightRole, // QPoint(location, length) of the match in the display text
        LineBreaksRole, // QList<int>: where the line break marks stand
        LocationRole, // a header's location text
        PathRole, // the file's path
        ColorsRole, // QVariantList of [start, length, QColor]: the syntax colours of the context
    };
    enum class RowKind { Header, ContentsMatch, NameMatch };

    explicit SearchResultsModel(ProjectSearch& search, QObject* parent = nullptr);

    ProjectSearch& search() const { return m_search; }
    // Shows the engine's results as they now are.
    void reload();
    // Follows the engine's results: new files after the shown ones are added as rows, any other change
    // reloads. Answers the first new row (0 after a reload).
    int update();
    void setSearchPaths(const QStringList& paths) { m_searchPaths = paths; }
    void setDisplayNameForPath(std::function<QString(const QString&)> name) { m_displayName = std::move(name); }

    SearchResultHeaderPtr headerAt(const QModelIndex& index) const;
    // Null for a header row.
    SearchResultItemPtr itemAt(const QModelIndex& index) const;
    QModelIndex indexForHeader(int row) const { return index(row, 0); }

    // The context shown for a match (made and cached on first use).
    SearchResultContext displayContext(const SearchResultItemPtr& item) const;
    // The 1-based line of a contents match in its file's text now; 0 for a name match.
    int lineNumber(const SearchResultItemPtr& item) const;
    void clearDisplayCache();
    void dropDisplayString(const DocumentListSearchResultItem* item);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString fileText(const DocumentListSearchResultHeaderItem& header, quint64 encoding) const;
    void addSyntaxColors(SearchResultContext& context, const DocumentListSearchResultHeaderItem& header) const;

    ProjectSearch& m_search;
    QStringList m_searchPaths;
    std::function<QString(const QString&)> m_displayName;
    // The rows shown: taken from the engine at each reload, so that the rows stay as the view knows them.
    QList<SearchResultHeaderPtr> m_items;
    mutable QMutex m_cacheLock;
    mutable QHash<const DocumentListSearchResultItem*, SearchResultContext> m_displayCache;
};

} // namespace qv
