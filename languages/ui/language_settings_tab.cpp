/*
 * Fills a form with the selected language's settings and sends the user's edits back to the pane
 * controller. build() makes the widgets once and connects them to setLanguageValue();
 * showSelectedLanguage() carries values the other way. The two directions stay apart because most
 * handlers use Qt signals that are not sent when code changes a value, and the run command checks
 * m_loading. The grammar, encoding and debugger pop-ups get their content from outside, so each
 * has an update method that refills it and marks the language's value again. The selected language
 * is never kept here: methods ask the pane for it each time.
 */
#include "languages/ui/language_settings_tab.h"

#include "languages/grammar_menu.h"

#include "languages/language_controller.h"
#include "languages/language_pane_controller.h"
#include "languages/ui/language_pane_services.h"
#include "platform/user_defaults.h"
#include "syntax/grammar/grammar_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace qv {

namespace {

// The order of the Tab mode menu. 2, 3, 4 and 8 are widths that serve as their own tags, so a
// named tag must differ from each width listed, or the mode and the width could not be told apart.
const int TabModeTags[] = { TabModeTag::Default, TabModeTag::SoftTabs, TabModeTag::HardTabs, 2, 3, 4, 8 };

// A tag that is not a named mode is taken as a width: 4 gives "Width 4".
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

// The item data of the debugger pop-up's folder item (a debugger name is never empty).
const QString FolderItemData = QStringLiteral("/");

} // namespace

// The console menu's actions carry an index into this list, and the menu handlers look the item up
// by it: 5 is "Bottom", 8 is "Live Console". Items of one kind must stand together, because
// build() puts a separator where the kind changes.
const QList<LanguageMenus::ConsoleItem>& LanguageSettingsTab::consoleItems()
{
    using Item = LanguageMenus::ConsoleItem;
    // Built on the first call and kept, so the reference handed out stays valid.
    static const QList<Item> items {
        { Item::Type, 0, QStringLiteral("Text") },
        { Item::Type, 1, QStringLiteral("HTML") },
        { Item::Type, 2, QStringLiteral("Web Resource") },
        { Item::Type, 3, QStringLiteral("PDF") },
        { Item::Position, 0, QStringLiteral("Default Position") },
        { Item::Position, 1, QStringLiteral("Bottom") },
        { Item::Position, 2, QStringLiteral("Right") },
        { Item::Switchable, 0, QStringLiteral("Switchable per Document") },
        { Item::Live, 0, QStringLiteral("Live Console") },
    };
    return items;
}

LanguageSettingsTab::LanguageSettingsTab(LanguageController& store, LanguagePaneController& pane,
    UserDefaults& defaults, LanguagePaneServices& services, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_pane(pane)
    , m_defaults(defaults)
    , m_services(services)
{
    // build() already reads the store, the pane and the services, so it runs once those references
    // are bound.
    build();
}

// Defined here, where LanguagesTextField is a complete type. The header only declares it forward,
// and the unique_ptr needs the full type to delete the field.
LanguageSettingsTab::~LanguageSettingsTab() = default;

// Called once, from the constructor. The encoding and debugger boxes are filled here and work
// without a selected language; the other values arrive with showSelectedLanguage().
void LanguageSettingsTab::build()
{
    auto* form = new QFormLayout(this);
    m_runCommand = m_services.textFieldFactory ? m_services.textFieldFactory(this, false)
                                               : makePlainLanguagesTextField(this, false);
    m_runCommand->widget()->setObjectName(QStringLiteral("runCommand"));
    // A field from the application's factory may report setText() as an edit. Without the check,
    // showing a language would write its run command straight back to it.
    m_runCommand->setEditedHandler([this] {
        if (!m_loading)
            m_pane.setLanguageValue(LanguageKey::RunCommand, m_runCommand->text());
    });
    form->addRow(QStringLiteral("Run command:"), m_runCommand->widget());

    m_grammar = new QToolButton(this);
    m_grammar->setObjectName(QStringLiteral("grammar"));
    m_grammar->setPopupMode(QToolButton::InstantPopup);
    m_syntaxMenu = new QMenu(m_grammar);
    // Rebuilt at each opening, so the titles and the check mark are those of the moment.
    connect(m_syntaxMenu, &QMenu::aboutToShow, this, [this] { updateSyntaxMenu(); });
    connect(m_syntaxMenu, &QMenu::triggered, this, [this](QAction* item) {
        // The import item is known by its object name and carries no scope name. It has to return
        // before the line that stores the item's data, which would otherwise set an empty grammar.
        if (item->objectName() == QLatin1String("import")) {
            // After the menu has closed: the file dialog is modal.
            QTimer::singleShot(0, this, [this] { chooseGrammarFile(); });
            return;
        }
        m_pane.setLanguageValue(LanguageKey::Grammar, item->data().toString());
        updateGrammarTitle();
    });
    m_grammar->setMenu(m_syntaxMenu);
    form->addRow(QStringLiteral("Grammar:"), m_grammar);
    m_grammarProblems = new QLabel(this);
    m_grammarProblems->setObjectName(QStringLiteral("grammarProblems"));
    m_grammarProblems->setWordWrap(true);
    m_grammarProblems->hide();
    form->addRow(m_grammarProblems);

    m_extensions = new QLineEdit(this);
    m_extensions->setObjectName(QStringLiteral("extensions"));
    // textEdited is sent for typing but not for setText(), so showing a language stores nothing.
    // Typing "cpp, h,," stores "cpp" and "h": the split skips the empty parts at the end and
    // trimming removes the space before "h".
    connect(m_extensions, &QLineEdit::textEdited, this, [this](const QString& text) {
        QStringList extensions;
        for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
            extensions << part.trimmed();
        m_pane.setLanguageValue(LanguageKey::FileExtensions, extensions);
    });
    form->addRow(QStringLiteral("File extensions:"), m_extensions);

    m_compilerFlags = new QLineEdit(this);
    m_compilerFlags->setObjectName(QStringLiteral("compilerFlags"));
    connect(m_compilerFlags, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_pane.setLanguageValue(LanguageKey::CompilerFlags, text); });
    form->addRow(QStringLiteral("Compiler flags:"), m_compilerFlags);

    auto* compile = new QHBoxLayout;
    m_compilerScript = new QCheckBox(QStringLiteral("Compile with the language's script first"), this);
    m_compilerScript->setObjectName(QStringLiteral("compilerScript"));
    // clicked is not sent by setChecked(), which showSelectedLanguage() uses; toggled would be,
    // and would store the value just shown.
    connect(m_compilerScript, &QCheckBox::clicked, this,
        [this](bool on) { m_pane.setLanguageValue(LanguageKey::CompilerScript, on); });
    m_editCompilerScript = new QPushButton(QStringLiteral("Edit Script\u2026"), this);
    m_editCompilerScript->setObjectName(QStringLiteral("editCompilerScript"));
    connect(m_editCompilerScript, &QPushButton::clicked, this, [this] { editCompilerScript(); });
    compile->addWidget(m_compilerScript, 1);
    compile->addWidget(m_editCompilerScript);
    form->addRow(QString(), compile);

    m_encoding = new QComboBox(this);
    m_encoding->setObjectName(QStringLiteral("encoding"));
    // activated is sent when the user picks an item, not when code sets the index. Separators
    // count as items, so the number is read from the item's data and not worked out from its
    // index.
    connect(m_encoding, &QComboBox::activated, this, [this](int index) {
        m_pane.setLanguageValue(LanguageKey::OutputEncoding, m_encoding->itemData(index).toLongLong());
    });
    form->addRow(QStringLiteral("Output encoding:"), m_encoding);
    updateEncodingPopUp();

    m_debugger = new QComboBox(this);
    m_debugger->setObjectName(QStringLiteral("debugger"));
    connect(m_debugger, &QComboBox::activated, this, [this](int index) {
        const QString name = m_debugger->itemData(index).toString();
        // By now the box already shows the folder item as its choice. Refilling it puts the
        // language's own debugger back, and the return keeps the folder marker from being stored
        // as a debugger name.
        if (name == FolderItemData) {
            updateDebuggerMenu();
            QDesktopServices::openUrl(QUrl::fromLocalFile(m_store.folders().debuggerDirectory()));
            return;
        }
        m_pane.setLanguageValue(LanguageKey::Debugger, name);
    });
    form->addRow(QStringLiteral("Debugger:"), m_debugger);
    updateDebuggerMenu();

    m_console = new QToolButton(this);
    m_console->setObjectName(QStringLiteral("console"));
    m_console->setPopupMode(QToolButton::InstantPopup);
    auto* consoleMenu = new QMenu(m_console);
    using Item = LanguageMenus::ConsoleItem;
    // Starts with the kind of the first item, so the menu does not open with a separator. With the
    // present list, separators come before "Default Position" and "Switchable per Document"; "Live
    // Console" stays in the group of the latter.
    Item::Kind previous = Item::Type;
    for (qsizetype i = 0; i < consoleItems().size(); ++i) {
        const Item& item = consoleItems()[i];
        if (item.kind != previous && item.kind != Item::Live)
            consoleMenu->addSeparator();
        previous = item.kind;
        QAction* action = consoleMenu->addAction(item.title);
        action->setCheckable(true);
        action->setData(int(i));
    }
    // Qt toggles a checkable action by itself when it is clicked, so the marks are set again from
    // the language at each opening. Separators are skipped: they carry no index, and their missing
    // data would read as 0, the "Text" item.
    connect(consoleMenu, &QMenu::aboutToShow, this, [this, consoleMenu] {
        const LanguageRef language = m_pane.selectedLanguage();
        for (QAction* action : consoleMenu->actions()) {
            if (!action->isSeparator() && language)
                action->setChecked(LanguageMenus::consoleItemChecked(*language, consoleItems()[action->data().toInt()]));
        }
    });
    connect(consoleMenu, &QMenu::triggered, this, [this](QAction* action) {
        const LanguageRef language = m_pane.selectedLanguage();
        if (!language)
            return;
        // One menu item can change several settings, so the edits come as key and value pairs, and
        // each goes through the pane like any other edit.
        for (const auto& [key, value] : LanguageMenus::consoleEdits(*language, consoleItems()[action->data().toInt()]))
            m_pane.setLanguageValue(key, value);
        updateConsoleTypePopUpButton();
    });
    connect(consoleMenu, &QMenu::aboutToHide, this, [this] { updateConsoleTypePopUpButton(); });
    m_console->setMenu(consoleMenu);
    form->addRow(QStringLiteral("Console:"), m_console);

    m_tabMode = new QToolButton(this);
    m_tabMode->setObjectName(QStringLiteral("tabMode"));
    m_tabMode->setPopupMode(QToolButton::InstantPopup);
    auto* tabMenu = new QMenu(m_tabMode);
    for (int tag : TabModeTags) {
        QAction* item = tabMenu->addAction(tabModeItemTitle(tag));
        item->setCheckable(true);
        item->setData(tag);
        // Splits the modes from the widths, which follow "Tabs" in TabModeTags.
        if (tag == TabModeTag::HardTabs)
            tabMenu->addSeparator();
    }
    connect(tabMenu, &QMenu::aboutToShow, this, [this, tabMenu] {
        for (QAction* item : tabMenu->actions()) {
            if (!item->isSeparator() && m_pane.selectedLanguage())
                item->setChecked(LanguageMenus::tabModeItemChecked(*m_pane.selectedLanguage(), item->data().toInt()));
        }
    });
    connect(tabMenu, &QMenu::triggered, this, [this](QAction* item) {
        const LanguageRef language = m_pane.selectedLanguage();
        if (!language)
            return;
        // Read at the click, so a changed preference counts for the next choice without rebuilding
        // the menu.
        const bool softByDefault = m_defaults.boolForKey(QStringLiteral("DefaultTabModeSoftTabs"));
        for (const auto& [key, value] : LanguageMenus::tabModeEdits(*language, item->data().toInt(), softByDefault))
            m_pane.setLanguageValue(key, value);
        updateTabModePopUpButton();
    });
    connect(tabMenu, &QMenu::aboutToHide, this, [this] { updateTabModePopUpButton(); });
    m_tabMode->setMenu(tabMenu);
    form->addRow(QStringLiteral("Tab mode:"), m_tabMode);

    m_enabled = new QCheckBox(QStringLiteral("Enabled"), this);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) { m_pane.setLanguageValue(LanguageKey::Enabled, on); });
    form->addRow(QString(), m_enabled);
}

// Called by the view controller when the selection changes. Without a selected language it returns
// before it touches a widget.
void LanguageSettingsTab::showSelectedLanguage()
{
    const LanguageRef language = m_pane.selectedLanguage();
    if (!language)
        return;
    m_loading = true;
    m_runCommand->setText(language->runCommand());
    // The extensions handler reads this form back: it splits at the commas and trims the spaces.
    m_extensions->setText(language->fileExtensions().join(QStringLiteral(", ")));
    m_compilerFlags->setText(language->stringValue(LanguageKey::CompilerFlags));
    m_compilerScript->setChecked(language->boolValue(LanguageKey::CompilerScript));
    m_enabled->setChecked(language->isEnabled());
    updateTabModePopUpButton();
    updateConsoleTypePopUpButton();
    updateGrammarTitle();
    selectEncoding();
    // Reads the Debuggers folder again and ends by selecting the language's debugger, so bundles
    // added since the last time are listed too.
    updateDebuggerMenu();
    m_loading = false;
}

void LanguageSettingsTab::updateTabModePopUpButton()
{
    if (const LanguageRef language = m_pane.selectedLanguage())
        m_tabMode->setText(LanguageMenus::tabModeTitle(*language));
}

void LanguageSettingsTab::updateConsoleTypePopUpButton()
{
    if (const LanguageRef language = m_pane.selectedLanguage())
        m_console->setText(LanguageMenus::consoleTitle(*language, consoleItems()));
}

// The language stores a scope name and the button shows a title, so the list of titles is searched
// backwards. With "C++" listed for "source.cpp", the button reads "C++"; with no grammar
// controller or no match it reads "source.cpp", and with an empty scope "None". If two titles
// share a scope, the last in title order wins.
void LanguageSettingsTab::updateGrammarTitle()
{
    const LanguageRef language = m_pane.selectedLanguage();
    const QString scope = language ? language->grammar() : QString();
    QString title = scope;
    if (m_grammars) {
        const QMap<QString, QString> list = m_grammars->grammarList();
        for (auto it = list.cbegin(); it != list.cend(); ++it) {
            if (it.value() == scope)
                title = it.key();
        }
    }
    m_grammar->setText(title.isEmpty() ? QStringLiteral("None") : title);
}

// Also refreshes the label that tells of problems with the user's grammars. Without a grammar
// controller the menu offers just the import item.
void LanguageSettingsTab::updateSyntaxMenu()
{
    // Deletes the menu's actions, so no pointer to one may be kept across a rebuild.
    m_syntaxMenu->clear();
    if (m_grammars) {
        const QMap<QString, QString> list = m_grammars->grammarList();
        // The list comes after the initial load, which found what is wrong with the user's grammars.
        const QStringList problems = m_grammars->userGrammarProblems();
        m_grammarProblems->setText(problems.join(QLatin1Char('\n')));
        m_grammarProblems->setVisible(!problems.isEmpty());
        for (const QString& title : m_grammars->sortedGrammarTitles()) {
            QAction* item = m_syntaxMenu->addAction(title);
            // The scope name is what gets stored when the item is chosen; the title is for
            // display.
            item->setData(list.value(title));
            item->setCheckable(true);
            if (const LanguageRef language = m_pane.selectedLanguage())
                item->setChecked(language->grammar() == list.value(title));
        }
        // Sets the first title apart from the rest. The separator goes in before the second item,
        // so it needs at least two titles.
        const QList<QAction*> items = m_syntaxMenu->actions();
        if (items.size() > 1)
            m_syntaxMenu->insertSeparator(items[1]);
    }
    m_syntaxMenu->addSeparator();
    m_syntaxMenu->addAction(QStringLiteral("Import Syntax File..."))->setObjectName(QStringLiteral("import"));
}

// An empty answer means that no file was chosen: the language keeps its grammar.
void LanguageSettingsTab::chooseGrammarFile()
{
    const QString chosen = GrammarMenu::askForGrammarFile(window());
    if (chosen.isEmpty()) {
        updateGrammarTitle();
        return;
    }
    importGrammarFile(chosen);
}

// Handles each file on its own, so one that fails gets its alert and the loop goes on. The result
// is true as soon as one file was imported, even if others failed.
bool LanguageSettingsTab::importGrammarFile(const QString& path)
{
    const QStringList paths = GrammarMenu::grammarFilesToImport(path);
    bool imported = false;
    for (const QString& file : paths) {
        const GrammarPtr grammar = m_grammars ? m_grammars->importGrammarFileAtPath(file) : nullptr;
        // A grammar without a scope name counts as a failure, since the scope name is the value
        // the language stores.
        if (grammar && !grammar->scopeName().isEmpty()) {
            updateSyntaxMenu();
            m_pane.setLanguageValue(LanguageKey::Grammar, grammar->scopeName());
            imported = true;
            continue;
        }
        updateGrammarTitle();
        if (m_services.alert)
            m_services.alert(
                { GrammarMenu::importFailureMessage(file), GrammarMenu::importFailureDetails(), { QStringLiteral("OK") } });
    }
    updateGrammarTitle();
    return imported;
}

// Does nothing when the store gives no path or when no function for opening documents is set.
void LanguageSettingsTab::editCompilerScript()
{
    const QString path = m_store.compileScriptPathForLanguage(m_pane.selectedLanguage());
    if (!path.isEmpty() && m_services.openDocument)
        m_services.openDocument(path);
}

// Runs during build() and again when the application hands in its encoding list later.
void LanguageSettingsTab::updateEncodingPopUp()
{
    const QSignalBlocker blocker(m_encoding);
    m_encoding->clear();
    // 0 means automatic; selectEncoding() also looks for it when no language is selected.
    m_encoding->addItem(QStringLiteral("Automatic (UTF-8)"), qint64(0));
    if (m_services.fillEncodingMenu) {
        // The filler works on a menu, so it gets a temporary one. The titles and numbers are
        // copied into the box before that menu goes at the end of the block.
        QMenu menu;
        m_services.fillEncodingMenu(&menu);
        m_encoding->insertSeparator(m_encoding->count());
        for (const QAction* item : menu.actions()) {
            if (item->isSeparator())
                m_encoding->insertSeparator(m_encoding->count());
            else
                m_encoding->addItem(item->text(), item->data().toLongLong());
        }
    }
    selectEncoding();
}

void LanguageSettingsTab::selectEncoding()
{
    const LanguageRef language = m_pane.selectedLanguage();
    const qint64 encoding = language ? language->integerValue(LanguageKey::OutputEncoding) : 0;
    const QSignalBlocker blocker(m_encoding);
    const int index = m_encoding->findData(encoding);
    if (index >= 0)
        m_encoding->setCurrentIndex(index);
}

// Builds the list in a fixed frame: "None", a separator, the debuggers by name, a separator, the
// folder item. selectDebugger() counts on the last two standing at the end.
void LanguageSettingsTab::updateDebuggerMenu()
{
    const QSignalBlocker blocker(m_debugger);
    m_debugger->clear();
    m_debugger->addItem(QStringLiteral("None"), QString());
    m_debugger->insertSeparator(m_debugger->count());
    const QDir folder(m_store.folders().debuggerDirectory());
    // Lists both files and folders, as a bundle may be either.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        // The suffix is compared without regard to case, and just the last one is cut off:
        // "my.tool.QVDEBUGGER" is listed as "my.tool".
        if (entry.suffix().toLower() == QLatin1String("qvdebugger"))
            m_debugger->addItem(entry.completeBaseName(), entry.completeBaseName());
    }
    m_debugger->insertSeparator(m_debugger->count());
    m_debugger->addItem(ShowDebuggersDirectoryItem, FolderItemData);
    selectDebugger();
}

// Without a language the name is empty, which matches the data of "None".
void LanguageSettingsTab::selectDebugger()
{
    const LanguageRef language = m_pane.selectedLanguage();
    const QString name = language ? language->stringValue(LanguageKey::Debugger) : QString();
    const QSignalBlocker blocker(m_debugger);
    int index = m_debugger->findData(name);
    if (index < 0) {
        // A debugger whose bundle is missing still shows as the language's choice.
        index = m_debugger->count() - 2;
        // count() - 2 is the index of the separator above the folder item, so the name lands just
        // before it. With no bundles the box holds "None", two separators and the folder item: the
        // count is 4, and the name goes in at 2, between the separators.
        m_debugger->insertItem(index, name, name);
    }
    m_debugger->setCurrentIndex(index);
}

} // namespace qv
