#include "app/app_delegate.h"
#include "app/file_type_associations.h"
#include "app/file_type_associations_dialog.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Must equal the file name under which DesktopFixture installs the entry, since the desktop
// identifies an application by that name.
const QString Us = QStringLiteral("quorvel.desktop");

// Each extension has one text type "text/x-<extension>"; "py" has two.
class FakeMimeDefaults : public MimeDefaults {
public:
    // Maps a MIME type to the id of its default application; a type without an entry has no
    // default.
    QMap<QString, QString> defaults;
    // Records changes in order, so a test can also prove that a type was not touched.
    QStringList calls;

    QStringList typesForExtension(const QString& extension, bool) const override
    {
        if (extension == QLatin1String("py"))
            return { QStringLiteral("text/x-python"), QStringLiteral("text/x-python3") };
        return { QStringLiteral("text/x-") + extension };
    }
    QString defaultApplication(const QString& type) const override { return defaults.value(type); }
    void setDefaultApplication(const QString& type, const QString& id) override
    {
        calls.append(QStringLiteral("set ") + type);
        defaults[type] = id;
    }
    void releaseDefault(const QString& type, const QString& id) override
    {
        // Recorded even when nothing is removed. The default goes only if the given application
        // holds it, so another application's claim survives.
        calls.append(QStringLiteral("release ") + type);
        if (defaults.value(type) == id)
            defaults.remove(type);
    }
};

// One string per row in the current order, with the row's extensions joined by commas.
QStringList labels(const FileTypeAssociations& rows)
{
    QStringList result;
    for (const FileTypeAssociations::Row& row : rows.rows())
        result.append(row.extensions.join(QLatin1Char(',')));
    return result;
}

TEST(FileTypeAssociations, RowsGroupListsAndSendSpecialNamesToOtherLast)
{
    FakeMimeDefaults mime;
    FileTypeAssociations rows(FileTypeAssociations::Mode::Prompt, mime, Us);
    rows.addRows({ QStringLiteral("txt") }, 10);
    rows.addRows({ QStringLiteral("py"), QStringLiteral("pyw") }, 5);
    // The empty extension is dropped, which leaves "Rb,rake".
    rows.addRows({ QStringLiteral("Rb"), QString(), QStringLiteral("rake") }, 5);
    // Two extensions a language has, then a dotted name.
    rows.addRows({ QStringLiteral("py"), QStringLiteral("pyw"), QStringLiteral(".pythonrc") }, 1);
    // A first extension that starts a row adds the rest to that row.
    rows.addRows({ QStringLiteral("rb"), QStringLiteral("gemspec") }, 1);
    // Extensions are compared with case: "rb" above began a row of its own, while "Rb" finds the
    // earlier row and makes it "Rb,rake,ru". That row still sorts ahead of those added with
    // priority 1.
    rows.addRows({ QStringLiteral("Rb"), QStringLiteral("ru") }, 1);
    rows.addRows({ QStringLiteral("COMMIT_EDITMSG"), QStringLiteral("git-rebase-todo"), QStringLiteral("a b"),
                     QStringLiteral("x/y") },
        1);
    // A special name does not drop the ordinary extensions of its list.
    rows.addRows({ QStringLiteral("diff"), QStringLiteral(".gitconfig"), QStringLiteral("patch") }, 1);
    rows.addRows({ QStringLiteral("c"), QStringLiteral("h") }, 1);
    rows.sort();
    // Higher priority comes first, and equal priorities go alphabetically without regard to case,
    // hence "py" before "Rb". The Other row has priority 0 and keeps its names in the order they
    // were added.
    EXPECT_EQ(labels(rows),
        QStringList({ QStringLiteral("txt"), QStringLiteral("py,pyw"), QStringLiteral("Rb,rake,ru"),
            QStringLiteral("c,h"), QStringLiteral("diff,patch"), QStringLiteral("rb,gemspec"),
            QStringLiteral("Other,.pythonrc,COMMIT_EDITMSG,git-rebase-todo,a b,x/y,.gitconfig") }));
    EXPECT_EQ(rows.rows().last().priority, 0);
    EXPECT_EQ(rows.rows().first().priority, 10);
}

TEST(FileTypeAssociations, NineRowsMakeFiveTableRowsWithAnEmptyLastCell)
{
    FakeMimeDefaults mime;
    FileTypeAssociations rows(FileTypeAssociations::Mode::Prompt, mime, Us);
    for (const char* extension : { "a", "b", "c", "d", "e", "f", "g", "h", "i" })
        rows.addRows({ QString::fromLatin1(extension) }, 5);
    rows.sort();
    EXPECT_EQ(rows.tableRowCount(), 5);
    // Rows fill the table two to a line, left to right: the index is 2 * line + column. Cell (4,
    // 0) is row 8, the ninth and last; cell (4, 1) would be 9, which does not exist and gives -1.
    EXPECT_EQ(rows.rowAt(4, 0), 8);
    EXPECT_EQ(rows.rowAt(4, 1), -1);
    rows.setChecked(4, 1, 0); // ignored
    rows.setChecked(0, 1, -1); // a click's mixed state is stored as on
    // Also shows that in Prompt mode rows start checked, as only one of the nine was set by hand.
    for (const FileTypeAssociations::Row& row : rows.rows())
        EXPECT_EQ(row.checked, 1);

    // Select All / Deselect All.
    EXPECT_EQ(rows.toggleTitle(), QStringLiteral("Deselect All"));
    rows.toggleSelectAll();
    EXPECT_EQ(rows.toggleTitle(), QStringLiteral("Select All"));
    rows.toggleSelectAll();
    EXPECT_EQ(rows.rows()[8].checked, 1);

    // The dialog works on the caller's rows, not on a copy, so unchecking a cell below shows up in
    // them at once.
    FileTypeAssociationsDialog dialog(rows, true);
    EXPECT_EQ(dialog.table()->rowCount(), 5);
    // The empty cell still has a table item, but one that cannot be checked.
    EXPECT_FALSE(dialog.table()->item(4, 1)->flags() & Qt::ItemIsUserCheckable);
    dialog.table()->item(0, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(rows.rows()[0].checked, 0);
}

TEST(FileTypeAssociations, ThePanelShowsTheDesktopsStateAndAppliesOnlyChanges)
{
    FakeMimeDefaults mime;
    // The "h" type has no default while the "c" type is ours, which makes the row "c,h" mixed
    // (-1). Both "py" types are ours (1), and "rb" belongs to another application (0).
    mime.defaults = { { QStringLiteral("text/x-python"), Us }, { QStringLiteral("text/x-python3"), Us },
        { QStringLiteral("text/x-c"), Us }, { QStringLiteral("text/x-rb"), QStringLiteral("other.desktop") } };
    FileTypeAssociations rows(FileTypeAssociations::Mode::Panel, mime, Us);
    rows.addRows({ QStringLiteral("py") }, 5);
    rows.addRows({ QStringLiteral("c"), QStringLiteral("h") }, 5);
    rows.addRows({ QStringLiteral("rb") }, 5);
    rows.sort();
    ASSERT_EQ(labels(rows), QStringList({ QStringLiteral("c,h"), QStringLiteral("py"), QStringLiteral("rb") }));
    EXPECT_EQ(rows.rows()[0].checked, -1);
    EXPECT_EQ(rows.rows()[1].checked, 1);
    EXPECT_EQ(rows.rows()[2].checked, 0);

    rows.setChecked(0, 1, 0); // py off
    rows.setChecked(1, 0, 1); // rb on
    rows.apply();
    // Turning "py" off releases both of its types. The mixed row was not changed by the user, so
    // apply() must neither claim "h" nor release "c".
    EXPECT_EQ(mime.calls,
        QStringList({ QStringLiteral("release text/x-python"), QStringLiteral("release text/x-python3"),
            QStringLiteral("set text/x-rb") }));
    EXPECT_EQ(mime.defaults.value(QStringLiteral("text/x-c")), Us); // unchanged row, untouched
}

class FileTypeDelegateFixture : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // Kept in the temporary folder so that the user's own settings are neither read nor written.
    // It stands before the delegate because members are built in order and the delegate's
    // constructor takes it.
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    AppDelegate delegate { defaults };
    FakeMimeDefaults mime;
    AppDelegate::FileTypeAnswer answer;
    int shown = 0;

    void SetUp() override
    {
        delegate.setMimeDefaults(&mime);
        delegate.setLanguagesSource([] {
            return QList<QVariantMap> {
                { { QStringLiteral("FileExtensions"), QStringList { QStringLiteral("py") } } }
            };
        });
        // Takes the dialog's place: counts how often it would be shown and returns whatever the
        // test has put in answer.
        delegate.setFileTypePresenter([this](FileTypeAssociations&, bool) {
            ++shown;
            return answer;
        });
    }
};

TEST_F(FileTypeDelegateFixture, PanelCancelWritesNoAndPromptDontSetWritesNothing)
{
    // The argument true asks for the prompt, false for the panel. With the answer left at its
    // default, the prompt stores no choice.
    delegate.editFileTypeAssociations(true);
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("SetAsDefaultEditor")));
    EXPECT_TRUE(mime.calls.isEmpty());
    // The prompt is offered once, whatever the answer.
    delegate.editFileTypeAssociations(true);
    EXPECT_EQ(shown, 1);
    delegate.editFileTypeAssociations(false);
    // A stored "no" and a missing value both read as false, so hasUserValue is needed to tell them
    // apart.
    EXPECT_TRUE(defaults.hasUserValue(QStringLiteral("SetAsDefaultEditor")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("SetAsDefaultEditor")));

    // A prompt never shown before, answered "Set as Default Editor".
    defaults.removeObjectForKey(QStringLiteral("SetAsDefaultEditorSuppressed"));
    answer = { true, true };
    delegate.editFileTypeAssociations(true);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("SetAsDefaultEditor")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("SetAsDefaultEditorSuppressed")));
    EXPECT_EQ(mime.defaults.value(QStringLiteral("text/x-python")), Us);
    // The languages source lists only "py"; the delegate adds "txt" by itself.
    EXPECT_EQ(mime.defaults.value(QStringLiteral("text/x-txt")), Us);
    // Answered: the prompt does not come again.
    delegate.editFileTypeAssociations(true);
    // Three showings in five calls: the first prompt, the panel, and the prompt after its
    // suppression was removed. The second and the last call were suppressed.
    EXPECT_EQ(shown, 3);
}

// The desktop's own tools in a throw-away home.
class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
            GTEST_SKIP() << "xdg-utils is not installed (scripts/setup installs it)";
        // Saved before anything is overwritten. When the test is skipped above, the list stays
        // empty and TearDown has nothing to restore.
        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CURRENT_DESKTOP" })
            saved.append({ name, qgetenv(name) });
        // The xdg tools run as child processes and inherit these variables, which keeps them away
        // from the real user's associations.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        // Desktop-specific association lists are chosen by this variable; unset, the plain
        // mimeapps.list written by the test is the one that counts.
        qunsetenv("XDG_CURRENT_DESKTOP");
        QDir().mkpath(home.filePath(QStringLiteral("config")));
        QDir().mkpath(home.filePath(QStringLiteral("data/applications")));
        // The desktop's tools take an entry only when its program exists.
        QFile shipped(QStringLiteral(QV_DESKTOP_FILE));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        QFile installed(home.filePath(QStringLiteral("data/applications/quorvel.desktop")));
        ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
        // The space after the program name is part of the match, so the arguments that follow it
        // stay as they are. The file is flushed and closed when this function returns, before a
        // test runs a tool.
        installed.write(shipped.readAll().replace("Exec=quorvel ", "Exec=" QV_PROGRAM_PATH " "));
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            // A null value means that the variable was not set before, so it is removed instead of
            // being set to an empty string.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    QTemporaryDir home;
    QList<QPair<const char*, QByteArray>> saved;
};

TEST_F(DesktopFixture, ClaimingPyMakesUsTheDefaultAndReleasingRestoresThePreviousState)
{
    // Another editor, the user's choice so far.
    QFile other(home.filePath(QStringLiteral("data/applications/other-editor.desktop")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %F\nMimeType=text/x-python;\n");
    // Closed by hand, as the object lives to the end of the test and the tools must find the text
    // on disk.
    other.close();
    QFile list(home.filePath(QStringLiteral("config/mimeapps.list")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Added Associations]\ntext/x-python=other-editor.desktop;\n\n[Default Applications]\n"
               "text/x-python=other-editor.desktop;\n");
    list.close();

    XdgMimeDefaults desktop;
    const QStringList types = desktop.typesForExtension(QStringLiteral("py"), true);
    ASSERT_TRUE(types.contains(QStringLiteral("text/x-python"))) << types.join(QLatin1Char(' ')).toStdString();
    const QString before = desktop.defaultApplication(QStringLiteral("text/x-python"));
    ASSERT_EQ(before, QStringLiteral("other-editor.desktop"));

    FileTypeAssociations prompt(FileTypeAssociations::Mode::Prompt, desktop, Us);
    prompt.addRows({ QStringLiteral("py") }, 5);
    // No box is set first: prompt rows start checked, so applying them claims the types.
    prompt.apply();
    EXPECT_EQ(desktop.defaultApplication(QStringLiteral("text/x-python")), Us);

    FileTypeAssociations panel(FileTypeAssociations::Mode::Panel, desktop, Us);
    panel.addRows({ QStringLiteral("py") }, 5);
    // Accepts on or mixed, since "py" can have several types on a real system and not all need to
    // be ours.
    EXPECT_NE(panel.rows().first().checked, 0);
    panel.setChecked(0, 0, 0);
    panel.apply();
    // Releasing must bring back the editor chosen earlier, not just leave the type without a
    // default.
    EXPECT_EQ(desktop.defaultApplication(QStringLiteral("text/x-python")), before);
}

TEST_F(DesktopFixture, TheDesktopEntryAndTheMimeTypesAreValid)
{
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString update = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (validate.isEmpty() || update.isEmpty())
        GTEST_SKIP() << "desktop-file-utils or shared-mime-info is not installed (scripts/setup installs them)";
    QProcess check;
    check.start(validate, { QStringLiteral(QV_DESKTOP_FILE) });
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    const QByteArray entry = [] {
        QFile file(QStringLiteral(QV_DESKTOP_FILE));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    // SetUp relies on the same "Exec=quorvel " text when it puts in the path of the built program.
    // The %U lets a launcher pass several URLs.
    EXPECT_TRUE(entry.contains("Exec=quorvel %U"));
    EXPECT_TRUE(entry.contains("x-scheme-handler/quorvel;"));

    // update-mime-database reads the XML files in the packages folder below the given one and
    // writes its results, globs2 among them, beside that folder.
    const QString mime = home.filePath(QStringLiteral("mime"));
    QDir().mkpath(mime + QStringLiteral("/packages"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_MIME_FILE), mime + QStringLiteral("/packages/quorvel.xml")));
    QProcess database;
    database.start(update, { mime });
    ASSERT_TRUE(database.waitForFinished(30000));
    EXPECT_EQ(database.exitCode(), 0) << database.readAllStandardError().toStdString();
    QFile globs(mime + QStringLiteral("/globs2"));
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    const QByteArray known = globs.readAll();
    // A line of globs2 is weight:type:pattern. Searching for the last two parts leaves the weight
    // out of the check.
    for (const char* line : { "application/x-quorvel-language:*.qvlanguage",
             "application/x-quorvel-debugger:*.qvdebugger", "application/x-quorvel-bindings:*.qvbindings" })
        EXPECT_TRUE(known.contains(line)) << line;
}

} // namespace
} // namespace qv
