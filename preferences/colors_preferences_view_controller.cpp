/*
 * Builds the Themes pane and keeps it in step with a ColorController, which holds the themes and
 * carries out the edits. User actions become controller calls; its themesChanged signal rebuilds
 * the lists, while the delayed colour notification just restyles the item table. Rows are not
 * indexes: theme rows go through sortedThemeIndexes() and item rows through listedItemIndexes().
 * While the pane fills its own widgets m_ignoreChanges is set, so that their change signals are
 * not taken for edits. A single colour dialog serves the theme-wide colours and the item colours
 * and applies each change at once.
 */
#include "preferences/colors_preferences_view_controller.h"

#include "foundation/color_extensions.h"
#include "platform/notification_center.h"
#include "preferences/color_controller.h"
#include "preferences/theme_value_transformers.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace qv {

namespace {

using namespace ThemeDictionaries;

// The values index ColumnKeys and follow the order of the header labels. buildView() also loops
// from ForegroundColumn to UnderlineColumn, so a column inserted between them is given a width
// there too.
enum Column {
    ElementColumn,
    ScopeColumn,
    ForegroundColumn,
    BackgroundColumn,
    BoldColumn,
    ItalicColumn,
    UnderlineColumn
};
// In the order of Column; these are the keys that setListedItemValue() expects.
const QStringList ColumnKeys = { QStringLiteral("name"), QStringLiteral("scope"), QStringLiteral("foreground"),
    QStringLiteral("background"), QStringLiteral("bold"), QStringLiteral("italic"), QStringLiteral("underline") };
// Parallel to GlobalTitles. Each key is also the object name of its button, by which colorWell()
// and updateControllers() find the colour that belongs to it.
const QStringList GlobalKeys
    = { QStringLiteral("background"), QStringLiteral("foreground"), QStringLiteral("selection"),
          QStringLiteral("lineHighlight"), QStringLiteral("caret"), QStringLiteral("invisibles") };
const QStringList GlobalTitles
    = { QStringLiteral("Background"), QStringLiteral("Foreground"), QStringLiteral("Selection"),
          QStringLiteral("Current line"), QStringLiteral("Caret"), QStringLiteral("Invisibles") };

// A swatch of a colour: outlined, over white, inside a dark grey frame; nothing for no colour.
QIcon swatch(const QString& hex)
{
    QPixmap pixmap(28, 14);
    // Without a colour the pixmap stays transparent but keeps its size, so cells and buttons do
    // not change their layout.
    pixmap.fill(Qt::transparent);
    if (!hex.isEmpty()) {
        QPainter painter(&pixmap);
        painter.fillRect(pixmap.rect().adjusted(1, 1, -1, -1), Qt::white);
        painter.setPen(Qt::darkGray);
        // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
        // height, hence the -2 here for the same area that the fill above covers with -1.
        painter.drawRect(pixmap.rect().adjusted(1, 1, -2, -2));
        painter.fillRect(pixmap.rect().adjusted(2, 2, -2, -2), Qt::darkGray);
        painter.fillRect(pixmap.rect().adjusted(3, 3, -3, -3), ColorExtensions::colorWithHexString(hex));
    }
    return QIcon(pixmap);
}

// An index out of range gives an empty map, because QList::value() returns an invalid QVariant
// then; callers see an item without settings.
QVariantMap themeItem(const ThemeDictionary& theme, int index)
{
    return theme.value(SettingsKey).toList().value(index).toMap();
}

// Text cells edited over the theme's colours get its caret, text and selection colours, so that they
// stay visible on dark themes.
class ThemeColoredItemDelegate : public QStyledItemDelegate {
public:
    ThemeColoredItemDelegate(ColorController& controller, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_controller(controller)
    {
    }
    // Colours the editor when it is created, from the theme current at that moment. A background
    // or selection colour the theme does not set leaves the editor's usual palette entry in place.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (!editor)
            return editor;
        QPalette palette = editor->palette();
        if (const QColor background = m_controller.currentBackgroundColor(); background.isValid())
            palette.setColor(QPalette::Base, background);
        // Text being typed takes the caret colour; the theme's foreground is used for the selected
        // part.
        palette.setColor(QPalette::Text, m_controller.currentCaretColor());
        if (const QColor selection = m_controller.currentSelectionColor(); selection.isValid())
            palette.setColor(QPalette::Highlight, selection);
        palette.setColor(QPalette::HighlightedText, m_controller.currentForegroundColor());
        editor->setPalette(palette);
        return editor;
    }

private:
    // Not owned; the controller has to outlive the table that uses this delegate.
    ColorController& m_controller;
};

} // namespace

// Creates no widgets; they are built when view() is first called.
ColorsPreferencesViewController::ColorsPreferencesViewController(ColorController& controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
{
    FontStyleThemeValueTransformer::registerThemePaneTransformers();
}

// The dialog is created without a parent, so nothing else deletes it. deleteLater() leaves the
// deletion to the event loop, in case the dialog is still handling an event.
ColorsPreferencesViewController::~ColorsPreferencesViewController()
{
    if (m_colorPanel)
        m_colorPanel->deleteLater();
}

QIcon ColorsPreferencesViewController::toolbarItemImage() const
{
    return preferencesToolbarImage(QStringLiteral("preferences-desktop-theme"), QStringLiteral("colors"));
}

// Later calls return the same widget, which m_view keeps owning.
QWidget* ColorsPreferencesViewController::view()
{
    if (!m_view)
        buildView();
    return m_view.get();
}

// Creates the widgets, then connects them, and fills them last. The widgets made without a parent
// get one when their layout is added to the pane's layout.
void ColorsPreferencesViewController::buildView()
{
    m_view = std::make_unique<QWidget>();
    m_view->setObjectName(QStringLiteral("Themes"));
    m_view->setMinimumSize(720, 480);
    auto* layout = new QHBoxLayout(m_view.get());

    // The theme list and its buttons.
    auto* left = new QVBoxLayout;
    m_themeList = new QListWidget;
    m_themeList->setObjectName(QStringLiteral("themeTable"));
    m_themeList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_themeList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_themeList->setFixedWidth(180);
    left->addWidget(m_themeList, 1);
    auto* themeButtons = new QHBoxLayout;
    // The title doubles as the object name, so a button can be looked up by its visible text.
    auto addButton = [&](QBoxLayout* box, const QString& title, auto action) {
        auto* button = new QPushButton(title);
        button->setObjectName(title);
        connect(button, &QPushButton::clicked, this, action);
        box->addWidget(button);
        return button;
    };
    // The click handler is empty because the button opens its menu instead.
    QPushButton* add = addButton(themeButtons, QStringLiteral("+"), [] {});
    auto* addMenu = new QMenu(add);
    // addThemeLight() has emitted themesChanged by the time it returns, so the list already
    // contains the new theme as its current row and renameTheme() can open the editor on it.
    addMenu->addAction(QStringLiteral("New Light Theme"), this, [this] {
        m_controller.addThemeLight(true);
        renameTheme();
    });
    addMenu->addAction(QStringLiteral("New Dark Theme"), this, [this] {
        m_controller.addThemeLight(false);
        renameTheme();
    });
    add->setMenu(addMenu);
    addButton(themeButtons, QStringLiteral("\u2212"), [this] { deleteTheme(); });
    left->addLayout(themeButtons);
    layout->addLayout(left);

    auto* menu = new QMenu(m_themeList);
    menu->addAction(QStringLiteral("Rename"), this, [this] { renameTheme(); });
    menu->addAction(QStringLiteral("Duplicate"), this, [this] { duplicateTheme(); });
    menu->addAction(QStringLiteral("Delete"), this, [this] { deleteTheme(); });
    menu->addAction(QStringLiteral("Reset"), this, [this] { resetTheme(); });
    menu->addAction(QStringLiteral("Show in File Manager"), this, [this] { showThemeInFileManager(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Import\u2026"), this, [this] { importTheme(); });
    menu->addAction(QStringLiteral("Export\u2026"), this, [this] { exportTheme(); });
    menu->addAction(QStringLiteral("Invert Colors"), this, [this] { m_controller.invertTheme(); });
    menu->addAction(QStringLiteral("Reset All Themes\u2026"), this, [this] { m_controller.resetThemes(); });
    // The menu applies to the theme under the pointer, which need not be the current one. exec()
    // returns after the chosen action has run, so the action still sees the row; afterwards it is
    // cleared, so that the buttons act on the current theme again. A click on empty space gives
    // -1.
    connect(m_themeList, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint& at) {
        QListWidgetItem* clicked = m_themeList->itemAt(at);
        m_clickedRow = clicked ? m_themeList->row(clicked) : -1;
        menu->exec(m_themeList->viewport()->mapToGlobal(at));
        m_clickedRow = -1;
    });
    // Also emitted while updateControllers() clears and refills the list, which must not switch
    // themes. A row of -1 means that no row is current.
    connect(m_themeList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_ignoreChanges || row < 0)
            return;
        const QList<int> sorted = m_controller.sortedThemeIndexes();
        if (row < sorted.size())
            m_controller.selectThemeAtIndex(sorted[row]);
    });
    // Receives the name typed into the list. The rename makes updateControllers() clear the list,
    // which deletes the item, so it must not be used after the call.
    connect(m_themeList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_ignoreChanges)
            return;
        m_controller.renameCurrentTheme(item->text()); // the list is rebuilt with the name made unique
    });

    // The theme-wide colours, the item table and its buttons.
    auto* right = new QVBoxLayout;
    auto* wells = new QGridLayout;
    for (int i = 0; i < GlobalKeys.size(); ++i) {
        auto* well = new QPushButton;
        well->setObjectName(GlobalKeys[i]);
        well->setIconSize(QSize(28, 14));
        well->setFixedWidth(44);
        // A copy for the handler, which runs long after the loop has ended.
        const QString key = GlobalKeys[i];
        connect(well, &QPushButton::clicked, this, [this, key] { editGlobalColor(key); });
        m_wells.append(well);
        wells->addWidget(new QLabel(GlobalTitles[i] + u':'), i / 3, (i % 3) * 2, Qt::AlignRight);
        wells->addWidget(well, i / 3, (i % 3) * 2 + 1);
    }
    right->addLayout(wells);

    m_itemTable = new QTableWidget(0, int(ColumnKeys.size()));
    m_itemTable->setObjectName(QStringLiteral("settingsTableView"));
    m_itemTable->setHorizontalHeaderLabels({ QStringLiteral("Element"), QStringLiteral("Scope"), QStringLiteral("FG"),
        QStringLiteral("BG"), QStringLiteral("B"), QStringLiteral("I"), QStringLiteral("U") });
    m_itemTable->verticalHeader()->hide();
    m_itemTable->verticalHeader()->setDefaultSectionSize(18);
    m_itemTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_itemTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_itemTable->horizontalHeader()->setSectionResizeMode(ScopeColumn, QHeaderView::Stretch);
    m_itemTable->setColumnWidth(ElementColumn, 160);
    for (int column = ForegroundColumn; column <= UnderlineColumn; ++column)
        m_itemTable->setColumnWidth(column, column <= BackgroundColumn ? 44 : 24);
    m_itemTable->setShowGrid(false);
    // A view does not take ownership of its delegate, so the table is passed as the parent to
    // delete it.
    m_itemTable->setItemDelegate(new ThemeColoredItemDelegate(m_controller, m_itemTable));
    // Emitted for typed text and toggled boxes, but also when the pane sets cells itself;
    // itemChanged() tells them apart by m_ignoreChanges.
    connect(m_itemTable, &QTableWidget::cellChanged, this, [this](int row, int column) { itemChanged(row, column); });
    connect(m_itemTable, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == ForegroundColumn || column == BackgroundColumn) {
            // editItemColor() takes its row from the table's current row, so the clicked row is
            // selected first.
            m_itemTable->selectRow(row);
            editItemColor(ColumnKeys[column]);
        }
    });
    right->addWidget(m_itemTable, 1);

    auto* itemButtons = new QHBoxLayout;
    addButton(itemButtons, QStringLiteral("Add Item"), [this] { addItem(); });
    addButton(itemButtons, QStringLiteral("Delete Item"), [this] { deleteItem(); });
    itemButtons->addStretch(1);
    m_showAll = new QCheckBox(QStringLiteral("Show all items"));
    m_showAll->setObjectName(QStringLiteral("showAllButton"));
    connect(m_showAll, &QCheckBox::clicked, this, [this] { showAllButtonClicked(); });
    itemButtons->addWidget(m_showAll);
    right->addLayout(itemButtons);
    layout->addLayout(right, 1);

    connect(&m_controller, &ColorController::themesChanged, this, [this] { updateControllers(); });
    // Needed for edits that do not emit themesChanged. Just the palette and the row styles are
    // renewed; the cells with their texts, boxes and swatches stay.
    m_observers.push_back(NotificationCenter::defaultCenter().addObserver(
        ColorController::ColorsChangedNotification, &m_controller, [this](const auto&) {
            applyTableColors();
            for (int row = 0; row < m_itemTable->rowCount(); ++row)
                styleItemRow(row);
        }));
    // Comes last because it uses the theme list, the colour buttons and the item table.
    updateControllers();
}

// Returns null for an unknown key and before the view is built, since the buttons are created with
// it.
QPushButton* ColorsPreferencesViewController::colorWell(const QString& key) const
{
    for (QPushButton* well : m_wells)
        if (well->objectName() == key)
            return well;
    return nullptr;
}

// Null until a colour has been edited for the first time.
QColorDialog* ColorsPreferencesViewController::colorPanel() const
{
    return m_colorPanel.data();
}

// Brings the current theme into sight in a long list. There may be no list yet, or no current row.
void ColorsPreferencesViewController::preferencesViewDidAppear()
{
    if (m_themeList && m_themeList->currentItem())
        m_themeList->scrollToItem(m_themeList->currentItem());
}

// Rebuilds the theme list from scratch, then the colour buttons and the item table. The flag must
// be set before clear(): clearing and selecting a row emit currentRowChanged, which would
// otherwise select another theme in the controller.
void ColorsPreferencesViewController::updateControllers()
{
    if (!m_view)
        return;
    m_ignoreChanges = true;
    m_themeList->clear();
    const QList<ThemeDictionary> content = m_controller.content();
    int currentRow = -1;
    const QList<int> sorted = m_controller.sortedThemeIndexes();
    for (int row = 0; row < sorted.size(); ++row) {
        auto* item = new QListWidgetItem(content[sorted[row]].value(NameKey).toString());
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        m_themeList->addItem(item);
        // The selection is an index into content(), so the matching row is the one whose sorted
        // entry has that value.
        if (sorted[row] == m_controller.selectionIndex())
            currentRow = row;
    }
    m_themeList->setCurrentRow(currentRow);
    const QVariantMap global = globalSettings(m_controller.currentTheme());
    for (QPushButton* well : m_wells)
        well->setIcon(swatch(global.value(well->objectName()).toString()));
    // refreshItemTable() sets and clears the flag itself, so it is called after this bracket and
    // not inside it.
    m_ignoreChanges = false;
    refreshItemTable();
}

// Reads the theme and the listed indexes together, so that both describe the same state, and
// replaces every cell. On return the flag is cleared whatever it was before; code that needs it
// set must set it again after this call.
void ColorsPreferencesViewController::refreshItemTable()
{
    m_ignoreChanges = true;
    const ThemeDictionary theme = m_controller.currentTheme();
    const QList<int> listed = m_controller.listedItemIndexes();
    m_itemTable->setRowCount(int(listed.size()));
    for (int row = 0; row < listed.size(); ++row) {
        const QVariantMap item = themeItem(theme, listed[row]);
        const QVariantMap settings = item.value(SettingsKey).toMap();
        auto text = [](const QString& value) { return new QTableWidgetItem(value); };
        m_itemTable->setItem(row, ElementColumn, text(item.value(NameKey).toString()));
        m_itemTable->setItem(row, ScopeColumn, text(item.value(ScopeKey).toString()));
        for (int column : { ForegroundColumn, BackgroundColumn }) {
            auto* cell = new QTableWidgetItem(swatch(settings.value(ColumnKeys[column]).toString()), QString());
            // Without the editable flag a double click opens no text editor; colours are changed
            // through the dialog that a click opens.
            cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            cell->setData(Qt::UserRole, settings.value(ColumnKeys[column]).toString());
            m_itemTable->setItem(row, column, cell);
        }
        for (int column : { BoldColumn, ItalicColumn, UnderlineColumn }) {
            auto* cell = new QTableWidgetItem;
            // The box can be toggled but its text cannot be edited; a toggle arrives in
            // itemChanged() like a typed text.
            cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            cell->setCheckState(settings.value(ColumnKeys[column]).toBool() ? Qt::Checked : Qt::Unchecked);
            m_itemTable->setItem(row, column, cell);
        }
        styleItemRow(row);
    }
    applyTableColors();
    m_ignoreChanges = false;
}

// Gives the table the look of the edited theme. A theme without a background keeps the base colour
// that the palette already has.
void ColorsPreferencesViewController::applyTableColors()
{
    QPalette palette = m_itemTable->palette();
    const QColor background = m_controller.currentBackgroundColor();
    if (background.isValid()) {
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::AlternateBase, background);
    }
    palette.setColor(QPalette::Text, m_controller.currentForegroundColor());
    const QColor selection = m_controller.currentSelectionColor();
    if (selection.isValid() && background.isValid()) {
        // A theme's selection colour may be translucent, so it is mixed with the background first
        // and the table gets one solid highlight colour.
        const QColor opaque = ColorExtensions::blendWithColorUsingOverCompositing(background, selection);
        palette.setColor(QPalette::Highlight, opaque);
        palette.setColor(QPalette::HighlightedText, m_controller.currentForegroundColor());
    }
    m_itemTable->setPalette(palette);
}

// Shows the item's own style on its name cell; the other cells keep the table's look. A row
// without a cell or without a listed item is skipped, as the table can be behind the theme for a
// moment.
void ColorsPreferencesViewController::styleItemRow(int row)
{
    const QList<int> listed = m_controller.listedItemIndexes();
    QTableWidgetItem* cell = m_itemTable->item(row, ElementColumn);
    if (!cell || row >= listed.size())
        return;
    const QVariantMap settings = themeItem(m_controller.currentTheme(), listed[row]).value(SettingsKey).toMap();
    // Changing a cell's colours or font emits cellChanged, hence the flag. The former value is
    // restored because refreshItemTable() calls this in the middle of its own bracket, where
    // clearing the flag would turn the remaining cells it fills into edits.
    const bool ignoring = m_ignoreChanges;
    m_ignoreChanges = true;
    const QString foreground = settings.value(QStringLiteral("foreground")).toString();
    cell->setForeground(
        foreground.isEmpty() ? m_controller.currentForegroundColor() : ColorExtensions::colorWithHexString(foreground));
    const QString background = settings.value(QStringLiteral("background")).toString();
    // An empty brush lets the table's background show through.
    cell->setBackground(background.isEmpty() ? QBrush() : QBrush(ColorExtensions::colorWithHexString(background)));
    QFont font = m_itemTable->font();
    font.setBold(settings.value(QStringLiteral("bold")).toBool());
    font.setItalic(settings.value(QStringLiteral("italic")).toBool());
    font.setUnderline(settings.value(QStringLiteral("underline")).toBool());
    cell->setFont(font);
    m_ignoreChanges = ignoring;
}

// Turns a changed cell into a value for the controller: a string for name and scope, a bool for
// the three boxes. Colour columns end in the default case, as the dialog writes those.
void ColorsPreferencesViewController::itemChanged(int row, int column)
{
    if (m_ignoreChanges)
        return;
    QTableWidgetItem* cell = m_itemTable->item(row, column);
    if (!cell)
        return;
    QVariant value;
    switch (column) {
    case ElementColumn:
    case ScopeColumn:
        value = cell->text();
        break;
    case BoldColumn:
    case ItalicColumn:
    case UnderlineColumn:
        value = cell->checkState() == Qt::Checked;
        break;
    default:
        return;
    }
    m_controller.setListedItemValue(row, ColumnKeys[column], value);
    // Shows the new style at once instead of waiting for the delayed notification.
    styleItemRow(row);
}

// Gives an index into content(): the theme under the context menu while that is open, otherwise
// the current one.
int ColorsPreferencesViewController::targetThemeIndex() const
{
    const QList<int> sorted = m_controller.sortedThemeIndexes();
    if (m_clickedRow >= 0 && m_clickedRow < sorted.size())
        return sorted[m_clickedRow];
    return m_controller.selectionIndex();
}

// The controller emits themesChanged before it returns, so the table already has the new row when
// it is selected here. The name editor opens only in a visible pane; the item is added either way.
void ColorsPreferencesViewController::addItem()
{
    const int row = m_controller.addItem(m_itemTable ? m_itemTable->currentRow() : -1);
    if (row >= 0 && m_itemTable) {
        m_itemTable->selectRow(row);
        m_itemTable->setCurrentCell(row, ElementColumn);
        if (m_view && m_view->isVisible())
            m_itemTable->editItem(m_itemTable->item(row, ElementColumn));
    }
}

// The table is refreshed through the controller's themesChanged signal.
void ColorsPreferencesViewController::deleteItem()
{
    const int row = m_itemTable->currentRow();
    if (row < 0)
        return;
    m_controller.deleteItem(row);
}

void ColorsPreferencesViewController::showAllButtonClicked()
{
    // The setter just stores the choice and emits nothing, so the table has to be refreshed here.
    m_controller.setShowsAllItems(m_showAll->isChecked());
    refreshItemTable();
}

// The controller asks for confirmation and reports a failure; the list follows through
// themesChanged.
void ColorsPreferencesViewController::deleteTheme()
{
    m_controller.deleteTheme(targetThemeIndex());
}

void ColorsPreferencesViewController::duplicateTheme()
{
    if (m_controller.duplicateTheme(targetThemeIndex()) >= 0)
        renameTheme();
}

void ColorsPreferencesViewController::resetTheme()
{
    m_controller.resetTheme(targetThemeIndex());
}

// Just opens the editor in the list; the typed name comes back through itemChanged and goes to
// renameCurrentTheme(). In a hidden pane no editor opens and the name stays.
void ColorsPreferencesViewController::renameTheme()
{
    if (!m_themeList)
        return;
    // Renaming works on the current theme, so the row the menu was opened on becomes current
    // first. The item is fetched after that, since a rebuilt list would have replaced its items.
    if (m_clickedRow >= 0)
        m_themeList->setCurrentRow(m_clickedRow);
    if (QListWidgetItem* item = m_themeList->currentItem(); item && m_view && m_view->isVisible())
        m_themeList->editItem(item);
}

void ColorsPreferencesViewController::importTheme()
{
    const QString path = QFileDialog::getOpenFileName(
        m_view.get(), QStringLiteral("Import Theme"), QString(), QStringLiteral("Themes (*.tmTheme *.qvtheme)"));
    // An empty path means that the dialog was cancelled, which is no error.
    if (path.isEmpty())
        return;
    if (Result<void> imported = m_controller.importWithURL(path); !imported)
        m_controller.runAlert(
            { QStringLiteral("The theme could not be imported."), imported.error().message, { QStringLiteral("OK") } });
}

// Offers the theme's name as the file name. A failed write is shown with its reason, while a
// cancelled dialog ends quietly.
void ColorsPreferencesViewController::exportTheme()
{
    const QString name = m_controller.currentTheme().value(NameKey).toString();
    const QString path = QFileDialog::getSaveFileName(m_view.get(), QStringLiteral("Export Theme"),
        name + QStringLiteral(".tmTheme"), QStringLiteral("Themes (*.tmTheme)"));
    if (path.isEmpty())
        return;
    if (Result<void> written = m_controller.exportTheme(path); !written)
        m_controller.runAlert({ QStringLiteral("The theme \"%1\" could not be exported.").arg(name),
            written.error().message, { QStringLiteral("OK") } });
}

void ColorsPreferencesViewController::showThemeInFileManager()
{
    // Desktops open the folder; selecting the file in it needs a file manager's own interface.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_controller.locations().themeDirectory));
}

// Prepares the one shared dialog for a new target and leaves connecting and showing it to the
// caller. It has no buttons: the callers listen to currentColorChanged, so a colour takes effect
// while it is being chosen.
void ColorsPreferencesViewController::openColorPanel(const QString& hex)
{
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog;
        m_colorPanel->setOption(QColorDialog::ShowAlphaChannel);
        m_colorPanel->setOption(QColorDialog::NoButtons);
        m_colorPanel->setOption(QColorDialog::DontUseNativeDialog);
    }
    // The old target is disconnected before the start colour is set, and the caller connects the
    // new one afterwards. In another order, setting the start colour would itself count as a
    // change and be written to a theme item.
    m_colorPanel->disconnect(this);
    m_colorPanel->setCurrentColor(hex.isEmpty() ? QColor(Qt::black) : ColorExtensions::colorWithHexString(hex));
}

// Does nothing without a current row. A colour the item does not set starts the dialog at black,
// but nothing is stored until the user changes it.
void ColorsPreferencesViewController::editItemColor(const QString& key)
{
    const int row = m_itemTable->currentRow();
    if (row < 0)
        return;
    const QList<int> listed = m_controller.listedItemIndexes();
    const QString hex
        = themeItem(m_controller.currentTheme(), listed.value(row)).value(SettingsKey).toMap().value(key).toString();
    openColorPanel(hex);
    connect(m_colorPanel, &QColorDialog::currentColorChanged, this, [this, key, row](const QColor& color) {
        m_controller.setListedItemValue(row, key, ColorExtensions::hexValue(color));
        // Redraws the swatches after each change; the row is then selected again so that it stays
        // marked while the dialog is open.
        refreshItemTable();
        m_itemTable->selectRow(row);
    });
    m_colorPanel->show();
    m_colorPanel->raise();
}

void ColorsPreferencesViewController::editGlobalColor(const QString& key)
{
    const QString hex = globalSettings(m_controller.currentTheme()).value(key).toString();
    openColorPanel(hex);
    connect(m_colorPanel, &QColorDialog::currentColorChanged, this, [this, key](const QColor& color) {
        m_controller.setGlobalColor(key, ColorExtensions::hexValue(color));
        // The handler of the colour notification renews just the item table, so the buttons'
        // swatches are redrawn from here.
        updateControllers();
    });
    m_colorPanel->show();
    m_colorPanel->raise();
}

// Needs a built view. Compares the whole scope text, so "string" does not find "string.quoted",
// and searches just the listed items: a hidden one gives -1 unless all items are shown.
int ColorsPreferencesViewController::selectItemWithScope(const QString& selector)
{
    const ThemeDictionary theme = m_controller.currentTheme();
    const QList<int> listed = m_controller.listedItemIndexes();
    // Runs from the end, so that of several items with the same scope the last one is selected.
    for (int row = int(listed.size()) - 1; row >= 0; --row)
        if (themeItem(theme, listed[row]).value(ScopeKey).toString() == selector) {
            m_itemTable->selectRow(row);
            m_itemTable->scrollToItem(m_itemTable->item(row, ElementColumn), QAbstractItemView::PositionAtCenter);
            return row;
        }
    return -1;
}

} // namespace qv
