/*
 * Drives the languages preferences pane through its own widgets and checks the list, the stored
 * values, the alerts and the posted notifications. The fixture installs Python and C, builds a
 * controller over them and gives the pane fakes for the alert, the trash and the lint service. The
 * fakes write down what they are asked, and a test steers them through m_answer and m_trashFails.
 */
#include "languages/diagnostics_settings.h"
#include "languages/language_notifications.h"
#include "languages/language_pane_controller.h"
#include "languages/tests/language_test_support.h"
#include "languages/ui/languages_preferences_view_controller.h"
#include "platform/notification_center.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace qv::test {
namespace {

// Offers one linter and notes each lintUUID whose annotations the pane asks to remove, so a test
// can compare the calls.
class FakeLint : public LintService {
public:
    QMap<int, QString> builtinLinters() const override { return { { 104, "JSON" } }; }
    QString defaultOutputPattern() const override { return QStringLiteral("^(?<file>.*)$"); }
    void removeAddedAnnotations(const QString& lintUUID) override { removed << lintUUID; }
    QStringList removed;
};

class LanguagesPaneTest : public LanguageFixture {
protected:
    // The languages are installed before the controller is made, and the observer comes last, so
    // m_posted starts without anything the setup itself posts.
    void SetUp() override
    {
        LanguageFixture::SetUp();
        installLanguage("Python.qvLanguage", { { "Name", "Python" }, { "uuid", UuidA }, { "Enabled", true } });
        installLanguage("C.qvLanguage", { { "Name", "C" }, { "uuid", UuidB }, { "Enabled", true } });
        m_store = makeController();
        m_pane = std::make_unique<LanguagesPreferencesViewController>(*m_store, *m_defaults);
        // Answer 0 lets a deletion go ahead and 1 calls it off, as the tests below show. m_answer
        // starts at 0, so a test that sets nothing confirms.
        m_pane->setAlertPresenter([this](const PreferencesAlert& alert) {
            m_alerts << alert.message;
            return m_answer;
        });
        // A failing call returns before the path is noted, so m_trashed counts only the moves that
        // succeeded.
        m_pane->setTrashFunction([this](const QString& path) -> Result<void> {
            if (m_trashFails)
                return Error { "Trash", 1, path + ": permission denied" };
            m_trashed << path;
            return {};
        });
        m_pane->setLintService(&m_lint);
        m_pane->view()->resize(800, 500);
        // The empty name takes in notifications of different names, and m_store as the sender
        // limits them to this controller.
        m_token = NotificationCenter::defaultCenter().addObserver(
            QString(), m_store.get(), [this](const Notification& n) { m_posted << n.name; });
    }

    void TearDown() override
    {
        // The pane was built on a reference to the controller, so it has to go first.
        m_pane.reset();
        m_store.reset();
    }

    QStringList listed() const
    {
        QStringList names;
        for (int row = 0; row < m_pane->languageList()->count(); ++row)
            names << m_pane->languageList()->item(row)->text();
        return names;
    }

    std::unique_ptr<LanguageController> m_store;
    std::unique_ptr<LanguagesPreferencesViewController> m_pane;
    FakeLint m_lint;
    QStringList m_alerts;
    int m_answer = 0;
    bool m_trashFails = false;
    QStringList m_trashed;
    QStringList m_posted;
    ObserverToken m_token;
};

TEST_F(LanguagesPaneTest, RenamingInTheListGivesAUniqueNameAndResorts)
{
    EXPECT_EQ(m_pane->identifier(), "Languages");
    EXPECT_EQ(listed(), (QStringList { "C", "Python" }));
    // Row 1 is Python. The new name "c" differs from "C" only in case and still counts as taken,
    // so it becomes "c 2"; after the sort it is again in row 1, with the same language selected.
    m_pane->languageList()->item(1)->setText(QStringLiteral("c"));
    EXPECT_EQ(listed(), (QStringList { "C", "c 2" }));
    EXPECT_EQ(m_posted, QStringList { LanguagesChangedNotification });
    EXPECT_EQ(m_pane->controller().selectedLanguage()->uuid(), UuidA);
    EXPECT_EQ(m_pane->languageList()->currentRow(), 1);
}

TEST_F(LanguagesPaneTest, RunCommandEditsAndTabModeChoicesAreReported)
{
    m_pane->selectLanguage(m_store->languageWithUUID(UuidA));
    auto* field = qobject_cast<QLineEdit*>(m_pane->runCommandField()->widget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(m_pane->tabModeButton()->text(), "Default");
    field->setFocus();
    // One key is enough to store the command, without Return or a change of focus, and it posts
    // both notifications in this order.
    QTest::keyClicks(field, "p");
    EXPECT_EQ(
        m_posted, (QStringList { LanguageRunCommandDidChangeNotification, LanguageDebuggerDidChangeNotification }));
    EXPECT_EQ(m_store->languageWithUUID(UuidA)->runCommand(), "p");

    // With soft tabs as the default, the choice of 4 is titled in spaces. The item is found by its
    // data, not by its title.
    m_defaults->setBool(true, "DefaultTabModeSoftTabs");
    for (QAction* item : m_pane->tabModeButton()->menu()->actions()) {
        if (item->data().toInt() == 4)
            item->trigger();
    }
    EXPECT_EQ(m_pane->tabModeButton()->text(), "4 spaces");
}

TEST_F(LanguagesPaneTest, AFailedTrashKeepsTheLanguageAndTellsWhy)
{
    m_pane->selectLanguage(m_store->languageWithUUID(UuidA));
    m_trashFails = true;
    m_pane->deleteLanguage();
    // The question comes first and is answered with 0; the failed move then adds the second alert.
    ASSERT_EQ(m_alerts.size(), 2);
    EXPECT_EQ(m_alerts[0], "Are you sure you want to delete the language \"Python\"?");
    EXPECT_EQ(m_alerts[1], "The language \"Python\" could not be moved to the Trash.");
    EXPECT_EQ(listed(), (QStringList { "C", "Python" }));

    m_trashFails = false;
    m_pane->deleteLanguage();
    EXPECT_EQ(listed(), QStringList { "C" });
    EXPECT_EQ(m_trashed.size(), 1);
    // The last language stays, without a question.
    m_alerts.clear();
    m_pane->deleteLanguage();
    EXPECT_EQ(listed(), QStringList { "C" });
    EXPECT_TRUE(m_alerts.isEmpty());
}

TEST_F(LanguagesPaneTest, TemplatesAreNamedAndAskedAboutBeforeDeletion)
{
    m_pane->selectLanguage(m_store->languageWithUUID(UuidA));
    m_pane->addTemplate();
    QTableWidget* table = m_pane->templateTable();
    ASSERT_EQ(table->rowCount(), 1);
    table->item(0, 0)->setText(QString());
    EXPECT_EQ(table->item(0, 0)->text(), "Untitled");
    // An empty template goes at once.
    m_pane->deleteTemplate();
    EXPECT_TRUE(m_alerts.isEmpty());
    EXPECT_EQ(table->rowCount(), 0);
    // This writes to the language directly, past the pane. Selecting C and then Python again
    // brings the template into the table before a row is made current.
    m_store->languageWithUUID(UuidA)->setValue(
        LanguageKey::Templates, QVariantList { QVariantMap { { "Name", "Main" }, { "Template", "int main" } } });
    m_pane->selectLanguage(m_store->languageWithUUID(UuidB));
    m_pane->selectLanguage(m_store->languageWithUUID(UuidA));
    table->setCurrentCell(0, 0);
    // Answer 1 declines, so the row is still there after the question.
    m_answer = 1;
    m_pane->deleteTemplate();
    EXPECT_EQ(m_alerts, QStringList { "Are you sure you want to delete the template \"Main\"?" });
    EXPECT_EQ(table->rowCount(), 1);
}

TEST_F(LanguagesPaneTest, DiagnosticsRowsAddAndChooseOnRun)
{
    m_pane->selectLanguage(m_store->languageWithUUID(UuidA));
    m_pane->selectLintTab();
    StackedRowView* rows = m_pane->diagnosticsRows();
    EXPECT_EQ(rows->numberOfRows(), 0);
    rows->addButton()->click();
    const LanguageRef python = m_store->languageWithUUID(UuidA);
    const QVariantList entries = python->arrayValue(LanguageKey::Diagnostics);
    ASSERT_EQ(entries.size(), 1);
    const QVariantMap entry = entries[0].toMap();
    EXPECT_EQ(entry.value("Name"), QVariant("Command Diagnostic"));
    EXPECT_EQ(entry.value("Type").toInt(), 1);
    // 3 is the mode the button titles "On Edit"; picking "On Run" below stores 2.
    EXPECT_EQ(entry.value("UpdateMode").toInt(), 3);
    EXPECT_TRUE(m_posted.contains(LanguageLintersDidChangeNotification));

    auto* update = rows->viewForRow(0)->findChild<QToolButton*>("update");
    EXPECT_EQ(update->text(), "On Edit");
    for (QAction* item : update->menu()->actions()) {
        if (item->text() == "On Run") {
            item->trigger();
            break;
        }
    }
    EXPECT_EQ(python->arrayValue(LanguageKey::Diagnostics)[0].toMap().value("UpdateMode").toInt(), 2);
    // Changing the mode drops the annotations of this diagnostic once, under the uuid its entry
    // got when it was added.
    EXPECT_EQ(m_lint.removed, QStringList { entry.value("uuid").toString() });
    // Read through the pointer found before the change, so the row's view has to survive a change
    // of mode.
    EXPECT_EQ(update->text(), "On Run");

    rows->deleteRow(0);
    EXPECT_EQ(m_alerts, QStringList { "Are you sure you want to delete the diagnostic \"Command Diagnostic\"?" });
    EXPECT_TRUE(python->arrayValue(LanguageKey::Diagnostics).isEmpty());
    EXPECT_EQ(rows->numberOfRows(), 0);
}

} // namespace
} // namespace qv::test
