/*
 * Builds and runs the row that edits one diagnostic of a language: a header with name and update
 * menu, above a part that folds out with type, command, flags and output settings. The row looks
 * its entry up by uuid in the language's diagnostics array whenever it needs a value, so the
 * widgets only mirror that stored map. Typed edits go back through fieldEdited, menu and output
 * choices through the store, and updatePopUps then redraws what depends on them. The widgets must
 * be built before values are loaded or linter changes are observed. Scripts and test runs are
 * handed on to the services and the lint service.
 */
#include "languages/ui/lint_view_controller.h"

#include "languages/diagnostics_settings.h"
#include "languages/language_controller.h"
#include "languages/language_notifications.h"
#include "languages/language_pane_controller.h"
#include "controls/prompt_window.h"
#include "languages/ui/key_equivalent_field.h"
#include "languages/ui/language_pane_services.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/notification_center.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// Equal to the default role of QComboBox's addItem, itemData and findData, so calls that name no
// role reach the same slot.
constexpr int TagRole = Qt::UserRole;
// Set only on output choices that stand for another entry's script. Its presence tells those items
// from the four fixed ones.
constexpr int UUIDRole = Qt::UserRole + 1;

// The first number of each pair is the tag stored in the entry as its output mode, not a position
// in the menu. Positions shift when other entries' scripts are inserted, so look items up by tag.
const QList<QPair<int, QString>> OutputModes { { 0, QStringLiteral("Lines (file:line:column: message)") },
    { 1, QStringLiteral("Regular Expression") }, { 2, QStringLiteral("Interpreter Script") },
    { 3, QStringLiteral("CheckStyle XML") } };

} // namespace

// The tags 0 to 3 are the values stored in the entry. updateVisibility compares against them and
// treats 100 and above as built-in linters, so a new type here needs a tag below 100 and a look at
// the tests there.
const QList<QPair<int, QString>>& LintViewController::typeItems()
{
    static const QList<QPair<int, QString>> items { { 0, QStringLiteral("Compile Script") },
        { 1, QStringLiteral("Command") }, { 2, QStringLiteral("Console Messages") },
        { 3, QStringLiteral("Console Highlights") } };
    return items;
}

// The store, pane and services come in by reference, while the language handle and uuid are the
// row's own. The lint service may be null; its uses here check for that.
LintViewController::LintViewController(LanguageController& store, LanguagePaneController& pane, LintService* lint,
    LanguagePaneServices& services, LanguageRef language, QString uuid, QWidget* parent)
    : QFrame(parent)
    , m_store(store)
    , m_pane(pane)
    , m_lint(lint)
    , m_services(services)
    , m_language(std::move(language))
    , m_uuid(std::move(uuid))
{
    setObjectName(QStringLiteral("LintViewController"));
    setFrameShape(QFrame::StyledPanel);
    build();
    load();
    // Registered last, because the handler runs updatePopUps, which touches widgets that build
    // makes.
    m_lintersObserver = NotificationCenter::defaultCenter().addObserver(
        LanguageLintersDidChangeNotification, nullptr, [this](const Notification&) { updatePopUps(); });
}

LintViewController::~LintViewController() = default;

// Returns a copy, so changing the result does not change the language. Without a language or a
// matching uuid the map is empty, and callers then read 0 for numbers and empty text for strings.
// An entry lacking a type key likewise reads as type 0, Compile Script.
QVariantMap LintViewController::entry() const
{
    if (!m_language)
        return {};
    for (const QVariant& item : m_language->arrayValue(LanguageKey::Diagnostics)) {
        if (item.toMap().value(EntryKey::Uuid).toString() == m_uuid)
            return item.toMap();
    }
    return {};
}

// Makes the widgets and connects them, but reads no values from the entry; load does that. The
// line edits use textEdited, the check boxes clicked and the combo boxes activated, which Qt emits
// for user actions only. Filling those widgets from code therefore does not write back into the
// entry.
void LintViewController::build()
{
    auto* layout = new QVBoxLayout(this);
    // Room on the right for the row view's delete button.
    layout->setContentsMargins(8, 6, 32, 6);
    auto* top = new QHBoxLayout;
    m_disclosure = new QToolButton(this);
    m_disclosure->setObjectName(QStringLiteral("disclosure"));
    m_disclosure->setCheckable(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolTip(QStringLiteral("Show or hide the settings of this diagnostic"));
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool on) { expand(on); });
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { fieldEdited(EntryKey::Name, text); });
    m_update = new QToolButton(this);
    m_update->setObjectName(QStringLiteral("update"));
    m_update->setPopupMode(QToolButton::InstantPopup);
    m_update->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(m_update);
    // Refreshes the menu as it opens, since an option can change without the menu being redrawn:
    // toggleOption only calls updateVisibility.
    connect(menu, &QMenu::aboutToShow, this, [this] { updatePopUps(); });
    // One handler serves the whole menu. The tag and identifier it passes on are put on each
    // action by updateUpdateMenu.
    connect(menu, &QMenu::triggered, this,
        [this](QAction* item) { chooseUpdateItem(item->data().toInt(), item->objectName()); });
    m_update->setMenu(menu);
    top->addWidget(m_disclosure);
    top->addWidget(m_name, 1);
    top->addWidget(m_update);
    layout->addLayout(top);

    m_expandView = new QWidget(this);
    m_expandView->setObjectName(QStringLiteral("expandView"));
    auto* form = new QFormLayout(m_expandView);
    form->setContentsMargins(24, 0, 0, 0);
    m_type = new QComboBox(m_expandView);
    m_type->setObjectName(QStringLiteral("type"));
    for (const auto& [tag, title] : typeItems())
        m_type->addItem(title, tag);
    // Built-in linters are offered only when there is a lint service, with the map key as the type
    // tag. The separator holds no data, which is how chooseType recognises and skips it.
    if (m_lint) {
        const QMap<int, QString> builtins = m_lint->builtinLinters();
        if (!builtins.isEmpty())
            m_type->insertSeparator(m_type->count());
        for (auto it = builtins.cbegin(); it != builtins.cend(); ++it)
            m_type->addItem(QStringLiteral("Built-in: %1").arg(it.value()), it.key());
    }
    connect(m_type, &QComboBox::activated, this, &LintViewController::chooseType);
    form->addRow(QStringLiteral("Type:"), m_type);
    m_command = new QLineEdit(m_expandView);
    m_command->setObjectName(QStringLiteral("command"));
    m_command->setPlaceholderText(QStringLiteral("Command run on the document"));
    connect(
        m_command, &QLineEdit::textEdited, this, [this](const QString& text) { fieldEdited(EntryKey::Command, text); });
    form->addRow(QStringLiteral("Command:"), m_command);
    m_compilerFlags = new QLineEdit(m_expandView);
    m_compilerFlags->setObjectName(QStringLiteral("compilerFlags"));
    connect(m_compilerFlags, &QLineEdit::textEdited, this,
        [this](const QString& text) { fieldEdited(DiagnosticsSettings::CompilerFlagsKey, text); });
    form->addRow(QStringLiteral("Compiler flags:"), m_compilerFlags);
    auto* flags = new QHBoxLayout;
    m_ownFlags = new QCheckBox(QStringLiteral("Use these flags"), m_expandView);
    m_ownFlags->setObjectName(QStringLiteral("ownCompilerFlags"));
    connect(m_ownFlags, &QCheckBox::clicked, this,
        [this](bool on) { toggleOption(DiagnosticsSettings::OptionOwnCompilerFlags, on); });
    m_afterDocumentFlags = new QCheckBox(QStringLiteral("after the document's flags"), m_expandView);
    m_afterDocumentFlags->setObjectName(QStringLiteral("afterDocumentFlags"));
    connect(m_afterDocumentFlags, &QCheckBox::clicked, this,
        [this](bool on) { toggleOption(DiagnosticsSettings::OptionAfterDocumentFlags, on); });
    flags->addWidget(m_ownFlags);
    flags->addWidget(m_afterDocumentFlags);
    flags->addStretch(1);
    form->addRow(QString(), flags);

    auto* output = new QHBoxLayout;
    m_outputMode = new QComboBox(m_expandView);
    m_outputMode->setObjectName(QStringLiteral("outputMode"));
    for (const auto& [tag, title] : OutputModes) {
        // The tag goes in under TagRole alone. Leaving UUIDRole unset marks the item as fixed, so
        // updateOutputModePopUp keeps it when it clears the shared scripts.
        m_outputMode->addItem(title);
        m_outputMode->setItemData(m_outputMode->count() - 1, tag, TagRole);
    }
    connect(m_outputMode, &QComboBox::activated, this, &LintViewController::chooseOutputMode);
    m_editScript = new QPushButton(QStringLiteral("Edit Script\u2026"), m_expandView);
    m_editScript->setObjectName(QStringLiteral("editScript"));
    connect(m_editScript, &QPushButton::clicked, this, [this] { editDiagnosticsScript(); });
    output->addWidget(m_outputMode, 1);
    output->addWidget(m_editScript);
    form->addRow(QStringLiteral("Output:"), output);
    // The factory is consulted once, here, so one installed later does not change the pattern
    // field of an existing row.
    m_regex = m_services.textFieldFactory ? m_services.textFieldFactory(m_expandView, false)
                                          : makePlainLanguagesTextField(m_expandView, false);
    m_regex->widget()->setObjectName(QStringLiteral("regex"));
    m_regex->setGrammar(QStringLiteral("source.regexp.oniguruma"));
    m_regex->setEditedHandler([this] { fieldEdited(EntryKey::OutputRegex, m_regex->text()); });
    form->addRow(QStringLiteral("Pattern:"), m_regex->widget());
    m_keyEquivalent = new KeyEquivalentField(m_expandView);
    m_keyEquivalent->setObjectName(QStringLiteral("keyEquivalent"));
    m_keyEquivalent->setTitleFunction(m_services.keyEquivalentTitle);
    connect(m_keyEquivalent, &KeyEquivalentField::keyEquivalentRecorded, this,
        [this](const QString& key) { fieldEdited(EntryKey::KeyEquivalent, key); });
    form->addRow(QStringLiteral("Run Now shortcut:"), m_keyEquivalent);
    m_testRun = new QPushButton(QStringLiteral("Test Run\u2026"), m_expandView);
    m_testRun->setObjectName(QStringLiteral("testRun"));
    m_testRun->setToolTip(QStringLiteral("Runs this diagnostic alone on an open document and shows its output"));
    connect(m_testRun, &QPushButton::clicked, this, [this] {
        // The menu is made afresh for each click, so it lists the documents open now. The
        // unique_ptr deletes it after exec returns; otherwise every click would leave another menu
        // as a child of the row.
        std::unique_ptr<QMenu> menu(makeTestRunMenu());
        menu->exec(m_testRun->mapToGlobal(QPoint(0, m_testRun->height())));
    });
    // Decided once, while the row is built: without a lint service that can do test runs, the
    // button stays hidden.
    m_testRun->setVisible(m_lint && m_lint->supportsTestRuns());
    form->addRow(QString(), m_testRun);
    layout->addWidget(m_expandView);
    // Starts folded, to agree with the unchecked disclosure button and its right-pointing arrow.
    m_expandView->hide();
}

// Fills the text fields from a single snapshot of the entry and leaves the menus, check boxes and
// enabled states to updatePopUps.
void LintViewController::load()
{
    const QVariantMap now = entry();
    m_name->setText(now.value(EntryKey::Name).toString());
    m_command->setText(now.value(EntryKey::Command).toString());
    m_compilerFlags->setText(now.value(DiagnosticsSettings::CompilerFlagsKey).toString());
    m_keyEquivalent->setKeyEquivalent(now.value(EntryKey::KeyEquivalent).toString());
    const QString regex = now.value(EntryKey::OutputRegex).toString();
    // An empty pattern shows the default one, which is not written into the entry.
    m_regex->setText(regex.isEmpty() && m_lint ? m_lint->defaultOutputPattern() : regex);
    updatePopUps();
}

// Writes one key of this entry and reports the change. The array is copied out, edited and set
// back as a whole, because the entry is a map nested inside a list value.
void LintViewController::fieldEdited(const QString& key, const QVariant& value)
{
    if (!m_language)
        return;
    QVariantList entries = m_language->arrayValue(LanguageKey::Diagnostics);
    for (QVariant& item : entries) {
        QVariantMap stored = item.toMap();
        if (stored.value(EntryKey::Uuid).toString() == m_uuid) {
            stored.insert(key, value);
            // toMap returned a copy, so the changed map has to be put back into the list or the
            // edit is lost.
            item = stored;
        }
    }
    m_language->setValue(LanguageKey::Diagnostics, entries);
    // The pane controller is told only when it is showing this language. For a language that is no
    // longer selected, the row asks the store to write the plist itself.
    if (m_pane.selectedLanguage() == m_language)
        m_pane.diagnosticsEntryDidChange(key, m_uuid);
    else
        m_store.writeLanguagePlistForLanguage(m_language);
}

// Unlike fieldEdited, this bypasses the pane controller and hands the key straight to the store.
// Callers refresh the row themselves afterwards.
void LintViewController::storeQuietly(const QString& key, const QVariant& value)
{
    m_store.setDiagnosticKey(key, value, m_uuid, m_language);
}

// Brings the menus, check boxes and enabled states in line with the stored entry. A call that
// arrives while another is still running returns at once, so a change stored from in here cannot
// start the refresh over again.
void LintViewController::updatePopUps()
{
    if (m_updating)
        return;
    m_updating = true;
    const QVariantMap now = entry();
    const int type = now.value(EntryKey::Type).toInt();
    const int mode = now.value(EntryKey::UpdateMode).toInt();
    // An update mode that does not suit the type is replaced in the store before the menu is
    // drawn, since updateUpdateMenu reads the entry again. The isEmpty test keeps a missing entry,
    // whose type and mode both read as 0, from causing a write.
    if (const int corrected = DiagnosticsSettings::correctedUpdateMode(type, mode); corrected != mode && !now.isEmpty())
        storeQuietly(EntryKey::UpdateMode, qint64(corrected));
    updateUpdateMenu();
    {
        // findData gives -1 for a type that is not listed, such as a built-in linter when there is
        // no lint service, and the box then shows no selection. The entry keeps its type.
        const QSignalBlocker blocker(m_type);
        m_type->setCurrentIndex(m_type->findData(type));
    }
    updateOutputModePopUp();
    updateVisibility();
    m_updating = false;
}

void LintViewController::updateUpdateMenu()
{
    const QVariantMap now = entry();
    const auto state = DiagnosticsSettings::updateMenu(now.value(EntryKey::Type).toInt(),
        now.value(EntryKey::UpdateMode).toInt(), now.value(DiagnosticsSettings::OptionsKey).toInt());
    QMenu* menu = m_update->menu();
    // Items are updated in place: the menu may be sending one of them right now.
    QList<QAction*> actions = menu->actions();
    // The wanted items include no separators, so these are dropped before the counts are compared
    // and the lists are walked side by side.
    actions.removeIf([](QAction* action) { return action->isSeparator(); });
    // Actions are made anew only when the number of items differs. They start with empty titles,
    // which the loop below fills in.
    if (actions.size() != state.items.size()) {
        menu->clear();
        actions.clear();
        for (const auto& item : state.items) {
            // A separator goes in front of an item with tag 0 only if exactly three items precede
            // it. A tag of 0 in the first three places gets none.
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
    // With no title given, the button keeps the text it had.
    if (!state.title.isEmpty())
        m_update->setText(state.title);
}

void LintViewController::updateOutputModePopUp()
{
    const QSignalBlocker blocker(m_outputMode);
    const QVariantMap now = entry();
    // The choices of other entries' scripts follow the interpreter-script item; they are made anew.
    for (int index = m_outputMode->count() - 1; index >= 0; --index) {
        if (m_outputMode->itemData(index, UUIDRole).isValid())
            m_outputMode->removeItem(index);
    }
    // Shared scripts go directly below the interpreter-script item. With that item at index 2 and
    // two choices, they land at 3 and 4, in the order the choices were given.
    int insertAt = m_outputMode->findData(OutputModeScript, TagRole) + 1;
    const QString shared = now.value(EntryKey::OutputScriptUUID).toString();
    const int mode = now.value(EntryKey::OutputMode).toInt();
    int selected = m_outputMode->findData(mode, TagRole);
    for (const auto& [title, uuid] :
        DiagnosticsSettings::customScriptChoices(m_language->arrayValue(LanguageKey::Diagnostics), m_uuid)) {
        m_outputMode->insertItem(insertAt, title);
        // A shared script carries the same tag as the entry's own script item, so choosing either
        // stores the same output mode. Only the uuid tells them apart.
        m_outputMode->setItemData(insertAt, OutputModeScript, TagRole);
        m_outputMode->setItemData(insertAt, uuid, UUIDRole);
        if (mode == OutputModeScript && uuid == shared)
            selected = insertAt;
        ++insertAt;
    }
    m_outputMode->setCurrentIndex(selected);
}

// Sets or clears one bit and keeps the others: with options 5, turning bit 2 on gives 7, and
// turning bit 4 off gives 1. updateVisibility follows because the flags field depends on these
// bits.
void LintViewController::toggleOption(int bit, bool on)
{
    const int options = entry().value(DiagnosticsSettings::OptionsKey).toInt();
    fieldEdited(DiagnosticsSettings::OptionsKey, qint64(on ? options | bit : options & ~bit));
    updateVisibility();
}

// Sets the check boxes from the stored options and enables only what applies to the type and
// output mode. For type 100 the command, the flags, the output menu, the pattern and the script
// button are all disabled. For type 1 the command is enabled, while the flags field also needs the
// own-flags option.
void LintViewController::updateVisibility()
{
    const QVariantMap now = entry();
    const int options = now.value(DiagnosticsSettings::OptionsKey).toInt();
    m_ownFlags->setChecked(options & DiagnosticsSettings::OptionOwnCompilerFlags);
    m_afterDocumentFlags->setChecked(options & DiagnosticsSettings::OptionAfterDocumentFlags);
    const int type = now.value(EntryKey::Type).toInt();
    const int mode = now.value(EntryKey::OutputMode).toInt();
    const bool console = DiagnosticsSettings::isConsoleType(type);
    const bool builtin = type >= 100;
    m_command->setEnabled(type == 1);
    const bool compiles = type == 0 || type == 1;
    m_ownFlags->setEnabled(compiles);
    m_compilerFlags->setEnabled(compiles && (options & DiagnosticsSettings::OptionOwnCompilerFlags));
    m_afterDocumentFlags->setEnabled(compiles && (options & DiagnosticsSettings::OptionOwnCompilerFlags));
    m_outputMode->setEnabled(!console && !builtin);
    m_regex->widget()->setEnabled(mode == OutputModeRegex && !builtin);
    m_editScript->setEnabled(mode == OutputModeScript && !builtin && !console);
}

// The button's checked state is the record of whether the row is open; expand brings the arrow and
// the lower part in step with it.
bool LintViewController::isExpanded() const
{
    return m_disclosure->isChecked();
}

void LintViewController::expand(bool expanded)
{
    {
        // setChecked would emit toggled, which is connected to this same method. Blocking it keeps
        // a call from outside from running expand twice.
        const QSignalBlocker blocker(m_disclosure);
        m_disclosure->setChecked(expanded);
    }
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_expandView->setVisible(expanded);
    adjustSize();
    // The row's height has just changed, so the parent is told that its size hint may be out of
    // date.
    if (QWidget* parent = parentWidget())
        parent->updateGeometry();
}

// Selects the whole name, so the first character typed replaces it.
void LintViewController::editName()
{
    m_name->setFocus();
    m_name->selectAll();
}

// Works out the new mode and options from one snapshot, then stores both before the row is
// redrawn. Redrawing between the two stores would show the new mode with the old options.
void LintViewController::chooseUpdateItem(int tag, const QString& identifier)
{
    const QVariantMap now = entry();
    const auto choice = DiagnosticsSettings::chooseUpdateItem(now.value(EntryKey::UpdateMode).toInt(),
        now.value(DiagnosticsSettings::OptionsKey).toInt(), tag, identifier);
    storeQuietly(EntryKey::UpdateMode, qint64(choice.updateMode));
    storeQuietly(DiagnosticsSettings::OptionsKey, qint64(choice.options));
    if (choice.removeAnnotations && m_lint)
        m_lint->removeAddedAnnotations(m_uuid);
    updatePopUps();
}

void LintViewController::chooseOutputMode(int index)
{
    if (index < 0 || index >= m_outputMode->count())
        return;
    const int tag = m_outputMode->itemData(index, TagRole).toInt();
    // The entry's own script item has no uuid, so choosing it stores an empty one, while a shared
    // item stores the uuid of the entry it came from. For other modes the store is asked to
    // resolve the shared script before the mode is written.
    if (tag == OutputModeScript)
        storeQuietly(EntryKey::OutputScriptUUID, m_outputMode->itemData(index, UUIDRole).toString());
    else
        m_store.resolveSharedDiagnosticsScript(m_language, m_uuid);
    storeQuietly(EntryKey::OutputMode, qint64(tag));
    updatePopUps();
}

// Stores the type first, then lets the name follow it. Separators are ignored because they carry
// no data.
void LintViewController::chooseType(int index)
{
    if (index < 0 || index >= m_type->count() || !m_type->itemData(index).isValid())
        return;
    const int type = m_type->itemData(index).toInt();
    fieldEdited(EntryKey::Type, qint64(type));
    // Collects the tag and title of each real item, built-ins included, so the naming rule can
    // compare the current name with the titles in this menu.
    QList<QPair<int, QString>> items;
    for (int i = 0; i < m_type->count(); ++i) {
        if (m_type->itemData(i).isValid())
            items.append({ m_type->itemData(i).toInt(), m_type->itemText(i) });
    }
    const QString name = entry().value(EntryKey::Name).toString();
    if (const QString renamed = DiagnosticsSettings::nameAfterTypeChange(name, type, items); renamed != name) {
        // setText does not emit textEdited, so the new name has to be stored explicitly as well as
        // shown.
        m_name->setText(renamed);
        fieldEdited(EntryKey::Name, renamed);
    }
    updatePopUps();
}

// Opens the entry's script, creating it from the default interpreter on first use. An existing
// file is opened as it is and never overwritten. If there is no path or the copy fails, the user
// hears a beep and nothing is opened.
void LintViewController::editDiagnosticsScript()
{
    const QString path = m_store.diagnosticsScriptPathForLanguage(m_language, m_uuid, true);
    if (path.isEmpty()) {
        QApplication::beep();
        return;
    }
    if (!QFileInfo::exists(path)) {
        // The folder may not exist yet, and the copy needs it in place.
        QDir().mkpath(QFileInfo(path).path());
        auto copied = copyItem(m_store.folders().defaultDiagnosticsInterpreter(), path);
        if (!copied) {
            qCWarning(QuorvelLog).noquote() << "Unable to copy DefaultDiagnosticsInterpreter. Error:"
                                            << copied.error().message;
            QApplication::beep();
            return;
        }
        // Adds the execute bits to whatever permissions the copy has, so the new script can be run
        // as a program. This happens only when the file has just been created.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
    if (m_services.openDocument)
        m_services.openDocument(path);
}

// Returns a menu that the caller should delete after use. Without a lint service or a matching
// open document, it holds a single disabled line saying so.
QMenu* LintViewController::makeTestRunMenu()
{
    auto* menu = new QMenu(this);
    const QList<LintService::TestRunTarget> targets
        = m_lint ? m_lint->testRunTargets(m_language->uuid(), m_uuid) : QList<LintService::TestRunTarget>();
    if (targets.isEmpty()) {
        menu->addAction(QStringLiteral("<No open documents with language %1>").arg(m_language->name()))->setEnabled(false);
        return menu;
    }
    // Disabled, so it serves as a heading and cannot be chosen.
    menu->addAction(QStringLiteral("Choose a document for the test run:"))->setEnabled(false);
    for (const LintService::TestRunTarget& target : targets) {
        QAction* item = menu->addAction(target.icon, target.title);
        connect(item, &QAction::triggered, this, [self = QPointer<LintViewController>(this), run = target.run] {
            if (!run)
                return;
            // The result may arrive after the row has been deleted. The QPointer is null by then
            // and the result is dropped; a plain pointer would dangle.
            run([self](qsizetype diagnostics, const QVariant& output) {
                if (self)
                    self->showTestRunResult(diagnostics, output);
            });
        });
    }
    return menu;
}

// Shows the output in a read-only field on a sheet over the row's window and returns that sheet.
// The field is held by a shared_ptr so the completion handler can keep a copy after this method
// returns.
QDialog* LintViewController::showTestRunResult(qsizetype diagnostics, const QVariant& output)
{
    std::shared_ptr<LanguagesTextField> field = m_services.textFieldFactory
        ? std::shared_ptr<LanguagesTextField>(m_services.textFieldFactory(nullptr, true))
        : std::shared_ptr<LanguagesTextField>(makePlainLanguagesTextField(nullptr, true));
    // Only a list gets JSON highlighting; other output is shown without a grammar.
    if (output.typeId() == QMetaType::QVariantList)
        field->setGrammar(QStringLiteral("source.json"));
    field->setText(DiagnosticsSettings::testRunOutputText(output));
    field->setEditable(false);
    field->widget()->setMinimumSize(360, 160);
    PromptOptions options;
    options.title = DiagnosticsSettings::testRunTitle(diagnostics);
    options.subtitle = QStringLiteral("Output from the diagnostic run:");
    options.goButtonText = QStringLiteral("Close");
    options.accessoryView = field->widget();
    options.withoutTextField = true;
    options.cancelable = false;
    // The field's wrapper lives as long as the sheet.
    options.completionHandler = [field](const std::optional<QString>&) {};
    return PromptWindow::present(window(), std::move(options));
}

} // namespace qv
