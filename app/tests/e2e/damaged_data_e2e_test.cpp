#include "app/app_services.h"
#include "app/migration_controller.h"
#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "languages/language_controller.h"
#include "platform/file_operations.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "preferences/preferences_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMainWindow>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

namespace qv::e2e {
namespace {

const QString Suite = QStringLiteral("DamagedData");

QString themeFolder()
{
    return Paths::supportFolderPath() + QStringLiteral("/Themes");
}

QString pythonPlist()
{
    return Paths::supportFolderPath() + QStringLiteral("/Languages/Python.qvLanguage/Language.plist");
}

QString keyBindingSetFile()
{
    return Paths::supportFolderPath() + QStringLiteral("/KeyBindings/Mine.qvBindings");
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// A returning user whose every theme file, whose Python language and whose key binding set were cut short
// (a full disk, a copy that stopped half way), with the damaged "Mine" as the chosen theme (for light and
// dark too) and as the chosen set of keys.
const bool damaged = beforeLaunchOfSuite(Suite, [] {
    const QString shipped = Paths::sharedSupportFolder();
    const QByteArray dark = bytesOf(shipped + QStringLiteral("/Themes/Quorvel Dark.tmTheme"));
    put(themeFolder() + QStringLiteral("/Quorvel Dark.tmTheme"), dark.left(dark.size() / 2));
    put(themeFolder() + QStringLiteral("/Mine.tmTheme"),
        "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n<key>name");
    (void)copyItem(shipped + QStringLiteral("/Languages"), Paths::supportFolderPath() + QStringLiteral("/Languages"));
    const QByteArray python = bytesOf(pythonPlist());
    put(pythonPlist(), python.left(python.size() / 2));
    put(keyBindingSetFile(), "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n<key>title</key>\n<string>Mine");
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setInteger(MigrationController::bundleBuild(), QStringLiteral("BundleVersion"));
    defaults.setObject(QStringLiteral("Mine"), QStringLiteral("KeyBindingSet"));
    for (const char* key : { "ColorTheme", "ColorThemeLight", "ColorThemeDark" })
        defaults.setObject(QStringLiteral("Mine"), QString::fromLatin1(key));
    (void)defaults.synchronize();
});

QList<QMessageBox*> visibleNotices()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

PreferencesPanelWindow* openPreferencesPane(Program& program, const QString& label)
{
    program.menu(QStringLiteral("Edit/Preferences…"));
    PreferencesPanelWindow* window = nullptr;
    program.waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<PreferencesPanelWindow*>(widget); found && found->isVisible())
                window = found;
        }
        return window != nullptr;
    });
    if (!window)
        return nullptr;
    for (QAction* pane : window->findChild<QToolBar*>()->actions()) {
        if (pane->text() == label)
            pane->trigger();
    }
    program.processEvents(100);
    return window;
}

class DamagedData : public E2ETest {
protected:
    void SetUp() override
    {
        if (!launchPreparedFor(Suite))
            GTEST_SKIP() << "needs its data damaged before the launch: run with --gtest_filter=DamagedData.*";
    }
};

// Every theme damaged: the program starts on the shipped themes, says once which files could not be read
// and why, keeps the user's choice of theme for when the file is repaired, and leaves the damaged files as
// they are; a stand-in theme that is edited is written beside the damaged file of its name.
TEST_F(DamagedData, UnreadableThemesAreNamedOnceAndTheShippedThemesStandIn)
{
    const QByteArray darkBytes = bytesOf(themeFolder() + QStringLiteral("/Quorvel Dark.tmTheme"));
    const QByteArray mineBytes = bytesOf(themeFolder() + QStringLiteral("/Mine.tmTheme"));
    const QByteArray setBytes = bytesOf(keyBindingSetFile());
    ASSERT_TRUE(waitUntil([] { return !visibleNotices().isEmpty(); }));
    processEvents(300);
    const QList<QMessageBox*> notices = visibleNotices();
    ASSERT_EQ(notices.size(), 1);
    const QString said = notices.first()->text() + u'\n' + notices.first()->informativeText();
    EXPECT_TRUE(said.contains(themeFolder() + QStringLiteral("/Mine.tmTheme"))) << said.toStdString();
    EXPECT_TRUE(said.contains(themeFolder() + QStringLiteral("/Quorvel Dark.tmTheme"))) << said.toStdString();
    EXPECT_TRUE(said.contains(pythonPlist())) << said.toStdString();
    EXPECT_TRUE(said.contains(keyBindingSetFile())) << said.toStdString();
    // In front of the document window: its window, which window managers keep above it.
    QWindow* over = notices.first()->windowHandle() ? notices.first()->windowHandle()->transientParent() : nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(over && std::any_of(windows.cbegin(), windows.cend(), [&](QWidget* window) {
        return qobject_cast<QMainWindow*>(window) && window->windowHandle() == over;
    })) << "the notice stands alone, behind the document window it came with";
    notices.first()->close();

    ColorController& colors = ColorController::shared();
    QStringList themes = colors.themeList();
    themes.sort();
    EXPECT_EQ(themes, QStringList({ QStringLiteral("Quorvel Dark"), QStringLiteral("Quorvel Light") }));
    EXPECT_TRUE(colors.currentBackgroundColor().isValid());

    newDocument();
    processEvents(800); // longer than the theme's write delay
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    const Result<QVariant> stored = PropertyList::readFile(UserDefaults::standard().storagePath());
    ASSERT_TRUE(stored);
    for (const char* key : { "ColorTheme", "ColorThemeLight", "ColorThemeDark" })
        EXPECT_EQ(stored->toMap().value(QString::fromLatin1(key)).toString(), QStringLiteral("Mine")) << key;
    EXPECT_EQ(bytesOf(themeFolder() + QStringLiteral("/Quorvel Dark.tmTheme")), darkBytes);
    EXPECT_EQ(bytesOf(themeFolder() + QStringLiteral("/Mine.tmTheme")), mineBytes);

    // The user picks and edits the stand-in of the damaged dark theme: it is written, the damaged file kept.
    colors.setTheme(QStringLiteral("Quorvel Dark"));
    colors.setGlobalColor(QStringLiteral("caret"), QStringLiteral("#FF0000"));
    colors.writeCurrentThemeNow();
    const Result<QVariant> written = PropertyList::readFile(themeFolder() + QStringLiteral("/Quorvel Dark.tmTheme"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Quorvel Dark"));
    EXPECT_EQ(bytesOf(themeFolder() + QStringLiteral("/Quorvel Dark (damaged).tmTheme")), darkBytes);
    EXPECT_EQ(bytesOf(themeFolder() + QStringLiteral("/Mine.tmTheme")), mineBytes);
    EXPECT_EQ(bytesOf(keyBindingSetFile()), setBytes);
}

// A language whose Language.plist was cut short is listed greyed in the Languages pane with the reason;
// the other languages work, and a new language can be given the damaged one's name.
TEST_F(DamagedData, AnUnreadableLanguageIsListedGreyedAndTheOthersWork)
{
    const QByteArray pythonBytes = bytesOf(pythonPlist());
    waitUntil([] { return !visibleNotices().isEmpty(); });
    for (QMessageBox* notice : visibleNotices())
        notice->close();

    open(writeFile(QStringLiteral("page.js"), "let a = 1;\n"));
    const QString javaScript = LanguageController::shared().languageUUIDForFileExtension(QStringLiteral("js"));
    ASSERT_FALSE(javaScript.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return program().document()->currentLanguageUUID() == javaScript; }));

    PreferencesPanelWindow* window = openPreferencesPane(program(), QStringLiteral("Languages"));
    ASSERT_TRUE(window);
    QListWidget* list = nullptr;
    // The pane switches in as the event loop turns, later under load.
    waitUntil([&] {
        for (QListWidget* candidate : window->findChildren<QListWidget*>()) {
            if (candidate->isVisibleTo(window) && !candidate->findItems(QStringLiteral("Ruby"), Qt::MatchExactly).isEmpty())
                list = candidate;
        }
        return list != nullptr;
    });
    ASSERT_TRUE(list);
    const QList<QListWidgetItem*> pythons = list->findItems(QStringLiteral("Python"), Qt::MatchExactly);
    ASSERT_EQ(pythons.size(), 1);
    EXPECT_FALSE(pythons.first()->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(pythons.first()->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(pythons.first()->toolTip().contains(pythonPlist())) << pythons.first()->toolTip().toStdString();

    // "+" then the name, as the user types it into the new row.
    QToolButton* add = nullptr;
    for (QToolButton* button : window->findChildren<QToolButton*>()) {
        if (button->toolTip() == QStringLiteral("Add Language"))
            add = button;
    }
    ASSERT_TRUE(add);
    const qsizetype before = LanguageController::shared().languages().size();
    add->click();
    processEvents(100);
    ASSERT_EQ(LanguageController::shared().languages().size(), before + 1);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    editor->selectAll();
    editor->insert(QStringLiteral("Python"));
    press(QStringLiteral("Return"), editor->window()->windowHandle());
    LanguageController::shared().flushPendingSaves();
    const LanguageRef added = LanguageController::shared().languages().last();
    EXPECT_EQ(added->name(), QStringLiteral("Python"));
    const QString folder = LanguageController::shared().languageDirectoryForLanguage(added);
    EXPECT_NE(QFileInfo(folder).fileName(), QStringLiteral("Python.qvLanguage"));
    const Result<QVariant> written = PropertyList::readFile(folder + QStringLiteral("/Language.plist"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->toMap().value(QStringLiteral("Name")).toString(), QStringLiteral("Python"));
    EXPECT_EQ(bytesOf(pythonPlist()), pythonBytes);
    window->close();
}

// A damaged file or a property list that is no theme, imported through the Themes pane, is refused with
// the reason; the themes stay as they were.
using ThemeImport = E2ETest;

TEST_F(ThemeImport, ImportingSomethingThatIsNoThemeSaysWhy)
{
    newDocument();
    PreferencesPanelWindow* window = openPreferencesPane(program(), QStringLiteral("Themes"));
    ASSERT_TRUE(window);
    QAction* import = nullptr;
    // The pane switches in as the event loop turns, later under load.
    waitUntil([&] {
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            for (QAction* item : menu->actions()) {
                if (item->text() == QStringLiteral("Import…"))
                    import = item;
            }
        }
        return import != nullptr;
    });
    ASSERT_TRUE(import);

    const struct {
        const char* file;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        { "cut.tmTheme", "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n<key>settings</key>\n<array>",
            "not a readable property list" },
        { "settings.tmTheme",
            "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict><key>FontSize</key><integer>12</integer></dict>"
            "</plist>\n",
            "not a colour theme" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.file);
        const QStringList themes = ColorController::shared().themeList();
        const QString path = writeFile(QString::fromLatin1(item.file), item.bytes);
        QString said;
        answerNextFileDialog(path);
        answerNextMessageBox(&said);
        import->trigger();
        ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
        EXPECT_TRUE(said.contains(QString::fromLatin1(item.file))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromLatin1(item.reason))) << said.toStdString();
        EXPECT_EQ(ColorController::shared().themeList(), themes);
    }
    window->close();
}

} // namespace
} // namespace qv::e2e
