/*
 * Runs the Languages pane: a list of languages beside tabs for settings, templates, documentation
 * and diagnostics. The pane controller holds the selection. A click on a row is passed to it, and
 * its selectionChanged signal leads to showSelectedLanguage(), which refreshes the list and the
 * tabs; arrangementChanged and the store's notification lead to reloadList(). m_loading is set
 * while code changes the widgets, so that their handlers do not take this for the user's edits.
 * The widgets exist only after the first call to view(), so methods that can run earlier check for
 * them.
 */
#include "languages/ui/languages_preferences_view_controller.h"

#include "languages/diagnostics_settings.h"
#include "languages/language_controller.h"
#include "languages/language_bundle_dialogs.h"
#include "languages/language_entry_tables.h"
#include "languages/language_notifications.h"
#include "languages/language_pane_controller.h"
#include "languages/ui/language_docs_tab.h"
#include "languages/ui/language_settings_tab.h"
#include "languages/ui/lint_view_controller.h"
#include "controls/prompt_window.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qv {

namespace {

// The field for one line. It needs no flag of its own to tell the user's edits from setText(),
// because QLineEdit has a signal for the former.
class PlainLineField : public LanguagesTextField {
public:
    explicit PlainLineField(QWidget* parent)
        : m_edit(new QLineEdit(parent))
    {
    }
    QWidget* widget() override { return m_edit; }
    QString text() const override { return m_edit->text(); }
    void setText(const QString& text) override { m_edit->setText(text); }
    void setEditable(bool editable) override { m_edit->setReadOnly(!editable); }
    void setEditedHandler(std::function<void()> handler) override
    {
        // textEdited is not sent by setText(). The edit itself is the connection's context, so the
        // handler goes when the edit goes.
        QObject::connect(m_edit, &QLineEdit::textEdited, m_edit, [handler = std::move(handler)] { handler(); });
    }

private:
    // Belongs to the Qt widget tree; this wrapper does not delete it.
    QLineEdit* m_edit;
};

// The field for several lines. QPlainTextEdit reports each change through textChanged, those made
// by code included, so m_setting marks the changes that come from setText().
class PlainTextArea : public LanguagesTextField {
public:
    explicit PlainTextArea(QWidget* parent)
        : m_edit(new QPlainTextEdit(parent))
    {
    }
    QWidget* widget() override { return m_edit; }
    QString text() const override { return m_edit->toPlainText(); }
    void setText(const QString& text) override
    {
        // textChanged is sent while setPlainText() runs, so the flag has to be set around exactly
        // this call.
        m_setting = true;
        m_edit->setPlainText(text);
        m_setting = false;
    }
    void setEditable(bool editable) override { m_edit->setReadOnly(!editable); }
    void setEditedHandler(std::function<void()> handler) override
    {
        // The connection reads m_setting through this wrapper, so the wrapper must live as long as
        // the text can still change.
        QObject::connect(m_edit, &QPlainTextEdit::textChanged, m_edit, [this, handler = std::move(handler)] {
            if (!m_setting)
                handler();
        });
    }

private:
    QPlainTextEdit* m_edit;
    bool m_setting = false;
};

// The order has to match the header labels and the column count of 3 in buildTemplatesTab().
enum TemplateColumn { TemplateNameColumn, TemplateExtensionColumn, TemplateNameOnCreationColumn };

} // namespace

// The default factory of the pane's services, and what LanguageSettingsTab uses when it finds no
// factory. The caller owns the returned wrapper, while the widget inside is a child of `parent`.
std::unique_ptr<LanguagesTextField> makePlainLanguagesTextField(QWidget* parent, bool multiline)
{
    if (multiline)
        return std::make_unique<PlainTextArea>(parent);
    return std::make_unique<PlainLineField>(parent);
}

// Fills the services and connects the signals but builds no widgets. A signal that comes before
// the view exists is harmless, because showSelectedLanguage() and reloadList() return while there
// is no list.
LanguagesPreferencesViewController::LanguagesPreferencesViewController(
    LanguageController& store, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_defaults(defaults)
    , m_controller(std::make_unique<LanguagePaneController>(store, defaults))
{
    // m_view is read when the alert is shown, not now, so alerts get the view as their parent once
    // it has been built.
    m_services.alert = [this](const PreferencesAlert& alert) { return runPreferencesAlert(alert, m_view); };
    m_services.trash = moveLanguageItemToTrash;
    m_services.textFieldFactory = makePlainLanguagesTextField;
    connect(m_controller.get(), &LanguagePaneController::selectionChanged, this, [this] { showSelectedLanguage(); });
    connect(m_controller.get(), &LanguagePaneController::arrangementChanged, this, [this] { reloadList(); });
    m_languagesObserver = NotificationCenter::defaultCenter().addObserver(
        LanguagesChangedNotification, &m_store, [this](const Notification&) { languagesChangedElsewhere(); });
}

LanguagesPreferencesViewController::~LanguagesPreferencesViewController()
{
    // The rows call back into this controller while they go.
    if (m_lintRows)
        m_lintRows->setDelegate(nullptr);
    // Deleted in the destructor's body, while the members still exist: the tabs hold references to
    // m_services and the pane controller, which go after this.
    delete m_view.data();
}

QIcon LanguagesPreferencesViewController::toolbarItemImage() const
{
    return preferencesToolbarImage(QString(), QStringLiteral("languages"));
}

// Deleting a diagnostic uses the function in m_services, while the pane controller keeps its own,
// so both must be given the new one.
void LanguagesPreferencesViewController::setTrashFunction(LanguageTrashFunction trash)
{
    // The copy has to come first: the move in the next step leaves `trash` without a usable
    // function.
    m_services.trash = trash;
    m_controller->setTrashFunction(std::move(trash));
}

// May be called before or after the view is built. Before, the function is just kept, and the
// settings tab uses it when it fills its pop-up; after, the pop-up is filled again.
void LanguagesPreferencesViewController::setEncodingMenuFiller(std::function<void(QMenu*)> filler)
{
    m_services.fillEncodingMenu = std::move(filler);
    if (m_settings)
        m_settings->updateEncodingPopUp();
}

// Kept for buildView() when the settings tab does not exist yet.
void LanguagesPreferencesViewController::setGrammarController(GrammarController* grammars)
{
    m_grammars = grammars;
    if (m_settings)
        m_settings->setGrammarController(grammars);
}

// Builds the view on the first call; the methods that switch tabs call this first for that reason.
QWidget* LanguagesPreferencesViewController::view()
{
    if (!m_view)
        buildView();
    return m_view;
}

// Debugger bundles may have been added or removed while the pane was hidden, so the folder is read
// again.
void LanguagesPreferencesViewController::preferencesViewWillAppear()
{
    if (m_settings)
        m_settings->updateDebuggerMenu();
}

// Done once on leaving the pane, whereas the extensions field stores its value at each keystroke.
void LanguagesPreferencesViewController::preferencesViewWillDisappear()
{
    m_store.updateSystemDefaultAppForChangedExtensionLanguages();
}

// Null until the view is built, because the field lives in the settings tab.
LanguagesTextField* LanguagesPreferencesViewController::runCommandField() const
{
    return m_settings ? m_settings->runCommandField() : nullptr;
}

QToolButton* LanguagesPreferencesViewController::tabModeButton() const
{
    return m_settings ? m_settings->tabModeButton() : nullptr;
}

// Builds the list, then the tabs, and loads content last. showSelectedLanguage() uses widgets from
// all of the tabs and checks just for the list, so nothing may change the selection before the
// last tab is in place.
void LanguagesPreferencesViewController::buildView()
{
    auto* root = new QWidget;
    root->setMinimumSize(760, 520);
    // Set before the rest is built, so a call to view() in the meantime gets this widget and does
    // not start a second build.
    m_view = root;
    auto* layout = new QHBoxLayout(root);
    auto* splitter = new QSplitter(root);
    layout->addWidget(splitter);

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(left);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    leftLayout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    auto* add = new QToolButton(left);
    add->setText(QStringLiteral("+"));
    add->setToolTip(QStringLiteral("Add Language"));
    auto* remove = new QToolButton(left);
    remove->setText(QStringLiteral("\u2212"));
    remove->setToolTip(QStringLiteral("Delete Language"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    leftLayout->addLayout(buttons);
    connect(add, &QToolButton::clicked, this, [this] { addLanguage(); });
    connect(remove, &QToolButton::clicked, this, [this] { deleteLanguage(); });
    // reloadList() and showSelectedLanguage() move the current row themselves; m_loading keeps
    // those moves from being sent to the controller as a new selection.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_loading)
            m_controller->selectLanguage(languageAtRow(row));
    });
    // The end of a rename: the edited text arrives here. The signal also comes for other changes
    // to an item, so an unchanged name is ignored, as is a row that has no language.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_loading)
            return;
        const LanguageRef language = languageAtRow(m_list->row(item));
        if (!language || item->text() == language->name())
            return;
        // setLanguageValue() acts on the selected language, so the renamed one has to be selected
        // first.
        m_controller->selectLanguage(language);
        m_controller->setLanguageValue(LanguageKey::Name, item->text());
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QListWidgetItem* clicked = m_list->itemAt(position);
        if (clicked && !(clicked->flags() & Qt::ItemIsEnabled))
            return; // a folder that could not be read: nothing here acts on it
        QMenu menu;
        // A click below the last item gives no item and so row -1, which the menu's actions take
        // as the selected language.
        fillLanguageMenu(&menu, m_list->row(clicked));
        menu.exec(m_list->viewport()->mapToGlobal(position));
    });
    auto* actions = new QToolButton(left);
    actions->setText(QStringLiteral("\u2026"));
    actions->setToolTip(QStringLiteral("More Language Actions"));
    actions->setPopupMode(QToolButton::InstantPopup);
    auto* actionMenu = new QMenu(actions);
    // fillLanguageMenu() appends, so the menu is emptied before each opening. It passes -1, since
    // this button belongs to no row and acts on the selected language.
    connect(actionMenu, &QMenu::aboutToShow, this, [this, actionMenu] {
        actionMenu->clear();
        fillLanguageMenu(actionMenu, -1);
    });
    actions->setMenu(actionMenu);
    // Position 2 is just after "+" and the minus button, and pushes the stretch added earlier to
    // position 3.
    buttons->insertWidget(2, actions);

    m_tabs = new QTabWidget(splitter);
    // The tab keeps references to the controller and the services, so a service set later reaches
    // it without being passed on.
    m_settings = new LanguageSettingsTab(m_store, *m_controller, m_defaults, m_services);
    m_settings->setGrammarController(m_grammars);
    m_tabs->addTab(m_settings, QStringLiteral("Settings"));
    m_tabs->addTab(buildTemplatesTab(), QStringLiteral("Templates"));
    m_docs = new LanguageDocsTab(m_store, *m_controller, m_defaults, m_services);
    m_tabs->addTab(m_docs, QStringLiteral("Documentation"));
    m_tabs->addTab(buildDiagnosticsTab(), QStringLiteral("Diagnostics"));
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 180, 580 });

    // The list needs its rows before the stored language is selected, as selecting sets the
    // current row.
    reloadList();
    m_controller->selectStoredLanguage();
}

// The table shows each template's name, extension and file name question; the field below shows
// the text of the current row. Both write through storeTemplates().
QWidget* LanguagesPreferencesViewController::buildTemplatesTab()
{
    auto* templates = new QWidget;
    auto* layout = new QVBoxLayout(templates);
    m_templates = new QTableWidget(0, 3, templates);
    m_templates->setHorizontalHeaderLabels(
        { QStringLiteral("Name"), QStringLiteral("Extension"), QStringLiteral("Ask for File Name") });
    m_templates->horizontalHeader()->setSectionResizeMode(TemplateNameColumn, QHeaderView::Stretch);
    m_templates->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_templates->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing goes to the template's text, never into its name by accident.
    m_templates->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // cellChanged is also sent when reloadTemplates() puts items in, which is why
    // templateCellEdited() looks at m_loading.
    connect(m_templates, &QTableWidget::cellChanged, this, &LanguagesPreferencesViewController::templateCellEdited);
    connect(m_templates, &QTableWidget::currentCellChanged, this, [this] { showSelectedTemplate(); });
    layout->addWidget(m_templates, 1);
    auto* buttons = new QHBoxLayout;
    auto* addButton = new QPushButton(QStringLiteral("Add"), templates);
    auto* deleteButton = new QPushButton(QStringLiteral("Delete"), templates);
    m_templateDefault = new QPushButton(QStringLiteral("Set as Default"), templates);
    connect(addButton, &QPushButton::clicked, this, [this] { addTemplate(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { deleteTemplate(); });
    connect(m_templateDefault, &QPushButton::clicked, this, [this] { templateDefaultButtonClicked(); });
    buttons->addWidget(addButton);
    buttons->addWidget(deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(m_templateDefault);
    layout->addLayout(buttons);
    m_templateEditor = m_services.textFieldFactory(templates, true);
    // Runs after each edit of the text and stores the whole template list each time. The row is
    // checked against a freshly read list, because the table may have no current row.
    m_templateEditor->setEditedHandler([this] {
        QVariantList list = templatesOfSelection();
        const int row = m_templates->currentRow();
        if (m_loading || row < 0 || row >= list.size())
            return;
        // The map taken out of the QVariant is a copy. It must be put back in the list before the
        // list is stored, or the edit would be lost.
        QVariantMap entry = list[row].toMap();
        entry.insert(EntryKey::Template, m_templateEditor->text());
        list[row] = entry;
        TemplateTable::textEdited(list, row);
        storeTemplates(list);
    });
    layout->addWidget(m_templateEditor->widget(), 2);
    return templates;
}

// The rows come from this object as the view's delegate: it gives their number, makes their
// widgets and answers when the user adds, deletes or swaps them.
QWidget* LanguagesPreferencesViewController::buildDiagnosticsTab()
{
    m_lintTab = new QWidget;
    auto* layout = new QVBoxLayout(m_lintTab);
    m_onlyOwnDiagnostics = new QCheckBox(QStringLiteral("Use only the diagnostics listed here"), m_lintTab);
    connect(m_onlyOwnDiagnostics, &QCheckBox::clicked, this,
        [this](bool on) { m_controller->setLanguageValue(LanguageKey::DiagnosticsDontUseBuiltins, on); });
    layout->addWidget(m_onlyOwnDiagnostics);
    m_lintRows = new StackedRowView(m_lintTab);
    m_lintRows->setNoun(QStringLiteral("diagnostic"));
    m_lintRows->setDelegate(this);
    layout->addWidget(m_lintRows, 1);
    auto* buttons = new QHBoxLayout;
    // Appends to the button row at the time of the call, so "Options…", added after the stretch,
    // ends up at the right edge.
    const auto addButton = [this, buttons](const QString& title, std::function<void()> action) {
        auto* button = new QPushButton(title, m_lintTab);
        connect(button, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(button);
    };
    addButton(QStringLiteral("Automatic Fixes\u2026"), [this] { editAutomaticFixes(); });
    addButton(QStringLiteral("Ignored Diagnostics\u2026"), [this] { editIgnoredDiagnostics(); });
    buttons->addStretch(1);
    addButton(QStringLiteral("Options\u2026"), [this] { showDiagnosticsOptions(); });
    layout->addLayout(buttons);
    return m_lintTab;
}

// Gives null for -1 and for the rows past the arranged languages, which stand for folders that
// could not be read.
LanguageRef LanguagesPreferencesViewController::languageAtRow(int row) const
{
    const QList<LanguageRef> arranged = m_controller->arrangedLanguages();
    return row >= 0 && row < arranged.size() ? arranged[row] : nullptr;
}

// Rows are made in the order of arrangedLanguages(), and languageAtRow() relies on that. With 3
// languages and 1 unreadable folder, rows 0 to 2 are languages and row 3 gives no language.
void LanguagesPreferencesViewController::reloadList()
{
    if (!m_list)
        return;
    // Clearing the list, changing the flags of an item already in it and setting the current row
    // all send signals, which would otherwise be taken for a selection or a rename.
    m_loading = true;
    m_list->clear();
    for (const LanguageRef& language : m_controller->arrangedLanguages()) {
        auto* item = new QListWidgetItem(language->name(), m_list);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // Folders that could not be read follow, greyed, with the reason: the user sees what is missing and
    // why, and nothing can select or edit them.
    for (const UnreadableLanguage& unreadable : m_store.unreadableLanguages()) {
        auto* item = new QListWidgetItem(QFileInfo(unreadable.filename).completeBaseName(), m_list);
        item->setFlags(Qt::NoItemFlags);
        item->setToolTip(unreadable.error.message);
    }
    m_list->setCurrentRow(m_controller->rowOfLanguage(m_controller->selectedLanguage()));
    m_loading = false;
}

// Brings the list and all tabs in line with the controller's selection. It is also called directly
// after a reset, when the selected language may have new values without the selection having
// changed.
void LanguagesPreferencesViewController::showSelectedLanguage()
{
    if (!m_list)
        return;
    const LanguageRef language = m_controller->selectedLanguage();
    m_loading = true;
    m_list->setCurrentRow(m_controller->rowOfLanguage(language));
    if (language) {
        // Gives a language without templates or documentation an empty list for each, so the key
        // is there before the tabs are refreshed.
        if (!language->contains(LanguageKey::Templates))
            language->setValue(LanguageKey::Templates, QVariantList());
        if (!language->contains(LanguageKey::Docs))
            language->setValue(LanguageKey::Docs, QVariantList());
        m_onlyOwnDiagnostics->setChecked(language->boolValue(LanguageKey::DiagnosticsDontUseBuiltins));
    }
    // Cleared before the tabs are refreshed: the settings tab has a flag of its own, and
    // reloadTemplates() sets this one again for itself.
    m_loading = false;
    m_settings->showSelectedLanguage();
    reloadTemplates();
    m_docs->reload();
    m_lintRows->reloadData();
}

// The controller's signal moves the current row first; scrolling then goes to the new current
// item.
void LanguagesPreferencesViewController::selectLanguage(const LanguageRef& language)
{
    m_controller->selectLanguage(language);
    if (m_list)
        m_list->scrollToItem(m_list->currentItem());
}

// view() is called for its effect: m_tabs and m_settings do not exist before the first build.
void LanguagesPreferencesViewController::selectSettingsTab()
{
    view();
    m_tabs->setCurrentWidget(m_settings);
}

void LanguagesPreferencesViewController::selectDocsTab()
{
    view();
    m_tabs->setCurrentWidget(m_docs);
}

// `sender` may be a list of a language's UUID and a diagnostic's UUID, in that order. With fewer
// than two entries the tab is shown and nothing else happens.
void LanguagesPreferencesViewController::selectLintTab(const QVariant& sender)
{
    view();
    m_tabs->setCurrentWidget(m_lintTab);
    const QVariantList ids = sender.toList();
    if (ids.size() < 2)
        return;
    // The selection is read back and compared, because the UUID may be unknown or the controller
    // may have kept another language. Going on then would look for the diagnostic in the wrong
    // language.
    selectLanguage(m_store.languageWithUUID(ids[0].toString()));
    const LanguageRef language = m_controller->selectedLanguage();
    if (!language || language->uuid() != ids[0].toString())
        return;
    const QVariantList entries = language->arrayValue(LanguageKey::Diagnostics);
    int found = -1;
    // The index of an entry is also the number of its row. With entries X, B and Y and B wanted,
    // `found` becomes 1 and the loop ends there.
    for (int i = 0; i < entries.size() && found < 0; ++i) {
        if (entries[i].toMap().value(EntryKey::Uuid).toString() == ids[1].toString())
            found = i;
    }
    if (found < 0)
        return;
    // Goes over all rows, so expand() gets true for the wanted one and false for the others. A row
    // view that is not a LintViewController is passed over.
    for (int row = 0; row < m_lintRows->numberOfRows(); ++row) {
        if (auto* lint = qobject_cast<LintViewController*>(m_lintRows->viewForRow(row)))
            lint->expand(row == found);
    }
    // Once the rows have been laid out.
    QTimer::singleShot(0, m_lintRows, [rows = m_lintRows, found] { rows->scrollToRow(found); });
}

void LanguagesPreferencesViewController::addLanguage()
{
    auto added = m_controller->addLanguage();
    if (!added) {
        QApplication::beep();
        return;
    }
    // Opens the name editor on the current item, so the controller's signals must have made the
    // new language current by now.
    m_list->editItem(m_list->currentItem());
}

// Opens the editor in the list; the new name is stored later, by the itemChanged handler. A row of
// -1 means the current item.
void LanguagesPreferencesViewController::renameLanguage(int row)
{
    if (row >= 0)
        m_list->setCurrentRow(row);
    if (QListWidgetItem* item = m_list->currentItem())
        m_list->editItem(item);
}

// Setting the current row selects its language through the currentRowChanged handler, so the
// question and the deletion below concern the row that was clicked.
void LanguagesPreferencesViewController::deleteLanguage(int row)
{
    if (row >= 0)
        m_list->setCurrentRow(row);
    const LanguageRef language = m_controller->selectedLanguage();
    if (!language || !m_controller->canDeleteLanguage())
        return;
    // The question speaks of moving to the Trash, so a language without a filename is deleted
    // without asking.
    if (!language->filename().isEmpty()) {
        const int answer = m_services.alert(
            { QStringLiteral("Are you sure you want to delete the language \"%1\"?").arg(language->name()),
                QStringLiteral("The language will be moved to the Trash."),
                { QStringLiteral("Delete"), QStringLiteral("Cancel") } });
        // The answer is the index of the button: 0 is "Delete", 1 is "Cancel". Anything but 0
        // leaves the language alone.
        if (answer != 0)
            return;
    }
    if (auto deleted = m_controller->deleteLanguage(language); !deleted) {
        m_services.alert({ QStringLiteral("The language \"%1\" could not be moved to the Trash.").arg(language->name()),
            deleted.error().message, { QStringLiteral("OK") } });
    }
}

// Serves both the context menu and the button below the list. The actions keep `row` and look the
// language up when they are triggered; -1 stands for the selected language.
void LanguagesPreferencesViewController::fillLanguageMenu(QMenu* menu, int row)
{
    // Makes the item and connects it with this controller as context, so the action is not called
    // once the controller is gone.
    const auto add = [this, menu](const QString& title, std::function<void()> action) {
        connect(menu->addAction(title), &QAction::triggered, this, std::move(action));
    };
    add(QStringLiteral("Rename"), [this, row] { renameLanguage(row); });
    add(QStringLiteral("Duplicate"), [this, row] { duplicateLanguage(row); });
    add(QStringLiteral("Delete"), [this, row] { deleteLanguage(row); });
    add(QStringLiteral("Show in File Manager"), [this, row] {
        const QString folder = m_store.languageDirectoryForLanguage(targetLanguage(row));
        if (!folder.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    menu->addSeparator();
    add(QStringLiteral("Import Language\u2026"), [this] { importLanguage(); });
    add(QStringLiteral("Export Language\u2026"), [this, row] { exportLanguage(row); });
    menu->addSeparator();
    add(QStringLiteral("Reset Language\u2026"), [this, row] { resetLanguage(row); });
    add(QStringLiteral("Reset All Languages\u2026"), [this] { resetAllLanguages(); });
}

// A row from the context menu need not be the selected one, so a valid row comes first and the
// selection serves for -1.
LanguageRef LanguagesPreferencesViewController::targetLanguage(int row) const
{
    return row >= 0 ? languageAtRow(row) : m_controller->selectedLanguage();
}

// Handles the store's notification and is called directly after an import or a reset. Before the
// view is built there is nothing to bring up to date.
void LanguagesPreferencesViewController::languagesChangedElsewhere()
{
    if (!m_list)
        return;
    // The selected language may have left the store, or have been replaced there by another
    // object. It is then given up for the stored choice, before the list is rebuilt and looks for
    // the row of the selection.
    if (!m_store.languages().contains(m_controller->selectedLanguage()))
        m_controller->selectStoredLanguage();
    reloadList();
}

// The copy is made by the store and not by the pane controller, so the list is refreshed and the
// copy selected here.
void LanguagesPreferencesViewController::duplicateLanguage(int row)
{
    const LanguageRef language = targetLanguage(row);
    if (!language)
        return;
    auto copy = m_store.duplicateLanguage(language);
    if (!copy) {
        QApplication::beep();
        m_services.alert({ QStringLiteral("The language \"%1\" could not be duplicated.").arg(language->name()),
            copy.error().message, { QStringLiteral("OK") } });
        return;
    }
    // The copy needs a row before it is selected: selecting makes that row current, and the name
    // editor then opens on the current item.
    reloadList();
    m_controller->selectLanguage(*copy);
    if (QListWidgetItem* item = m_list->currentItem())
        m_list->editItem(item);
}

void LanguagesPreferencesViewController::importLanguage()
{
    // The qv:: prefix picks the free function; without it the name would mean this method, which
    // takes no arguments. The same holds for the export and reset calls below.
    qv::importLanguage(m_store, m_view ? m_view->window() : nullptr);
    languagesChangedElsewhere();
}

void LanguagesPreferencesViewController::exportLanguage(int row)
{
    if (const LanguageRef language = targetLanguage(row))
        qv::exportLanguage(m_store, language, m_view ? m_view->window() : nullptr);
}

void LanguagesPreferencesViewController::resetLanguage(int row)
{
    if (const LanguageRef language = targetLanguage(row)) {
        qv::resetLanguage(m_store, language, m_view ? m_view->window() : nullptr);
        languagesChangedElsewhere();
        // A reset can change the values of a language that stays selected, in which case no
        // selection signal need come, so the tabs are refreshed here.
        showSelectedLanguage();
    }
}

void LanguagesPreferencesViewController::resetAllLanguages()
{
    qv::resetAllLanguages(m_store, m_view ? m_view->window() : nullptr);
    languagesChangedElsewhere();
    showSelectedLanguage();
}

// ---- Templates

QVariantList LanguagesPreferencesViewController::templatesOfSelection() const
{
    const LanguageRef language = m_controller->selectedLanguage();
    return language ? language->arrayValue(LanguageKey::Templates) : QVariantList();
}

// Replaces the whole list in the selected language and has the store write the language's file.
// Callers therefore pass the complete list, changed from a copy that templatesOfSelection() gave
// them.
void LanguagesPreferencesViewController::storeTemplates(const QVariantList& templates)
{
    if (const LanguageRef language = m_controller->selectedLanguage()) {
        language->setValue(LanguageKey::Templates, templates);
        m_store.writeLanguagePlistForSelectedLanguage();
    }
}

// Fills the table from the selected language and then shows the text of the current template.
void LanguagesPreferencesViewController::reloadTemplates()
{
    // The former value is put back at the end instead of false, so a caller that is itself loading
    // stays protected.
    const bool loading = m_loading;
    m_loading = true;
    const QVariantList templates = templatesOfSelection();
    const int current = m_templates->currentRow();
    m_templates->setRowCount(int(templates.size()));
    for (int row = 0; row < templates.size(); ++row) {
        const QVariantMap entry = templates[row].toMap();
        m_templates->setItem(row, TemplateNameColumn, new QTableWidgetItem(entry.value(EntryKey::Name).toString()));
        m_templates->setItem(
            row, TemplateExtensionColumn, new QTableWidgetItem(entry.value(EntryKey::Extension).toString()));
        auto* ask = new QTableWidgetItem;
        // The flags leave out editing, so this cell offers a check box and no text.
        ask->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        ask->setCheckState(entry.value(EntryKey::NameOnCreation).toBool() ? Qt::Checked : Qt::Unchecked);
        m_templates->setItem(row, TemplateNameOnCreationColumn, ask);
    }
    // After a deletion the current row may lie past the end. With 3 templates left and row 3
    // current, row 2 is taken; with none left the row is -1, which means no current cell.
    if (current >= templates.size())
        m_templates->setCurrentCell(int(templates.size()) - 1, 0);
    m_loading = loading;
    showSelectedTemplate();
}

// Runs when the current cell changes and after a reload. m_loading covers setText(), because a
// field from the application may report it as an edit, which would store the text again.
void LanguagesPreferencesViewController::showSelectedTemplate()
{
    const bool loading = m_loading;
    m_loading = true;
    const QVariantList templates = templatesOfSelection();
    const int row = m_templates->currentRow();
    const bool valid = row >= 0 && row < templates.size();
    m_templateEditor->setText(valid ? templates[row].toMap().value(EntryKey::Template).toString() : QString());
    // With no template to write to, the field is empty and disabled.
    m_templateEditor->widget()->setEnabled(valid);
    if (const LanguageRef language = m_controller->selectedLanguage())
        m_templateEditor->setGrammar(language->grammar());
    m_loading = loading;
    updateTemplateDefaultButton();
}

// Called after each step that can change the default or the current row, since the title depends
// on both.
void LanguagesPreferencesViewController::updateTemplateDefaultButton()
{
    m_templateDefault->setText(TemplateTable::defaultButtonTitle(templatesOfSelection(), m_templates->currentRow()));
}

// Takes an edit in the table over into the stored list. The list is read fresh and the row checked
// against it, as the table is just a picture of it.
void LanguagesPreferencesViewController::templateCellEdited(int row, int column)
{
    if (m_loading)
        return;
    QVariantList templates = templatesOfSelection();
    if (row < 0 || row >= templates.size())
        return;
    QVariantMap entry = templates[row].toMap();
    if (column == TemplateNameOnCreationColumn) {
        entry.insert(EntryKey::NameOnCreation, m_templates->item(row, column)->checkState() == Qt::Checked);
        templates[row] = entry;
        // Templates of one name make one menu item: they ask for the name together.
        TemplateTable::syncNameOnCreation(templates, row);
        storeTemplates(templates);
        // Other rows may have changed too, so the table is filled again. That replaces the very
        // item whose change is being reported, so it waits until the signal has been dealt with.
        QMetaObject::invokeMethod(this, [this] { reloadTemplates(); }, Qt::QueuedConnection);
        return;
    }
    entry.insert(column == TemplateNameColumn ? EntryKey::Name : EntryKey::Extension, m_templates->item(row, column)->text());
    templates[row] = entry;
    // nameEdited() runs only for the name column and works on the list that already holds the new
    // name. When it returns true, the name now in the list is copied back to the cell.
    if (column == TemplateNameColumn && TemplateTable::nameEdited(templates, row)) {
        // setText() sends cellChanged again; the flag keeps this method from being entered a
        // second time. Setting it to false afterwards is right, because the method has returned
        // early if it was true.
        m_loading = true;
        m_templates->item(row, 0)->setText(templates[row].toMap().value(EntryKey::Name).toString());
        m_loading = false;
    }
    storeTemplates(templates);
}

// The entry is stored before the table is reloaded, as the reload reads from the language. The new
// row is then the last one, and its name is opened for editing.
void LanguagesPreferencesViewController::addTemplate()
{
    if (!m_controller->selectedLanguage())
        return;
    QVariantList templates = templatesOfSelection();
    templates.append(TemplateTable::newEntry(templates));
    storeTemplates(templates);
    reloadTemplates();
    m_templates->setCurrentCell(int(templates.size()) - 1, 0);
    m_templates->editItem(m_templates->currentItem());
}

void LanguagesPreferencesViewController::deleteTemplate()
{
    QVariantList templates = templatesOfSelection();
    const int row = m_templates->currentRow();
    if (row < 0 || row >= templates.size())
        return;
    const QVariantMap entry = templates[row].toMap();
    // The question comes only for entries that need it; others go at once. As with languages,
    // answer 0 is "Delete".
    if (TemplateTable::deleteNeedsConfirmation(entry)
        && m_services.alert({ TemplateTable::deleteQuestion(entry), QString(),
               { QStringLiteral("Delete"), QStringLiteral("Cancel") } })
            != 0)
        return;
    templates.removeAt(row);
    storeTemplates(templates);
    reloadTemplates();
}

// The table has no column for the default, so it is enough to store the list and change the
// button's title.
void LanguagesPreferencesViewController::templateDefaultButtonClicked()
{
    QVariantList templates = templatesOfSelection();
    const int row = m_templates->currentRow();
    if (row < 0 || row >= templates.size())
        return;
    TemplateTable::toggleDefault(templates, row);
    storeTemplates(templates);
    updateTemplateDefaultButton();
}

// ---- Diagnostics

QDialog* LanguagesPreferencesViewController::editAutomaticFixes()
{
    // Shared because the completion handler keeps a copy: the field object must still exist when
    // the dialog closes, which is after this method has returned.
    std::shared_ptr<LanguagesTextField> field = m_services.textFieldFactory(nullptr, true);
    // Colours the patterns where the field can do so; the plain fields ignore the call.
    field->setGrammar(QStringLiteral("source.regexp.oniguruma"));
    field->setText(m_defaults.stringForKey(AutoFixDiagnosticsKey));
    field->widget()->setMinimumSize(360, 160);
    PromptOptions options;
    options.title = QStringLiteral("Automatically Applied Fixes");
    options.subtitle = QStringLiteral("(Regular expressions, one per line)");
    options.goButtonText = QStringLiteral("Close");
    options.accessoryView = field->widget();
    options.withoutTextField = true;
    options.cancelable = false;
    // Closed with its button: the patterns are stored.
    options.completionHandler = [this, field](const std::optional<QString>& text) {
        // `text` only tells how the dialog ended. The patterns themselves are read from the field,
        // and without a value nothing is stored.
        if (text)
            m_defaults.setObject(field->text(), AutoFixDiagnosticsKey);
    };
    return PromptWindow::present(m_view ? m_view->window() : nullptr, std::move(options));
}

// Beeps when there is no diagnostics object to ask or when it reports that it could not do it.
void LanguagesPreferencesViewController::editIgnoredDiagnostics()
{
    if (!m_lint || !m_lint->editIgnoredDiagnostics())
        QApplication::beep();
}

void LanguagesPreferencesViewController::showDiagnosticsOptions()
{
    if (m_services.showPreferences)
        m_services.showPreferences(QStringLiteral("text/diagnostics"));
}

int LanguagesPreferencesViewController::numberOfRowsForStackedRowView(StackedRowView&)
{
    const LanguageRef language = m_controller->selectedLanguage();
    if (!language)
        return 0;
    // Gives the language an empty list when it has none, so later reads and additions find the
    // key.
    if (!language->contains(LanguageKey::Diagnostics))
        language->setValue(LanguageKey::Diagnostics, QVariantList());
    return int(language->arrayValue(LanguageKey::Diagnostics).size());
}

QWidget* LanguagesPreferencesViewController::viewForRow(StackedRowView&, int row)
{
    const LanguageRef language = m_controller->selectedLanguage();
    // The row view is given a plain widget rather than null when no language is selected.
    if (!language)
        return new QWidget;
    QVariantList entries = language->arrayValue(LanguageKey::Diagnostics);
    // A row past the entries is one the user adds: it gets a new entry.
    if (row >= entries.size()) {
        // With 2 entries, a request for row 2 is for a new row: an entry is added and the list
        // read again, so that position 2 now holds it.
        DiagnosticsSettings::addEntry(m_store, language);
        entries = language->arrayValue(LanguageKey::Diagnostics);
    }
    // The view gets the entry's UUID and not its row number, because row numbers change when rows
    // are swapped or deleted. value() gives an empty UUID if the entry is still not there.
    const QString uuid = entries.value(row).toMap().value(EntryKey::Uuid).toString();
    return new LintViewController(m_store, *m_controller, m_lint, m_services, language, uuid);
}

// Agrees at once. The entry itself is made in viewForRow(), when the view asks for the widget of
// the new row; the callback then opens that widget and starts editing its name.
void LanguagesPreferencesViewController::shouldAddRow(StackedRowView&, const AddHandler& handler)
{
    handler(true, [](int, QWidget* rowView) {
        if (auto* lint = qobject_cast<LintViewController*>(rowView)) {
            lint->expand();
            lint->editName();
        }
    });
}

// The handler is called exactly once on each path, with false when the row is to stay.
void LanguagesPreferencesViewController::shouldDeleteRow(
    StackedRowView&, int row, const std::function<void(bool)>& handler)
{
    const LanguageRef language = m_controller->selectedLanguage();
    const QVariantMap entry
        = language ? language->arrayValue(LanguageKey::Diagnostics).value(row).toMap() : QVariantMap();
    const QString uuid = entry.value(EntryKey::Uuid).toString();
    // Without a language or an entry for the row there is nothing to delete, so no question is
    // asked.
    if (entry.isEmpty()) {
        handler(false);
        return;
    }
    // Looked up before the question, because the text mentions the Trash only when there are files
    // to move.
    const bool holdsFiles = DiagnosticsSettings::entryFolderHoldsFiles(m_store, language, uuid);
    const int answer = m_services.alert({ DiagnosticsSettings::deleteQuestion(entry),
        holdsFiles ? QStringLiteral("The associated files will be moved to the Trash.") : QString(),
        { QStringLiteral("Delete"), QStringLiteral("Cancel") } });
    if (answer != 0) {
        handler(false);
        return;
    }
    // The row goes only if the entry was really deleted: the result of the deletion is the answer
    // to the view.
    handler(DiagnosticsSettings::deleteEntry(m_store, language, uuid, m_services.trash));
}

// Swaps the two entries in the language, so the order of the entries keeps matching the order of
// the rows, which selectLintTab() relies on.
void LanguagesPreferencesViewController::shouldExchangeRows(StackedRowView&, int row, int otherRow)
{
    if (const LanguageRef language = m_controller->selectedLanguage())
        DiagnosticsSettings::exchangeEntries(m_store, language, row, otherRow);
}

} // namespace qv
