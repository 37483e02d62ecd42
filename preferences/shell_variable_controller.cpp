/*
 * Fills a two-column table from a stored dictionary and writes the table back after changes. Cell
 * edits reach store() through the cellChanged signal, while add(), remove() and reset() change
 * rows with m_loading set and then call store() once themselves. m_content follows what was last
 * loaded or stored.
 */
#include "preferences/shell_variable_controller.h"

#include "platform/user_defaults.h"

#include <QTableWidget>

#include <set>

namespace qv {

ShellVariableController::ShellVariableController(UserDefaults& defaults, QTableWidget* tableView, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_tableView(tableView)
{
    connect(m_tableView, &QTableWidget::cellChanged, this, [this] {
        // Filling cells from code emits cellChanged too; without this check setRows() would store
        // a half-filled table over the full dictionary.
        if (!m_loading)
            store();
    });
}

void ShellVariableController::awakeFromNib()
{
    m_content = m_defaults.dictionaryForKey(EnvironmentKey);
    setRows(m_content);
}

void ShellVariableController::setRows(const QVariantMap& variables)
{
    m_loading = true;
    m_tableView->setRowCount(0);
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        const int row = m_tableView->rowCount();
        m_tableView->insertRow(row);
        m_tableView->setItem(row, 0, new QTableWidgetItem(it.key()));
        m_tableView->setItem(row, 1, new QTableWidgetItem(it.value().toString()));
    }
    m_loading = false;
}

void ShellVariableController::store()
{
    QVariantMap variables;
    for (int row = 0; row < m_tableView->rowCount(); ++row) {
        const QTableWidgetItem* name = m_tableView->item(row, 0);
        const QTableWidgetItem* value = m_tableView->item(row, 1);
        // A row without a name stays in the table but is left out of what is stored.
        if (!name || name->text().isEmpty())
            continue;
        variables.insert(name->text(), value ? value->text() : QString());
    }
    m_content = variables;
    m_defaults.setObject(variables, EnvironmentKey);
}

void ShellVariableController::add()
{
    m_loading = true;
    const int row = m_tableView->rowCount();
    m_tableView->insertRow(row);
    m_tableView->setItem(row, 0, new QTableWidgetItem(QStringLiteral("VARIABLE")));
    m_tableView->setItem(row, 1, new QTableWidgetItem(QStringLiteral("value")));
    m_loading = false;
    m_tableView->selectRow(row);
    // The placeholder is stored at once, so adding twice without renaming shows two rows but
    // stores one "VARIABLE" entry.
    store();
    editSelected();
}

void ShellVariableController::editSelected()
{
    const int row = m_tableView->currentRow();
    if (row < 0)
        return;
    m_tableView->setFocus();
    if (m_tableView->isVisible())
        m_tableView->editItem(m_tableView->item(row, 0));
}

void ShellVariableController::remove()
{
    // Several selected cells of one row count once, and descending order keeps the remaining
    // indexes valid: for rows 1 and 3, removing 1 first would shift 3 to 2.
    std::set<int, std::greater<>> rows;
    for (const QTableWidgetItem* item : m_tableView->selectedItems())
        rows.insert(item->row());
    if (rows.empty())
        return;
    m_loading = true;
    for (int row : rows)
        m_tableView->removeRow(row);
    m_loading = false;
    store();
}

void ShellVariableController::reset()
{
    const PreferencesAlert alert { QStringLiteral(
                                       "Are you sure you want to reset all shell variables to the defaults?"),
        QStringLiteral("This action cannot be undone."),
        { QStringLiteral("Reset All Variables"), QStringLiteral("Cancel") } };
    const int answer = m_alertPresenter ? m_alertPresenter(alert) : runPreferencesAlert(alert, m_tableView->window());
    // Only 0, the position of "Reset All Variables" in the button list, goes on.
    if (answer != 0)
        return;
    const QVariantMap registered = m_defaults.registeredDefaults();
    // With nothing registered, the current rows are kept rather than emptied.
    if (!registered.contains(EnvironmentKey))
        return;
    setRows(registered.value(EnvironmentKey).toMap());
    store();
}

} // namespace qv
