/*
 * Builds the keyboard preferences view and keeps its widgets in step with a KeyboardPane, which
 * holds the rows, the selection and the binding sets. The table model and the delegate store no
 * rows: they read the pane by row number at each call and hand edits, key clicks and resets back
 * to it. User actions travel from widget signals to pane methods, and the pane answers with
 * signals that make the controller refresh its widgets. Because such a refresh can fire the
 * widgets' own signals again, the shared flag m_syncing marks it and the handlers that feed the
 * pane return early while it is set. The widgets are made at the first call of view(), and are
 * filled before their signals are connected.
 */
#include "keybindings/ui/keyboard_preferences_view_controller.h"

#include "controls/search_field.h"
#include "controls/view_extensions.h"
#include "keybindings/ui/key_equivalent_cell.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// Tags start at 1 because an item without a tag reads back as 0 through toInt(), so set titles and
// the separator match neither value.
enum PopupTag { ImportTag = 1, ExportTag = 2 };
constexpr int TagRole = Qt::UserRole + 1;

} // namespace

// -- Model --

QString KeyBindingsTableModel::identifier(int column)
{
    // These strings are what the pane's toolTipForRow() receives to tell the columns apart, so
    // they must stay in step with it.
    switch (column) {
    case TitleColumn:
        return QStringLiteral("title");
    case KeyColumn:
        return QStringLiteral("keyEquivalent");
    case EnabledColumn:
        return QStringLiteral("enabled");
    case ResetColumn:
        return QStringLiteral("reset");
    default:
        return {};
    }
}

KeyBindingsTableModel::KeyBindingsTableModel(KeyboardPane& pane, QObject* parent)
    : QAbstractTableModel(parent)
    , m_pane(pane)
{
}

// The table is flat: a valid parent is a cell, and cells have no children, so rows are reported
// for the root alone.
int KeyBindingsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_pane.tableData().size());
}

int KeyBindingsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant KeyBindingsTableModel::data(const QModelIndex& index, int role) const
{
    // The pane can change its rows before the view hears of it through tableReloaded, so an index
    // from the old rows may point past the end.
    if (!index.isValid() || index.row() >= m_pane.tableData().size())
        return {};
    const KeyBindingPtr& binding = m_pane.tableData()[index.row()];
    // Tool tips are settled before the switch. The key column takes its tip from the cell that
    // draws it, and in the title column a problem with the entry hides the ordinary tip.
    if (role == Qt::ToolTipRole) {
        if (index.column() == KeyColumn) {
            KeyEquivalentCell* cell = m_pane.cellForBinding(*binding);
            return cell ? cell->toolTip() : QString();
        }
        if (index.column() == TitleColumn) {
            if (const QString problem = m_pane.problemOfRow(index.row()); !problem.isEmpty())
                return problem;
        }
        return m_pane.toolTipForRow(index.row(), identifier(index.column()));
    }
    switch (index.column()) {
    case TitleColumn:
        if (role == Qt::DecorationRole && !m_pane.problemOfRow(index.row()).isEmpty())
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_pane.displayTitleForBinding(binding);
        break;
    case KeyColumn:
        // There is no display text for this column, since the delegate has the key cell paint
        // itself; the raw key is given for the edit role.
        if (role == Qt::EditRole)
            return binding->keyEquivalent();
        break;
    case EnabledColumn:
        // The binding stores "disabled" while the column reads "On", so the value is inverted here
        // and setData() passes the checked state on as "enabled".
        if (role == Qt::CheckStateRole)
            return binding->disabled() ? Qt::Unchecked : Qt::Checked;
        break;
    default:
        break;
    }
    return {};
}

QVariant KeyBindingsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TitleColumn:
        return QStringLiteral("Command");
    case KeyColumn:
        return QStringLiteral("Key");
    case EnabledColumn:
        return QStringLiteral("On");
    default:
        return QString();
    }
}

Qt::ItemFlags KeyBindingsTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // This relies on the order of the Segment values: 2 and 3 are the compound tabs, 0 and 1 are
    // not. Titles can be edited and rows switched on or off on the compound tabs alone.
    const bool compound = m_pane.segment() >= KeyboardPane::CompoundCommandsSegment;
    if (index.column() == TitleColumn && compound)
        flags |= Qt::ItemIsEditable;
    if (index.column() == EnabledColumn && compound)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool KeyBindingsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.column() == TitleColumn && role == Qt::EditRole) {
        m_pane.renameCompoundCommand(index.row(), value.toString());
        return true;
    }
    if (index.column() == EnabledColumn && role == Qt::CheckStateRole) {
        // The value arrives as a Qt::CheckState number, so it is compared with Qt::Checked instead
        // of being read as a bool; a partial check would count as off.
        m_pane.setRowEnabled(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    return false;
}

// Tells the view that all rows may have changed. A model reset drops the view's selection, so the
// tableReloaded handler calls syncSelectionToView() afterwards to restore it from the pane.
void KeyBindingsTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

// -- Delegate --

KeyEquivalentDelegate::KeyEquivalentDelegate(KeyboardPane& pane, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_pane(pane)
{
}

void KeyEquivalentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A repaint can come between a change of the pane's rows and the model reset, so the row is
    // checked before it is used to index the list.
    if (index.row() >= m_pane.tableData().size()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (index.column() == KeyBindingsTableModel::KeyColumn) {
        KeyEquivalentCell* cell = m_pane.cellForBinding(*m_pane.tableData()[index.row()]);
        if (!cell)
            return;
        // The delegate's parent is the table, as set in build(); with another parent the cell
        // would get the wrong control view, or null if that is no widget.
        auto* view = qobject_cast<QWidget*>(parent());
        cell->setControlView(view);
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        // The frame is inset by 2 at the sides and 1 at top and bottom, so a 140 by 30 cell draws
        // in 136 by 28. editorEvent() must use the same inset, or clicks would be tested against a
        // different frame from the one drawn. The last argument is true just when the row is both
        // selected and focused.
        cell->draw(*painter, QRectF(option.rect).adjusted(2, 1, -2, -1),
            (option.state & QStyle::State_Selected) && (option.state & QStyle::State_HasFocus));
        return;
    }
    if (index.column() == KeyBindingsTableModel::ResetColumn) {
        // The base class paints first so that the selection background lies under the reset icon.
        QStyledItemDelegate::paint(painter, option, index);
        if (m_pane.rowShowsReset(index.row())) {
            const QIcon icon = option.widget ? option.widget->style()->standardIcon(QStyle::SP_BrowserReload) : QIcon();
            icon.paint(painter, option.rect.adjusted(2, 2, -2, -2));
        }
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

// Handles left presses on the key and reset columns itself; everything else, including a key
// column row without a cell, goes to the base class. Returning true tells the view that the event
// is used up, so it does not go on to open an editor.
bool KeyEquivalentDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && index.row() < m_pane.tableData().size()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (index.column() == KeyBindingsTableModel::KeyColumn) {
            if (KeyEquivalentCell* cell = m_pane.cellForBinding(*m_pane.tableData()[index.row()])) {
                const QRectF frame = QRectF(option.rect).adjusted(2, 1, -2, -1);
                // The cell gets its current frame before it tracks the mouse, since one press can
                // follow another on a different row or after scrolling.
                cell->setLastCellFrame(frame);
                return cell->trackMouse(mouse->position(), frame);
            }
        }
        if (index.column() == KeyBindingsTableModel::ResetColumn && m_pane.rowShowsReset(index.row())) {
            m_pane.resetRow(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// -- Pane --

KeyboardPreferencesViewController::KeyboardPreferencesViewController(KeyBindings& manager, QObject* parent)
    : QObject(parent)
    , m_pane(std::make_unique<KeyboardPane>(manager))
{
    // The window is looked up at each call, not stored, because the view does not exist yet and
    // may later be placed in another window.
    m_pane->window = [this]() -> QWidget* { return m_view ? m_view->window() : nullptr; };
}

KeyboardPreferencesViewController::~KeyboardPreferencesViewController()
{
    // A view that was put into a parent belongs to that parent and must not be deleted here. One
    // without a parent goes now, while m_pane still exists, because its model and delegate hold
    // references to the pane.
    if (m_view && !m_view->parent())
        delete m_view.data();
}

QIcon KeyboardPreferencesViewController::toolbarItemImage() const
{
    return preferencesToolbarImage(
        QStringLiteral("preferences-desktop-keyboard-shortcuts"), QStringLiteral("keybinding"));
}

QWidget* KeyboardPreferencesViewController::view()
{
    if (!m_view)
        build();
    return m_view;
}

void KeyboardPreferencesViewController::preferencesViewWillAppear()
{
    // The menus may have changed while the pane was hidden.
    m_pane->manager().menuPaths().clearDidEnsureCompleteMainMenu();
    // The rows are rebuilt last, after the menu walk and the index have been marked stale; the
    // other way round they could be gathered from old data.
    m_pane->manager().invalidateIndex();
    m_pane->updateTableData();
}

void KeyboardPreferencesViewController::build()
{
    // Made without a parent on purpose: whoever embeds the view takes ownership, and otherwise the
    // destructor deletes it.
    auto* view = new QWidget;
    m_view = view;
    // The pane's own size, as the other panes have one: without it the window took the whole screen.
    view->setMinimumSize(720, 480);
    auto* layout = new QVBoxLayout(view);

    auto* top = new QHBoxLayout;
    m_popup = new QComboBox(view);
    top->addWidget(new QLabel(QStringLiteral("Key Bindings:"), view));
    top->addWidget(m_popup, 1);
    auto* duplicateButton = new QPushButton(QStringLiteral("Duplicate..."), view);
    m_renameButton = new QPushButton(QStringLiteral("Rename..."), view);
    m_deleteButton = new QPushButton(QStringLiteral("Delete..."), view);
    top->addWidget(duplicateButton);
    top->addWidget(m_renameButton);
    top->addWidget(m_deleteButton);
    layout->addLayout(top);

    auto* tabs = new QHBoxLayout;
    m_segments = new QTabBar(view);
    // The order must match KeyboardPane::Segment, because the tab index is passed to setSegment()
    // unchanged.
    for (const char* label : { "Menu Commands", "Commands", "Compound Commands", "Global Compound Commands" })
        m_segments->addTab(QString::fromLatin1(label));
    m_filter = new SearchField(view);
    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    tabs->addWidget(m_segments);
    tabs->addStretch();
    tabs->addWidget(m_filter);
    layout->addLayout(tabs);

    m_split = new QSplitter(Qt::Horizontal, view);
    m_table = new QTableView(m_split);
    m_model = new KeyBindingsTableModel(*m_pane, m_table);
    m_table->setModel(m_model);
    // The table does not take ownership of a delegate, so the parent given here both frees it and
    // serves as the control view in paint().
    m_table->setItemDelegate(new KeyEquivalentDelegate(*m_pane, m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(KeyBindingsTableModel::TitleColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->resizeSection(KeyBindingsTableModel::KeyColumn, 140);
    m_table->horizontalHeader()->resizeSection(KeyBindingsTableModel::EnabledColumn, 32);
    m_table->horizontalHeader()->resizeSection(KeyBindingsTableModel::ResetColumn, 24);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);

    m_editorHalf = new QWidget(m_split);
    auto* editorLayout = new QVBoxLayout(m_editorHalf);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    m_editor = new QPlainTextEdit(m_editorHalf);
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* editorBar = new QHBoxLayout;
    m_errorLabel = new QLabel(QStringLiteral("⚠ The code is not a valid command list."), m_editorHalf);
    m_errorLabel->hide();
    m_resetGlobalButton = new QPushButton(QStringLiteral("Reset Global Commands..."), m_editorHalf);
    editorBar->addWidget(m_errorLabel);
    editorBar->addStretch();
    editorBar->addWidget(m_resetGlobalButton);
    editorLayout->addWidget(m_editor, 1);
    editorLayout->addLayout(editorBar);
    layout->addWidget(m_split, 1);

    auto* bottom = new QHBoxLayout;
    m_addItemButton = new QToolButton(view);
    m_addItemButton->setText(QStringLiteral("+"));
    m_deleteItemButton = new QToolButton(view);
    m_deleteItemButton->setText(QStringLiteral("−"));
    bottom->addWidget(m_addItemButton);
    bottom->addWidget(m_deleteItemButton);
    bottom->addStretch();
    layout->addLayout(bottom);

    KeyboardPane* pane = m_pane.get();
    // Connected after the tabs were added, since adding the first tab already emits
    // currentChanged. The flag stops the echo when the segmentChanged handler below sets the tab
    // itself.
    connect(m_segments, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_syncing)
            m_pane->setSegment(index);
    });
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_syncing)
            return;
        m_pane->setFilter(text);
        m_table->scrollToTop();
    });
    // The activated signal comes from a choice by the user and not from setCurrentIndex(), so
    // updatePopup() cannot choose a set by accident.
    connect(m_popup, qOverload<int>(&QComboBox::activated), this, &KeyboardPreferencesViewController::popupActivated);
    connect(duplicateButton, &QPushButton::clicked, pane, &KeyboardPane::duplicateSet);
    connect(m_renameButton, &QPushButton::clicked, pane, &KeyboardPane::renameSet);
    connect(m_deleteButton, &QPushButton::clicked, pane, &KeyboardPane::deleteSet);
    connect(m_resetGlobalButton, &QPushButton::clicked, pane, &KeyboardPane::resetGlobal);
    connect(m_addItemButton, &QToolButton::clicked, this, [this] { m_pane->addItem(m_addItemButton); });
    connect(m_deleteItemButton, &QToolButton::clicked, this, [this] {
        // Without a clicked row the deletion applies to the selection, which is what the button
        // stands for.
        m_pane->setClickedRow(-1);
        m_pane->deleteItems();
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // rowAt() gives -1 over empty space, which is also the pane's value for no clicked row.
        // exec() returns after the menu has closed, so the row stays set while a chosen action
        // runs and is cleared afterwards.
        m_pane->setClickedRow(m_table->rowAt(at.y()));
        QMenu menu;
        m_pane->fillContextMenu(&menu);
        menu.exec(m_table->viewport()->mapToGlobal(at));
        m_pane->setClickedRow(-1);
    });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing)
            m_pane->editorDidChangeText(m_editor->toPlainText());
    });

    connect(pane, &KeyboardPane::tableReloaded, this, [this] {
        m_syncing = true;
        m_model->reload();
        m_syncing = false;
        // Hides the reset column unless some row needs it. For an empty table the range is 0 to
        // -1, which holds no row.
        m_table->setColumnHidden(
            KeyBindingsTableModel::ResetColumn, !m_pane->resetColumnShown(0, int(m_pane->tableData().size()) - 1));
        syncSelectionToView();
    });
    connect(pane, &KeyboardPane::selectionChanged, this, &KeyboardPreferencesViewController::syncSelectionToView);
    // Rows are rebuilt from scratch each time the table is shown: menus and bindings may have changed.
    addVisibilityObserver(m_table, [pane, wasVisible = false](QWidget*, bool visible, bool, bool keyOnly) mutable {
        // Reports flagged keyOnly are skipped before wasVisible is touched, so they can neither
        // cause a rebuild nor hide a later change from hidden to visible.
        if (keyOnly)
            return;
        if (visible && !wasVisible)
            pane->tableBecameVisible();
        wasVisible = visible;
    });
    // This must come after setModel(), which gives the table a new selection model; a connection
    // to an earlier one would not see the user's selection.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_syncing)
            return;
        QList<int> rows;
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
            rows.append(index.row());
        m_pane->selectRows(rows);
        m_deleteItemButton->setEnabled(m_pane->deleteItemEnabled());
    });
    connect(pane, &KeyboardPane::editorTextReplaced, this, [this](const QString& text, bool) {
        // setPlainText() emits textChanged, and without the flag the replaced text would go back
        // to the pane as if the user had typed it.
        m_syncing = true;
        m_editor->setPlainText(text);
        m_syncing = false;
    });
    connect(pane, &KeyboardPane::errorShownChanged, m_errorLabel, &QWidget::setVisible);
    connect(pane, &KeyboardPane::startEditingTitle, this, [this](int row) {
        const QModelIndex index = m_model->index(row, KeyBindingsTableModel::TitleColumn);
        // The row is scrolled into view first so that the title editor opens where the user can
        // see it. edit() works here just for rows that flags() marks as editable, thus on the
        // compound tabs.
        m_table->scrollTo(index);
        m_table->edit(index);
    });
    connect(pane, &KeyboardPane::setsChanged, this, [this] {
        updatePopup();
        updateButtons();
    });
    connect(pane, &KeyboardPane::segmentChanged, this, [this] {
        // Both clearing the filter and moving the tab emit signals that would call setFilter() and
        // setSegment() again in the middle of a tab change.
        m_syncing = true;
        m_filter->clear();
        m_segments->setCurrentIndex(m_pane->segment());
        m_syncing = false;
        m_table->scrollToTop();
        updateTab();
    });

    // Anything the pane signalled before the connections above was not received, so the widgets
    // are brought up to date by hand once.
    m_model->reload();
    updatePopup();
    updateButtons();
    updateTab();
}

// Copies the pane's selection to the table. The flag is needed because the table changes in steps:
// with rows 2 and 5 selected, clearSelection() alone would report an empty selection and make the
// pane forget both. It ends by setting m_syncing to false, so do not call it inside another
// guarded block.
void KeyboardPreferencesViewController::syncSelectionToView()
{
    if (!m_table)
        return;
    m_syncing = true;
    m_table->clearSelection();
    for (int row : m_pane->selectedRows())
        m_table->selectionModel()->select(
            m_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_syncing = false;
    // The selection handler returned early during the copy, so the button is updated here.
    m_deleteItemButton->setEnabled(m_pane->deleteItemEnabled());
}

// Refills the popup with the set titles, a separator, Import and Export. With 3 sets the titles
// are 0 to 2, the separator is 3, Import is 4 and Export is 5. popupActivated() relies on the
// titles coming first and in the pane's order.
void KeyboardPreferencesViewController::updatePopup()
{
    if (!m_popup)
        return;
    const QSignalBlocker blocker(m_popup);
    m_popup->clear();
    const QStringList titles = m_pane->popupTitles();
    m_popup->addItems(titles);
    m_popup->insertSeparator(m_popup->count());
    m_popup->addItem(QStringLiteral("Import..."));
    m_popup->setItemData(m_popup->count() - 1, ImportTag, TagRole);
    m_popup->addItem(QStringLiteral("Export..."));
    m_popup->setItemData(m_popup->count() - 1, ExportTag, TagRole);
    // If the active set's title is not in the list, indexOf() gives -1 and the popup shows no
    // choice.
    if (KeyBindingSet* active = m_pane->manager().activeSet())
        m_popup->setCurrentIndex(int(titles.indexOf(active->title())));
}

void KeyboardPreferencesViewController::updateButtons()
{
    KeyBindingSet* active = m_pane->manager().activeSet();
    // Without an active set, or with a read-only one, neither renaming nor deleting is offered.
    const bool editable = active && !active->readOnly();
    if (m_renameButton)
        m_renameButton->setEnabled(editable);
    if (m_deleteButton)
        m_deleteButton->setEnabled(editable);
}

void KeyboardPreferencesViewController::updateTab()
{
    const bool compound = m_pane->segment() >= KeyboardPane::CompoundCommandsSegment;
    m_editorHalf->setVisible(compound);
    // Sizes are set after the editor half is shown, and each call puts the divider back in the
    // middle: a width of 800 asks for 400 and 400.
    if (compound)
        m_split->setSizes({ m_split->width() / 2, m_split->width() / 2 });
    m_table->setColumnHidden(KeyBindingsTableModel::EnabledColumn, !compound);
    m_resetGlobalButton->setVisible(m_pane->segment() == KeyboardPane::GlobalSegment);
    // This can hide the error label but does not show it; showing it is left to errorShownChanged.
    if (!compound || m_pane->selectedRows().isEmpty())
        m_errorLabel->hide();
    updateButtons();
}

void KeyboardPreferencesViewController::popupActivated(int index)
{
    const QStringList titles = m_pane->popupTitles();
    if (index < titles.size()) {
        m_pane->chooseSet(titles[index]);
        // The popup follows the manager's active set, not the item picked, so it stays right if
        // the two differ.
        updatePopup();
        return;
    }
    // The tag must be read before updatePopup(), which removes the items and adds new ones. The
    // refill also puts the active set's title back, so the popup does not read "Import..." while
    // the file dialog is open.
    const int tag = m_popup->itemData(index, TagRole).toInt();
    updatePopup();
    if (tag == ImportTag)
        importSet();
    else if (tag == ExportTag)
        exportSet();
}

void KeyboardPreferencesViewController::importSet()
{
    const QString path = QFileDialog::getOpenFileName(m_view ? m_view->window() : nullptr,
        QStringLiteral("Import Key Bindings"), QString(), QStringLiteral("Key bindings (*.dict *.qvBindings)"));
    // Cancelling the dialog gives an empty path, and nothing is imported.
    if (!path.isEmpty())
        m_pane->importFile(path);
}

void KeyboardPreferencesViewController::exportSet()
{
    KeyBindingSet* active = m_pane->manager().activeSet();
    if (!active)
        return;
    QString path = QFileDialog::getSaveFileName(m_view ? m_view->window() : nullptr, QStringLiteral("Export"),
        active->title() + QStringLiteral(".qvBindings"), QStringLiteral("Key bindings (*.qvBindings)"));
    if (path.isEmpty())
        return;
    // Adds the suffix when the typed name lacks it: "Mine" becomes "Mine.qvBindings", and
    // "Mine.dict" becomes "Mine.dict.qvBindings". The test is case-sensitive.
    if (!path.endsWith(QStringLiteral(".qvBindings")))
        path += QStringLiteral(".qvBindings");
    m_pane->exportFile(path);
}

} // namespace qv
