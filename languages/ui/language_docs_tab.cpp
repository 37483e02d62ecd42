/*
 * Shows and edits two lists of documentation sources, one kept with the selected language and one
 * in the user defaults. Each table's model holds a copy of its list; a cell edit goes through the
 * model's write function into the tab's storing method, then the model reads the list back.
 * Adding, deleting and dropping change a freshly read list, store it the same way and ask for a
 * table reload. A reload resets the model, and that reset rebuilds the file buttons, which
 * remember their row by number, so a change of rows must be followed by a reload.
 */
#include "languages/ui/language_docs_tab.h"

#include "languages/language_controller.h"
#include "languages/language_entry_tables.h"
#include "languages/language_notifications.h"
#include "languages/language_pane_controller.h"
#include "languages/ui/language_pane_services.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// The order matters: header titles are looked up by these numbers, and the columns before
// CSSColumn are the ones that hold entry values.
enum Column { EnabledColumn, NameColumn, TypeColumn, URLColumn, POSTColumn, CSSColumn, JSColumn, ColumnCount };
static_assert(CSSColumn == LanguageDocsTab::StyleSheetColumn && JSColumn == LanguageDocsTab::ScriptColumn);

// The kinds of documentation source, by their Type number.
const QStringList TypeTitles { QStringLiteral("Search"), QStringLiteral("Bookmarks"), QStringLiteral("Page") };

// The button columns have no entry key and get the empty string, which setData() takes as a
// refusal to write.
const QString& keyOfColumn(int column)
{
    // Static because the function returns a reference, which must outlive the call.
    static const QString none;
    switch (column) {
    case EnabledColumn:
        return EntryKey::Enabled;
    case NameColumn:
        return EntryKey::Name;
    case TypeColumn:
        return EntryKey::Type;
    case URLColumn:
        return EntryKey::URL;
    case POSTColumn:
        return EntryKey::POST;
    default:
        return none;
    }
}

// Edits the Type cell with a combo box whose item position is the stored number, so the order of
// TypeTitles is part of the data: picking "Page" stores 2. Reordering the titles would change the
// meaning of saved entries.
class TypeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->addItems(TypeTitles);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(Qt::EditRole).toInt());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, qint64(static_cast<QComboBox*>(editor)->currentIndex()), Qt::EditRole);
    }
};

} // namespace

// One list of documentation sources as a table: read and written through the tab, so that every edit is
// reported like the user's.
class DocsListModel : public QAbstractTableModel {
public:
    DocsListModel(std::function<QVariantList()> read, std::function<void(const QVariantList&)> write, QObject* parent)
        : QAbstractTableModel(parent)
        , m_read(std::move(read))
        , m_write(std::move(write))
    {
        m_entries = m_read();
    }

    // The entries are replaced between the begin and end calls, so the view never sees a row count
    // that disagrees with them. The reset signal also makes the tab put the file buttons in again.
    void reload()
    {
        beginResetModel();
        m_entries = m_read();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_entries.size())
            return {};
        const QVariantMap entry = m_entries[index.row()].toMap();
        // The first column answers the check state alone; for the other roles it stays empty, so
        // no text appears beside the check box.
        if (index.column() == EnabledColumn)
            return role == Qt::CheckStateRole ? QVariant(entry.value(EntryKey::Enabled).toBool() ? Qt::Checked
                                                                                                : Qt::Unchecked)
                                              : QVariant();
        if (role == Qt::EditRole)
            return entry.value(keyOfColumn(index.column()));
        if (role != Qt::DisplayRole)
            return {};
        // A number outside the list shows as an empty cell instead of failing: 1 gives
        // "Bookmarks", 7 gives nothing.
        if (index.column() == TypeColumn)
            return TypeTitles.value(entry.value(EntryKey::Type).toInt());
        return entry.value(keyOfColumn(index.column())).toString();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QStringList titles { QString(), QStringLiteral("Name"), QStringLiteral("Type"),
            QStringLiteral("URL"), QStringLiteral("POST"), QStringLiteral("CSS"), QStringLiteral("JS") };
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return titles.value(section);
        return {};
    }

    // Only the invalid index, the space outside the rows, accepts drops. Rows themselves refuse
    // them, so Qt offers places between rows and not a drop onto an entry.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (!index.isValid())
            return flags | Qt::ItemIsDropEnabled;
        flags |= Qt::ItemIsDragEnabled;
        if (index.column() == EnabledColumn)
            flags |= Qt::ItemIsUserCheckable;
        else if (index.column() < CSSColumn)
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    // Changes one value in the cached list, then writes the whole list. Check box edits must come
    // with the check state role and the others with the edit role; anything else is refused before
    // the list is touched.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || index.row() >= m_entries.size())
            return false;
        QVariant stored = value;
        if (index.column() == EnabledColumn) {
            if (role != Qt::CheckStateRole)
                return false;
            // Stored as a plain bool: Qt::Checked gives true, and both other states give false.
            stored = value.toInt() == Qt::Checked;
        } else if (role != Qt::EditRole || keyOfColumn(index.column()).isEmpty()) {
            return false;
        }
        QVariantMap entry = m_entries[index.row()].toMap();
        entry.insert(keyOfColumn(index.column()), stored);
        m_entries[index.row()] = entry;
        m_write(m_entries);
        // The write may have changed other entries (the preferred global source is kept enabled).
        m_entries = m_read();
        // Reports the whole table, since the list read back may differ in rows other than the
        // edited one. No reset is sent, as a view may still be closing its editor.
        Q_EMIT dataChanged(this->index(0, 0), this->index(int(m_entries.size()) - 1, ColumnCount - 1));
        return true;
    }

    QStringList mimeTypes() const override { return { DocsTable::PasteboardType }; }
    // The drag carries just the row number as decimal text, so row 3 travels as "3". Which list it
    // belongs to is not in the data; the drop learns that from the view the event came from.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        if (indexes.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setData(DocsTable::PasteboardType, QByteArray::number(indexes.first().row()));
        return data;
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    std::function<QVariantList()> m_read;
    std::function<void(const QVariantList&)> m_write;
    QVariantList m_entries;
};

// ---- DocsTableView

DocsTableView::DocsTableView(bool global, QWidget* parent)
    : QTableView(parent)
    , m_global(global)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // One selected row at a time matches the drag data, which names a single row.
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->hide();
}

// Rows are split at their middle. If row 2 covers y 60 to 89, its centre is 74: a drop at 73
// inserts at 2, one at 74 inserts at 3. Below the last row the result is the row count, which
// appends.
int DocsTableView::dropRowForPosition(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return model() ? model()->rowCount() : 0;
    const QRect rect = visualRect(index);
    return position.y() < rect.center().y() ? index.row() : index.row() + 1;
}

bool DocsTableView::accepts(const QDropEvent* event) const
{
    // A drag from another application has no source widget, so the cast gives null and it is
    // refused even if its data has the right format.
    return event->mimeData()->hasFormat(DocsTable::PasteboardType) && qobject_cast<DocsTableView*>(event->source());
}

void DocsTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (accepts(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DocsTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!accepts(event)) {
        event->ignore();
        return;
    }
    // The base class draws the drop indicator and scrolls near the edges, but it may ignore the
    // event because rows are not drop targets. Accepting afterwards keeps the drop possible over a
    // row as well.
    QTableView::dragMoveEvent(event);
    event->accept();
}

void DocsTableView::dropEvent(QDropEvent* event)
{
    auto* source = qobject_cast<DocsTableView*>(event->source());
    if (!accepts(event) || !m_dropHandler) {
        event->ignore();
        return;
    }
    // Within one table a drag is always a reorder, whatever keys are held; the modifiers count
    // only between tables.
    const bool move = source == this || (event->modifiers().testAnyFlags(Qt::ShiftModifier | Qt::AltModifier));
    const bool taken = m_dropHandler(
        source, event->mimeData()->data(DocsTable::PasteboardType), dropRowForPosition(event->position().toPoint()), move);
    // The lists were changed here; the dragging view must not remove rows itself.
    event->setDropAction(Qt::CopyAction);
    event->setAccepted(taken);
    // The base class drop handling is not called, so the drag state has to be ended by hand:
    // scrolling stops, and leaving the dragging state with a repaint removes the indicator.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

// ---- LanguageDocsTab

LanguageDocsTab::LanguageDocsTab(LanguageController& store, LanguagePaneController& pane, UserDefaults& defaults,
    LanguagePaneServices& services, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_pane(pane)
    , m_defaults(defaults)
    , m_services(services)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Documentation of this language:"), this));
    layout->addWidget(buildList(false), 1);
    layout->addWidget(new QLabel(QStringLiteral("Documentation of all languages:"), this));
    layout->addWidget(buildList(true), 1);

    // While the preferred global source is always used, it stays enabled. The table is shown again
    // afterwards: the change may come from an edit the table is still committing.
    const auto enablePreferred = [this](const QVariant&) {
        // Runs when either preference changes. The list is written back only if the helper reports
        // a change, so an unchanged list causes no write and no notification.
        QVariantList global = entries(true);
        if (!DocsTable::enablePreferredGlobalDocs(m_defaults, global))
            return;
        storeEntries(true, global, false);
        // Queued, so the reset happens after the current edit has returned to the event loop. With
        // the tab as context, the call is dropped if the tab is destroyed first.
        QMetaObject::invokeMethod(this, [this] { m_globalModel->reload(); }, Qt::QueuedConnection);
    };
    m_preferredObserver = m_defaults.observe(DocsTable::PreferredGlobalDocsUUIDKey, enablePreferred);
    m_usePreferredObserver = m_defaults.observe(DocsTable::UsePreferredGlobalDocsUUIDKey, enablePreferred);
}

LanguageDocsTab::~LanguageDocsTab() = default;

QWidget* LanguageDocsTab::buildList(bool global)
{
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new DocsTableView(global, box);
    view->setObjectName(global ? QStringLiteral("globalDocsTableView") : QStringLiteral("docsTableView"));
    // The model is told to write without a table reload, because it reads the list back itself and
    // a reset in the middle of setData() would disturb the open editor.
    auto* model = new DocsListModel([this, global] { return entries(global); },
        [this, global](const QVariantList& list) { storeEntries(global, list, false); }, view);
    view->setModel(model);
    // The view does not take ownership of a column delegate, so the delegate is parented to it.
    view->setItemDelegateForColumn(TypeColumn, new TypeDelegate(view));
    QHeaderView* header = view->horizontalHeader();
    header->setStretchLastSection(false);
    for (const int column : { EnabledColumn, TypeColumn, CSSColumn, JSColumn })
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(URLColumn, QHeaderView::Stretch);
    header->resizeSection(NameColumn, 140);
    header->resizeSection(POSTColumn, 90);
    view->setWordWrap(false);
    view->setDropHandler([this, view](DocsTableView* source, const QByteArray& data, int row, bool move) {
        return dropRow(source, data, view, row, move);
    });
    // Connected after setModel(), so the view handles the reset first and discards its old cell
    // widgets before the new buttons go in.
    connect(model, &QAbstractItemModel::modelReset, this, [this, global] { refreshFileButtons(global); });
    (global ? m_globalTable : m_languageTable) = view;
    (global ? m_globalModel : m_languageModel) = model;
    layout->addWidget(view);

    auto* buttons = new QHBoxLayout;
    auto* add = new QToolButton(box);
    add->setText(QStringLiteral("+"));
    add->setToolTip(QStringLiteral("Add Documentation Source"));
    auto* remove = new QToolButton(box);
    remove->setText(QStringLiteral("\u2212"));
    remove->setToolTip(QStringLiteral("Delete Documentation Source"));
    connect(add, &QToolButton::clicked, this, [this, global] { addDoc(global); });
    connect(remove, &QToolButton::clicked, this, [this, global] { deleteDoc(global); });
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The model loaded its entries in its constructor without a reset signal, so the first set of
    // buttons is made here. The table and model members must be set by now, as they are looked up
    // through them.
    refreshFileButtons(global);
    return box;
}

// Reads from the store each time, so callers get a list they can change freely and must pass to
// storeEntries() to keep. Without a selected language, the language list is empty.
QVariantList LanguageDocsTab::entries(bool global) const
{
    if (global)
        return m_defaults.objectForKey(DocsTable::GlobalDocsKey).toList();
    const LanguageRef language = m_pane.selectedLanguage();
    return language ? language->arrayValue(LanguageKey::Docs) : QVariantList();
}

// The common way for changes to reach storage. A language list is set on the language and then
// written to its plist; with no language selected nothing is stored and nobody is notified.
void LanguageDocsTab::storeEntries(bool global, const QVariantList& list, bool reloadTable)
{
    if (global) {
        DocsTable::globalDocsEdited(m_defaults, list);
    } else if (const LanguageRef language = m_pane.selectedLanguage()) {
        language->setValue(LanguageKey::Docs, list);
        m_store.writeLanguagePlistForSelectedLanguage();
    } else {
        return;
    }
    // Posted after storing, so an observer that reads the list gets the new one.
    NotificationCenter::defaultCenter().post(DocsDidChangeNotification, &m_store);
    if (reloadTable)
        model(global)->reload();
}

void LanguageDocsTab::reload()
{
    m_languageModel->reload();
    m_globalModel->reload();
}

// Makes two buttons per row, each bound to the row number of this moment. setIndexWidget() gives
// them to the view and deletes the button they replace, so this can be repeated without piling up
// widgets.
void LanguageDocsTab::refreshFileButtons(bool global)
{
    DocsTableView* view = table(global);
    if (!view)
        return;
    const int rows = model(global)->rowCount(QModelIndex());
    for (int row = 0; row < rows; ++row) {
        for (const FileKind kind : { FileKind::StyleSheet, FileKind::Script }) {
            auto* button = new QPushButton(fileButtonTitle(global, row, kind));
            connect(button, &QPushButton::clicked, this, [this, global, row, kind] { editDocsFile(global, row, kind); });
            view->setIndexWidget(
                model(global)->index(row, kind == FileKind::StyleSheet ? StyleSheetColumn : ScriptColumn), button);
        }
    }
}

void LanguageDocsTab::addDoc(bool global)
{
    if (!global && !m_pane.selectedLanguage())
        return;
    QVariantList list = entries(global);
    list.append(DocsTable::newEntry());
    // The reload must come before the index is made, since the model does not know the new row
    // until then. With three entries before, the new one is row 3, and its name opens for editing.
    storeEntries(global, list, true);
    DocsTableView* view = table(global);
    const QModelIndex name = model(global)->index(int(list.size()) - 1, NameColumn);
    view->setCurrentIndex(name);
    view->edit(name);
}

void LanguageDocsTab::deleteDoc(bool global)
{
    QVariantList list = entries(global);
    // With no current cell the row is -1, and the check below leaves without asking.
    const int row = table(global)->currentIndex().row();
    if (row < 0 || row >= list.size())
        return;
    const QVariantMap entry = list[row].toMap();
    // The answer is the position of the button pressed, so anything but 0, "Delete", keeps the
    // entry.
    if (m_services.alert({ DocsTable::deleteQuestion(entry), QString(),
            { QStringLiteral("Delete"), QStringLiteral("Cancel") } })
        != 0)
        return;
    list.removeAt(row);
    const QString uuid = entry.value(EntryKey::Uuid).toString();
    const LanguageRef language = global ? nullptr : m_pane.selectedLanguage();
    if (auto folder = DocsTable::entryFolder(m_store, language, uuid); folder && QFileInfo::exists(*folder)) {
        // Failures leave the files where they are; the entry goes all the same.
        if (!m_services.trash || !m_services.trash(*folder))
            (void)removeItem(*folder);
    }
    // The check for an empty UUID keeps an entry without one from matching an empty preference and
    // clearing it.
    if (!uuid.isEmpty() && uuid == m_defaults.stringForKey(DocsTable::PreferredGlobalDocsUUIDKey))
        DocsTable::forgetPreferredGlobalDocs(m_defaults);
    storeEntries(global, list, true);
    m_store.writeLanguagePlistForSelectedLanguage();
}

QString LanguageDocsTab::ownFilePath(bool global, const QString& uuid, FileKind kind, bool shared) const
{
    // A null language stands for the global sources in the store's path calls. The check below
    // therefore has to tell "global" from "nothing selected", or a language's entry would be given
    // a global path.
    const LanguageRef language = global ? nullptr : m_pane.selectedLanguage();
    if (!global && !language)
        return {};
    return kind == FileKind::StyleSheet ? m_store.docsStyleSheetPathForLanguage(language, uuid, shared)
                                        : m_store.docsScriptPathForLanguage(language, uuid, shared);
}

QString LanguageDocsTab::fileButtonTitle(bool global, int row, FileKind kind) const
{
    const QString uuid = entries(global).value(row).toMap().value(EntryKey::Uuid).toString();
    // Asks for the source's own path, not a shared one, so a source that currently uses another's
    // file still says "Add".
    const QString path = ownFilePath(global, uuid, kind, false);
    return !path.isEmpty() && QFileInfo::exists(path) ? QStringLiteral("Edit") : QStringLiteral("Add");
}

void LanguageDocsTab::editDocsFile(bool global, int row, FileKind kind)
{
    const QVariantList list = entries(global);
    if (row < 0 || row >= list.size()) {
        QApplication::beep();
        return;
    }
    const QString uuid = list[row].toMap().value(EntryKey::Uuid).toString();
    const QString own = ownFilePath(global, uuid, kind, false);
    if (own.isEmpty()) {
        QApplication::beep();
        return;
    }
    const auto open = [this](const QString& path) {
        if (m_services.openDocument)
            m_services.openDocument(path);
    };
    if (QFileInfo::exists(own)) {
        open(own);
        return;
    }
    const bool styleSheet = kind == FileKind::StyleSheet;
    const QString shared = ownFilePath(global, uuid, kind, true);
    // No question is needed when no other file is in use, that is, when the shared path is empty
    // or equals the own one. A false answer ends here, before any folder or file is created.
    if (shared != own && !shared.isEmpty()
        && !promptUserToCreateNewDocsFile(styleSheet ? QStringLiteral("CSS") : QStringLiteral("JavaScript"), shared))
        return;
    const QString resource = styleSheet ? QStringLiteral("DefaultDocsStyle.css") : QStringLiteral("DefaultDocsScript.js");
    // The entry's folder may not exist yet, and the copy needs it.
    QDir().mkpath(QFileInfo(own).path());
    if (auto copied = copyItem(m_store.folders().sharedSupportFolder + QLatin1Char('/') + resource, own); !copied) {
        qCWarning(QuorvelLog).noquote() << QStringLiteral("Unable to copy %1. Error:").arg(resource)
                                        << copied.error().message;
        QApplication::beep();
        return;
    }
    // The file exists now, so the row's button changes from "Add" to "Edit".
    refreshFileButtons(global);
    open(own);
}

bool LanguageDocsTab::promptUserToCreateNewDocsFile(const QString& fileType, const QString& sharedPath)
{
    // Whose file it is: a source of the selected language, a global source, or a source of another language.
    const auto within = [&sharedPath](const QString& folder) {
        // Splits the part of the path below the folder. For folder "/a/Docs", the path
        // "/a/Docs/U1/x.css" gives "U1" and "x.css". The added slash keeps "/a/Docs2/x.css" from
        // matching.
        return !folder.isEmpty() && sharedPath.startsWith(folder + QLatin1Char('/'))
            ? sharedPath.mid(folder.size() + 1).split(QLatin1Char('/'))
            : QStringList();
    };
    const auto nameOf = [](const QVariantList& list, const QString& uuid) {
        for (const QVariant& item : list) {
            if (item.toMap().value(EntryKey::Uuid).toString() == uuid)
                return item.toMap().value(EntryKey::Name).toString();
        }
        return QString();
    };
    QString word;
    QString from;
    QString name;
    const LanguageRef selected = m_pane.selectedLanguage();
    // The selected language is tried first, then the global folder, then the folder of all
    // languages. In the first two the leading part is the entry's UUID.
    if (const QStringList parts = within(selected ? m_store.docsDirectoryForLanguage(selected) : QString());
        !parts.isEmpty()) {
        name = nameOf(selected->arrayValue(LanguageKey::Docs), parts.first());
    } else if (const QStringList global = within(m_store.docsDirectoryForLanguage(nullptr)); !global.isEmpty()) {
        name = nameOf(entries(true), global.first());
        word = QStringLiteral("global ");
    } else if (const QStringList other = within(m_store.folders().languageDirectory()); other.size() > 2) {
        for (const LanguageRef& language : m_store.languages()) {
            if (language->filename() != other.first())
                continue;
            name = nameOf(language->arrayValue(LanguageKey::Docs), other.at(2));
            // The language is left out when the entry has the same name, as the message would say
            // it twice.
            if (name != language->name())
                from = QStringLiteral(" from the language \"%1\"").arg(language->name());
        }
    }
    // All arguments are passed to one arg() call, so a "%1" inside an entry's name is kept as text
    // and not replaced in turn.
    const int answer = m_services.alert(
        { QStringLiteral("By adding a %1 file, this documentation entry will no longer automatically use your \"%2\" "
                         "%3 file%4.")
                .arg(fileType, name, fileType, from),
            QStringLiteral("There already exists a %1 file for the same domain on the %2documentation entry \"%3\"%4. "
                           "This file is automatically used by this entry unless you add a new file.")
                .arg(fileType, word, name, from),
            { QStringLiteral("Add New %1 File").arg(fileType), QStringLiteral("Edit Existing File"),
                QStringLiteral("Cancel") } });
    if (answer == 1 && m_services.openDocument)
        m_services.openDocument(sharedPath);
    // Only the first button lets the caller create a file; opening the existing one counts as a
    // refusal.
    return answer == 0;
}

bool LanguageDocsTab::dropRow(DocsTableView* source, const QByteArray& data, DocsTableView* target, int dropRow, bool move)
{
    if (!source || !target || (source != m_languageTable && source != m_globalTable)
        || (target != m_languageTable && target != m_globalTable))
        return false;
    const bool sourceGlobal = source->isGlobal();
    const bool targetGlobal = target->isGlobal();
    // A language list takes part unless both tables are global, and it can't be changed without a
    // selected language.
    if ((!sourceGlobal || !targetGlobal) && !m_pane.selectedLanguage())
        return false;
    const bool same = source == target;
    QVariantList sourceList = entries(sourceGlobal);
    QVariantList targetList = same ? QVariantList() : entries(targetGlobal);
    const LanguageRef language = m_pane.selectedLanguage();
    DocsTable::List from { &sourceList, sourceGlobal ? nullptr : language };
    // Within one table both sides point at the same list, so removing and inserting work on one
    // copy. Two copies would let the second store undo the first.
    DocsTable::List to { same ? &sourceList : &targetList, targetGlobal ? nullptr : language };
    auto result = DocsTable::acceptDrop(m_store, from, DocsTable::rowFromPasteboard(data), to, dropRow, same, move,
        m_defaults.stringForKey(DocsTable::PreferredGlobalDocsUUIDKey));
    if (!result)
        return false;
    if (result->movedOutPreferred)
        DocsTable::forgetPreferredGlobalDocs(m_defaults);
    // A copy leaves the source list as it was, so it is stored only for a move. A reorder is
    // stored once, through the target below.
    if (!same && move)
        storeEntries(sourceGlobal, sourceList, true);
    storeEntries(targetGlobal, same ? sourceList : targetList, true);
    return true;
}

} // namespace qv
