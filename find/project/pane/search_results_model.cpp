/*
 * Presents the search's results as a two-level tree, files with their matches below, and prepares
 * what the delegate paints. m_items is a copy of the search's list, brought up to date by reload()
 * and update(), and indexes find their file through a row number stored in their id. For a match,
 * data() goes through displayContext(), which reads the text, cuts the context, adds colours and
 * caches the outcome under m_cacheLock. Callers must drop cached entries when the text behind them
 * changes.
 */
#include "find/project/pane/search_results_model.h"

#include "controls/symbol_kind_image.h"
#include "controls/url_opening.h"
#include "documents/document.h"
#include "documents/document_editor_interface.h"
#include "find/project/document_editor.h"
#include "find/project/pane/search_result_delegate.h"
#include "find/project/project_search.h"
#include "platform/text/text_attributes.h"
#include "syntax/scoped_text_storage.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPoint>

#include <algorithm>

namespace qv {

namespace {

// A header row has the id 0; a match row the row of its header plus 1.
constexpr quintptr HeaderId = 0;

} // namespace

SearchResultsModel::SearchResultsModel(ProjectSearch& search, QObject* parent)
    : QAbstractItemModel(parent)
    , m_search(search)
{
}

void SearchResultsModel::reload()
{
    beginResetModel();
    m_items = m_search.items();
    endResetModel();
}

// Returns the first row that may be new. With 10 files shown and 13 found, rows 10 to 12 are
// inserted and 10 is returned; after a reset the answer is 0, and with nothing new it is the
// number of files shown.
int SearchResultsModel::update()
{
    const QList<SearchResultHeaderPtr>& items = m_search.items();
    const qsizetype shown = m_items.size();
    // A batch only appends files; a new search or a reset starts over.
    const bool appended = shown > 0 && items.size() >= shown && items.at(0) == m_items.at(0)
        && items.at(shown - 1) == m_items.at(shown - 1);
    if (!appended) {
        reload();
        return 0;
    }
    if (items.size() > shown) {
        // Qt requires this call before the data changes and endInsertRows() after it, so m_items
        // must be replaced between the two.
        beginInsertRows({}, int(shown), int(items.size() - 1));
        m_items = items;
        endInsertRows();
    }
    return int(shown);
}

// Works for both levels: a header's own row is used directly, while a match with id 4 belongs to
// header row 3. The bounds check yields null for an index that no longer fits the list.
SearchResultHeaderPtr SearchResultsModel::headerAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const qsizetype row = index.internalId() == HeaderId ? index.row() : qsizetype(index.internalId() - 1);
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

// Null for a header row, which is how data() tells the two levels apart.
SearchResultItemPtr SearchResultsModel::itemAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == HeaderId)
        return nullptr;
    const SearchResultHeaderPtr header = headerAt(index);
    return header && index.row() < header->children.size() ? header->children.at(index.row()) : nullptr;
}

// The id of a match holds its header's row plus 1, so matches of the first file have id 1 and
// cannot be taken for headers. Since the id is a row number, inserting or removing files anywhere
// but at the end would make existing indexes point to the wrong file; such changes need a reset.
QModelIndex SearchResultsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_items.size() ? createIndex(row, 0, HeaderId) : QModelIndex();
    if (parent.internalId() != HeaderId || parent.row() >= m_items.size())
        return {};
    return row < m_items.at(parent.row())->children.size() ? createIndex(row, 0, quintptr(parent.row()) + 1) : QModelIndex();
}

// Undoes the encoding of index(): id 1 leads back to header row 0.
QModelIndex SearchResultsModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == HeaderId)
        return {};
    return createIndex(int(child.internalId() - 1), 0, HeaderId);
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_items.size());
    if (parent.internalId() != HeaderId || parent.row() >= m_items.size())
        return 0;
    return int(m_items.at(parent.row())->children.size());
}

// Answers from the id alone, without looking at the number of matches.
bool SearchResultsModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() || parent.internalId() == HeaderId;
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Falls back to the file's text when no document with an editor is open, and to a null string when
// that cannot be had. Edits may have shortened an open document since the search, so users of a
// match's range have to clamp it, as forMatch() and lineNumber() do.
QString SearchResultsModel::fileText(const DocumentListSearchResultHeaderItem& header, quint64 encoding) const
{
    // An open document shows its text as it is now, edits included.
    if (const auto* document = qobject_cast<const Document*>(header.document.data())) {
        if (const DocumentEditorInterface* editor = document->editor())
            return editor->string();
    }
    const std::optional<ProjectFileText> text = m_search.searchStringForURL(header.URL, encoding, true);
    return text ? text->text : QString();
}

// Appends to context.colors and relies on context.sources to map shown characters back to the
// file, so it needs a context fresh from forMatch().
void SearchResultsModel::addSyntaxColors(SearchResultContext& context, const DocumentListSearchResultHeaderItem& header) const
{
    // An open document lends its colours where its theme and the sidebar are both dark or both light.
    Editor* editor = editorOfDocument(header.document.data());
    ScopedTextStorage* storage = editor ? editor->scopedTextStorage() : nullptr;
    if (!storage || context.sources.isEmpty()
        || editor->isDarkTheme() != SearchResultDelegate::isDark(QGuiApplication::palette()))
        return;
    const Index first = context.sources.first();
    const Index last = context.sources.last();
    // The context may reach beyond the editor's storage, where there are no attributes to read.
    if (last >= storage->length())
        return;
    // Colours are made on the spot only where the parse has already reached.
    const Index hole = storage->firstHoleLocation();
    // With the context starting at 400 and the first hole at 250, nothing is forced; with the hole
    // at 400 or later, or none at all, it is.
    const bool force = hole == NotFound || hole >= first;
    const AttributedStringValue colored = storage->attributedSubstringFromRange(Range(first, last + 1 - first), force);
    const bool darkSidebar = SearchResultDelegate::isDark(QGuiApplication::palette());
    for (qsizetype i = 0; i < context.text.size(); ++i) {
        if (context.text.at(i) == SearchResultContext::LineBreakMark)
            continue;
        // The substring starts at first, so positions in the file are shifted back by it. A
        // collapsed run of blanks takes the colour of its first blank.
        const Attributes attributes = colored.attributesAtIndex(context.sources[i] - first, nullptr);
        QColor color = attributes.value(ForegroundColorAttributeName).value<QColor>();
        if (!color.isValid())
            continue;
        const QColor background = attributes.value(BackgroundColorAttributeName).value<QColor>();
        // A colour with a visible background of its own is left alone; the contrast change is
        // meant for text standing directly on the sidebar.
        if (!background.isValid() || background.alphaF() < 0.05)
            color = SearchResultDelegate::colorByIncreasingContrast(color, darkSidebar);
        // Extends the last run only when the colour is the same and the run ends right here. Equal
        // colours at 0, 1 and 2 give one run of length 3, while a skipped character in between
        // starts a new one.
        if (!context.colors.isEmpty() && context.colors.last().color == color && context.colors.last().range.end() == i)
            ++context.colors.last().range.length;
        else
            context.colors.append({ Range(i, 1), color });
    }
}

// The delegate asks for text, highlight and colours through separate roles, and the cache lets
// them share one computation. An entry stays as computed, even if an open document is edited,
// until it is dropped.
SearchResultContext SearchResultsModel::displayContext(const SearchResultItemPtr& item) const
{
    const bool failed = item->replaceError().has_value();
    // A failed replace bypasses the cache both here and at the end, so a context cached earlier
    // cannot hide the error and the error text is not kept after the failure is cleared.
    if (!failed) {
        QMutexLocker locker(&m_cacheLock);
        if (const auto found = m_displayCache.constFind(item.get()); found != m_displayCache.constEnd())
            return *found;
    }
    // The item does not keep its header alive. If the header is gone, the context is made from an
    // empty string.
    const SearchResultHeaderPtr header = item->parent.lock();
    SearchResultContext context;
    if (item->searchMode == ProjectSearchModeContents) {
        context = SearchResultContext::forMatch(header ? fileText(*header, item->encoding) : QString(), item->matchRange());
        if (header)
            addSyntaxColors(context, *header);
    } else {
        context = SearchResultContext::forNameMatch(
            header ? ProjectSearch::filenameSearchStringForURL(header->URL) : QString(), item->matchRange());
    }
    if (failed) {
        // Adding the message at the end leaves highlight and colour positions valid. In a contents
        // match the line breaks have become marks, so this is the only newline and the delegate
        // can cut there.
        context.text += QLatin1Char('\n') + item->replaceError()->message;
        return context;
    }
    // The lock was not held while the text was read, so two threads may compute the same context;
    // the later insert simply replaces the earlier.
    QMutexLocker locker(&m_cacheLock);
    m_displayCache.insert(item.get(), context);
    return context;
}

// Counts from 1; 0 stands for a name match or a lost header. Each call fetches the text and scans
// it from the beginning, so the cost grows with the match's position.
int SearchResultsModel::lineNumber(const SearchResultItemPtr& item) const
{
    const SearchResultHeaderPtr header = item->parent.lock();
    if (!header || item->searchMode != ProjectSearchModeContents)
        return 0;
    const QString text = fileText(*header, item->encoding);
    const Index end = std::clamp<Index>(item->matchRange().location, 0, text.size());
    int line = 1;
    for (Index i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n')))
            ++line;
    }
    return line;
}

// Neither this nor dropDisplayString() emits dataChanged(), so the views have to be told
// separately to repaint.
void SearchResultsModel::clearDisplayCache()
{
    QMutexLocker locker(&m_cacheLock);
    m_displayCache.clear();
}

// Entries are found by the item's address, so drop one before its item is freed and the address
// can be used again.
void SearchResultsModel::dropDisplayString(const DocumentListSearchResultItem* item)
{
    QMutexLocker locker(&m_cacheLock);
    m_displayCache.remove(item);
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    const SearchResultHeaderPtr header = headerAt(index);
    if (!header)
        return {};
    const QString path = header->URL.toLocalFile();
    const SearchResultItemPtr item = itemAt(index);
    if (!item) {
        const auto* document = qobject_cast<const Document*>(header->document.data());
        switch (role) {
        case Qt::DisplayRole:
            // The name comes from the open document first, then from the m_displayName callback,
            // then from the path. A URL that is not a local file has an empty path and is shown
            // whole.
            if (document)
                return document->fullDisplayName();
            if (m_displayName)
                return m_displayName(path);
            return path.isEmpty() ? header->URL.toString() : QFileInfo(path).fileName();
        case Qt::DecorationRole:
            return document ? document->icon() : BundledIcons::iconForFile(path);
        case Qt::ToolTipRole:
        case PathRole:
            return path;
        case LocationRole:
            return searchResultLocationText(path, m_searchPaths);
        case KindRole:
            return int(RowKind::Header);
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        return displayContext(item).text;
    case HighlightRole: {
        const Range highlight = displayContext(item).highlight;
        return QPoint(int(highlight.location), int(highlight.length));
    }
    case ColorsRole: {
        QVariantList runs;
        // Wrapping the list in a QVariant matters: appending a bare QVariantList would add its
        // three values to runs instead of one nested entry, and the delegate skips entries that do
        // not have exactly three parts.
        for (const SearchResultContext::ColorRun& run : displayContext(item).colors)
            runs.append(QVariant(QVariantList { int(run.range.location), int(run.range.length), run.color }));
        return runs;
    }
    case LineBreaksRole: {
        QList<int> breaks;
        for (const Index at : displayContext(item).lineBreaks)
            breaks.append(int(at));
        return QVariant::fromValue(breaks);
    }
    case Qt::ToolTipRole:
        if (const std::optional<Error> error = item->replaceError())
            return QStringLiteral("Error: %1").arg(error->message);
        return {};
    case Qt::DecorationRole: {
        const int badge = SymbolKindImage::Badge;
        if (item->replaceError())
            return SymbolKindImage::imageForKind(QStringLiteral("error"), badge)->icon();
        // Tests for null, not for empty, so a replacement by an empty but non-null string still
        // counts as done. The error test comes first and wins.
        if (!item->replacedString().isNull() && !item->replaceInProgress)
            return SymbolKindImage::imageForKind(QStringLiteral("success"), badge)->icon();
        if (item->searchMode == ProjectSearchModeContents)
            return SymbolKindImage::imageForKind(QStringLiteral("searchresult"), badge)->icon();
        if (const auto* document = qobject_cast<const Document*>(header->document.data()))
            return document->icon();
        return BundledIcons::iconForFile(path);
    }
    case PathRole:
        return path;
    case KindRole:
        return int(item->searchMode == ProjectSearchModeContents ? RowKind::ContentsMatch : RowKind::NameMatch);
    default:
        return {};
    }
}

} // namespace qv
