/*
 * Acts on the rows of the result list: opens their documents, copies their paths or lines, and
 * builds their context menu. Clicks and the menu's "Open" end in openDocumentForItem(), which
 * finds or opens the file's document and stores it in the header. rowsActedOn() settles which rows
 * the menu and the copying of lines apply to. documentDidOpen() works from the other side, tying a
 * document opened by other means to the headers that show its file.
 */
#include "find/project/pane/search_view_controller.h"

#include "find/project/pane/search_view_controller_p.h"
#include "documents/document.h"
#include "documents/document_editor_interface.h"
#include "find/project/pane/search_file_browser.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/project_search.h"
#include "foundation/string_paths.h"
#include "platform/file_name_encoding.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QTreeView>

#include <algorithm>

namespace qv {

using namespace detail;

// ---- Results

void SearchViewController::openDocumentForItem(const QModelIndex& index)
{
    // A result's row gives its file's header here, so the document is found the same way for both
    // kinds of row.
    const SearchResultHeaderPtr header = m_model->headerAt(index);
    if (!header)
        return;
    const SearchResultItemPtr item = m_model->itemAt(index);
    const bool contentsMatch = item && item->searchMode == ProjectSearchModeContents;
    auto* document = qobject_cast<Document*>(header->document.data());
    if (!document && header->URL.isLocalFile() && m_services.openDocument)
        document = qobject_cast<Document*>(m_services.openDocument(header->URL.toLocalFile()));
    if (!document)
        return;
    // Kept so that the next result of this file reuses the document, and a single click no longer
    // checks the file's size.
    if (!header->document)
        header->document = document;
    document->showWindows();
    // A header, or a result that is not a match in the contents, has no range to jump to; showing
    // the window is enough.
    if (!contentsMatch)
        return;
    if (DocumentEditorInterface* editor = document->editor())
        editor->jumpToRange(item->matchRange(), true, true, false);
    // The cached text is dropped before the repaint, so the row is drawn from a freshly made one.
    m_model->dropDisplayString(item.get());
    m_outline->update(index);
}

// Opens a match in the contents on a plain click. Headers and other kinds of result need a double
// click.
void SearchViewController::outlineViewSingleClick(const QModelIndex& index, Qt::KeyboardModifiers modifiers)
{
    // Ctrl alone is the click that adds or removes a row, so it must not open anything. Masking
    // first keeps other modifiers, such as the keypad's, from spoiling the comparison.
    if (commandModifiers(modifiers) == Qt::ControlModifier)
        return;
    if (!index.isValid() || m_outline->selectionModel()->selectedRows().size() != 1)
        return;
    const SearchResultItemPtr item = m_model->itemAt(index);
    if (!item || item->searchMode != ProjectSearchModeContents)
        return;
    const SearchResultHeaderPtr header = m_model->headerAt(index);
    if (!header->document) {
        // A file of 9,999,999 bytes still opens and one of 10,000,000 does not. When the status
        // can't be read, opening is tried anyway.
        const std::optional<struct stat> status = fileStatus(header->URL.toLocalFile());
        if (status && status->st_size > SingleClickFileSizeLimit)
            return;
    }
    openDocumentForItem(index);
}

// Opens all selected rows, not just the clicked one, provided the clicked one is among them.
void SearchViewController::outlineViewDoubleClick(const QModelIndex& index, Qt::KeyboardModifiers modifiers)
{
    if (commandModifiers(modifiers) == Qt::ControlModifier || !index.isValid())
        return;
    if (!m_outline->selectionModel()->isSelected(index))
        return;
    QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    // Sorted by place on screen, so documents open from top to bottom and the lowest row's comes
    // last.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_outline->visualRect(a).top() < m_outline->visualRect(b).top();
    });
    for (const QModelIndex& row : std::as_const(rows))
        openDocumentForItem(row);
}

// A click outside the selection acts on that row alone and leaves the selection as it is. A click
// inside it, or an invalid index, means the selected rows from top to bottom.
QList<QModelIndex> SearchViewController::rowsActedOn(const QModelIndex& clicked) const
{
    QModelIndexList selected = m_outline->selectionModel()->selectedRows();
    if (clicked.isValid() && !m_outline->selectionModel()->isSelected(clicked))
        return { clicked };
    std::sort(selected.begin(), selected.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_outline->visualRect(a).top() < m_outline->visualRect(b).top();
    });
    return selected;
}

void SearchViewController::copyPaths(const QList<QModelIndex>& rows)
{
    QStringList paths;
    for (const QModelIndex& row : rows) {
        if (const SearchResultHeaderPtr header = m_model->headerAt(row)) {
            const QString path = header->URL.isLocalFile() ? header->URL.toLocalFile() : header->URL.toString();
            // Several results of one file share its path, which is copied once.
            if (!path.isEmpty() && !paths.contains(path))
                paths.append(path);
        }
    }
    // With nothing to copy the clipboard keeps what it held.
    if (paths.isEmpty()) {
        beep();
        return;
    }
    QApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
}

// Copies one line per selected row: the bare path for a header or a match outside the contents,
// otherwise path, line number and text, as in "/src/a.cpp:12: int x;".
void SearchViewController::copySelectedRows()
{
    QStringList lines;
    for (const QModelIndex& row : rowsActedOn({})) {
        const SearchResultHeaderPtr header = m_model->headerAt(row);
        if (!header)
            continue;
        const QString path = header->URL.isLocalFile() ? header->URL.toLocalFile() : header->URL.toString();
        const SearchResultItemPtr item = m_model->itemAt(row);
        if (!item || item->searchMode != ProjectSearchModeContents) {
            lines.append(path);
            continue;
        }
        // Only the first line of the context is taken, so a match over several lines still gives
        // one line.
        lines.append(QStringLiteral("%1:%2: %3").arg(path).arg(m_model->lineNumber(item)).arg(
            m_model->displayContext(item).text.section(QLatin1Char('\n'), 0, 0)));
    }
    if (lines.isEmpty()) {
        beep();
        return;
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

// Builds the menu for a clicked row and hands it to the caller, who owns it and must keep it while
// an action may be chosen.
std::unique_ptr<QMenu> SearchViewController::contextMenuForRow(const QModelIndex& clicked)
{
    auto menu = std::make_unique<QMenu>();
    const QList<QModelIndex> rows = rowsActedOn(clicked);
    // The actions run after this method has returned, when rows may have moved, so they keep
    // persistent indexes.
    QList<QPersistentModelIndex> persistent;
    for (const QModelIndex& row : rows)
        persistent.append(row);
    if (!rows.isEmpty()) {
        menu->addAction(tr("Open"), this, [this, persistent] {
            for (const QPersistentModelIndex& row : persistent)
                openDocumentForItem(row);
        });
        addReplaceItemsToMenu(*menu, rows);
        menu->addAction(tr("Copy Path%1").arg(rows.size() == 1 ? QString() : QStringLiteral("s")), this, [this, persistent] {
            QList<QModelIndex> indexes;
            for (const QPersistentModelIndex& row : persistent)
                indexes.append(row);
            copyPaths(indexes);
        });
        const SearchResultHeaderPtr header = m_model->headerAt(rows.first());
        const auto* document = header ? qobject_cast<const Document*>(header->document.data()) : nullptr;
        // Offered for a single row only, and not when its document has no file path.
        if (rows.size() == 1 && header && (!document || !document->filePath().isEmpty())) {
            const QString path = header->URL.toLocalFile();
            menu->addAction(tr("Show in File Navigator"), this, [this, path] {
                SearchFileBrowser* files = browser();
                if (!files) {
                    beep();
                    return;
                }
                // The browser's present folder is tried first. Only when the file isn't found
                // there does it change to the file's own folder and try once more.
                if (!files->selectItemWithPath(path)) {
                    files->setPath(QFileInfo(path).absolutePath());
                    if (!files->selectItemWithPath(path)) {
                        beep();
                        return;
                    }
                }
                files->show();
            });
        }
        menu->addAction(tr("Show in File Manager"), this, [this, persistent] {
            QStringList paths;
            for (const QPersistentModelIndex& row : persistent) {
                if (const SearchResultHeaderPtr h = m_model->headerAt(row); h && h->URL.isLocalFile()
                    && !paths.contains(h->URL.toLocalFile()))
                    paths.append(h->URL.toLocalFile());
            }
            if (!paths.isEmpty() && m_services.showInFileManager)
                m_services.showInFileManager(paths);
        });
    }
    if (!menu->isEmpty() && !menu->actions().last()->isSeparator())
        menu->addSeparator();
    // Counts the rows on display: 2 headers, one of them expanded with 3 results, give (1 + 3) + 1
    // = 5. "Select All" is offered while fewer are selected.
    const int total = [this] {
        int count = 0;
        for (int row = 0; row < m_model->rowCount(); ++row)
            count += 1 + (m_outline->isExpanded(m_model->index(row, 0)) ? m_model->rowCount(m_model->index(row, 0)) : 0);
        return count;
    }();
    const int selected = int(m_outline->selectionModel()->selectedRows().size());
    if (selected < total)
        menu->addAction(tr("Select All"), m_outline, &QTreeView::selectAll);
    if (selected > 0)
        menu->addAction(tr("Deselect All"), m_outline, &QTreeView::clearSelection);
    return menu;
}

// ---- Documents

void SearchViewController::documentDidOpen(QObject* opened)
{
    auto* document = qobject_cast<Document*>(opened);
    if (!document || document->filePath().isEmpty())
        return;
    bool any = false;
    // The loop doesn't stop at the first hit, so more than one header with the same path is
    // served.
    for (const SearchResultHeaderPtr& header : m_search->items()) {
        if (header->URL.isLocalFile() && isEqualToPath(header->URL.toLocalFile(), document->filePath())) {
            header->document = document;
            // The cached texts were made before this document was known, so they are dropped and
            // made anew at the repaint below.
            for (const SearchResultItemPtr& item : header->children)
                m_model->dropDisplayString(item.get());
            any = true;
        }
    }
    if (any)
        m_outline->viewport()->update();
}

} // namespace qv
