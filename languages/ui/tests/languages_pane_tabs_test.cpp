/*
 * Drives a language preferences pane through its widgets and tab methods, then compares what was
 * stored in the language or the defaults, which notifications were posted, and which alerts and
 * files came up. The fixture fills temporary folders with two languages, builds the store and then
 * the pane over it, and replaces the alert, trash, file opening and lint hooks with recorders. A
 * test steers alerts through m_answer, and the recorded lists grow across its steps unless it
 * clears them. Most checks read the stored values as well as the widgets, because a control can
 * show a default that is not stored.
 */
#include "controls/prompt_window.h"
#include "languages/diagnostics_settings.h"
#include "languages/language_entry_tables.h"
#include "languages/language_notifications.h"
#include "languages/language_pane_controller.h"
#include "languages/tests/language_test_support.h"
#include "languages/ui/key_equivalent_field.h"
#include "languages/ui/language_docs_tab.h"
#include "languages/ui/language_settings_tab.h"
#include "languages/ui/languages_preferences_view_controller.h"
#include "languages/ui/lint_view_controller.h"
#include "platform/notification_center.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace qv::test {
namespace {

// Fixed uuids for entries that tests write straight into the stored data, so that file paths can
// be worked out beforehand. The names do not bind them to a table: one test gives GlobalUuid to a
// source of the language C.
const QString GlobalUuid = QStringLiteral("1B1B1B1B-0000-4000-8000-00000000001B");
const QString LocalUuid = QStringLiteral("2C2C2C2C-0000-4000-8000-00000000002C");

// Lint service that answers with canned data and records what it was asked. With targets left
// empty the test run menu gets its disabled "no open documents" item; a test fills the list before
// building the menu again.
class FakeLint : public LintService {
public:
    // QMap iterates by key, so Clang (100) comes before JSON (104) although it is written second
    // here. The diagnostics test relies on these numbers and on that order.
    QMap<int, QString> builtinLinters() const override { return { { 104, "JSON" }, { 100, "Clang" } }; }
    // Shown in the pattern field of a new row while the entry's stored OutputRegex stays empty, so
    // the two can be told apart.
    QString defaultOutputPattern() const override { return QStringLiteral("^(?<file>.*)$"); }
    void removeAddedAnnotations(const QString& lintUUID) override { removed << lintUUID; }
    bool supportsTestRuns() const override { return true; }
    QList<TestRunTarget> testRunTargets(const QString& languageUUID, const QString& lintUUID) override
    {
        // Both uuids go into one string, parted by a space, so one comparison checks the pair and
        // also how often the menu asked.
        asked << languageUUID + " " + lintUUID;
        return targets;
    }
    QStringList removed;
    QStringList asked;
    QList<TestRunTarget> targets;
};

// Fixture with a store, a pane on it and recorders for the pane's outside effects. Members are
// destroyed in reverse order of declaration, so m_lint and the recorded lists would go before
// m_pane; TearDown therefore drops the pane while everything its callbacks point to is still
// alive.
class LanguagesPaneTabsTest : public LanguageFixture {
protected:
    void SetUp() override
    {
        LanguageFixture::SetUp();
        // Languages and support files are on disk before makeController runs, so the store can
        // find them however early it reads the folders.
        installLanguage("Python.qvLanguage", { { "Name", "Python" }, { "uuid", UuidA }, { "Enabled", true } });
        installLanguage("C.qvLanguage", { { "Name", "C" }, { "uuid", UuidB }, { "Enabled", true } });
        writeFile(m_folders.sharedSupportFolder + "/DefaultDocsStyle.css", "/* shipped */\n");
        writeFile(m_folders.defaultDiagnosticsInterpreter(), "#!/bin/sh\n");
        // LLDB is made before GDB, and a plain file lies beside them, so the debugger menu check
        // covers both sorting by name and leaving out what is not a bundle.
        QDir().mkpath(m_folders.debuggerDirectory() + "/LLDB.qvDebugger");
        QDir().mkpath(m_folders.debuggerDirectory() + "/GDB.qvDebugger");
        writeFile(m_folders.debuggerDirectory() + "/notes.txt", "x");
        m_store = makeController();
        m_pane = std::make_unique<LanguagesPreferencesViewController>(*m_store, *m_defaults);
        // The returned number is the index of the pressed button. It is read when an alert
        // appears, so a test can change m_answer between two steps; the initial 0 presses the
        // first button, which lets deletions go ahead.
        m_pane->setAlertPresenter([this](const PreferencesAlert& alert) {
            m_alerts << alert.message;
            m_informative << alert.informativeText;
            return m_answer;
        });
        // Records the path and moves nothing, so a test of deletion checks the path handed over
        // and not whether the file is gone.
        m_pane->setTrashFunction([this](const QString& path) -> Result<void> {
            m_trashed << path;
            return {};
        });
        m_pane->setDocumentOpener([this](const QString& path) { m_opened << path; });
        // The number in an action's data is what ends up in the language: picking Latin 1 must
        // store 5, not its position in the menu.
        m_pane->setEncodingMenuFiller([](QMenu* menu) {
            menu->addAction(QStringLiteral("Unicode (UTF-16)"))->setData(10);
            menu->addSeparator();
            menu->addAction(QStringLiteral("Western (ISO Latin 1)"))->setData(5);
        });
        m_pane->setLintService(&m_lint);
        m_pane->view()->resize(900, 600);
        // The language is selected before the observer is added, so anything posted by this first
        // selection stays out of m_posted.
        m_pane->selectLanguage(python());
        // The empty name lets notifications of different names into one list, which keeps the
        // order they were posted in. Tests compare that order or look at the last name.
        m_token = NotificationCenter::defaultCenter().addObserver(
            QString(), m_store.get(), [this](const Notification& n) { m_posted << n.name; });
    }

    void TearDown() override
    {
        // The pane was built with a reference to the store, so it has to go first.
        m_pane.reset();
        m_store.reset();
    }

    // Looks the language up by uuid on each call, so the checks do not depend on which language
    // the pane has selected.
    LanguageRef python() const { return m_store->languageWithUUID(UuidA); }
    LanguageSettingsTab* settings() const { return m_pane->settingsTab(); }
    LanguageDocsTab* docs() const { return m_pane->docsTab(); }

    // Finds a menu action by its exact title and gives null when there is none. Callers that
    // trigger the result at once count on the title being there. The button must already have a
    // menu.
    static QAction* item(QToolButton* button, const QString& title)
    {
        for (QAction* action : button->menu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // Reads the stored entry, not the row's widgets. QList::value gives an empty QVariant for a
    // row outside the list, so a missing entry shows up as an empty map and a failed expectation
    // instead of an assertion in the list.
    QVariantMap entry(int row) const { return python()->arrayValue(LanguageKey::Diagnostics).value(row).toMap(); }

    std::unique_ptr<LanguageController> m_store;
    std::unique_ptr<LanguagesPreferencesViewController> m_pane;
    FakeLint m_lint;
    QStringList m_alerts;
    QStringList m_informative;
    int m_answer = 0;
    QStringList m_trashed;
    QStringList m_opened;
    QStringList m_posted;
    // Declared last and so destroyed first, before the m_posted list that the observer's callback
    // appends to.
    ObserverToken m_token;
};

// Console type and position are separate stored values that share one button title: "Right" turns
// "Text" into "Text (Right)", and choosing PDF afterwards keeps the position and gives "PDF
// (Right)".
TEST_F(LanguagesPaneTabsTest, ConsoleEncodingDebuggerAndCompileScriptEditTheLanguage)
{
    QToolButton* console = settings()->consoleTypeButton();
    EXPECT_EQ(console->text(), "Text");
    item(console, "Right")->trigger();
    EXPECT_EQ(console->text(), "Text (Right)");
    item(console, "PDF")->trigger();
    item(console, "Live Console")->trigger();
    EXPECT_EQ(console->text(), "PDF (Right)");
    EXPECT_EQ(python()->integerValue(LanguageKey::ConsoleType), 3);
    EXPECT_EQ(python()->integerValue(LanguageKey::ConsolePosition), 2);
    EXPECT_TRUE(python()->boolValue(LanguageKey::LiveConsole));
    // Three triggers, three notifications: moving the console posts the same name as changing its
    // type, hence the repeated first entry.
    EXPECT_EQ(m_posted,
        (QStringList { LanguageConsoleTypeDidChangeNotification, LanguageConsoleTypeDidChangeNotification,
            LanguageLiveConsoleDidChangeNotification }));

    // The encoding is stored as its number, without a notification.
    m_posted.clear();
    QComboBox* encoding = settings()->encodingPopUp();
    EXPECT_EQ(encoding->currentText(), "Automatic (UTF-8)");
    const int latin = encoding->findText("Western (ISO Latin 1)");
    // findText gives -1 for a missing title, and index 0 is "Automatic (UTF-8)", so a usable match
    // must be above 0.
    ASSERT_GT(latin, 0);
    encoding->setCurrentIndex(latin);
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex, so the signal
    // is sent by hand.
    Q_EMIT encoding->activated(latin);
    EXPECT_EQ(python()->integerValue(LanguageKey::OutputEncoding), 5);
    EXPECT_TRUE(m_posted.isEmpty());

    // Debuggers: "None", then the bundles by name, then the folder item exactly once.
    settings()->updateDebuggerMenu();
    // The second call shows that the menu is rebuilt and not appended to.
    settings()->updateDebuggerMenu();
    QComboBox* debugger = settings()->debuggerPopUp();
    QStringList titles;
    for (int i = 0; i < debugger->count(); ++i)
        titles << debugger->itemText(i);
    EXPECT_EQ(titles, (QStringList { "None", "", "GDB", "LLDB", "", "Show Debuggers Directory" }));
    // Separators count as items with empty text: 0 is "None", 1 a separator, 2 "GDB" and 3 "LLDB".
    Q_EMIT debugger->activated(3);
    EXPECT_EQ(python()->stringValue(LanguageKey::Debugger), "LLDB");
    EXPECT_EQ(m_posted.last(), LanguageDebuggerDidChangeNotification);

    settings()->compilerScriptButton()->click();
    EXPECT_TRUE(python()->boolValue(LanguageKey::CompilerScript));
    EXPECT_EQ(m_posted.last(), LanguageCompilerScriptDidChangeNotification);
    settings()->editCompilerScript();
    EXPECT_EQ(m_opened, QStringList { m_store->compileScriptPathForLanguage(python()) });
}

TEST_F(LanguagesPaneTabsTest, AGrammarFileThatIsNoGrammarIsNamedInAnAlert)
{
    const QString path = m_root.filePath("broken.plist");
    writeFile(path, "not a grammar");
    EXPECT_FALSE(settings()->importGrammarFile(path));
    // The alert names the file without its folder, and a failed import leaves the language without
    // a grammar value.
    EXPECT_EQ(m_alerts, QStringList { "Language grammar \"broken.plist\" could not be imported." });
    EXPECT_FALSE(python()->contains(LanguageKey::Grammar));
}

TEST_F(LanguagesPaneTabsTest, DocsAreAddedEditedAndDeletedWithTheirFiles)
{
    m_pane->selectDocsTab();
    EXPECT_EQ(m_pane->tabs()->currentWidget(), docs());
    // The flag picks the table throughout this tab: false for the selected language's own sources,
    // true for the global ones.
    docs()->addDoc(false);
    docs()->addDoc(true);
    ASSERT_EQ(docs()->entries(false).size(), 1);
    ASSERT_EQ(docs()->entries(true).size(), 1);
    EXPECT_TRUE(m_posted.contains(DocsDidChangeNotification));
    // A single global source is the preferred one.
    const QString global = docs()->entries(true)[0].toMap().value("uuid").toString();
    EXPECT_EQ(m_defaults->stringForKey(DocsTable::PreferredGlobalDocsUUIDKey), global);

    // The style sheet starts as the shipped one and the button then reads "Edit".
    EXPECT_EQ(docs()->fileButtonTitle(false, 0, LanguageDocsTab::FileKind::StyleSheet), "Add");
    docs()->editDocsFile(false, 0, LanguageDocsTab::FileKind::StyleSheet);
    const QString uuid = docs()->entries(false)[0].toMap().value("uuid").toString();
    const QString own = m_store->docsStyleSheetPathForLanguage(python(), uuid, false);
    EXPECT_EQ(m_opened, QStringList { own });
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_EQ(docs()->fileButtonTitle(false, 0, LanguageDocsTab::FileKind::StyleSheet), "Edit");
    // fileButtonTitle gives the title on request; the widget in the table cell is checked too,
    // since it has to be updated after the file was made.
    auto* button = qobject_cast<QPushButton*>(docs()->languageTable()->indexWidget(
        docs()->languageTable()->model()->index(0, LanguageDocsTab::StyleSheetColumn)));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Edit");

    // Deleting a named source asks by its name and trashes its folder; the preferred one is forgotten.
    docs()->languageTable()->setCurrentIndex(docs()->languageTable()->model()->index(0, 1));
    // deleteDoc is told the table but not the row, so the current index set just before decides
    // which source goes. The alert's answer is still 0, which confirms.
    docs()->deleteDoc(false);
    EXPECT_EQ(m_alerts.last(), "Are you sure you want to delete the documentation entry \"Untitled\"?");
    EXPECT_EQ(m_trashed, QStringList { QFileInfo(own).path() });
    EXPECT_TRUE(docs()->entries(false).isEmpty());
    // Switched on so that the deletion has two things to clear: the preferred uuid and the flag
    // that says to use it.
    m_defaults->setBool(true, DocsTable::UsePreferredGlobalDocsUUIDKey);
    docs()->globalTable()->setCurrentIndex(docs()->globalTable()->model()->index(0, 1));
    docs()->deleteDoc(true);
    EXPECT_TRUE(docs()->entries(true).isEmpty());
    EXPECT_TRUE(m_defaults->stringForKey(DocsTable::PreferredGlobalDocsUUIDKey).isEmpty());
    EXPECT_FALSE(m_defaults->boolForKey(DocsTable::UsePreferredGlobalDocsUUIDKey));
}

TEST_F(LanguagesPaneTabsTest, DraggingAGlobalSourceCopiesItWithANewUuidAndItsFilesAndMovingKeepsIt)
{
    m_defaults->setObject(QVariantList { QVariantMap { { "uuid", GlobalUuid }, { "Name", "Dash" }, { "URL", "" },
                              { "Enabled", true } } },
        DocsTable::GlobalDocsKey);
    m_defaults->setObject(GlobalUuid, DocsTable::PreferredGlobalDocsUUIDKey);
    const QString globalFile = m_store->docsStyleSheetPathForLanguage(nullptr, GlobalUuid, false);
    writeFile(globalFile, "body {}");
    docs()->reload();

    // The arguments are the source table, the dragged row as text, the target table, the target
    // row and whether to move. A copy needs a uuid of its own because the file paths are built
    // from it; the global file stays where it is.
    ASSERT_TRUE(docs()->dropRow(docs()->globalTable(), "0", docs()->languageTable(), 0, false));
    const QVariantList copied = docs()->entries(false);
    ASSERT_EQ(copied.size(), 1);
    const QString newUuid = copied[0].toMap().value("uuid").toString();
    EXPECT_NE(newUuid, GlobalUuid);
    EXPECT_TRUE(isCanonicalUUID(newUuid));
    EXPECT_TRUE(QFileInfo::exists(m_store->docsStyleSheetPathForLanguage(python(), newUuid, false)));
    EXPECT_TRUE(QFileInfo::exists(globalFile));
    EXPECT_EQ(docs()->entries(true).size(), 1);

    // A row read from the drag that is not in the list changes nothing.
    EXPECT_FALSE(docs()->dropRow(docs()->globalTable(), "7", docs()->languageTable(), 0, false));
    EXPECT_EQ(docs()->entries(false).size(), 1);

    // Moving keeps the uuid and gives up the preference.
    ASSERT_TRUE(docs()->dropRow(docs()->globalTable(), "0", docs()->languageTable(), 1, true));
    EXPECT_TRUE(docs()->entries(true).isEmpty());
    EXPECT_EQ(docs()->entries(false).value(1).toMap().value("uuid"), GlobalUuid);
    EXPECT_FALSE(QFileInfo::exists(globalFile));
    EXPECT_TRUE(m_defaults->stringForKey(DocsTable::PreferredGlobalDocsUUIDKey).isEmpty());

    // Reordering within one table keeps the entries.
    ASSERT_TRUE(docs()->dropRow(docs()->languageTable(), "1", docs()->languageTable(), 0, true));
    EXPECT_EQ(docs()->entries(false).value(0).toMap().value("uuid"), GlobalUuid);
}

TEST_F(LanguagesPaneTabsTest, ASourceSharingAnotherSourcesFileAsksBeforeGettingItsOwn)
{
    // Both sources are on the host docs.python.org but differ in path and name, which is enough
    // for the language's source to share the global one's style sheet.
    m_defaults->setObject(QVariantList { QVariantMap { { "uuid", GlobalUuid }, { "Name", "Python Docs" },
                              { "URL", "https://docs.python.org/3/search.html?q={query}" }, { "Enabled", true } } },
        DocsTable::GlobalDocsKey);
    const QString shared = m_store->docsStyleSheetPathForLanguage(nullptr, GlobalUuid, false);
    writeFile(shared, "body {}");
    python()->setValue(LanguageKey::Docs,
        QVariantList { QVariantMap { { "uuid", LocalUuid }, { "Name", "Library" },
            { "URL", "https://docs.python.org/3/library/{query}.html" }, { "Enabled", true } } });
    docs()->reload();
    const QString own = m_store->docsStyleSheetPathForLanguage(python(), LocalUuid, false);

    // Button 1 opens the shared file and must not create one for this entry.
    m_answer = 1; // "Edit Existing File"
    docs()->editDocsFile(false, 0, LanguageDocsTab::FileKind::StyleSheet);
    EXPECT_EQ(m_alerts, QStringList { "By adding a CSS file, this documentation entry will no longer automatically "
                                      "use your \"Python Docs\" CSS file." });
    EXPECT_EQ(m_informative.last(),
        "There already exists a CSS file for the same domain on the global documentation entry \"Python Docs\". "
        "This file is automatically used by this entry unless you add a new file.");
    EXPECT_EQ(m_opened, QStringList { shared });
    EXPECT_FALSE(QFileInfo::exists(own));

    m_answer = 0; // "Add New CSS File"
    docs()->editDocsFile(false, 0, LanguageDocsTab::FileKind::StyleSheet);
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_EQ(m_opened.last(), own);
}

TEST_F(LanguagesPaneTabsTest, DiagnosticsRowTypesRenameAndForceTheUpdateMode)
{
    m_pane->selectLintTab();
    m_pane->diagnosticsRows()->addButton()->click();
    // viewForRow loads the row if it is still a placeholder, so the cast gets the real row view.
    auto* row = qobject_cast<LintViewController*>(m_pane->diagnosticsRows()->viewForRow(0));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isExpanded());
    EXPECT_EQ(row->regexField()->text(), "^(?<file>.*)$");
    EXPECT_TRUE(entry(0).value("OutputRegex").toString().isEmpty());

    // Built-in linters follow a separator, in type order; choosing one renames an entry that still
    // bears a type's name.
    QComboBox* type = row->typePopUp();
    EXPECT_EQ(type->itemText(type->count() - 2), "Built-in: Clang");
    EXPECT_EQ(type->itemText(type->count() - 1), "Built-in: JSON");
    // chooseType takes a position in the pop-up, not a type number. The last position is JSON,
    // whose number 104 is what gets stored; elsewhere findData turns a type number into its
    // position.
    row->chooseType(type->count() - 1);
    EXPECT_EQ(entry(0).value("Type").toInt(), 104);
    EXPECT_EQ(entry(0).value("Name"), "JSON");
    EXPECT_EQ(row->nameField()->text(), "JSON");

    // A console type runs only on run or never.
    row->chooseType(type->findData(DiagnosticsSettings::TypeConsoleMessages));
    // The mode is forced by the type: nothing here picks an update mode, yet 2 is stored and shown
    // as "On Run", while "On Edit" is disabled.
    EXPECT_EQ(entry(0).value("UpdateMode").toInt(), 2);
    EXPECT_EQ(row->updateButton()->text(), "On Run");
    EXPECT_NE(item(row->updateButton(), "Disabled"), nullptr);
    EXPECT_FALSE(item(row->updateButton(), "On Edit")->isEnabled());
    EXPECT_EQ(entry(0).value("Name"), "Console Messages");

    // The shortcut is recorded from a key press and cleared with Backspace.
    KeyEquivalentField* shortcut = row->keyEquivalentField();
    QTest::keyClick(shortcut, Qt::Key_K, Qt::ControlModifier);
    const QString recorded = entry(0).value("KeyEquivalent").toString();
    EXPECT_TRUE(recorded.endsWith('k')) << recorded.toStdString();
    // Longer than the "k" alone, so the modifier is part of the recorded text.
    EXPECT_GT(recorded.size(), 1);
    // Shift by itself is no shortcut and must leave the recorded one in place.
    QTest::keyClick(shortcut, Qt::Key_Shift);
    EXPECT_EQ(entry(0).value("KeyEquivalent").toString(), recorded);
    QTest::keyClick(shortcut, Qt::Key_Backspace);
    EXPECT_TRUE(entry(0).value("KeyEquivalent").toString().isEmpty());

    // The entry's own compiler flags are used only with option bit 1; bit 2 puts the document's first.
    // Both leave the run-holding bits of the update pull-down alone.
    row->chooseType(type->findData(1));
    EXPECT_FALSE(row->compilerFlagsField()->isEnabled());
    row->ownCompilerFlagsButton()->click();
    EXPECT_TRUE(row->compilerFlagsField()->isEnabled());
    row->afterDocumentFlagsButton()->click();
    // Options is a bit set: 1 for own flags plus 2 for the document's first makes 3. Clearing bit
    // 1 below leaves 2, so the second choice is kept although its button is then disabled.
    EXPECT_EQ(entry(0).value("Options").toInt(), 3);
    row->ownCompilerFlagsButton()->click();
    EXPECT_EQ(entry(0).value("Options").toInt(), 2);
    EXPECT_FALSE(row->afterDocumentFlagsButton()->isEnabled());

    // A name the user chose stays.
    row->nameField()->setText("Mine");
    // QLineEdit emits textEdited for typing but not for setText, so the signal that marks a name
    // as the user's is sent by hand.
    Q_EMIT row->nameField()->textEdited("Mine");
    row->chooseType(type->findData(1));
    EXPECT_EQ(entry(0).value("Name"), "Mine");
    EXPECT_TRUE(m_posted.contains(LanguageLintersDidChangeNotification));
}

TEST_F(LanguagesPaneTabsTest, OutputModeOffersOtherEntriesScriptsAndEditsTheSharedScript)
{
    QVariantMap a = DiagnosticsSettings::newEntry();
    QVariantMap b = DiagnosticsSettings::newEntry();
    b.insert("Name", "B");
    b.insert("OutputMode", 2);
    QVariantMap c = DiagnosticsSettings::newEntry();
    c.insert("Name", "C");
    c.insert("OutputMode", 2);
    // B and C have output mode 2 and so lend their scripts to the first entry's pop-up.
    python()->setValue(LanguageKey::Diagnostics, QVariantList { a, b, c });
    m_pane->selectLintTab();
    m_pane->diagnosticsRows()->reloadData();
    auto* row = qobject_cast<LintViewController*>(m_pane->diagnosticsRows()->viewForRow(0));
    ASSERT_NE(row, nullptr);
    QComboBox* output = row->outputModePopUp();
    const auto titles = [output] {
        QStringList list;
        for (int i = 0; i < output->count(); ++i)
            list << output->itemText(i);
        return list;
    };
    const QStringList expected { "Lines (file:line:column: message)", "Regular Expression", "Interpreter Script",
        "Custom Script From \"B\"", "Custom Script From \"C\"", "CheckStyle XML" };
    EXPECT_EQ(titles(), expected);
    // Position and stored mode differ here: item 4 is C's script, stored as mode 2 together with
    // C's uuid. B's item at 3 would give the same mode, so the uuid alone tells them apart.
    row->chooseOutputMode(4);
    EXPECT_EQ(entry(0).value("OutputMode").toInt(), 2);
    EXPECT_EQ(entry(0).value("OutputScriptUUID"), c.value("uuid"));
    // Rebuilding the pop-up must find the choice again from the stored mode and uuid and return to
    // position 4.
    row->updatePopUps();
    EXPECT_EQ(titles(), expected);
    EXPECT_EQ(output->currentIndex(), 4);

    // The script edited is C's, made from the shipped one.
    row->editDiagnosticsScript();
    const QString script = m_store->diagnosticsScriptPathForLanguage(python(), c.value("uuid").toString(), false);
    EXPECT_EQ(m_opened, QStringList { script });
    EXPECT_TRUE(QFileInfo(script).isExecutable());
}

TEST_F(LanguagesPaneTabsTest, SelectLintTabExpandsTheNamedEntryAlone)
{
    QVariantList entries;
    for (int i = 0; i < 3; ++i)
        entries << DiagnosticsSettings::newEntry();
    // The entries go to the language C while Python is selected, so the call below has to change
    // the language as well as the tab.
    m_store->languageWithUUID(UuidB)->setValue(LanguageKey::Diagnostics, entries);
    const QString wanted = entries[1].toMap().value("uuid").toString();
    // The pair is the language's uuid, then the entry's uuid.
    m_pane->selectLintTab(QVariantList { UuidB, wanted });
    EXPECT_EQ(m_pane->tabs()->currentWidget(), m_pane->diagnosticsTab());
    EXPECT_EQ(m_pane->controller().selectedLanguage()->uuid(), UuidB);
    for (int row = 0; row < 3; ++row) {
        auto* lint = qobject_cast<LintViewController*>(m_pane->diagnosticsRows()->viewForRow(row));
        ASSERT_NE(lint, nullptr);
        EXPECT_EQ(lint->isExpanded(), row == 1) << row;
    }
    // Anything but a pair of uuids only shows the tab.
    m_pane->selectLintTab(QVariant(QStringLiteral("x")));
    EXPECT_EQ(m_pane->controller().selectedLanguage()->uuid(), UuidB);
}

TEST_F(LanguagesPaneTabsTest, AutomaticFixesAreStoredWhenTheSheetCloses)
{
    m_defaults->setObject(QStringLiteral("unused variable"), LanguagesPreferencesViewController::AutoFixDiagnosticsKey);
    auto* sheet = qobject_cast<PromptWindow*>(m_pane->editAutomaticFixes());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->cancelButton(), nullptr);
    EXPECT_EQ(sheet->goButton()->text(), "Close");
    auto* text = sheet->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), "unused variable");
    text->setPlainText("missing semicolon\nextra ;");
    // Typing alone stores nothing; the old text stays in the defaults until the sheet is closed.
    EXPECT_EQ(m_defaults->stringForKey(LanguagesPreferencesViewController::AutoFixDiagnosticsKey), "unused variable");
    sheet->goButton()->click();
    EXPECT_EQ(
        m_defaults->stringForKey(LanguagesPreferencesViewController::AutoFixDiagnosticsKey), "missing semicolon\nextra ;");
}

TEST_F(LanguagesPaneTabsTest, TemplateTextMarksItModifiedAndTheDefaultButtonToggles)
{
    m_pane->addTemplate();
    m_pane->addTemplate();
    QPushButton* button = m_pane->templateDefaultButton();
    EXPECT_EQ(button->text(), "Set as Default");
    // Acts on the template added last, so index 1 becomes the default and index 0 does not.
    m_pane->templateDefaultButtonClicked();
    EXPECT_EQ(button->text(), "Unset as Default");
    QVariantList templates = python()->arrayValue(LanguageKey::Templates);
    EXPECT_EQ(templates[0].toMap().value("Default").toInt(), 0);
    EXPECT_EQ(templates[1].toMap().value("Default").toInt(), 1);

    auto* text = qobject_cast<QPlainTextEdit*>(m_pane->templateEditor()->widget());
    ASSERT_NE(text, nullptr);
    // QPlainTextEdit reports setPlainText as a text change, so no signal has to be sent by hand
    // here.
    text->setPlainText("print()");
    templates = python()->arrayValue(LanguageKey::Templates);
    EXPECT_EQ(templates[1].toMap().value("Template"), "print()");
    EXPECT_TRUE(templates[1].toMap().value("TemplateModified").toBool());
}

TEST_F(LanguagesPaneTabsTest, DuplicatingSelectsTheCopyUnderAFreeName)
{
    m_pane->duplicateLanguage();
    ASSERT_EQ(m_store->languages().size(), 3);
    const LanguageRef copy = m_pane->controller().selectedLanguage();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->uuid(), UuidA);
    EXPECT_NE(copy->name(), "Python");
    EXPECT_TRUE(copy->name().startsWith("Python"));
    EXPECT_EQ(m_pane->languageList()->count(), 3);
    EXPECT_EQ(m_pane->languageList()->currentItem()->text(), copy->name());
}

TEST_F(LanguagesPaneTabsTest, ATestRunOffersTheOpenDocumentsAndShowsTheOutput)
{
    m_pane->selectLintTab();
    m_pane->diagnosticsRows()->addButton()->click();
    auto* row = qobject_cast<LintViewController*>(m_pane->diagnosticsRows()->viewForRow(0));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->testRunButton()->isHidden());
    // The caller owns the menu, so it is held in a unique_ptr; the later reset deletes the first
    // menu.
    std::unique_ptr<QMenu> menu(row->makeTestRunMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "<No open documents with language Python>");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(m_lint.asked, QStringList { UuidA + " " + row->uuid() });

    // A target is a title, an icon and a function that runs the test. This one calls done before
    // it returns, so the result sheet can be looked up right after the trigger.
    m_lint.targets = { { "hello.py", QIcon(), [](auto done) {
                            done(1, QVariantList { QVariantMap { { "message", "bad" } }, QDateTime::currentDateTime() });
                        } } };
    menu.reset(row->makeTestRunMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Choose a document for the test run:");
    EXPECT_EQ(menu->actions()[1]->text(), "hello.py");
    menu->actions()[1]->trigger();
    auto* sheet = qobject_cast<PromptWindow*>(row->window()->findChild<QDialog*>());
    ASSERT_NE(sheet, nullptr);
    QStringList labels;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("The diagnostics test run produced 1 diagnostic.")) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains("Output from the diagnostic run:"));
    auto* text = sheet->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // The result list holds a date besides the message map, and the output is expected to show a
    // "<data>" mark along with the message.
    EXPECT_TRUE(text->toPlainText().contains("\"<data>\"")) << text->toPlainText().toStdString();
    EXPECT_TRUE(text->toPlainText().contains("\"bad\""));
}

TEST_F(LanguagesPaneTabsTest, AlwaysUsingTheDisabledPreferredGlobalSourceEnablesIt)
{
    m_defaults->setObject(
        QVariantList { QVariantMap { { "uuid", GlobalUuid }, { "Name", "Dash" }, { "Enabled", false } },
            QVariantMap { { "uuid", LocalUuid }, { "Name", "Other" }, { "Enabled", false } } },
        DocsTable::GlobalDocsKey);
    m_defaults->setObject(GlobalUuid, DocsTable::PreferredGlobalDocsUUIDKey);
    m_defaults->setBool(true, DocsTable::UsePreferredGlobalDocsUUIDKey);
    // Read straight after the flag was set, with no reload by the test: the preferred source must
    // already be enabled, while the other one stays disabled.
    const QVariantList global = docs()->entries(true);
    EXPECT_TRUE(global.value(0).toMap().value("Enabled").toBool());
    EXPECT_FALSE(global.value(1).toMap().value("Enabled").toBool());
    EXPECT_TRUE(m_posted.contains(DocsDidChangeNotification));
    // Lets the event loop run, as the table may catch up with the stored entries later than the
    // entries themselves change.
    QTest::qWait(10);
    EXPECT_EQ(docs()->globalTable()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(LanguagesPaneTabsTest, TheFileOfAnotherLanguagesSourceIsNamedWithThatLanguage)
{
    const LanguageRef c = m_store->languageWithUUID(UuidB);
    c->setValue(LanguageKey::Docs,
        QVariantList { QVariantMap { { "uuid", GlobalUuid }, { "Name", "C Reference" },
            { "URL", "https://devdocs.io/c/{query}" }, { "Enabled", true } } });
    // The script belongs to C's source on devdocs.io, the host that Python's source uses too, so
    // the alert has to name both the source and its language.
    writeFile(m_store->docsScriptPathForLanguage(c, GlobalUuid, false), "// c");
    python()->setValue(LanguageKey::Docs,
        QVariantList { QVariantMap { { "uuid", LocalUuid }, { "Name", "Python" },
            { "URL", "https://devdocs.io/python/{query}" }, { "Enabled", true } } });
    docs()->reload();
    m_answer = 2; // "Cancel"
    docs()->editDocsFile(false, 0, LanguageDocsTab::FileKind::Script);
    EXPECT_EQ(m_alerts, QStringList { "By adding a JavaScript file, this documentation entry will no longer "
                                      "automatically use your \"C Reference\" JavaScript file from the language \"C\"." });
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_store->docsScriptPathForLanguage(python(), LocalUuid, false)));
}

TEST_F(LanguagesPaneTabsTest, TemplatesOfOneNameShareTheQuestionForAFileName)
{
    python()->setValue(LanguageKey::Templates,
        QVariantList { QVariantMap { { "Name", "Main" }, { "Extension", "py" } },
            QVariantMap { { "Name", "Other" } }, QVariantMap { { "Name", "Main" }, { "Extension", "pyi" } } });
    // The templates were written straight into the language; selecting another language and coming
    // back makes the pane show them.
    m_pane->selectLanguage(m_store->languageWithUUID(UuidB));
    m_pane->selectLanguage(python());
    // Checks the box in row 0 alone. Rows 0 and 2 are both named "Main", so both get the value
    // despite their different extensions, and "Other" in row 1 does not.
    m_pane->templateTable()->item(0, 2)->setCheckState(Qt::Checked);
    const QVariantList templates = python()->arrayValue(LanguageKey::Templates);
    EXPECT_TRUE(templates[0].toMap().value("NameOnCreation").toBool());
    EXPECT_FALSE(templates[1].toMap().value("NameOnCreation").toBool());
    EXPECT_TRUE(templates[2].toMap().value("NameOnCreation").toBool());
    // The stored value of row 2 is there at once, but its check box is looked at after the event
    // loop has run.
    QTest::qWait(10);
    EXPECT_EQ(m_pane->templateTable()->item(2, 2)->checkState(), Qt::Checked);
}

} // namespace
} // namespace qv::test
