/*
 * Supplies the rows of a key bindings table and turns edits made there into changes of a key
 * binding set. updateTableData rebuilds the rows: gatherRows picks bindings for the current
 * segment, offer filters them and attaches a key cell, sortRows orders them, and the earlier
 * selection is restored by binding. Edits are framed by willChangeSet and didChangeSet on the
 * manager, with the set usually fetched again after the first call, so that the change lands in
 * whichever set is current by then. Questions and prompts may be answered later, so their
 * callbacks hold guarded pointers and test them before acting.
 */
#include "keybindings/ui/keyboard_pane.h"

#include "foundation/fuzzy_matcher.h"
#include "foundation/string_transforms.h"
#include "keybindings/compound_command_code.h"
#include "keybindings/ui/key_equivalent_cell.h"

#include <QApplication>
#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace qv {

namespace {

// In milliseconds and shared by all panes of the process. Zero or less commits at once, because
// setCompoundCommandCode starts a timer only for a positive delay.
int s_commitDelay = 1000;

// The in-process pasteboards of copied rows, by name.
QHash<QString, QVariantList>& pasteboards()
{
    // Being static, the boards outlive any single pane, so rows copied in one pane can be pasted
    // in another.
    static QHash<QString, QVariantList> boards;
    return boards;
}

bool isCompoundCommand(const KeyBinding& binding)
{
    // The commands sit in either of two forms, a list or a dictionary; setCompoundCommandCode
    // fills one and clears the other.
    return binding.hasCompoundCommandArray() || binding.hasCompoundCommandDictionary();
}

QString jsonStringFragment(const QString& text)
{
    // Wrapping the text in a one-element array makes Qt do the escaping: the title a"b is written
    // as ["a\"b"], and without the brackets "a\"b" remains, quotes included, ready to be spliced
    // into command code.
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2).trimmed(); // drop the brackets
    if (!json.startsWith(u'"'))
        json = u'"' + json + u'"';
    return json;
}

} // namespace

void KeyboardPane::setCommitDelay(int milliseconds)
{
    // Applies to later edits; a commit that is already waiting keeps the delay it was started
    // with.
    s_commitDelay = milliseconds;
}

KeyboardPane::KeyboardPane(KeyBindings& manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    // The rows are rebuilt before the signal is passed on, so listeners of the pane find a table
    // that already matches the new sets.
    connect(&m_manager, &KeyBindings::setsChanged, this, [this] {
        updateTableData();
        Q_EMIT setsChanged();
    });
    updateTableData();
}

KeyboardPane::~KeyboardPane()
{
    // The cells are created in offer without a parent, so the pane has to delete them itself.
    for (const RowCell& row : std::as_const(m_cells))
        delete row.cell.data();
}

KeyBindingSet* KeyboardPane::setOfCurrentTab() const
{
    // All tabs but the global one edit the active set. The result can be null.
    return m_segment == GlobalSegment ? m_manager.globalSet() : m_manager.activeSet();
}

// Asks through the confirm hook if there is one, otherwise through a modal box. A hook may call
// done much later, even after the pane is gone, so callers must not capture a bare this.
void KeyboardPane::ask(const QString& message, const QString& informativeText, std::function<void(bool)> done)
{
    if (confirm) {
        confirm(message, informativeText, std::move(done));
        return;
    }
    QMessageBox box(
        QMessageBox::Warning, QString(), message, QMessageBox::Ok | QMessageBox::Cancel, window ? window() : nullptr);
    box.setInformativeText(informativeText);
    done(box.exec() == QMessageBox::Ok);
}

void KeyboardPane::showErrorMessage(const QString& message)
{
    if (showError) {
        showError(message);
        return;
    }
    QMessageBox::warning(window ? window() : nullptr, QString(), message);
}

// -- Rows --

void KeyboardPane::setSegment(int segment)
{
    // Out-of-range values move to the nearest tab: -1 becomes 0 and 7 becomes 3.
    m_segment = std::clamp(segment, 0, 3);
    m_filter.clear();
    // Cached titles depend on the tab: an untitled binding shows its bare command under
    // CommandsSegment and a menu path elsewhere, so titles from the old tab would be wrong on the
    // new one.
    m_displayTitles.clear();
    updateTableData();
    Q_EMIT segmentChanged(m_segment);
}

void KeyboardPane::setFilter(const QString& filter)
{
    m_filter = filter;
    updateTableData();
}

void KeyboardPane::scheduleUpdateTableData()
{
    // Requests made before the event loop runs again share a single rebuild.
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call to updateTableData clears the flag, and the queued run then has nothing
        // left to do.
        if (m_updateScheduled)
            updateTableData();
    });
}

void KeyboardPane::tableBecameVisible()
{
    // The completeness mark, the index and the cached titles are all dropped before the rebuild,
    // which would otherwise go on using titles and keys worked out from an earlier state of the
    // menus.
    m_manager.menuPaths().clearDidEnsureCompleteMainMenu();
    m_manager.invalidateIndex();
    m_displayTitles.clear();
    updateTableData();
}

void KeyboardPane::dropCellsOfReleasedBindings()
{
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        // Held only here: the binding left every set and the command bindings.
        if (it->binding.use_count() == 1 && !(it->cell && it->cell->isRecording())) {
            // The binding lets go of the cell before the cell is deleted, so it is not left with a
            // pointer to freed memory.
            it->binding->setCell(nullptr);
            delete it->cell.data();
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_displayTitles.begin(); it != m_displayTitles.end();)
        it = it->binding.use_count() == 1 ? m_displayTitles.erase(it) : std::next(it);
}

// Builds the table anew from the sets, the menus and the filter. Of several selected rows just the
// first is carried over, and it is lost too if its binding no longer has a row.
void KeyboardPane::updateTableData()
{
    // Cancels a queued rebuild, since this call does its work.
    m_updateScheduled = false;
    m_manager.menuPaths().ensureCompleteMainMenu();
    m_sortedMenuTitlesValid = false;
    // Remembered as a binding and not as a row number, because filtering and sorting can move it
    // to another row.
    const KeyBindingPtr remembered = m_selection.isEmpty() ? nullptr : m_selection.front();
    const bool wasEditing = remembered && remembered == m_editingTitle;
    // The rows must go before dropCellsOfReleasedBindings runs: that step counts the owners of a
    // binding, and a row still in the table would count as one.
    m_tableData.clear();
    m_rowProblems.clear();
    m_takenKeys.clear();
    dropCellsOfReleasedBindings();
    gatherRows();
    sortRows();
    // Near duplicates are found by comparing neighbours, so this has to follow the sort.
    if (m_segment == MenuCommandsSegment)
        removeNearDuplicates();
    m_selection.clear();
    if (remembered && m_tableData.contains(remembered))
        m_selection.append(remembered);
    // Views must reload before title editing restarts, because startEditingTitle names a row of
    // the new table.
    Q_EMIT tableReloaded();
    if (wasEditing && !m_selection.isEmpty())
        Q_EMIT startEditingTitle(rowOfBinding(remembered.get()));
    updateTableViewSelection();
}

void KeyboardPane::gatherRows()
{
    // From CompoundCommandsSegment upward the rows come straight from one set; the lower tabs
    // divide the manager's active command bindings between them.
    if (m_segment >= CompoundCommandsSegment) {
        if (KeyBindingSet* set = setOfCurrentTab()) {
            for (const KeyBindingPtr& binding : set->keyBindings()) {
                if (isCompoundCommand(*binding))
                    offer(binding);
            }
        }
        return;
    }
    const CommandRegistry& registry = m_manager.registry();
    for (const KeyBindingPtr& binding : m_manager.allActiveCommandBindings()) {
        const QString command = binding->command();
        if (command.isEmpty())
            continue;
        const bool bindable = registry.isBindableCommandName(command);
        // Bindable names go to the commands tab. The menu tab takes the rest, and also bindable
        // names whose display title differs from the command, for instance because a menu item was
        // found for them, so one binding can appear on both tabs.
        if (m_segment == CommandsSegment) {
            if (bindable)
                offer(binding);
        } else if (!bindable || displayTitleForBinding(binding) != command) {
            offer(binding);
        }
    }
}

// Appends the binding as a row, or returns false if the filter rejects it. The cell is made the
// first time and reused by later rebuilds, so a key recording in progress survives them.
bool KeyboardPane::offer(const KeyBindingPtr& binding)
{
    if (!m_filter.isEmpty()) {
        // A rank of 0 means no match. A binding with a key can also pass on its key, compared as
        // stored, as its display name and as its shortcut text, so typing a shortcut finds its row
        // as well.
        const FuzzyRank titleRank = fuzzySearchCharacters(
            displayTitleForBinding(binding), m_filter, nullptr, FuzzySearchOption::EnforceCharacterOrder);
        const QString key = binding->keyEquivalent();
        if (key.isEmpty()) {
            if (titleRank == 0)
                return false;
        } else if (titleRank == 0 && fuzzySearchCharacters(key, m_filter) == 0
            && fuzzySearchCharacters(KeyDisplayNames::displayName(key), m_filter) == 0
            && fuzzySearchCharacters(KeyDisplayNames::shortcutText(key), m_filter) == 0) {
            return false;
        }
    }
    KeyEquivalentCell* cell = m_cells.value(binding.get()).cell;
    if (!cell) {
        cell = new KeyEquivalentCell;
        cell->setShowsClearButton(true);
        cell->setSupportsAllEvents(false);
        connect(cell, &KeyEquivalentCell::action, this, &KeyboardPane::keyEquivalentCellAction);
        m_cells.insert(binding.get(), { binding, cell });
        binding->setCell(cell);
    }
    // Set on every pass, because a reused cell may still carry the text of an earlier state, such
    // as before a key was assigned.
    cell->setUnsetDisplayString(binding->hasCompoundCommandDictionary() && binding->keyEquivalent().isEmpty()
            ? QStringLiteral("Custom")
            : QStringLiteral("None"));
    // A key that another binding takes first is shown on that binding's row only, as the menus show it.
    QString shownKey = binding->keyEquivalent();
    if (const KeyBindingPtr taker = bindingTakingKeyOf(*binding)) {
        // Kept for problemOfRow, which gives this text when the manager reports no problem of its
        // own.
        m_takenKeys.insert(binding.get(),
            taker->command() == BindingIndex::noopCommand()
                ? QStringLiteral("Its key %1 is turned off by another binding").arg(KeyDisplayNames::shortcutText(shownKey))
                : QStringLiteral("Its key %1 runs \u201c%2\u201d instead")
                      .arg(KeyDisplayNames::shortcutText(shownKey), displayTitleForBinding(taker)));
        // Just the cell is blanked; the binding keeps its key and shows it again once nothing else
        // takes it.
        shownKey = QString("");
    }
    // A cell that is recording is left alone, since a new title would interfere with what the user
    // is entering.
    if (!cell->isRecording() && cell->title() != shownKey)
        cell->setTitle(shownKey);
    m_tableData.append(binding);
    return true;
}

// Returns the binding that gets this one's key, or null if there is no conflict. With holders A
// and B, a binding C running another command yields A; B itself yields null, as does any binding
// running the same command as A or B.
KeyBindingPtr KeyboardPane::bindingTakingKeyOf(const KeyBinding& binding) const
{
    const QString key = binding.keyEquivalent();
    // Without a key, an enabled state and a command there is nothing that could be taken away.
    if (key.isEmpty() || binding.disabled() || binding.command().isEmpty())
        return nullptr;
    const QList<KeyBindingPtr> holders = m_manager.runnableBindingsForKey(key);
    for (const KeyBindingPtr& holder : holders) {
        if (holder.get() == &binding || holder->command() == binding.command())
            return nullptr;
    }
    return holders.isEmpty() ? nullptr : holders.first();
}

QStringList KeyboardPane::sortedMenuItemTitles()
{
    // The list stays valid until the next updateTableData, so one rebuild walks the menus at most
    // once.
    if (m_sortedMenuTitlesValid)
        return m_sortedMenuTitles;
    // Set ahead of the menu check, so an empty result for a missing main menu is remembered too.
    m_sortedMenuTitlesValid = true;
    m_sortedMenuTitles.clear();
    QMenu* main = m_manager.menuPaths().mainMenu();
    if (!main)
        return {};
    QStringList topLevel;
    for (const QAction* item : main->actions())
        topLevel.append(MenuPaths::titleOfItem(item));
    QStringList titles;
    m_manager.menuPaths().traverseMenu(main, [&](QAction* item, bool&) {
        const QString title = displayTitleForMenuItem(item);
        // Items with the same full title share one entry and therefore one sort position.
        if (!titles.contains(title))
            titles.append(title);
    });
    auto position = [&topLevel](const QString& title) {
        // Only the part before the first separator is compared, which is the top-level menu. A
        // title whose menu is not found goes behind all the others.
        const qsizetype index = topLevel.indexOf(title.section(TitleSeparator, 0, 0));
        return index < 0 ? topLevel.size() : index;
    };
    // A stable sort keeps the order of the menu walk within each top-level menu.
    std::stable_sort(
        titles.begin(), titles.end(), [&](const QString& a, const QString& b) { return position(a) < position(b); });
    m_sortedMenuTitles = titles;
    return m_sortedMenuTitles;
}

void KeyboardPane::sortRows()
{
    QHash<QString, qsizetype> menuPositions;
    if (m_segment == MenuCommandsSegment) {
        const QStringList titles = sortedMenuItemTitles();
        for (qsizetype i = 0; i < titles.size(); ++i)
            menuPositions.insert(titles[i], i);
    }
    // Collation keys once per row: comparing through the collator in the sort costs far more.
    QCollator caseSensitive;
    // Numeric mode compares digits by value, so Tab 2 comes before Tab 10.
    caseSensitive.setNumericMode(true);
    caseSensitive.setCaseSensitivity(Qt::CaseSensitive);
    QCollator caseInsensitive;
    caseInsensitive.setNumericMode(true);
    caseInsensitive.setCaseSensitivity(Qt::CaseInsensitive);
    struct Row {
        KeyBindingPtr binding;
        qsizetype menuPosition;
        QCollatorSortKey display;
        QCollatorSortKey title;
        QCollatorSortKey command;
    };
    std::vector<Row> rows;
    rows.reserve(std::size_t(m_tableData.size()));
    for (const KeyBindingPtr& binding : std::as_const(m_tableData)) {
        const QString display = m_segment == MenuCommandsSegment ? displayTitleForBinding(binding) : QString();
        // A title found in no menu gets the position after the last one: with 120 menu titles at 0
        // to 119 it gets 120 and sorts below them. On other tabs the map is empty and the position
        // plays no part.
        rows.push_back({ binding, menuPositions.value(display, menuPositions.size()), caseSensitive.sortKey(display),
            caseInsensitive.sortKey(binding->title()), caseInsensitive.sortKey(binding->command()) });
    }
    // The menu tab follows the order of the menus first. Ties, and all rows of the other tabs, are
    // ordered by title and then by command, ignoring case.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        if (m_segment == MenuCommandsSegment) {
            if (a.menuPosition != b.menuPosition)
                return a.menuPosition < b.menuPosition;
            if (const int c = a.display.compare(b.display))
                return c < 0;
        }
        if (const int c = a.title.compare(b.title))
            return c < 0;
        if (const int c = a.command.compare(b.command))
            return c < 0;
        // With all else equal, the original goes above its duplicates. Two equal rows give false
        // both ways, as the sort requires of its comparison.
        return !a.binding->isDuplicate() && b.binding->isDuplicate();
    });
    for (qsizetype i = 0; i < m_tableData.size(); ++i)
        m_tableData[i] = rows[std::size_t(i)].binding;
}

// Drops rows that repeat the row beside them. It relies on sortRows having put equal display
// titles next to each other, and looks at one pair of neighbours at a time.
void KeyboardPane::removeNearDuplicates()
{
    const CommandRegistry& registry = m_manager.registry();
    for (qsizetype i = 1; i < m_tableData.size();) {
        const KeyBindingPtr& previousRow = m_tableData[i - 1];
        const KeyBindingPtr& currentRow = m_tableData[i];
        KeyBinding& previous = *previousRow;
        KeyBinding& current = *currentRow;
        const QString previousDefault = previous.defaultKeyEquivalent();
        const bool previousBindable = registry.isBindableCommandName(previous.command());
        const bool currentBindable = registry.isBindableCommandName(current.command());
        // Two keyless rows of one item (its menu path and its command name) are one row as well.
        const bool sameKeys = previousDefault.isEmpty()
            ? current.defaultKeyEquivalent().isEmpty() && previous.keyEquivalent().isEmpty()
                && current.keyEquivalent().isEmpty()
            : previousDefault == current.defaultKeyEquivalent();
        // One command may appear under its menu path and under its bindable name. The pair counts
        // as one item if the titles agree and exactly one of the two names is bindable.
        if (sameKeys
            && displayTitleForBinding(previousRow) == displayTitleForBinding(currentRow)
            && previousBindable != currentBindable) {
            // The bindable name stays: if it is the row above, the row at i goes, otherwise the
            // row above goes.
            m_tableData.removeAt(previousBindable ? i : i - 1);
            // previousRow and currentRow refer into the list and must not be used after a removal.
            // The index stays as it is, so the next pass compares the pair that has closed up
            // around the gap.
            continue;
        }
        // An item without any key beside a row of the same item that has one (its command, bound by
        // the set) is that row again.
        const auto keyless = [](KeyBinding& binding) {
            // A row whose key was cleared but which has a default is not keyless, so it stays in
            // the table and can still be reset.
            return binding.keyEquivalent().isEmpty() && binding.defaultKeyEquivalent().isEmpty();
        };
        if (keyless(previous) != keyless(current)
            && displayTitleForBinding(previousRow) == displayTitleForBinding(currentRow)) {
            // The row with a key is kept, as it carries more information than its keyless
            // neighbour.
            m_tableData.removeAt(keyless(previous) ? i - 1 : i);
            continue;
        }
        ++i;
    }
}

// Climbs from the item to the top-level menu, putting each title in front of those already found.
// Without the last title the climb starts at the parent instead.
QString KeyboardPane::displayTitleForMenuItem(const QAction* item, bool addPlaceholders, bool includeLastMenuTitle)
{
    // The match is lazy, so each quoted name is replaced on its own: Move "a" to "b" becomes Move
    // "*" to "*", not Move "*".
    static const QRegularExpression quoted(QStringLiteral("\".*?\""));
    QStringList parts;
    const QAction* at = includeLastMenuTitle ? item : MenuPaths::parentItem(item);
    for (; at; at = MenuPaths::parentItem(at)) {
        QString title = MenuPaths::titleOfItem(at);
        if (addPlaceholders)
            title.replace(quoted, QStringLiteral("\"*\""));
        parts.prepend(title);
    }
    return parts.join(TitleSeparator);
}

QString KeyboardPane::displayTitleForBinding(const KeyBindingPtr& binding)
{
    // A title of its own wins and bypasses the cache, so a renamed binding shows its new name at
    // once.
    if (!binding->title().isEmpty())
        return binding->title();
    // Cached titles are thrown away when the tab changes or the table becomes visible, not on
    // every rebuild.
    if (auto it = m_displayTitles.constFind(binding.get()); it != m_displayTitles.cend())
        return it->title;
    const QString command = binding->command();
    QString title;
    if (m_segment == CommandsSegment) {
        title = command;
    } else {
        QMenu* main = m_manager.menuPaths().mainMenu();
        QAction* item = main ? m_manager.menuPaths().menuItemForPath(command, main) : nullptr;
        if (item) {
            title = displayTitleForMenuItem(item);
        } else {
            title = command;
            // Without a matching menu item the path itself serves as title: MainMenu/File/Open
            // loses its first 9 characters, and the remaining slash becomes the title separator.
            if (title.startsWith(QStringLiteral("MainMenu/")))
                title.remove(0, 9);
            title.replace(u'/', TitleSeparator);
        }
    }
    m_displayTitles.insert(binding.get(), { binding, title });
    return title;
}

KeyEquivalentCell* KeyboardPane::cellForBinding(const KeyBinding& binding) const
{
    return m_cells.value(&binding).cell;
}

int KeyboardPane::rowOfBinding(const KeyBinding* binding) const
{
    // Searches the visible rows by address. A binding hidden by the filter or belonging to another
    // tab gives -1.
    for (int row = 0; row < m_tableData.size(); ++row) {
        if (m_tableData[row].get() == binding)
            return row;
    }
    return -1;
}

bool KeyboardPane::rowShowsReset(int row) const
{
    if (row < 0 || row >= m_tableData.size())
        return false;
    KeyBinding& binding = *m_tableData[row];
    const QString defaultKey = binding.defaultKeyEquivalent();
    // A reset is offered where a default exists and the current key differs from it, which
    // includes a key that was cleared.
    return !defaultKey.isEmpty() && defaultKey != binding.keyEquivalent();
}

bool KeyboardPane::resetColumnShown(int first, int last) const
{
    // The range is inclusive and is cut to the table: from -2 to 50 over 10 rows checks rows 0 to
    // 9.
    for (int row = std::max(first, 0); row <= last && row < m_tableData.size(); ++row) {
        if (rowShowsReset(row))
            return true;
    }
    return false;
}

QString KeyboardPane::toolTipForRow(int row, const QString& column)
{
    if (row < 0 || row >= m_tableData.size())
        return {};
    if (column == QLatin1String("title") || column == QLatin1String("reset")) {
        const QString defaultKey = m_tableData[row]->defaultKeyEquivalent();
        return QStringLiteral("Default Key Binding: %1")
            .arg(defaultKey.isEmpty() ? QStringLiteral("None") : KeyDisplayNames::shortcutText(defaultKey));
    }
    if (column == QLatin1String("enabled"))
        return QStringLiteral("Enable or disable this item");
    return {};
}

// -- Selection --

QList<int> KeyboardPane::selectedRows() const
{
    QList<int> rows;
    // The selection is stored as bindings, so those without a row are skipped here. The result is
    // in table order, whatever order they were selected in.
    for (const KeyBindingPtr& binding : m_selection) {
        const int row = rowOfBinding(binding.get());
        if (row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void KeyboardPane::selectRows(const QList<int>& rows)
{
    QList<KeyBindingPtr> selection;
    for (int row : rows) {
        if (row >= 0 && row < m_tableData.size())
            selection.append(m_tableData[row]);
    }
    // The order counts too: the same rows given in another order are a change, because
    // updateTableData carries over the first entry.
    if (selection == m_selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
    updateTableViewSelection();
}

KeyBindingPtr KeyboardPane::firstSelectedBinding() const
{
    // First means topmost in the table, not first selected.
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? nullptr : m_tableData[rows.front()];
}

QList<int> KeyboardPane::selectedOrClickedRows() const
{
    const QList<int> selected = selectedRows();
    // A click outside the selection acts on that row alone, a click inside it on the whole
    // selection. A row number beyond the end of the table is ignored.
    if (m_clickedRow >= 0 && m_clickedRow < m_tableData.size() && !selected.contains(m_clickedRow))
        return { m_clickedRow };
    return selected;
}

void KeyboardPane::setEditingTitleRow(int row)
{
    // Held as a binding, so that updateTableData can resume editing on its new row. An invalid
    // row, such as -1, ends the editing state.
    m_editingTitle = row >= 0 && row < m_tableData.size() ? m_tableData[row] : nullptr;
}

// Brings the code editor, the delete state and the error marker in line with the topmost selected
// binding, or clears them when there is none.
void KeyboardPane::updateTableViewSelection()
{
    const KeyBindingPtr binding = firstSelectedBinding();
    if (!binding) {
        if (!m_editorText.isEmpty()) {
            m_editorText.clear();
            Q_EMIT editorTextReplaced(QString(), false);
        }
        m_deleteItemEnabled = false;
        setErrorShown(false);
        return;
    }
    if (!m_manager.isDuplicating()) {
        const QString code = binding->compoundCommandCode();
        // Only differing text is sent, so a rebuild that follows a commit does not reset the
        // editor under the user. The field is updated before the signal, so an editor that reports
        // the text back finds nothing changed.
        if (m_editorText != code) {
            m_editorText = code;
            Q_EMIT editorTextReplaced(code, code == CompoundCommandCode::defaultCode());
        }
    }
    // A binding with a default key can be reset but not deleted.
    m_deleteItemEnabled = binding->defaultKeyEquivalent().isEmpty();
    // A compound command whose stored list cannot run shows the error marker until it is edited.
    setErrorShown(m_segment >= CompoundCommandsSegment && !m_manager.problemOfBinding(*binding).isEmpty());
}

QString KeyboardPane::problemOfRow(int row) const
{
    if (row < 0 || row >= m_tableData.size())
        return {};
    // The problem of a row is worked out when first asked for and kept by row number, even if it
    // is empty. That holds because updateTableData clears these entries whenever it rebuilds the
    // rows.
    auto it = m_rowProblems.constFind(row);
    if (it == m_rowProblems.cend())
    {
        QString problem = m_manager.problemOfBinding(*m_tableData[row]);
        // A problem reported by the manager comes before the note about a taken key.
        if (problem.isEmpty())
            problem = m_takenKeys.value(m_tableData[row].get());
        it = m_rowProblems.insert(row, problem);
    }
    return *it;
}

void KeyboardPane::setErrorShown(bool shown)
{
    if (m_errorShown == shown)
        return;
    m_errorShown = shown;
    Q_EMIT errorShownChanged(shown);
}

KeyBindingSet* KeyboardPane::setHoldingBinding(const KeyBinding* binding) const
{
    // Compares addresses, not contents, so a copy of a binding is not mistaken for it. The active
    // set is searched first, and null means that neither set holds it.
    for (KeyBindingSet* set : { m_manager.activeSet(), m_manager.globalSet() }) {
        if (!set)
            continue;
        for (const KeyBindingPtr& each : set->keyBindings()) {
            if (each.get() == binding)
                return set;
        }
    }
    return nullptr;
}

// -- Keys --

void KeyboardPane::keyEquivalentCellAction(KeyEquivalentCell* cell)
{
    // Finds the row from the cell that sent the signal. A cell can outlast its row, for example
    // when the filter hides it, and then there is nothing to edit.
    int row = -1;
    for (int i = 0; i < m_tableData.size() && row < 0; ++i) {
        if (m_cells.value(m_tableData[i].get()).cell == cell)
            row = i;
    }
    if (row < 0) {
        QApplication::beep();
        return;
    }
    const KeyBindingPtr binding = m_tableData[row];
    const QString key = cell->title();
    if (key == binding->keyEquivalent())
        return;
    // The rows above this one, taken before the edit rebuilds the table.
    const QList<KeyBindingPtr> above = m_tableData.mid(0, row);
    KeyBindingSet* set = setOfCurrentTab();
    const QString defaultKey = binding->defaultKeyEquivalent();
    // The manager must hear of the change before the binding is touched. The set is then read
    // again, since the edit belongs in the current one.
    m_manager.willChangeSet(set);
    set = setOfCurrentTab();
    if (!set)
        return;
    binding->setKeyEquivalent(key);
    const bool held = set->keyBindings().contains(binding);
    if (held) {
        // Recording the default key again amounts to a reset, and resetBinding decides whether the
        // set still needs this entry. Duplicates are excluded, because there the entry itself is
        // what the user added.
        if (!defaultKey.isEmpty() && key == defaultKey && !binding->command().isEmpty() && !binding->isDuplicate()) {
            resetBinding(binding);
            return;
        }
    } else if (defaultKey.isNull() || key != defaultKey) {
        // The set does not hold this binding yet, and its key now differs from the default, so it
        // needs an entry there. A null default counts as different even from an empty key.
        if (!binding->command().isEmpty()) {
            // The topmost row above this one that runs the same command and is already in the set,
            // or null if there is none.
            KeyBindingPtr anchor;
            for (const KeyBindingPtr& candidate : above) {
                if (candidate->command() == binding->command() && set->keyBindings().contains(candidate)) {
                    anchor = candidate;
                    break;
                }
            }
            set->addKeyBinding(binding, anchor);
        } else {
            set->addKeyBindingAfter(binding, nullptr);
        }
    }
    set->keyBindingsDidChange();
    m_manager.didChangeSet(set);
}

// Gives a binding its default key back. It first finds the set that holds the binding and the
// default set belonging to it, then looks there to decide whether to set the key, remove the entry
// or just clear the key.
void KeyboardPane::resetBinding(const KeyBindingPtr& binding)
{
    KeyBindingSet* working = nullptr;
    KeyBindingSet* reference = nullptr;
    KeyBindingSet* active = m_manager.activeSet();
    if (active && active->keyBindings().contains(binding)) {
        working = active;
        reference = m_manager.defaultSet();
    } else if (m_manager.globalSet() && m_manager.globalSet()->keyBindings().contains(binding)) {
        working = m_manager.globalSet();
        reference = m_manager.globalDefaultSet();
    }
    const QString defaultKey = binding->defaultKeyEquivalent();
    // Neither set holds the binding, so the default is recorded as a new entry in the active set.
    if (!working) {
        m_manager.willChangeSet(active);
        active = m_manager.activeSet();
        if (!active)
            return;
        binding->setKeyEquivalent(defaultKey);
        active->addKeyBindingAfter(binding, nullptr);
        m_manager.didChangeSet(active);
        return;
    }
    m_manager.willChangeSet(working);
    // The active set is looked up again after willChangeSet; a global set is kept as it is.
    working = working == active ? m_manager.activeSet() : working;
    bool found = false;
    if (reference) {
        for (const KeyBindingPtr& candidate : reference->keyBindings()) {
            // Empty commands and empty identifiers must not match each other, or unrelated
            // compound commands would pass for the same one.
            const bool same = (!binding->command().isEmpty() && candidate->command() == binding->command())
                || (!binding->identifier().isEmpty() && candidate->identifier() == binding->identifier());
            if (same && candidate->keyEquivalent() == defaultKey) {
                found = true;
                break;
            }
        }
    }
    // If the default set has this binding on that key, the key is restored. Otherwise a command
    // binding is removed from the set, while one without a command, whose content would be lost
    // that way, merely loses its key.
    if (found)
        binding->setKeyEquivalent(defaultKey);
    else if (!binding->command().isEmpty())
        working->removeKeyBinding(binding.get());
    else
        binding->setKeyEquivalent(QStringLiteral(""));
    working->keyBindingsDidChange();
    m_manager.didChangeSet(working);
}

void KeyboardPane::resetRow(int row)
{
    if (row >= 0 && row < m_tableData.size())
        resetBinding(m_tableData[row]);
}

void KeyboardPane::setRowEnabled(int row, bool enabled)
{
    if (row < 0 || row >= m_tableData.size())
        return;
    const KeyBindingPtr binding = m_tableData[row];
    KeyBindingSet* set = setOfCurrentTab();
    m_manager.willChangeSet(set);
    set = setOfCurrentTab();
    binding->setDisabled(!enabled);
    if (set) {
        set->keyBindingsDidChange();
        m_manager.didChangeSet(set);
    }
}

// -- Rows: add, delete, copy, paste, rename --

void KeyboardPane::addItem(QWidget* button)
{
    // On the compound tabs a new item starts as a blank command. On the others the user picks from
    // a menu of the commands now in the table, so an active filter shortens that menu as well.
    if (m_segment >= CompoundCommandsSegment) {
        auto binding = std::make_shared<KeyBinding>();
        binding->setTitle(QStringLiteral("Untitled"));
        binding->setKeyEquivalent(QStringLiteral(""));
        binding->setCompoundCommandCode(CompoundCommandCode::defaultCode());
        binding->setCompoundCommandArray(QVariantList {});
        addBinding(binding);
        return;
    }
    auto* menu = new QMenu(button);
    // popup returns at once, so the menu lives on the heap and deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QStringList seen;
    for (const KeyBindingPtr& row : std::as_const(m_tableData)) {
        // One entry per command, although a command can fill several rows.
        if (seen.contains(row->command()))
            continue;
        seen.append(row->command());
        // The handler holds its own reference, because the table may be rebuilt while the menu is
        // open. It adds a copy, which leaves the original row untouched.
        const KeyBindingPtr source = row;
        connect(menu->addAction(displayTitleForBinding(row)), &QAction::triggered, this,
            [this, source] { addBinding(source->copy()); });
    }
    menu->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
}

// Common last step of adding, pasting and duplicating. It alters the binding it is given, so
// callers pass one that nothing else uses.
void KeyboardPane::addBinding(const KeyBindingPtr& binding)
{
    KeyBindingSet* set = setOfCurrentTab();
    if (!set)
        return;
    const bool compound = isCompoundCommand(*binding);
    if (compound) {
        QStringList used;
        for (const KeyBindingPtr& other : set->keyBindings()) {
            if (isCompoundCommand(*other))
                used.append(other->title());
        }
        // The title has to be unique just among the compound commands of this set.
        binding->setTitle(uniqueNumberedStringWithUsedStrings(
            binding->title().isEmpty() ? QStringLiteral("Untitled") : binding->title(), used));
        const QString key = binding->keyEquivalent();
        // A key already in the index is dropped, so a pasted or duplicated command does not
        // compete with the one it came from.
        if (!key.isEmpty() && m_manager.index().containsKey(key))
            binding->setKeyEquivalent(QStringLiteral(""));
    } else {
        binding->setKeyEquivalent(QStringLiteral(""));
    }
    // The mark sorts the row below its original and keeps keyEquivalentCellAction from treating
    // its default key as a reset.
    if (!binding->command().isEmpty())
        binding->setDuplicate(true);
    // With no default key the new row can be deleted and offers no reset.
    binding->setDefaultKeyEquivalent(QStringLiteral(""));

    m_manager.willChangeSet(set);
    set = setOfCurrentTab();
    set->addKeyBindingAfter(binding, nullptr);
    m_manager.didChangeSet(set);

    int row = rowOfBinding(binding.get());
    if (row < 0) {
        // The new row can be missing because the filter hides it or because it belongs on another
        // tab. Switching to the matching tab clears the filter as well, so the row is looked up
        // once more.
        int segment = m_segment;
        if (compound)
            segment = m_segment < CompoundCommandsSegment ? CompoundCommandsSegment : m_segment;
        else
            segment = m_manager.registry().isBindableCommandName(binding->command()) ? CommandsSegment
                                                                                     : MenuCommandsSegment;
        setSegment(segment);
        row = rowOfBinding(binding.get());
        if (row < 0)
            return;
    }
    selectRows({ row });
    if (compound)
        Q_EMIT startEditingTitle(row);
}

void KeyboardPane::deleteItems()
{
    const QList<int> rows = selectedOrClickedRows();
    if (rows.isEmpty())
        return;
    // Collected before asking, since row numbers may have shifted by the time the answer comes.
    QList<KeyBindingPtr> bindings;
    for (int row : rows)
        bindings.append(m_tableData[row]);
    const QString what = bindings.size() == 1
        ? QStringLiteral("the item \"%1\"").arg(displayTitleForBinding(bindings.front()))
        : QStringLiteral("%1 compound commands").arg(bindings.size());
    QPointer<KeyboardPane> self(this);
    ask(QStringLiteral("Are you sure you want to delete %1?").arg(what), QString(), [self, bindings](bool ok) {
        if (!self || !ok)
            return;
        KeyBindingSet* set = self->setOfCurrentTab();
        self->m_manager.willChangeSet(set);
        set = self->setOfCurrentTab();
        if (!set)
            return;
        for (const KeyBindingPtr& binding : bindings) {
            // A row can show a binding that is not stored in this set, and such a row is passed
            // over.
            if (set->keyBindings().contains(binding))
                set->removeKeyBinding(binding.get());
        }
        self->m_manager.didChangeSet(set);
        // Whatever is still selected after the deletion is cut down to its topmost row.
        const QList<int> still = self->selectedRows();
        if (!still.isEmpty())
            self->selectRows({ still.front() });
    });
}

void KeyboardPane::duplicateItems()
{
    // A board with a fresh name leaves the user's own copied rows alone; it is removed again
    // whether or not the copy succeeded.
    const QString board = QStringLiteral("KeyBindings ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (copyItems(board))
        paste(board);
    pasteboards().remove(board);
}

bool KeyboardPane::copyItems(const QString& pasteboard)
{
    const QList<int> rows = selectedOrClickedRows();
    if (rows.isEmpty()) {
        QApplication::beep();
        return false;
    }
    // Rows are stored as dictionaries, not as shared bindings, so later edits do not reach the
    // copy and every paste builds new bindings.
    QVariantList list;
    for (int row : rows) {
        const QVariantMap dictionary = m_tableData[row]->dictionaryRepresentation();
        if (!dictionary.isEmpty())
            list.append(dictionary);
    }
    if (list.isEmpty())
        return false;
    // Replaces what the board held. When there is nothing to copy the function has returned before
    // this, and the earlier contents remain.
    pasteboards().insert(pasteboard, list);
    return true;
}

bool KeyboardPane::canPaste(const QString& pasteboard) const
{
    return !pasteboards().value(pasteboard).isEmpty();
}

void KeyboardPane::paste(const QString& pasteboard)
{
    if (!canPaste(pasteboard)) {
        QApplication::beep();
        return;
    }
    // Added one at a time, so each title is made unique against those pasted just before it.
    for (const QVariant& element : pasteboards().value(pasteboard))
        addBinding(std::make_shared<KeyBinding>(element.toMap()));
}

// Renames a compound command and updates the calls to it in the code of the set's commands, which
// refer to each other by title.
void KeyboardPane::renameCompoundCommand(int row, const QString& title)
{
    if (m_segment < CompoundCommandsSegment || row < 0 || row >= m_tableData.size())
        return;
    const KeyBindingPtr binding = m_tableData[row];
    const QString old = binding->title();
    if (title == old)
        return;
    KeyBindingSet* set = setOfCurrentTab();
    m_manager.willChangeSet(set);
    set = setOfCurrentTab();
    if (!set)
        return;
    QStringList used;
    for (const KeyBindingPtr& other : set->keyBindings())
        used.append(other->title());
    const QString final = uniqueNumberedStringWithUsedStrings(title, used);
    binding->setTitle(final);

    // Group 1 is the call or include selector with its comma, group 2 the quoted old title. For
    // the title Build this finds "callCompoundCommand:", "Build" but not "Build" used for
    // something else. Escaping keeps a dot or bracket in the title from acting as a pattern.
    const QRegularExpression pattern(QStringLiteral("(\"(?:call|include)CompoundCommand:\"\\s*,\\s*)(\"")
        + QRegularExpression::escape(old) + QStringLiteral("\")"));
    const QString replacement = jsonStringFragment(final);
    for (const KeyBindingPtr& other : set->keyBindings()) {
        const QString code = other->compoundCommandCode();
        if (code.isEmpty() || !pattern.match(code).hasMatch())
            continue;
        QString rewritten;
        qsizetype last = 0;
        for (auto it = pattern.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // Copies everything from the end of the last match up to the quoted title, so the
            // selector and its spacing stay exactly as the user wrote them.
            rewritten += QStringView(code).mid(last, match.capturedStart(2) - last);
            rewritten += replacement;
            last = match.capturedEnd(2);
        }
        rewritten += QStringView(code).mid(last);
        // A delay of 0 stores the code at once, and didChangeSet is held back here because the
        // call at the end covers the whole rename.
        setCompoundCommandCode(rewritten, other, 0, false);
    }
    set->keyBindingsDidChange();
    m_manager.didChangeSet(set);
}

void KeyboardPane::fillContextMenu(QMenu* menu)
{
    menu->clear();
    if (m_segment >= CompoundCommandsSegment) {
        connect(menu->addAction(QStringLiteral("Add New Item")), &QAction::triggered, this, [this] { addItem(); });
        menu->addSeparator();
    }
    const QList<int> rows = selectedOrClickedRows();
    // Recording a key makes sense for a single row only, so these entries are left out when
    // several rows are affected.
    if (rows.size() == 1) {
        if (KeyEquivalentCell* cell = cellForBinding(*m_tableData[rows.front()])) {
            connect(
                menu->addAction(QStringLiteral("Change Key")), &QAction::triggered, cell, &KeyEquivalentCell::activate);
            connect(menu->addAction(QStringLiteral("Record Sequence...")), &QAction::triggered, cell,
                &KeyEquivalentCell::activateSequence);
            menu->addSeparator();
        }
    }
    const bool clicked = m_clickedRow >= 0;
    if (clicked)
        connect(menu->addAction(QStringLiteral("Copy")), &QAction::triggered, this, [this] { copyItems(); });
    if (canPaste())
        connect(menu->addAction(QStringLiteral("Paste")), &QAction::triggered, this, [this] { paste(); });
    if (clicked) {
        connect(menu->addAction(QStringLiteral("Duplicate")), &QAction::triggered, this, &KeyboardPane::duplicateItems);
        connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this, &KeyboardPane::deleteItems);
    }
}

void KeyboardPane::resetGlobal()
{
    QPointer<KeyboardPane> self(this);
    ask(QStringLiteral("Are you sure you want to reset the global compound commands to the defaults?"),
        QStringLiteral("This action cannot be undone."), [self](bool ok) {
            if (!self || !ok)
                return;
            KeyBindingSet* global = self->m_manager.globalSet();
            KeyBindingSet* shipped = self->m_manager.globalDefaultSet();
            if (!global || !shipped)
                return;
            self->m_manager.willChangeSet(global);
            // Loading the shipped contents would overwrite the title, so it is saved here and put
            // back afterwards. The read-only mark is left out, which keeps the set editable.
            const QString title = global->title();
            QVariantMap dictionary = shipped->dictionaryRepresentation();
            dictionary.remove(QStringLiteral("readOnly"));
            global->setDictionaryRepresentation(dictionary);
            global->setReadOnly(false);
            global->setTitle(title);
            global->keyBindingsDidChange();
            self->m_manager.didChangeSet(global);
        });
}

// -- Compound-command code --

void KeyboardPane::editorDidChangeText(const QString& text)
{
    // Recorded on every tab, because the check on a delayed commit and updateTableViewSelection
    // both compare against it.
    m_editorText = text;
    if (m_segment < CompoundCommandsSegment)
        return;
    const KeyBindingPtr binding = firstSelectedBinding();
    if (!binding)
        return;
    setErrorShown(false);
    QPointer<KeyboardPane> self(this);
    // Each change starts its own timer. If a is followed by ab, the timer for a finds other text
    // in the editor and does nothing. Once another binding is selected the commit goes ahead, so
    // switching rows does not lose the edit.
    const bool parsed = setCompoundCommandCode(text, binding, s_commitDelay, true, [self, binding, text] {
        return self && (self->firstSelectedBinding() != binding || self->m_editorText == text);
    });
    if (!parsed && firstSelectedBinding())
        setErrorShown(true);
}

// Stores code and the commands parsed from it, now or after a delay. The result tells whether the
// code parsed, not whether it has been stored.
bool KeyboardPane::setCompoundCommandCode(const QString& code, const KeyBindingPtr& binding, int delayMs,
    bool callDidChangeSet, std::function<bool()> validator)
{
    const bool unchanged = code == binding->compoundCommandCode();
    CompoundCommandCode::Parsed parsed = CompoundCommandCode::parse(code);
    QVariant commands = parsed.commands;
    if (!parsed.ok) {
        // Code that does not parse is stored as text, but the commands already present are kept
        // with it, so a half-typed edit does not wipe them.
        if (binding->hasCompoundCommandDictionary())
            commands = binding->compoundCommandDictionary();
        else if (binding->hasCompoundCommandArray())
            commands = binding->compoundCommandArray();
        else
            commands = QVariantList {};
    }
    // Checked after parsing, so that the caller still learns whether the unchanged code is valid.
    if (unchanged)
        return parsed.ok;
    // The set is the one holding the binding now, not whatever tab is showing when the commit runs.
    QPointer<KeyBindingSet> set = setHoldingBinding(binding.get());
    if (!set)
        set = setOfCurrentTab();
    QPointer<KeyboardPane> self(this);
    auto commit = [self, set, binding, code, commands, callDidChangeSet, validator] {
        if (!self || !set || (validator && !validator()))
            return;
        KeyBindings& manager = self->m_manager;
        // Compared before willChangeSet, since the active set may be a different object afterwards
        // and the comparison would no longer hold.
        const bool wasActive = set == manager.activeSet();
        manager.willChangeSet(set);
        KeyBindingSet* target = wasActive ? manager.activeSet() : set.data();
        if (commands.metaType().id() == QMetaType::QVariantMap) {
            // One form is filled and the other cleared, so the binding does not end up with both a
            // dictionary and a list.
            binding->setCompoundCommandDictionary(commands);
            binding->setCompoundCommandArray(QVariant());
        } else {
            binding->setCompoundCommandArray(commands);
            binding->setCompoundCommandDictionary(QVariant());
        }
        binding->setCompoundCommandCode(code);
        target->keyBindingsDidChange();
        if (callDidChangeSet)
            manager.didChangeSet(target);
    };
    // The pane is the timer's context, so a commit still waiting when the pane is destroyed does
    // not run.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, this, commit);
    else
        commit();
    return parsed.ok;
}

// -- Sets --

QStringList KeyboardPane::popupTitles() const
{
    QStringList titles;
    for (const auto& set : m_manager.sets()) {
        // The global set has a tab of its own and cannot be chosen as the active one here.
        if (set->title() != KeyBindingSet::GlobalTitle)
            titles.append(set->title());
    }
    return titles;
}

void KeyboardPane::confirmLoadCommands(KeyBindingSet* set, std::function<void(bool)> done)
{
    // With no set, or no unconfirmed commands in it, there is nothing to ask and done runs at once
    // with true.
    if (!set || !set->loadCommandsUnconfirmed()) {
        done(true);
        return;
    }
    QStringList shown;
    for (const KeyBindingPtr& binding : KeyBindings::loadCommandsOfSet(*set))
        shown.append(binding->title() + QStringLiteral(":\n") + binding->compoundCommandCode());
    QPointer<KeyboardPane> self(this);
    QPointer<KeyBindingSet> guarded(set);
    ask(QStringLiteral("The key bindings set \"%1\" runs these commands in every editor when it is activated and "
                       "deactivated. Allow them?")
            .arg(set->title()),
        shown.join(QStringLiteral("\n\n")), [self, guarded, done](bool ok) {
            // Consent is recorded only if the set still exists when the answer comes; if it has
            // gone, done receives false.
            if (self && guarded && ok)
                self->m_manager.confirmLoadCommands(guarded);
            done(ok && guarded);
        });
}

void KeyboardPane::chooseSet(const QString& title)
{
    KeyBindingSet* set = m_manager.setWithTitle(title);
    if (!set || set == m_manager.activeSet())
        return;
    QPointer<KeyboardPane> self(this);
    // Captures the title and not the set, which may be gone by the time of the answer. After a
    // refusal the signal lets the views show the set that is still active.
    confirmLoadCommands(set, [self, title](bool ok) {
        if (self && ok)
            self->m_manager.setActiveKeyBindings(title);
        else if (self)
            Q_EMIT self->setsChanged();
    });
}

void KeyboardPane::duplicateSet()
{
    KeyBindingSet* active = m_manager.activeSet();
    if (!active)
        return;
    PromptOptions options;
    options.title = QStringLiteral("Enter a name for the new key bindings set.");
    options.defaultText = m_manager.defaultDuplicateNameForName(active->title());
    options.placeholder = QStringLiteral("Name");
    options.goButtonText = QStringLiteral("Duplicate");
    QPointer<KeyboardPane> self(this);
    // A name must be non-empty, not yet taken and usable for a user file path.
    options.validator = [self](const QString& text) {
        return self && !text.isEmpty() && !self->m_manager.setWithTitle(text)
            && !self->m_manager.userFilePathForTitle(text).isEmpty();
    };
    options.completionHandler = [self](const std::optional<QString>& text) {
        if (self && text && !text->isEmpty())
            self->m_manager.duplicateWithName(*text);
    };
    if (prompt)
        prompt(std::move(options));
    else
        PromptWindow::present(window ? window() : nullptr, std::move(options));
}

void KeyboardPane::renameSet()
{
    KeyBindingSet* active = m_manager.activeSet();
    if (!active || active->readOnly()) {
        QApplication::beep();
        return;
    }
    PromptOptions options;
    options.title = QStringLiteral("Enter a new name for the key bindings set.");
    options.defaultText = active->title();
    options.placeholder = QStringLiteral("Name");
    options.goButtonText = QStringLiteral("Rename");
    QPointer<KeyboardPane> self(this);
    const QString current = active->title();
    // The current name is accepted although it is taken, because the set itself has it; the
    // completion handler then does nothing.
    options.validator = [self, current](const QString& text) {
        return self
            && (text == current
                || (!text.isEmpty() && !self->m_manager.setWithTitle(text)
                    && !self->m_manager.userFilePathForTitle(text).isEmpty()));
    };
    options.completionHandler = [self, current](const std::optional<QString>& text) {
        if (self && text && *text != current)
            self->m_manager.renameActiveSet(*text);
    };
    if (prompt)
        prompt(std::move(options));
    else
        PromptWindow::present(window ? window() : nullptr, std::move(options));
}

void KeyboardPane::deleteSet()
{
    KeyBindingSet* active = m_manager.activeSet();
    if (!active || active->readOnly()) {
        QApplication::beep();
        return;
    }
    QPointer<KeyboardPane> self(this);
    ask(QStringLiteral("Are you sure you want to delete the key bindings set \"%1\"?").arg(active->title()),
        QStringLiteral("The key bindings set will be moved to the Trash."), [self](bool ok) {
            if (!self || !ok)
                return;
            // The active set is looked up by the manager at this point, and a failed deletion
            // leaves a message for the user.
            if (Result<void> deleted = self->m_manager.deleteActiveSet(); !deleted)
                self->showErrorMessage(deleted.error().message);
        });
}

void KeyboardPane::importFile(const QString& path)
{
    const Result<KeyBindingSet*> imported = m_manager.importKeyBindings(path);
    if (!imported) {
        QPointer<KeyboardPane> self(this);
        // The message appears 300 ms later and not from within this call, and is skipped if the
        // pane has gone by then.
        QTimer::singleShot(300, this, [self] {
            if (self)
                self->showErrorMessage(QStringLiteral(
                    "The key bindings file you selected is not valid. The file must be a macOS key bindings file "
                    "(.dict), or a Quorvel key bindings file (.qvBindings)."));
        });
        return;
    }
    // Any commands the imported set would run on activation are put to the user right away. The
    // callback is empty because confirmLoadCommands records the consent itself.
    confirmLoadCommands(*imported, [](bool) {});
}

bool KeyboardPane::exportFile(const QString& path)
{
    const Result<void> written = m_manager.exportActiveSet(path);
    if (!written)
        showErrorMessage(written.error().message);
    // Sent after a failed export as well; the return value tells the caller whether the file was
    // written.
    Q_EMIT setsChanged();
    return bool(written);
}

} // namespace qv
