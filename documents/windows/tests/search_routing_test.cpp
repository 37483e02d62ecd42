/*
 * Checks which folder, text and mode the search commands hand to the search pane, and which files
 * quick navigation offers. The commands start from the document whose editor view is the first
 * responder, so tests install a provider that returns the fixture's widget. The search pane logs
 * its calls as strings, which lets a test compare both their values and their order. Quick
 * navigation is tested by running a window's validator and then its generator directly.
 */
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/tests/window_test_support.h"
#include "foundation/string_paths.h"
#include "platform/notification_center.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace qv {
namespace {

using testing::WindowTest;

// The temporary folder belongs to the fixture object, not to SetUp(), so it stays the same when a
// test restarts the fixture between rows.
class SearchRoutingTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
        ASSERT_TRUE(folder.isValid());
    }
    // Creates an empty file along with its parent folders and returns its full path.
    QString makeFile(const QString& relative)
    {
        const QString path = folder.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Search commands act on the document whose editor has the focus.
    void focus(Document* document)
    {
        editorOf(document).view = &view;
        WindowController::setFirstResponderProvider([this] { return &view; });
    }
    // The editors drop the shared view before the base class takes the windows and documents down.
    void TearDown() override
    {
        for (const auto& document : documents)
            editorOf(document.get()).view = nullptr;
        WindowTest::TearDown();
    }

    QTemporaryDir folder;
    QWidget view;
};

TEST_F(SearchRoutingTest, TheSearchAroundADocumentChoosesItsFolder)
{
    // The home folder comes from the user database and not from the HOME variable, which a test
    // run may have changed. QDir::homePath() serves only when the user has no entry there.
    const passwd* entry = getpwuid(getuid());
    const QString home = entry ? QString::fromLocal8Bit(entry->pw_dir) : QDir::homePath();
    struct Case {
        const char* name;
        QString root;
        QStringList files; // the first is the current document
        QString expected;
    };
    const QString project = folder.filePath(QStringLiteral("project"));
    // A browser root wins only when it contains the document and is neither the home folder nor
    // /home. Otherwise the document's own folder is used, widened one level when another open
    // document lies in a sibling folder: src/a and src/b give src.
    const Case cases[] = {
        { "the browser's project folder", project, { "project/src/a/main.c" }, project },
        { "the browser at home: the document's folder", home, { "project/src/a/main.c" }, project + "/src/a" },
        { "the browser at /home", QStringLiteral("/home"), { "project/src/a/main.c" }, project + "/src/a" },
        { "a root the document is not in", folder.filePath("elsewhere"), { "project/lib/x.c" }, project + "/lib" },
        { "sibling folders widen to their parent", QString(), { "project/src/a/main.c", "project/src/b/util.c" },
            project + "/src" },
        { "a document of the same folder does not widen", QString(), { "project/src/a/main.c", "project/src/a/b.c" },
            project + "/src/a" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row needs fresh windows and browsers. The first TearDown() ends the SetUp() made by
        // the test framework, and the last SetUp() is ended by the framework's own TearDown(), so
        // the calls stay paired.
        TearDown();
        SetUp();
        QList<Document*> opened;
        for (const QString& file : row.files)
            opened.append(open(QString(), makeFile(file)));
        WindowController* window = windowOf(opened.first());
        fileBrowsers.first()->root = row.root;
        EXPECT_EQ(window->searchFolderForDocument(opened.first()), row.expected);
    }
}

TEST_F(SearchRoutingTest, AFolderOfTwoComponentsNeverWidens)
{
    // "/tmp/x" and "/var/y": the parent of "/tmp" would be the root.
    Document* a = open(QString(), QStringLiteral("/top-level-folder-of-test/a.txt"));
    // Both folders lie directly under the root, so widening would search the whole disk. The files
    // are never created: the choice depends on the paths alone.
    open(QString(), QStringLiteral("/other-top-level-folder/b.txt"));
    EXPECT_EQ(windowOf(a)->searchFolderForDocument(a), QStringLiteral("/top-level-folder-of-test"));
}

TEST_F(SearchRoutingTest, SearchingTheSelectedTextAroundTheDocument)
{
    Document* a = open(QString(), makeFile(QStringLiteral("src/a/main.c")));
    WindowController* window = windowOf(a);
    editorOf(a).setString(QStringLiteral("int counter = 0;"), true);
    // Seven characters from index 4 are the word "counter".
    editorOf(a).selection = RangeArray { Range { 4, 7 } };
    focus(a);
    // The sidebar starts hidden, so finding it visible below proves that the search brought it up.
    window->setSidebarVisible(false, false);
    window->findSelectedTextInFilesystem();
    EXPECT_EQ(searchPanes.first()->calls,
        (QStringList { "paths:" + folder.filePath("src/a"), "mode:3", "string:counter", "action:2" }));
    EXPECT_TRUE(window->isSidebarVisible());
    EXPECT_EQ(window->sidebarViewController()->selectedViewController(), window->searchViewController());

    // No selection: the find interface.
    searchPanes.first()->calls.clear();
    editorOf(a).selection = RangeArray { Range { 4, 0 } };
    window->findSelectedTextInCurrentDocument();
    // The current document is searched by its file path, not by its folder as above, and the empty
    // selection gives an empty string and another action.
    EXPECT_EQ(searchPanes.first()->calls, (QStringList { "paths:" + a->filePath(), "mode:1", "string:", "action:1" }));
}

TEST_F(SearchRoutingTest, WithoutACurrentDocumentTheSearchFallsBack)
{
    Document* a = open(QStringLiteral("A"));
    WindowController* window = windowOf(a);
    // No view has the focus, so there is no current document. The command that needs one only
    // beeps, while the file system search still runs, with a location in place of paths and no
    // search string at all.
    WindowController::setFirstResponderProvider([] { return nullptr; });
    window->findSelectedTextInCurrentDocument();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(searchPanes.first()->calls.isEmpty());
    window->findSelectedTextInFilesystem();
    EXPECT_EQ(searchPanes.first()->calls, (QStringList { "location:1", "mode:3", "string:<none>", "action:1" }));
    EXPECT_EQ(window->validateMenuItem(QStringLiteral("findSelectedTextInCurrentDocument:")).title,
        QStringLiteral("Search for Selected Text in Current Document"));
}

TEST_F(SearchRoutingTest, QuickNavigationListsFilesOfTheFrontWindowOnce)
{
    UserDefaults::standard().setBool(false, QStringLiteral("PreferTabs"));
    const QString listed = makeFile(QStringLiteral("notes.txt"));
    makeFile(QStringLiteral("todo.txt"));
    makeFile(QStringLiteral(".hidden.txt"));
    Document* a = open(QString(), makeFile(QStringLiteral("main.txt")));
    Document* b = open(QStringLiteral("B"));
    WindowController* front = windowOf(a);
    WindowController* back = windowOf(b);
    // The same file is listed twice and also lies in the document's folder, so it could turn up
    // three times. The count below has to be 1.
    fileBrowsers.first()->rows = { listed, listed };
    // The signal is sent by hand because the validator accepts only the window in front.
    Q_EMIT front->windowActivated();

    const auto* provider = quickNavigation.provider(front);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->key, QStringLiteral("files"));
    ASSERT_NE(quickNavigation.provider(back), nullptr);
    EXPECT_FALSE(quickNavigation.provider(back)->validator()); // not in front

    for (const bool showHidden : { false, true }) {
        SCOPED_TRACE(showHidden ? "hidden files shown" : "hidden files skipped");
        UserDefaults::standard().setBool(showHidden, QStringLiteral("ShowHiddenFiles"));
        // The validator runs before each generator call, as the preference has changed since the
        // last round.
        ASSERT_TRUE(provider->validator());
        QStringList paths;
        // Returning true asks for the next result; returning false ends the listing.
        provider->generator(QStringLiteral("txt"), [&](const SearchResult& result) {
            paths.append(result.identifier);
            return true;
        });
        ASSERT_FALSE(paths.isEmpty());
        EXPECT_EQ(paths.first(), listed); // browser rows first
        EXPECT_EQ(paths.count(listed), 1);
        // removeDuplicates() returns how many entries it took out, so 0 means that no path came
        // twice.
        EXPECT_EQ(paths.removeDuplicates(), 0);
        EXPECT_TRUE(paths.contains(folder.filePath(QStringLiteral("todo.txt"))));
        EXPECT_EQ(paths.contains(folder.filePath(QStringLiteral(".hidden.txt"))), showHidden);
    }

    // A refreshed browser makes a shown search generate again; a closed window leaves the panel.
    NotificationCenter::defaultCenter().post(
        FileBrowserPane::DidRefreshOrChangeRootPathNotification, fileBrowsers.first());
    // One refresh gives one invalidation.
    EXPECT_EQ(quickNavigation.invalidated.size(), 1);
    back->close();
    EXPECT_EQ(quickNavigation.provider(back), nullptr);
}

TEST_F(SearchRoutingTest, FileResultsArePrioritisedByDistanceFromTheCurrentFile)
{
    Document* a = open(QString(), makeFile(QStringLiteral("src/main.txt")));
    const QString near = makeFile(QStringLiteral("src/util.txt"));
    fileBrowsers.first()->rows = { near };
    const auto* provider = quickNavigation.provider(windowOf(a));
    ASSERT_TRUE(provider->validator());
    QList<SearchResult> results;
    // The query matches no file name, yet a result arrives: the generator lists candidates and
    // leaves the matching to its caller.
    provider->generator(QStringLiteral("zzz-no-match"), [&](const SearchResult& result) {
        results.append(result);
        return false; // the first result is enough
    });
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().title, QStringLiteral("util.txt"));
    EXPECT_EQ(results.first().subtitle, near);
    // The distance is subtracted, so a file nearer to the current one gets the higher priority.
    EXPECT_EQ(results.first().priority, 3 - distanceFromPath(near, a->filePath()));
}

} // namespace
} // namespace qv
