/*
 * Shows the rows of a FileTypeAssociations object as check boxes and writes each click back to
 * that object at once. The one path from rows to widgets is reload(): the constructor ends with
 * it, and so do the handlers of a box click and of the toggle link once they have changed the
 * rows. Filling the table raises the same itemChanged signal as a click, and m_reloading tells the
 * two apart. The rows are held by reference, so they must outlive the dialog.
 */
#include "app/file_type_associations_dialog.h"

#include "app/file_type_associations.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// A row's state is an int: negative is mixed, zero is off and anything else is on, so -1 gives
// PartiallyChecked and 1 gives Checked.
Qt::CheckState checkState(int checked)
{
    return checked < 0 ? Qt::PartiallyChecked : checked ? Qt::Checked : Qt::Unchecked;
}

} // namespace

FileTypeAssociationsDialog::FileTypeAssociationsDialog(FileTypeAssociations& rows, bool prompt, QWidget* parent)
    : QDialog(parent)
    , m_rows(rows)
    , m_table(new QTableWidget(this))
    , m_toggle(new QPushButton(this))
{
    setWindowTitle(QStringLiteral("Quorvel"));
    auto* layout = new QVBoxLayout(this);
    auto* message
        = new QLabel(prompt ? QStringLiteral("Would you like to set Quorvel as your default editor?")
                            : QStringLiteral("Select the file types you would like Quorvel to open by default."),
            this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    layout->addWidget(message);
    if (prompt) {
        auto* informative
            = new QLabel(QStringLiteral("Select the file types you would like Quorvel to open by default. "
                                        "You can access this panel later under Preferences -> General -> "
                                        "File Type Associations."),
                this);
        informative->setWordWrap(true);
        layout->addWidget(informative);
    }

    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    QFont link = m_toggle->font();
    link.setUnderline(true);
    m_toggle->setFont(link);
    m_toggle->setStyleSheet(QStringLiteral("color: palette(link); border: none; text-align: right;"));
    // The rows decide what the toggle does and what its title says next, so the click only passes
    // the request on and redraws everything.
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        m_rows.toggleSelectAll();
        reload();
    });

    m_table->setColumnCount(2);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setMinimumSize(280, 86);
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Qt emits itemChanged for changes made in code too. Without this test, reload() would
        // write half-filled cells back to the rows and call itself again.
        if (m_reloading)
            return;
        // A click on a mixed box turns it on.
        m_rows.setChecked(item->row(), item->column(), item->checkState() == Qt::Unchecked ? 0 : 1);
        // The toggle's title also comes from the rows, so one changed box means a full redraw.
        reload();
    });
    layout->addWidget(m_table, 1);
    layout->addWidget(m_toggle, 0, Qt::AlignRight);

    if (prompt) {
        m_suppress = new QCheckBox(QStringLiteral("Do not show this message again"), this);
        layout->addWidget(m_suppress);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* accept = buttons->addButton(
        prompt ? QStringLiteral("Set as Default Editor") : QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(prompt ? QStringLiteral("Don't Set") : QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    accept->setDefault(true);
    // Neither button touches the rows, which already hold every box clicked so far; only the
    // dialog's result tells the caller which button was pressed.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    reload();
}

bool FileTypeAssociationsDialog::suppressChecked() const
{
    // The box is made only for the prompt; in the panel m_suppress stays null and the answer is
    // false.
    return m_suppress && m_suppress->isChecked();
}

void FileTypeAssociationsDialog::reload()
{
    m_reloading = true;
    m_table->setRowCount(m_rows.tableRowCount());
    for (int row = 0; row < m_rows.tableRowCount(); ++row) {
        for (int column = 0; column < 2; ++column) {
            const int index = m_rows.rowAt(row, column);
            QTableWidgetItem* item = m_table->item(row, column);
            // Items are made on the first fill and reused by later ones; after setItem the table
            // owns them.
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(row, column, item);
            }
            if (index >= 0) {
                const FileTypeAssociations::Row& source = m_rows.rows()[index];
                // Only the first extension of a row is its label, so a row must have at least one.
                item->setText(source.extensions.first());
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(checkState(source.checked));
            } else {
                // The empty cell beside an odd last row: nothing to read or write.
                item->setFlags(Qt::NoItemFlags);
            }
        }
    }
    m_toggle->setText(m_rows.toggleTitle());
    m_reloading = false;
}

} // namespace qv
