/*
 * Drives an AppDelegate over a temporary defaults file and checks what it does to the preferences
 * window, the stored font, a default setting and the encoding options. The fixture gives the
 * delegate a factory for a fake window that writes each call into a shared string list, so a test
 * compares that list with the calls it expects, in order. Stored values are read back from the
 * defaults, which shows that a command was saved and not just kept in the delegate. The support
 * folder test stands apart and needs only a scoped data home.
 */
#include "app/app_delegate.h"
#include "app/document_windows.h"
#include "app/tests/scoped_data_home.h"
#include "platform/user_defaults.h"
#include "preferences/binding_value_transformers.h"
#include "preferences/settings_item.h"
#include "testsupport/qt_printers.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

class FakePreferencesWindow : public PreferencesWindow {
public:
    explicit FakePreferencesWindow(QStringList* log)
        : m_log(log)
    {
    }
    void showWindow() override { m_log->append(QStringLiteral("show")); }
    void selectPane(int index) override { m_log->append(QStringLiteral("select %1").arg(index)); }
    void navigateToIdentifierPrefix(int index, const QString& identifier) override
    {
        m_log->append(QStringLiteral("navigate %1 %2").arg(index).arg(identifier));
    }
    void showLanguage(const QString& uuid, LanguageTab tab) override
    {
        m_log->append(QStringLiteral("language %1 %2").arg(uuid).arg(int(tab)));
    }

private:
    QStringList* m_log;
};

struct DelegateFixture : ::testing::Test {
    DelegateFixture()
    {
        // The constructor body runs after all members are built, so the factory may use the log
        // and counters declared below the delegate.
        delegate.setPreferencesWindowFactory([this](const QList<PreferencesWindow::Pane>& panes) {
            ++windowsMade;
            paneCount = int(panes.size());
            return std::make_unique<FakePreferencesWindow>(&log);
        });
    }
    // Decodes the font from the defaults with the transformer, so a test sees what was saved and
    // can set it beside editorFont().
    QFont storedFont() const
    {
        return FontFromDataValueTransformer()
            .transformedValue(defaults.objectForKey(QStringLiteral("Font")))
            .value<QFont>();
    }
    QTemporaryDir folder;
    // Order matters here: the defaults need the folder's path and the delegate needs the defaults.
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    AppDelegate delegate { defaults };
    // Destroyed before the delegate, as members go in reverse order, so the fake window must not
    // write to the log from a destructor.
    QStringList log;
    int windowsMade = 0;
    int paneCount = 0;
};

TEST_F(DelegateFixture, PreferencesOpenOnAPaneByIdentifierOrBySettingsPath)
{
    struct Case {
        const char* identifier;
        int pane;
        QStringList log;
    };
    // A pane's own name selects the pane and stops there. A settings path such as
    // "text/diagnostics" selects pane 1 and then passes the whole path on. An unknown or empty
    // identifier returns -1, yet still shows the window without selecting anything.
    for (const Case& c : {
             Case { "Themes", 3, { "show", "select 3" } },
             Case { "text/diagnostics", 1, { "show", "select 1", "navigate 1 text/diagnostics" } },
             Case { "Key Bindings", 4, { "show", "select 4" } },
             Case { "advanced", 6, { "show", "select 6", "navigate 6 advanced" } },
             Case { "unknown/x", -1, { "show" } },
             Case { "", -1, { "show" } },
         }) {
        log.clear();
        EXPECT_EQ(delegate.showPreferencesViewControllerWithIdentifier(QString::fromUtf8(c.identifier)), c.pane)
            << c.identifier;
        EXPECT_EQ(log, c.log) << c.identifier;
    }
    // One window for the life of the process, made with the seven panes.
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(paneCount, 7);
}

TEST_F(DelegateFixture, FontSizeCommandsStepByOnePointAndStopAtOne)
{
    // Starting from the stored font keeps its family, which must survive the steps: 12 points and
    // three increases give 15.
    QFont font = storedFont();
    font.setPointSizeF(12);
    delegate.changeFont(font);
    for (int i = 0; i < 3; ++i)
        delegate.increaseFontSize();
    EXPECT_EQ(storedFont().pointSizeF(), 15.0);
    EXPECT_EQ(delegate.editorFont().pointSizeF(), 15.0);
    EXPECT_EQ(storedFont().family(), font.family());

    // From 2 points the first decrease reaches 1 and the other two must leave it there.
    font.setPointSizeF(2);
    delegate.changeFont(font);
    for (int i = 0; i < 3; ++i)
        delegate.decreaseFontSize();
    EXPECT_EQ(storedFont().pointSizeF(), 1.0);
}

class LanguageWindows : public DocumentWindows {
public:
    // Answers the field as it is at the time of the call, so a test can change the language
    // between two commands.
    QString currentDocumentLanguageUUID() const override { return uuid; }
    QString uuid;
};

TEST_F(DelegateFixture, LanguageConfigurationOpensOnTheCurrentDocumentsLanguage)
{
    LanguageWindows windows;
    delegate.setDocumentWindows(&windows);
    delegate.editLanguageConfiguration(PreferencesWindow::LanguageTab::Settings);
    // With an empty UUID the Languages pane is selected, but no language is asked for.
    EXPECT_EQ(log, QStringList({ "show", "select 2" }));
    log.clear();
    windows.uuid = QStringLiteral("PY");
    delegate.editLanguageConfiguration(PreferencesWindow::LanguageTab::Diagnostics);
    // The last 2 is the number of the Diagnostics tab, as the fake window logs the tab as an int.
    EXPECT_EQ(log, QStringList({ "show", "select 2", "language PY 2" }));
}

TEST_F(DelegateFixture, MakeDefaultStoresTheParentsTextAndHidesTheButton)
{
    struct Case {
        QVariant parentValue;
        bool hasParent;
        QVariant stored;
        bool visible;
    };
    // A string is stored and hides the button. A parent with no value stores an empty string and
    // hides it too. The number 5, or a missing parent, stores nothing and leaves the button
    // visible.
    for (const Case& c : { Case { QStringLiteral("build, .git"), true, QStringLiteral("build, .git"), false },
             Case { QVariant(), true, QString(), false }, Case { 5, true, QVariant(), true },
             Case { QStringLiteral("x"), false, QVariant(), true } }) {
        // Without this, a case that stores nothing would find the value of the case before it.
        defaults.removeObjectForKey(QStringLiteral("SearchExcludedDirectories"));
        SettingsItem parent;
        parent.setValue(c.parentValue);
        auto* child = new SettingsItem;
        if (c.hasParent)
            parent.setChildren({ child });
        // Frees the child only in the case where no parent was given it.
        std::unique_ptr<SettingsItem> orphan(c.hasParent ? nullptr : child);
        QPushButton button;
        // The click handler receives just the button and finds the settings item through this
        // property, held as a QObject pointer.
        button.setProperty("SettingsItem", QVariant::fromValue<QObject*>(child));
        // A button that was never shown is not visible either, so it must be shown first for the
        // check to mean anything.
        button.show();
        delegate.searchExcludedDirectoriesMakeDefaultButtonClicked(&button);
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("SearchExcludedDirectories")), c.stored)
            << c.parentValue.toString().toStdString();
        EXPECT_EQ(button.isVisible(), c.visible);
    }
}

TEST_F(DelegateFixture, EncodingOptionsFollowTheEncodingMenu)
{
    SettingsItem item;
    delegate.provideFileEncodingOptions(&item);
    ASSERT_EQ(item.options().size(), 1);
    const SettingsItemOptionGroup options = item.options().first(); // options() answers a copy
    EXPECT_EQ(options.first().value(), QVariant::fromValue<quint64>(4));
    EXPECT_EQ(options.first().title(), QStringLiteral("Unicode (UTF-8)"));
    qsizetype separators = 0;
    for (const SettingsItemOption& option : options)
        separators += option.title() == QLatin1String("-");
    EXPECT_EQ(separators, 1);
}

TEST(SupportDirectory, NamesTheFolderWithoutCreatingIt)
{
    const ScopedDataHome home;
    const QString path = AppDelegate::supportDirectory();
    EXPECT_EQ(path, home.path() + QStringLiteral("/Quorvel"));
    EXPECT_EQ(AppDelegate::supportDirectory(), path);
    // Checked after two calls, so neither the first nor a repeated one may create the folder.
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
} // namespace qv
