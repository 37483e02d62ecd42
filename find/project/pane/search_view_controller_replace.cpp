// Replacing the results of a project search: the replace control, the items it takes, the replace's
// questions and what the list shows afterwards.
#include "find/project/pane/search_view_controller.h"

#include "controls/alert.h"
#include "find/bar/find_bar_segmented_control.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/project_replace.h"
#include "find/project/project_search.h"

#include <QItemSelectionModel>
#include <QLayout>
#include <QMenu>
#include <QSet>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace qv {

namespace {

// The layout, of `layout` and those nested in it, that holds the widget.
QLayout* layoutHolding(QLayout* layout, QWidget* widget)
{
    // Null ends the recursion: a view may have no layout, and itemAt(i)->layout() is null for an
    // item that holds a widget or a spacer.
    if (!layout)
        return nullptr;
    // indexOf() knows only this layout's own items. A widget in a nested layout gives -1 here and
    // is found by the loop below.
    if (layout->indexOf(widget) >= 0)
        return layout;
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* found = layoutHolding(layout->itemAt(i)->layout(), widget))
            return found;
    }
    return nullptr;
}

// Tells whether a result can still take a replace: none is running on it, none was done and none
// failed. A null replacedString() means "not replaced"; an empty one that is not null counts as
// replaced.
bool isReplaceable(const SearchResultItemPtr& item)
{
    return item && !item->replaceInProgress && item->replacedString().isNull() && !item->replaceError();
}

} // namespace

// Creates the replace object and wires its callbacks to this controller, the model and the search.
// The model, the search and the outline must exist by now, and the outline must already have its
// model, because setting a model gives a view a new selection model and the connection below would
// stay with the old one.
void SearchViewController::setUpReplace()
{
    m_replace = new ProjectReplace(this);
    QPointer<SearchViewController> self(this);
    // The report is queued, so it runs later from the controller's event loop and not inside the
    // replace's own call. The last argument is true only for an empty label with a negative value,
    // such as "" and -1.
    m_replace->progress = [self](double value, const QString& label) {
        QMetaObject::invokeMethod(self.data(), [self, value, label] {
            if (self)
                self->reportSearchProgress(label, value, label.isEmpty() && value < 0);
        }, Qt::QueuedConnection);
    };
    m_replace->askOverwrite = [this](const OverwriteQuestion& question, bool& applyToAll) {
        return askOverwrite(question, applyToAll);
    };
    m_replace->confirmCreatingFolders = [this](const QString& oldName, const QString& newName) {
        return askCreatingFolders(oldName, newName);
    };
    SearchResultsModel* model = m_model;
    // This callback and reflectMove hold plain pointers, so the model and the search must stay the
    // same objects for as long as the replace may call them.
    m_replace->itemDidChange = [model](const DocumentListSearchResultItem* item) { model->dropDisplayString(item); };
    ProjectSearch* search = m_search.get();
    m_replace->reflectMove = [search](const QUrl& from, const QUrl& to, const SearchResultHeaderPtr& header,
                                 std::optional<QList<SearchResultHeaderPtr>>& sorted) {
        search->reflectMovedItem(from, to, header, sorted);
    };
    connect(m_replace, &ProjectReplace::finished, this, &SearchViewController::replaceDidFinish);
    // The buttons depend on the selection, the rows and whether a search runs, so a change of each
    // leads to the same refresh. The start and end of a replace call it directly, from
    // replaceItems() and replaceDidFinish().
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &SearchViewController::updateReplaceSegmentedControl);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SearchViewController::updateReplaceSegmentedControl);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SearchViewController::updateReplaceSegmentedControl);
    connect(m_search.get(), &ProjectSearch::searchFinished, this, &SearchViewController::updateReplaceSegmentedControl);
}

bool SearchViewController::isReplacing() const
{
    return m_replace && m_replace->isRunning();
}

// Enables "Replace Selected" and "Replace All" from the present results. The first call that finds
// a find bar also takes the control over from it; without a bar or control it returns, and a later
// call tries again.
void SearchViewController::updateReplaceSegmentedControl()
{
    if (!m_replaceControl) {
        FindBarViewController* bar = m_driver->findBarViewController();
        // Where the bar had it: beside or under the replacement, showing with the replace row.
        QLayout* place = bar && bar->replaceSegmentedControl() && bar->replaceView()
            ? layoutHolding(bar->replaceView()->layout(), bar->replaceSegmentedControl())
            : nullptr;
        // The layout is looked up before this call, while the control still has its place in the
        // bar.
        FindBarSegmentedControl* control = bar ? bar->detachReplaceSegmentedControl() : nullptr;
        if (!control)
            return;
        m_replaceControl = control;
        control->button(0)->setText(tr("Replace Selected"));
        control->button(1)->setText(tr("Replace All"));
        control->button(2)->hide();
        for (int segment = 0; segment < 3; ++segment)
            control->button(segment)->setToolTip(QString());
        // Connected only in this branch, which runs once, so a click is not handled twice.
        connect(control, &FindBarSegmentedControl::clicked, this,
            [this](int segment) { replaceSegmentedControlDidClickSegment(segment); });
        if (place)
            place->addWidget(control);
    }
    // While no search is current, the list may still show the one before, and its results can be
    // replaced too.
    const std::optional<TextFinderSearch>& shown
        = m_search->currentSearch() ? m_search->currentSearch() : m_search->previousSearch();
    const TextFinderSearch now = m_search->searchState();
    // Results count only while the find fields still say what was searched for. After a search for
    // "foo", typing "food" or changing the case setting disables both buttons until the fields
    // match again.
    const bool current = shown && shown->searchString == now.searchString && shown->ignoreCase == now.ignoreCase
        && shown->matchingType == now.matchingType && !m_search->isSearching() && !isReplacing();
    bool selected = false;
    bool any = false;
    if (current) {
        for (const QModelIndex& row : m_outline->selectionModel()->selectedRows()) {
            // itemAt() is asked first because headerAt() answers for a result's row as well,
            // giving the header it belongs to.
            if (const SearchResultItemPtr item = m_model->itemAt(row)) {
                selected = selected || isReplaceable(item);
            } else if (const SearchResultHeaderPtr header = m_model->headerAt(row)) {
                selected = selected || std::any_of(header->children.begin(), header->children.end(), isReplaceable);
            }
            if (selected)
                break;
        }
        // A replaceable result in the selection already proves that "Replace All" has work, so the
        // scan of the whole list is skipped.
        any = selected;
        for (const SearchResultHeaderPtr& header : m_search->items()) {
            if (any)
                break;
            any = std::any_of(header->children.begin(), header->children.end(), isReplaceable);
        }
    }
    m_replaceControl->setSegmentEnabled(0, selected);
    m_replaceControl->setSegmentEnabled(1, any);
}

// Collects the selected results in list order, without duplicates. A header stands for all its
// results, unless only some of them are selected in its expanded rows; then just those are taken.
QList<SearchResultItemPtr> SearchViewController::selectedItemsForReplace() const
{
    QList<QModelIndex> rows = m_outline->selectionModel()->selectedRows();
    // Sorts by header row, then by place under it: the header in row 2 gives (2, 0) and its first
    // result (2, 1). A header thus comes before its own results, which the use of `taken` relies
    // on.
    const auto order = [](const QModelIndex& index) {
        const QModelIndex header = index.parent().isValid() ? index.parent() : index;
        return std::pair { header.row(), index.parent().isValid() ? index.row() + 1 : 0 };
    };
    std::sort(rows.begin(), rows.end(), [&](const QModelIndex& a, const QModelIndex& b) { return order(a) < order(b); });
    QList<SearchResultItemPtr> items;
    QSet<QPersistentModelIndex> taken;
    for (const QModelIndex& row : std::as_const(rows)) {
        if (taken.contains(row))
            continue;
        if (const SearchResultItemPtr item = m_model->itemAt(row)) {
            taken.insert(row);
            items.append(item);
            continue;
        }
        const SearchResultHeaderPtr header = m_model->headerAt(row);
        if (!header)
            continue;
        // The children of a collapsed header have no rows.
        int selectedChildren = 0;
        const int children = m_model->rowCount(row);
        if (m_outline->isExpanded(row)) {
            for (int child = 0; child < children; ++child)
                selectedChildren += m_outline->selectionModel()->isSelected(m_model->index(child, 0, row)) ? 1 : 0;
        }
        // With 2 of 5 results selected the header adds nothing, and the two come in through their
        // own rows. With none or all 5 selected the header brings the whole group.
        if (selectedChildren > 0 && selectedChildren < children)
            continue;
        items.append(header->children);
        // Marks the rows the header has covered, so that selected results among them are not added
        // again later in the loop.
        for (int child = 0; child < children; ++child)
            taken.insert(m_model->index(child, 0, row));
    }
    return items;
}

// Segment 1 takes the results of every header, segment 0 the selected ones. The list is not
// filtered by isReplaceable() here.
void SearchViewController::replaceSegmentedControlDidClickSegment(int segment)
{
    QList<SearchResultItemPtr> items;
    if (segment == 1) {
        for (const SearchResultHeaderPtr& header : m_search->items())
            items.append(header->children);
    } else if (segment == 0) {
        items = selectedItemsForReplace();
    }
    replaceItems(items, false);
}

// Starts a replace, or with `isUndo` the undoing of one. Both use the driver's present replacement
// text and end in replaceDidFinish().
void SearchViewController::replaceItems(const QList<SearchResultItemPtr>& items, bool isUndo)
{
    const QString replacement = m_driver->replacement();
    // When start() refuses, the search has not yet been told of a replace, so there is nothing to
    // take back.
    if (!m_replace->start(items, replacement, isUndo, m_options.replaceOverwrite)) {
        beep();
        return;
    }
    m_search->setReplaceInProgress(true);
    updateReplaceSegmentedControl();
}

// Brings the list up to date after a replace: clears the in-progress flag, reloads the rows,
// restores the selection and scrolls to a failure.
void SearchViewController::replaceDidFinish(const QList<SearchResultItemPtr>& items, bool moved)
{
    m_search->setReplaceInProgress(false);
    if (moved)
        updateWherePopUp();
    // Persistent indexes are kept because plain ones may not be used after the model changes.
    // Those whose rows do not survive the reload turn invalid and are skipped below.
    QList<QPersistentModelIndex> selected;
    for (const QModelIndex& row : m_outline->selectionModel()->selectedRows())
        selected.append(row);
    m_model->clearDisplayCache();
    m_model->reload();
    // Opens every header, also those collapsed before, so the results can be seen when they are
    // selected and scrolled to.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_outline->setExpanded(m_model->index(row, 0), true);
    for (const QPersistentModelIndex& row : std::as_const(selected)) {
        if (row.isValid())
            m_outline->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    updateReplaceSegmentedControl();
    updateFooter();
    // The first failure in the order the replace was given.
    for (const SearchResultItemPtr& item : items) {
        if (!item->replaceError())
            continue;
        const SearchResultHeaderPtr header = item->parent.lock();
        const int headerRow = header ? int(m_search->items().indexOf(header)) : -1;
        const int childRow = header ? int(header->children.indexOf(item)) : -1;
        // A failed result that is no longer in the list has no row to show, so the loop goes on to
        // the next failure.
        if (headerRow >= 0 && childRow >= 0) {
            m_outline->scrollTo(m_model->index(childRow, 0, m_model->index(headerRow, 0)));
            break;
        }
    }
}

// Adds the replace or undo commands for the given rows, set off by separators. Nothing is added
// when neither applies.
void SearchViewController::addReplaceItemsToMenu(QMenu& menu, const QList<QModelIndex>& rows)
{
    QList<SearchResultItemPtr> undoList;
    QList<SearchResultItemPtr> replaceList;
    QSet<const DocumentListSearchResultHeaderItem*> headersWithChildRows;
    // A header whose results are also among the rows is passed over below: those rows speak for
    // themselves, and counting the header too would list them twice.
    for (const QModelIndex& row : rows) {
        if (row.parent().isValid())
            headersWithChildRows.insert(m_model->headerAt(row).get());
    }
    for (const QModelIndex& row : rows) {
        if (const SearchResultItemPtr item = m_model->itemAt(row)) {
            (item->replacedString().isNull() ? replaceList : undoList).append(item);
        } else if (const SearchResultHeaderPtr header = m_model->headerAt(row);
                   header && !headersWithChildRows.contains(header.get())) {
            for (const SearchResultItemPtr& child : header->children)
                (child->replacedString().isNull() ? replaceList : undoList).append(child);
        }
    }
    const bool replacing = m_search->textFinder().operation() == TextFinderOperation::Replace;
    QList<QAction*> added;
    // Undo wins over replace for mixed rows: with 2 replaced and 3 unreplaced results the menu
    // offers "Undo Replace of 2 Results" and no replace of the other 3.
    if (!undoList.isEmpty()) {
        const QString title = undoList.size() == 1 ? tr("Undo Replace")
                                                   : tr("Undo Replace of %1 Results").arg(undoList.size());
        added.append(menu.addAction(title, this, [this, undoList] { replaceItems(undoList, true); }));
    } else if (replacing && !replaceList.isEmpty()) {
        const QString title = replaceList.size() == 1 ? tr("Replace 1 Result")
                                                      : tr("Replace %1 Results").arg(replaceList.size());
        added.append(menu.addAction(title, this, [this, replaceList] { replaceItems(replaceList, false); }));
    }
    // Refreshes the control first, since the test below reads the enabled state of its "Replace
    // All" segment.
    updateReplaceSegmentedControl();
    if (replacing && m_replaceControl && m_replaceControl->isSegmentEnabled(1))
        added.append(menu.addAction(tr("Replace All"), this, [this] { replaceSegmentedControlDidClickSegment(1); }));
    if (!added.isEmpty()) {
        menu.insertSeparator(added.first());
        menu.addSeparator();
    }
}

// Asks whether to overwrite. A handler, when set, answers in place of the alert. The answer stays
// "no" unless the "Replace" button's action runs.
bool SearchViewController::askOverwrite(const OverwriteQuestion& question, bool& applyToAll)
{
    if (overwriteQuestionHandler)
        return overwriteQuestionHandler(question, applyToAll);
    bool replace = false;
    AlertOptions options;
    options.message = question.message;
    options.informativeText = question.informativeText;
    options.window = window();
    options.style = AlertStyle::Warning;
    options.suppressCheckboxTitle = tr("Apply to All");
    // The callbacks write to locals and to the caller's variable by reference, so they must not
    // run after quickMessage() has returned.
    options.suppressCheckboxEndBlock = [&applyToAll](bool ticked) { applyToAll = ticked; };
    options.buttons = { { tr("Replace"), [&replace] { replace = true; } }, { tr("Don't Replace"), [] {} } };
    Alert::quickMessage(options);
    return replace;
}

// Works as askOverwrite() does: a set handler answers first, and without a press of "Create
// Folders" the result is false.
bool SearchViewController::askCreatingFolders(const QString& oldName, const QString& newName)
{
    if (createFoldersQuestionHandler)
        return createFoldersQuestionHandler(oldName, newName);
    bool create = false;
    AlertOptions options;
    options.message = tr("The new name \"%1\" holds \"/\". Do you want to create the folders it names?").arg(newName);
    options.informativeText = tr("You are attempting to rename \"%1\" to \"%2\".").arg(oldName, newName);
    options.window = window();
    options.style = AlertStyle::Warning;
    options.buttons = { { tr("Create Folders"), [&create] { create = true; } }, { tr("Don't Rename"), [] {} } };
    Alert::quickMessage(options);
    return create;
}

// Moves the selection to the row after the last selected one. When there is none, the selection
// stays as it is.
void SearchViewController::selectRowAfterReplace()
{
    QList<QModelIndex> rows = m_outline->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // selectedRows() promises no order, so the last row is found by position, with the same keys
    // as in selectedItemsForReplace().
    const auto order = [](const QModelIndex& index) {
        return index.parent().isValid() ? std::pair { index.parent().row(), index.row() + 1 } : std::pair { index.row(), 0 };
    };
    const QModelIndex last = *std::max_element(
        rows.begin(), rows.end(), [&](const QModelIndex& a, const QModelIndex& b) { return order(a) < order(b); });
    QModelIndex next;
    // After a header comes the next header, skipping its own results. After a result comes the row
    // displayed below it, which may be the next header.
    if (!last.parent().isValid()) {
        next = m_model->index(last.row() + 1, 0);
    } else {
        next = m_outline->indexBelow(last);
    }
    if (next.isValid())
        m_outline->selectionModel()->select(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace qv
