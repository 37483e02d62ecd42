#include "languages/ui/languages_preferences_view_controller.h"

#include "languages/diagnostics_settings.h"
#include "languages/language_controller.h"
#include "languages/language_entry_tables.h"
#include "languages/language_menus.h"
#include "languages/language_pane_controller.h"
#include "platform/log.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>

namespace qv {

namespace {

class PlainTextField : public LanguagesTextField {
public:
    explicit PlainTextField(QWidget* parent)
        : m_edit(new QLineEdit(parent))
    {
    }
    QWidget* widget() override { return m_edit; }
    QString text() const override { return m_edit->text(); }
    void setText(const QString& text) override { m_edit->setText(text); }
    void setEditedHandler(std::function<void()> handler) override
    {
        QObject::connect(m_edit, &QLineEdit::textEdited, m_edit, [handler] { handler(); });
    }

private:
    QLineEdit* m_edit;
};

const int TabModeTags[] = { TabModeTag::Default, TabModeTag::SoftTabs, TabModeTag::HardTabs, 2, 3, 4, 8 };

QString tabModeItemTitle(int tag)
{
    switch (tag) {
    case TabModeTag::Default:
        return QStringLiteral("Default");
    case TabModeTag::SoftTabs:
        return QStringLiteral("Spaces");
    case TabModeTag::HardTabs:
        return QStringLiteral("Tabs");
    default:
        return QStringLiteral("Width %1").arg(tag);
    }
}

} // namespace

LanguagesPreferencesViewController::LanguagesPreferencesViewController(
    LanguageController& store, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_defaults(defaults)
    , m_controller(std::make_unique<LanguagePaneController>(store, defaults))
    , m_alert([this](const PreferencesAlert& alert) { return runPreferencesAlert(alert, m_view); })
    , m_trash(moveLanguageItemToTrash)
    , m_textFieldFactory([](QWidget* parent) { return std::make_unique<PlainTextField>(parent); })
{
    connect(m_controller.get(), &LanguagePaneController::selectionChanged, this, [this] { showSelectedLanguage(); });
    connect(m_controller.get(), &LanguagePaneController::arrangementChanged, this, [this] { reloadList(); });
}

LanguagesPreferencesViewController::~LanguagesPreferencesViewController()
{
    // The rows call back into this controller while they go.
    if (m_lintRows)
        m_lintRows->setDelegate(nullptr);
    delete m_view.data();
}

QIcon LanguagesPreferencesViewController::toolbarItemImage() const
{
    return QIcon::fromTheme(QStringLiteral("preferences-desktop-locale"));
}

void LanguagesPreferencesViewController::setTrashFunction(LanguageTrashFunction trash)
{
    m_trash = trash;
    m_controller->setTrashFunction(std::move(trash));
}

QWidget* LanguagesPreferencesViewController::view()
{
    if (!m_view)
        buildView();
    return m_view;
}

void LanguagesPreferencesViewController::preferencesViewWillDisappear()
{
    m_store.updateSystemDefaultAppForChangedExtensionLanguages();
}

void LanguagesPreferencesViewController::buildView()
{
    auto* root = new QWidget;
    root->setMinimumSize(700, 480);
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
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_loading)
            m_controller->selectLanguage(languageAtRow(row));
    });
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_loading)
            return;
        const LanguageRef language = languageAtRow(m_list->row(item));
        if (!language || item->text() == language->name())
            return;
        m_controller->selectLanguage(language);
        m_controller->setLanguageValue(LanguageKey::Name, item->text());
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const int row = m_list->row(m_list->itemAt(position));
        QMenu menu;
        connect(
            menu.addAction(QStringLiteral("Rename")), &QAction::triggered, this, [this, row] { renameLanguage(row); });
        connect(
            menu.addAction(QStringLiteral("Delete")), &QAction::triggered, this, [this, row] { deleteLanguage(row); });
        connect(menu.addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, this, [this, row] {
            const LanguageRef language = languageAtRow(row < 0 ? m_list->currentRow() : row);
            const QString folder = m_store.languageDirectoryForLanguage(language);
            if (!folder.isEmpty())
                QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        });
        menu.exec(m_list->viewport()->mapToGlobal(position));
    });

    m_tabs = new QTabWidget(splitter);
    auto* settings = new QWidget;
    auto* form = new QFormLayout(settings);
    m_runCommand = m_textFieldFactory(settings);
    m_runCommand->setEditedHandler(
        [this] { m_controller->setLanguageValue(LanguageKey::RunCommand, m_runCommand->text()); });
    form->addRow(QStringLiteral("Run command:"), m_runCommand->widget());
    m_extensions = new QLineEdit(settings);
    connect(m_extensions, &QLineEdit::textEdited, this, [this](const QString& text) {
        QStringList extensions;
        for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
            extensions << part.trimmed();
        m_controller->setLanguageValue(LanguageKey::FileExtensions, extensions);
    });
    form->addRow(QStringLiteral("File extensions:"), m_extensions);
    m_compilerFlags = new QLineEdit(settings);
    connect(m_compilerFlags, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_controller->setLanguageValue(LanguageKey::CompilerFlags, text); });
    form->addRow(QStringLiteral("Compiler flags:"), m_compilerFlags);
    m_tabMode = new QToolButton(settings);
    m_tabMode->setPopupMode(QToolButton::InstantPopup);
    auto* tabMenu = new QMenu(m_tabMode);
    for (int tag : TabModeTags) {
        QAction* item = tabMenu->addAction(tabModeItemTitle(tag));
        item->setCheckable(true);
        item->setData(tag);
        if (tag == TabModeTag::HardTabs)
            tabMenu->addSeparator();
    }
    connect(tabMenu, &QMenu::aboutToShow, this, [this, tabMenu] {
        for (QAction* item : tabMenu->actions()) {
            if (!item->isSeparator() && m_controller->selectedLanguage())
                item->setChecked(
                    LanguageMenus::tabModeItemChecked(*m_controller->selectedLanguage(), item->data().toInt()));
        }
    });
    connect(tabMenu, &QMenu::triggered, this, [this](QAction* item) {
        const LanguageRef language = m_controller->selectedLanguage();
        if (!language)
            return;
        const bool softByDefault = m_defaults.boolForKey(QStringLiteral("DefaultTabModeSoftTabs"));
        for (const auto& [key, value] : LanguageMenus::tabModeEdits(*language, item->data().toInt(), softByDefault))
            m_controller->setLanguageValue(key, value);
        m_tabMode->setText(LanguageMenus::tabModeTitle(*language));
    });
    m_tabMode->setMenu(tabMenu);
    form->addRow(QStringLiteral("Tab mode:"), m_tabMode);
    m_enabled = new QCheckBox(QStringLiteral("Enabled"), settings);
    connect(m_enabled, &QCheckBox::clicked, this,
        [this](bool on) { m_controller->setLanguageValue(LanguageKey::Enabled, on); });
    form->addRow(QString(), m_enabled);
    m_tabs->addTab(settings, QStringLiteral("Settings"));

    auto* templates = new QWidget;
    auto* templatesLayout = new QVBoxLayout(templates);
    m_templates = new QTableWidget(0, 2, templates);
    m_templates->setHorizontalHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Extension") });
    m_templates->horizontalHeader()->setStretchLastSection(true);
    connect(m_templates, &QTableWidget::cellChanged, this, &LanguagesPreferencesViewController::templateCellEdited);
    templatesLayout->addWidget(m_templates);
    auto* templateButtons = new QHBoxLayout;
    auto* addTemplateButton = new QPushButton(QStringLiteral("Add"), templates);
    auto* deleteTemplateButton = new QPushButton(QStringLiteral("Delete"), templates);
    connect(addTemplateButton, &QPushButton::clicked, this, [this] { addTemplate(); });
    connect(deleteTemplateButton, &QPushButton::clicked, this, [this] { deleteTemplate(); });
    templateButtons->addWidget(addTemplateButton);
    templateButtons->addWidget(deleteTemplateButton);
    templateButtons->addStretch(1);
    templatesLayout->addLayout(templateButtons);
    m_tabs->addTab(templates, QStringLiteral("Templates"));

    m_lintRows = new StackedRowView;
    m_lintRows->setNoun(QStringLiteral("diagnostic"));
    m_lintRows->setDelegate(this);
    m_tabs->addTab(m_lintRows, QStringLiteral("Diagnostics"));

    reloadList();
    m_controller->selectStoredLanguage();
}

LanguageRef LanguagesPreferencesViewController::languageAtRow(int row) const
{
    const QList<LanguageRef> arranged = m_controller->arrangedLanguages();
    return row >= 0 && row < arranged.size() ? arranged[row] : nullptr;
}

void LanguagesPreferencesViewController::reloadList()
{
    if (!m_list)
        return;
    m_loading = true;
    m_list->clear();
    for (const LanguageRef& language : m_controller->arrangedLanguages()) {
        auto* item = new QListWidgetItem(language->name(), m_list);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    m_list->setCurrentRow(m_controller->rowOfLanguage(m_controller->selectedLanguage()));
    m_loading = false;
}

void LanguagesPreferencesViewController::showSelectedLanguage()
{
    if (!m_list)
        return;
    const LanguageRef language = m_controller->selectedLanguage();
    m_loading = true;
    m_list->setCurrentRow(m_controller->rowOfLanguage(language));
    if (language) {
        m_runCommand->setText(language->runCommand());
        m_extensions->setText(language->fileExtensions().join(QStringLiteral(", ")));
        m_compilerFlags->setText(language->stringValue(LanguageKey::CompilerFlags));
        m_enabled->setChecked(language->isEnabled());
        m_tabMode->setText(LanguageMenus::tabModeTitle(*language));
    }
    m_loading = false;
    reloadTemplates();
    m_lintRows->reloadData();
}

void LanguagesPreferencesViewController::selectLanguage(const LanguageRef& language)
{
    m_controller->selectLanguage(language);
    if (m_list)
        m_list->scrollToItem(m_list->currentItem());
}

void LanguagesPreferencesViewController::selectSettingsTab()
{
    view();
    m_tabs->setCurrentIndex(0);
}

void LanguagesPreferencesViewController::selectDocsTab()
{
    view();
    m_tabs->setCurrentIndex(1);
}

void LanguagesPreferencesViewController::selectLintTab()
{
    view();
    m_tabs->setCurrentWidget(m_lintRows);
}

void LanguagesPreferencesViewController::addLanguage()
{
    auto added = m_controller->addLanguage();
    if (!added) {
        QApplication::beep();
        return;
    }
    m_list->editItem(m_list->currentItem());
}

void LanguagesPreferencesViewController::renameLanguage(int row)
{
    if (row >= 0)
        m_list->setCurrentRow(row);
    if (QListWidgetItem* item = m_list->currentItem())
        m_list->editItem(item);
}

void LanguagesPreferencesViewController::deleteLanguage(int row)
{
    if (row >= 0)
        m_list->setCurrentRow(row);
    const LanguageRef language = m_controller->selectedLanguage();
    if (!language || !m_controller->canDeleteLanguage())
        return;
    if (!language->filename().isEmpty()) {
        const int answer
            = m_alert({ QStringLiteral("Are you sure you want to delete the language \"%1\"?").arg(language->name()),
                QStringLiteral("The language will be moved to the Trash."),
                { QStringLiteral("Delete"), QStringLiteral("Cancel") } });
        if (answer != 0)
            return;
    }
    if (auto deleted = m_controller->deleteLanguage(language); !deleted) {
        m_alert({ QStringLiteral("The language \"%1\" could not be moved to the Trash.").arg(language->name()),
            deleted.error().message, { QStringLiteral("OK") } });
    }
}

QVariantList LanguagesPreferencesViewController::templatesOfSelection() const
{
    const LanguageRef language = m_controller->selectedLanguage();
    return language ? language->arrayValue(LanguageKey::Templates) : QVariantList();
}

void LanguagesPreferencesViewController::storeTemplates(const QVariantList& templates)
{
    if (const LanguageRef language = m_controller->selectedLanguage()) {
        language->setValue(LanguageKey::Templates, templates);
        m_store.writeLanguagePlistForSelectedLanguage();
    }
}

void LanguagesPreferencesViewController::reloadTemplates()
{
    const bool loading = m_loading;
    m_loading = true;
    const QVariantList templates = templatesOfSelection();
    m_templates->setRowCount(int(templates.size()));
    for (int row = 0; row < templates.size(); ++row) {
        const QVariantMap entry = templates[row].toMap();
        m_templates->setItem(row, 0, new QTableWidgetItem(entry.value(EntryKey::Name).toString()));
        m_templates->setItem(row, 1, new QTableWidgetItem(entry.value(EntryKey::Extension).toString()));
    }
    m_loading = loading;
}

void LanguagesPreferencesViewController::templateCellEdited(int row, int column)
{
    if (m_loading)
        return;
    QVariantList templates = templatesOfSelection();
    if (row < 0 || row >= templates.size())
        return;
    QVariantMap entry = templates[row].toMap();
    entry.insert(column == 0 ? EntryKey::Name : EntryKey::Extension, m_templates->item(row, column)->text());
    templates[row] = entry;
    if (column == 0 && TemplateTable::nameEdited(templates, row)) {
        m_loading = true;
        m_templates->item(row, 0)->setText(templates[row].toMap().value(EntryKey::Name).toString());
        m_loading = false;
    }
    storeTemplates(templates);
}

void LanguagesPreferencesViewController::addTemplate()
{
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
    if (TemplateTable::deleteNeedsConfirmation(entry)
        && m_alert({ TemplateTable::deleteQuestion(entry), QString(),
               { QStringLiteral("Delete"), QStringLiteral("Cancel") } })
            != 0)
        return;
    templates.removeAt(row);
    storeTemplates(templates);
    reloadTemplates();
}

// ---- Diagnostics rows

int LanguagesPreferencesViewController::numberOfRowsForStackedRowView(StackedRowView&)
{
    const LanguageRef language = m_controller->selectedLanguage();
    if (!language)
        return 0;
    if (!language->contains(LanguageKey::Diagnostics))
        language->setValue(LanguageKey::Diagnostics, QVariantList());
    return int(language->arrayValue(LanguageKey::Diagnostics).size());
}

QWidget* LanguagesPreferencesViewController::viewForRow(StackedRowView&, int row)
{
    auto* rowView = new QFrame;
    rowView->setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(rowView);
    form->setContentsMargins(8, 8, 32, 8);
    auto* name = new QLineEdit(rowView);
    name->setObjectName(QStringLiteral("name"));
    auto* command = new QLineEdit(rowView);
    command->setObjectName(QStringLiteral("command"));
    auto* update = new QToolButton(rowView);
    update->setObjectName(QStringLiteral("update"));
    update->setPopupMode(QToolButton::InstantPopup);
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("Command:"), command);
    form->addRow(QStringLiteral("Runs:"), update);
    return rowView;
}

void LanguagesPreferencesViewController::setDiagnosticValue(
    const QString& uuid, const QString& key, const QVariant& value)
{
    const LanguageRef language = m_controller->selectedLanguage();
    if (!language)
        return;
    QVariantList entries = language->arrayValue(LanguageKey::Diagnostics);
    for (QVariant& item : entries) {
        QVariantMap entry = item.toMap();
        if (entry.value(EntryKey::Uuid).toString() == uuid) {
            entry.insert(key, value);
            item = entry;
        }
    }
    language->setValue(LanguageKey::Diagnostics, entries);
}

void LanguagesPreferencesViewController::didLoadRow(StackedRowView&, int row, QWidget* rowView)
{
    const LanguageRef language = m_controller->selectedLanguage();
    if (!language || !rowView)
        return;
    QVariantList entries = language->arrayValue(LanguageKey::Diagnostics);
    if (row >= entries.size()) {
        DiagnosticsSettings::addEntry(m_store, language);
        entries = language->arrayValue(LanguageKey::Diagnostics);
    }
    QVariantMap entry = entries.value(row).toMap();
    const QString uuid = entry.value(EntryKey::Uuid).toString();
    const int type = entry.value(EntryKey::Type).toInt();
    const int mode = entry.value(EntryKey::UpdateMode).toInt();
    if (const int corrected = DiagnosticsSettings::correctedUpdateMode(type, mode); corrected != mode)
        m_store.setDiagnosticKey(EntryKey::UpdateMode, qint64(corrected), uuid, language);

    auto* name = rowView->findChild<QLineEdit*>(QStringLiteral("name"));
    auto* command = rowView->findChild<QLineEdit*>(QStringLiteral("command"));
    auto* update = rowView->findChild<QToolButton*>(QStringLiteral("update"));
    name->setText(entry.value(EntryKey::Name).toString());
    command->setText(entry.value(EntryKey::Command).toString());
    connect(name, &QLineEdit::textEdited, this, [this, uuid](const QString& text) {
        setDiagnosticValue(uuid, EntryKey::Name, text);
        m_controller->diagnosticsEntryDidChange(EntryKey::Name, uuid);
    });
    connect(command, &QLineEdit::textEdited, this, [this, uuid](const QString& text) {
        setDiagnosticValue(uuid, EntryKey::Command, text);
        m_controller->diagnosticsEntryDidChange(EntryKey::Command, uuid);
    });
    auto* menu = new QMenu(update);
    const auto current = [this, uuid] {
        const LanguageRef selected = m_controller->selectedLanguage();
        for (const QVariant& item : selected ? selected->arrayValue(LanguageKey::Diagnostics) : QVariantList()) {
            if (item.toMap().value(EntryKey::Uuid).toString() == uuid)
                return item.toMap();
        }
        return QVariantMap();
    };
    const auto refresh = [menu, update, current] {
        const QVariantMap now = current();
        const auto state = DiagnosticsSettings::updateMenu(now.value(EntryKey::Type).toInt(),
            now.value(EntryKey::UpdateMode).toInt(), now.value(DiagnosticsSettings::OptionsKey).toInt());
        // Items are updated in place: the menu may be sending one of them right now.
        QList<QAction*> actions = menu->actions();
        actions.removeIf([](QAction* action) { return action->isSeparator(); });
        if (actions.size() != state.items.size()) {
            menu->clear();
            actions.clear();
            for (const auto& item : state.items) {
                if (item.tag == 0 && actions.size() == 3)
                    menu->addSeparator();
                actions << menu->addAction(QString());
            }
        }
        for (qsizetype i = 0; i < state.items.size(); ++i) {
            const auto& item = state.items[i];
            QAction* action = actions[i];
            action->setText(item.title);
            action->setCheckable(true);
            action->setChecked(item.checked);
            action->setEnabled(item.enabled);
            action->setData(item.tag);
            action->setObjectName(item.identifier);
        }
        if (!state.title.isEmpty())
            update->setText(state.title);
    };
    refresh();
    connect(menu, &QMenu::aboutToShow, this, refresh);
    connect(menu, &QMenu::triggered, this, [this, uuid, current, refresh](QAction* action) {
        const LanguageRef selected = m_controller->selectedLanguage();
        const QVariantMap now = current();
        const auto choice = DiagnosticsSettings::chooseUpdateItem(now.value(EntryKey::UpdateMode).toInt(),
            now.value(DiagnosticsSettings::OptionsKey).toInt(), action->data().toInt(), action->objectName());
        m_store.setDiagnosticKey(EntryKey::UpdateMode, qint64(choice.updateMode), uuid, selected);
        m_store.setDiagnosticKey(DiagnosticsSettings::OptionsKey, qint64(choice.options), uuid, selected);
        if (choice.removeAnnotations && m_lint)
            m_lint->removeAddedAnnotations(uuid);
        refresh();
    });
    update->setMenu(menu);
}

void LanguagesPreferencesViewController::shouldAddRow(StackedRowView&, const AddHandler& handler)
{
    handler(true, [](int, QWidget* rowView) {
        if (auto* name = rowView ? rowView->findChild<QLineEdit*>(QStringLiteral("name")) : nullptr) {
            name->setFocus();
            name->selectAll();
        }
    });
}

void LanguagesPreferencesViewController::shouldDeleteRow(
    StackedRowView&, int row, const std::function<void(bool)>& handler)
{
    const LanguageRef language = m_controller->selectedLanguage();
    const QVariantMap entry
        = language ? language->arrayValue(LanguageKey::Diagnostics).value(row).toMap() : QVariantMap();
    const QString uuid = entry.value(EntryKey::Uuid).toString();
    if (entry.isEmpty()) {
        handler(false);
        return;
    }
    const bool holdsFiles = DiagnosticsSettings::entryFolderHoldsFiles(m_store, language, uuid);
    const int answer = m_alert({ DiagnosticsSettings::deleteQuestion(entry),
        holdsFiles ? QStringLiteral("The associated files will be moved to the Trash.") : QString(),
        { QStringLiteral("Delete"), QStringLiteral("Cancel") } });
    if (answer != 0) {
        handler(false);
        return;
    }
    handler(DiagnosticsSettings::deleteEntry(m_store, language, uuid, m_trash));
}

void LanguagesPreferencesViewController::shouldExchangeRows(StackedRowView&, int row, int otherRow)
{
    if (const LanguageRef language = m_controller->selectedLanguage())
        DiagnosticsSettings::exchangeEntries(m_store, language, row, otherRow);
}

} // namespace qv
