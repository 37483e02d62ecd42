/*
 * Drives the documentation panel of the running program with files, menus, keys and clicks, then
 * checks what the panel shows and which addresses it requests. DocsPanel holds the helpers that
 * read the panel's widgets; DocsLookup builds on it and points the Python source at LocalSite, a
 * small HTTP server that records request targets. A test opens a file, shows the panel, waits for
 * the expected sources and then acts, and the widget helpers depend on that order. Language
 * settings, user defaults and the editor font are shared state, so some tests put back what they
 * changed.
 */
#include "app/app_services.h"
#include "app/tests/e2e/e2e_program.h"
#include "app/tests/e2e/without_completion_scripts.h"
#include "documents/document.h"
#include "documents/documentation_panel.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"
#include "preferences/preferences_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace qv::e2e {
namespace {

const QString PythonSource = QStringLiteral("D135549B-634B-43AC-AD53-7759585C2E72");
const QString SQLiteSource = QStringLiteral("93B3F632-36C4-469E-96ED-82359275EA94");
const QString HostSource = QStringLiteral("4C1E0F0B-6D0B-4E56-9C55-3F5D8A1B2C70");

// A grammar whose sql"..." strings hold SQL: the inner text is scoped source.sql.embedded.
const bool embeddingGrammarInstalled = beforeLaunch([] {
    const QString folder = Paths::supportFolderPath() + QStringLiteral("/Grammars");
    // mkpath creates missing parent folders too and succeeds when the folder is already there, so
    // repeated runs are fine.
    QDir().mkpath(folder);
    // The name scope covers the whole match with its delimiters, while contentName covers just the
    // text between them. In sql"select name from users" the quotes stay plain string and the words
    // from select to users get source.sql.embedded as well.
    const QVariantMap sqlString { { "begin", "sql\"" }, { "end", "\"" }, { "name", "string.quoted.double.sql" },
        { "contentName", "source.sql.embedded" } };
    const QVariantMap grammar { { "scopeName", "source.sqlhost" }, { "name", "SQL Host" },
        { "fileTypes", QStringList { "sqlhost" } }, { "patterns", QVariantList { sqlString } } };
    (void)PropertyList::writeFile(grammar, folder + "/SqlHost.plist");
});

// The lookup helpers read the widgets afresh at each call, so they can be polled inside waitUntil
// while the panel rebuilds its filter bar.
class DocsPanel : public E2ETest {
protected:
    // Needs an open file. The check is an EXPECT because gtest's ASSERT macros return without a
    // value and so cannot stand in a function that returns one.
    Document& document() const
    {
        Document* document = program().document();
        EXPECT_TRUE(document);
        return *document;
    }
    // Null while the document has no panel. filterBar(), searchField() and sources() use the
    // result unchecked, so a test calls showPanel() before them.
    QWidget* panelView() const
    {
        DocumentationPanel* panel = document().documentationPanel();
        return panel ? panel->view() : nullptr;
    }
    // The panel as the View menu shows it.
    QWidget* showPanel()
    {
        // The menu item is named Show only while the panel is hidden, so the check lets a test
        // call this whether or not the panel is already up.
        if (!document().isRightViewVisible())
            menu(QStringLiteral("View/Show Documentation View"));
        QWidget* view = panelView();
        // A widget can count as visible before its layout has given it any width, so both are
        // awaited.
        EXPECT_TRUE(view && waitUntil([&] { return view->isVisible() && view->width() > 0; }));
        return view;
    }
    QWidget* filterBar() const { return panelView()->findChild<QWidget*>(QStringLiteral("filterBar")); }
    // The filter bar's buttons that show, in order, with the selected one in brackets.
    QStringList sources() const
    {
        // Reads the state off the screen rather than from the settings: a checked Python button
        // followed by pydoc gives "[Python]", "pydoc".
        QStringList titles;
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* button : filterBar()->findChildren<QAbstractButton*>()) {
            if (button->isVisible())
                buttons << button;
        }
        // findChildren follows the object tree, not the screen, so the buttons are sorted by row
        // and then by column. A button at y 10, x 80 comes before one at y 34, x 5. Mapping to the
        // window makes positions comparable even when the buttons have different parents.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return std::pair(a->mapTo(a->window(), QPoint()).y(), a->mapTo(a->window(), QPoint()).x())
                < std::pair(b->mapTo(b->window(), QPoint()).y(), b->mapTo(b->window(), QPoint()).x());
        });
        for (QAbstractButton* button : buttons)
            titles << (button->isChecked() ? QStringLiteral("[%1]").arg(button->text()) : button->text());
        return titles;
    }
    QString filterBarTitle() const
    {
        auto* label = filterBar()->findChild<QLabel*>(QStringLiteral("filterBarTitle"));
        return label ? label->text() : QString();
    }
    QLineEdit* searchField() const { return panelView()->findChild<QLineEdit*>(QStringLiteral("docsSearchField")); }
    // DocsState maps a source's UUID to a map of its own values. A missing source or key falls
    // through value() to an invalid QVariant, which the zoom test reads as "nothing stored yet".
    QVariant docsState(const QString& uuid, const QString& key) const
    {
        return UserDefaults::standard().dictionaryForKey(QStringLiteral("DocsState")).value(uuid).toMap().value(key);
    }

private:
    // gtest builds a new fixture for each test, so this guard is made before SetUp and released
    // after TearDown.
    WithoutCompletionScripts m_noScripts;
};

TEST_F(DocsPanel, TheViewMenuShowsThePythonSourcesOfAPythonDocument)
{
    open(writeFile(QStringLiteral("script.py"), "import os\nprint(os.getcwd())\n"));
    EXPECT_EQ(menuItem(QStringLiteral("View/Show Documentation View"))->text(), QStringLiteral("Show Documentation View"));
    QWidget* view = showPanel();
    ASSERT_TRUE(view);
    EXPECT_TRUE(document().isRightViewVisible());
    EXPECT_GE(view->width(), Document::MinimumPanelWidth);
    EXPECT_GT(filterBar()->height(), 20);
    // The buttons may arrive after the panel itself, so the exact comparison waits until there is
    // something to compare.
    ASSERT_TRUE(waitUntil([&] { return !sources().isEmpty(); })) << "the filter bar shows no source";
    EXPECT_EQ(sources(), (QStringList { QStringLiteral("[Python]"), QStringLiteral("pydoc") }));
    EXPECT_TRUE(searchField()->isEnabled());
    EXPECT_EQ(searchField(), QApplication::focusWidget()) << "showing the panel puts the focus into its field";

    // The menu item now hides it, and the focus goes back to the editor.
    processEvents(20);
    EXPECT_TRUE(menuItem(QStringLiteral("View/Hide Documentation View")));
    menu(QStringLiteral("View/Hide Documentation View"));
    EXPECT_FALSE(document().isRightViewVisible());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(&editor(), QApplication::focusWidget());

    // Looking up the word at the caret shows the panel again, the focus staying in the editor.
    click(text().indexOf(QStringLiteral("getcwd")) + 2);
    press(QStringLiteral("Ctrl+I"));
    EXPECT_TRUE(waitUntil([&] { return document().isRightViewVisible() && searchField()->text() == QStringLiteral("getcwd"); }))
        << searchField()->text().toStdString();
    // Unlike the menu item, the lookup leaves the focus alone, so the user can go on typing code.
    EXPECT_EQ(&editor(), QApplication::focusWidget());
    EXPECT_EQ(sources(), (QStringList { QStringLiteral("[Python]"), QStringLiteral("pydoc") }));
}

TEST_F(DocsPanel, ZoomKeysZoomTheSourceOnlyWhileTheFocusIsInThePanel)
{
    open(writeFile(QStringLiteral("zoom.py"), "pass\n"));
    showPanel();
    ASSERT_TRUE(waitUntil([&] { return sources() == QStringList { QStringLiteral("[Python]"), QStringLiteral("pydoc") }; }));
    ASSERT_EQ(searchField(), QApplication::focusWidget());
    const auto level = [&] { return docsState(PythonSource, QStringLiteral("ZoomLevel")); };
    // The first step below starts from no stored level; a value left in the defaults would shift
    // the results that follow.
    ASSERT_FALSE(level().isValid());

    // The steps build on each other, so their order matters: the level goes 0.9, 0.95, 1.0, then
    // back through 0.95 to 0.9, moving by 0.05. The last two rows expect 0.9 again because their
    // keys must change nothing.
    const struct {
        const char* keys;
        double expected;
    } steps[] = {
        { "Ctrl+=", 0.9 }, // from the automatic level
        { "Ctrl++", 0.95 },
        { "Ctrl+Shift+=", 1.0 },
        { "Ctrl+-", 0.95 },
        { "Ctrl+_", 0.9 },
        { "Ctrl+Alt++", 0.9 }, // not a zoom key
        { "Ctrl+Alt+-", 0.9 },
    };
    for (const auto& step : steps) {
        press(QString::fromLatin1(step.keys));
        processEvents(20);
        // Steps of 0.05 have no exact binary form, so the level is compared with a tolerance.
        EXPECT_NEAR(level().toDouble(), step.expected, 1e-9) << step.keys;
    }

    // In the editor the same keys are the editor's own (View › Bigger): the page's zoom stays.
    editor().setFocus();
    // The keys are routed by focus, so pressing them before the focus has moved would zoom the
    // page instead.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &editor(); }));
    const double fontSize = editor().font().pointSizeF();
    press(QStringLiteral("Ctrl++"));
    press(QStringLiteral("Ctrl+="));
    processEvents(20);
    EXPECT_NEAR(level().toDouble(), 0.9, 1e-9);
    EXPECT_TRUE(waitUntil([&] { return editor().font().pointSizeF() > fontSize; }))
        << "View › Bigger no longer reaches the editor";
    // The editor font is the program's: it goes back for the tests that follow.
    press(QStringLiteral("Ctrl+-"));
    // The sizes are compared exactly: going smaller must land on the very size the test started
    // from.
    EXPECT_TRUE(waitUntil([&] { return editor().font().pointSizeF() == fontSize; }));
    EXPECT_NEAR(level().toDouble(), 0.9, 1e-9);
}

TEST_F(DocsPanel, ALanguageWithoutSourcesInvitesConfiguration)
{
    open(writeFile(QStringLiteral("settings.toml"), "name = \"x\"\n"));
    showPanel();
    // Waits for a part of the title first; the exact text, markup included, is checked once the
    // bar has settled.
    ASSERT_TRUE(waitUntil([&] { return filterBarTitle().contains(QStringLiteral("No Documentation Sources")); }))
        << filterBarTitle().toStdString();
    EXPECT_TRUE(sources().isEmpty());
    EXPECT_FALSE(searchField()->isEnabled());
    EXPECT_EQ(filterBarTitle().toStdString(), "No Documentation Sources. <u>Configure...</u>");

    // A click on the title opens the Languages settings.
    clickWidget(filterBar());
    PreferencesPanelWindow* preferences = nullptr;
    // The window may be created some time after the click, so the top-level widgets are listed
    // anew on each poll. The pointer found is kept for closing the window afterwards.
    EXPECT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<PreferencesPanelWindow*>(widget); window && window->isVisible())
                preferences = window;
        }
        return preferences != nullptr;
    }));
    // The check above is an EXPECT, so the test gets here even when no window was found. Closing
    // it keeps it from staying open over the tests that follow.
    if (preferences)
        preferences->close();
}

TEST_F(DocsPanel, TheCaretInAnEmbeddedSqlStringOffersAndLooksUpInTheSqlSource)
{
    LanguageController& languages = LanguageController::shared();
    auto added = languages.addLanguageNamed(QStringLiteral("SQL Host"));
    ASSERT_TRUE(added) << added.error().message.toStdString();
    const LanguageRef host = *added;
    // This value must equal the scopeName written to SqlHost.plist, as it is what ties the new
    // language to that grammar.
    languages.setValue(QStringLiteral("source.sqlhost"), LanguageKey::Grammar, host->uuid());
    languages.setValue(QStringList { QStringLiteral("sqlhost") }, LanguageKey::FileExtensions, host->uuid());
    // One source of its own gives the host language something to show outside the string, so the
    // SQL source can be seen joining and leaving.
    languages.setValue(QVariantList { QVariantMap { { "uuid", HostSource }, { "Name", "Host Reference" }, { "Type", 0 },
                           { "URL", "https://example.org/?q={query}" }, { "Enabled", true } } },
        LanguageKey::Docs, host->uuid());

    const QString text = QStringLiteral("rows = sql\"select name from users\"\n");
    open(writeFile(QStringLiteral("query.sqlhost"), text.toUtf8()));
    // Confirms that the extension chose the new language; otherwise the source checks below would
    // fail for an unrelated reason.
    ASSERT_EQ(document().currentLanguageUUID(), host->uuid());
    showPanel();
    editor().setFocus();
    click(1);
    ASSERT_TRUE(waitUntil([&] { return sources() == QStringList { QStringLiteral("[Host Reference]") }; }))
        << sources().join(", ").toStdString();

    // Inside the string the SQL source joins; the language's own source leads and stays selected.
    const Index inside = text.indexOf(QStringLiteral("name"));
    click(inside + 1);
    // On failure the message gives the caret, its scope and the grammar, which tells whether the
    // click, the highlighting or the choice of sources went wrong.
    ASSERT_TRUE(waitUntil([&] { return sources().size() == 2; })) << sources().join(", ").toStdString() << " caret "
        << editor().latestSelectedRange().location << " scope "
        << editor().scopedTextStorage()->scopeStringForKey("syntax", editor().latestSelectedRange().location).toStdString()
        << " grammar " << editor().grammar().toStdString();
    EXPECT_EQ(sources(), (QStringList { QStringLiteral("[Host Reference]"), QStringLiteral("SQLite") }));

    // Looking the word up chooses the source that fits the code best.
    press(QStringLiteral("Ctrl+I"));
    EXPECT_TRUE(waitUntil([&] { return sources() == QStringList { QStringLiteral("Host Reference"), QStringLiteral("[SQLite]") }; }))
        << sources().join(", ").toStdString();
    EXPECT_EQ(searchField()->text(), QStringLiteral("name"));

    // The choice survives the caret's moves inside the string: the list is rebuilt, the selection kept.
    click(inside + 8);
    // The expected list is already on screen, so waitUntil would pass at once, before any rebuild.
    // A fixed pause gives a wrong rebuild time to show.
    processEvents(50);
    EXPECT_EQ(sources(), (QStringList { QStringLiteral("Host Reference"), QStringLiteral("[SQLite]") }));

    // Back outside the string the SQL source goes again.
    click(1);
    EXPECT_TRUE(waitUntil([&] { return sources() == QStringList { QStringLiteral("[Host Reference]") }; }))
        << sources().join(", ").toStdString();
}

TEST_F(DocsPanel, TheExpandTabWidensThePanelAndTellsWhatItDoes)
{
    open(writeFile(QStringLiteral("wide.py"), "pass\n"));
    // A wide window leaves the panel room to grow.
    window()->resize(1200, 800);
    QWidget* view = showPanel();
    auto* tab = view->findChild<QAbstractButton*>(QStringLiteral("expandButton"));
    ASSERT_TRUE(tab);
    // The click at half height must fall below the top 40 points; a height above 100 puts it at 50
    // or lower down.
    ASSERT_TRUE(waitUntil([&] { return tab->height() > 100; }));
    const int width = view->width();
    EXPECT_FALSE(document().isRightViewExpanded());

    // Beside the tab (in its top 40 points) a click does nothing.
    clickWidget(tab, QPoint(5, 10));
    processEvents(20);
    EXPECT_FALSE(document().isRightViewExpanded());

    clickWidget(tab, QPoint(5, tab->height() / 2));
    EXPECT_TRUE(waitUntil([&] { return document().isRightViewExpanded(); }));
    // The width is awaited apart from the flag, since the layout may follow later.
    EXPECT_TRUE(waitUntil([&] { return view->width() > width; })) << view->width() << " <= " << width;
    // The same spot is tried in the expanded state too, where a click taken by mistake would
    // collapse the panel.
    clickWidget(tab, QPoint(5, 10));
    processEvents(20);
    EXPECT_TRUE(document().isRightViewExpanded()) << "a click beside the tab took effect";
}

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// A documentation site on this machine: answers every GET with a page titled after the request's query,
// and records the requests' targets as they arrived.
class LocalSite : public QObject {
public:
    LocalSite()
    {
        // With no port given the system picks a free one, which url() reads back from the server.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            // Several connections can be waiting when the signal arrives, so the queue is emptied.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // A request line such as "GET /search?q=x HTTP/1.1" splits at its spaces, and
                    // the second part is the target. value() gives an empty array when there is no
                    // such part.
                    const QByteArray target = request.split(' ').value(1);
                    // Browsers ask for the icon on their own, which would upset the tests that
                    // count requests. It is answered like the rest but not recorded.
                    if (target != "/favicon.ico")
                        targets << QString::fromLatin1(target);
                    // Percent-encoding keeps characters such as < and & out of the markup:
                    // "/search?q=x" gives the title "Result %2Fsearch%3Fq%3Dx". The tests rely on
                    // the "Result" prefix to see that the page has loaded.
                    const QByteArray body = "<!doctype html><html><head><title>Result " + target.toPercentEncoding()
                        + "</title></head><body><h1>Result</h1></body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // The socket closes after the pending bytes are written, matching the
                    // Connection: close header, so each request comes on a connection of its own.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString& path) const
    {
        // The path is filled in last, so a percent sign in it is not taken for a placeholder.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    QTcpServer server;
    // Kept undecoded, so the tests can check the exact encoding that was sent.
    QStringList targets;
};

// Each test has its own site, with an empty list of targets, and calls useSite() before it opens a
// file.
class DocsLookup : public DocsPanel {
protected:
    // A failed ASSERT in here returns from this helper, not from the test that called it.
    void useSite(const QString& urlTemplate)
    {
        LanguageController& languages = LanguageController::shared();
        const LanguageRef python = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("py")));
        ASSERT_TRUE(python);
        languages.setDocsURLString(urlTemplate, PythonSource, python);
        restore = [python, shipped = python->arrayValue(LanguageKey::Docs)] {
            LanguageController::shared().setValue(shipped, LanguageKey::Docs, python->uuid());
        };
    }
    void TearDown() override
    {
        // Empty unless useSite() ran to its end, and calling an empty std::function throws.
        if (restore)
            restore();
        DocsPanel::TearDown();
    }
    QString pageTitle() const
    {
        // The title is read as a property through QWidget, so the tests need not know the web
        // view's class. Without a web view the result is empty.
        QWidget* view = panelView()->findChild<QWidget*>(QStringLiteral("docsWebView"));
        return view ? view->property("pageTitle").toString() : QString();
    }
    LocalSite site;
    std::function<void()> restore;
};

TEST_F(DocsLookup, TypingInTheFieldLooksTheTextUpInTheSelectedSource)
{
    // The template mixes two placeholders that get values with one that has none. For "os.path+x"
    // the plus becomes %2B, as a bare plus in a query is commonly read as a space, and {unknown}
    // leaves "x=" with nothing after it.
    useSite(site.url(QStringLiteral("/search?q={query}&lang={languageName}&x={unknown}")));
    open(writeFile(QStringLiteral("look.py"), "import os\nprint(os.getcwd())\n"));
    showPanel();
    ASSERT_TRUE(waitUntil([&] { return sources() == QStringList { QStringLiteral("[Python]"), QStringLiteral("pydoc") }; }));
    ASSERT_EQ(searchField(), QApplication::focusWidget());

    type(QStringLiteral("os.path+x"));
    ASSERT_TRUE(waitUntil([&] { return !site.targets.isEmpty(); }, 20000)) << "no request after typing";
    // Comparing the whole list also checks the count: a lookup for each key would have left
    // targets such as "/search?q=o" in it.
    EXPECT_EQ(site.targets, QStringList { QStringLiteral("/search?q=os.path%2Bx&lang=Python&x=") })
        << "one request, after the pause in typing";
    EXPECT_TRUE(waitUntil([&] { return pageTitle().startsWith(QStringLiteral("Result")); }, 20000))
        << pageTitle().toStdString();

    // Looking up the word at the caret from the editor.
    editor().setFocus();
    click(text().indexOf(QStringLiteral("getcwd")) + 2);
    press(QStringLiteral("Ctrl+I"));
    EXPECT_TRUE(waitUntil([&] { return site.targets.size() == 2; }, 20000)) << site.targets.join(", ").toStdString();
    EXPECT_EQ(site.targets.value(1), QStringLiteral("/search?q=getcwd&lang=Python&x="));
    EXPECT_EQ(searchField()->text(), QStringLiteral("getcwd"));
}

TEST_F(DocsLookup, ASearchSourceSearchesOnReturnWithTheTextAsData)
{
    useSite(site.url(QStringLiteral("/find?q={query}")));
    LanguageController& languages = LanguageController::shared();
    // The language is fetched again after useSite(), so that the list edited below starts from the
    // current settings.
    const LanguageRef python = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("py")));
    QVariantList docs = python->arrayValue(LanguageKey::Docs);
    // toMap() returns a copy, so the changed entry must go back into the list and the list back
    // into the settings.
    QVariantMap search = docs.value(0).toMap();
    search.insert(QStringLiteral("Type"), 2);
    docs[0] = search;
    languages.setValue(docs, LanguageKey::Docs, python->uuid());

    open(writeFile(QStringLiteral("search.py"), "pass\n"));
    showPanel();
    ASSERT_TRUE(waitUntil([&] { return sources() == QStringList { QStringLiteral("[Python]"), QStringLiteral("pydoc") }; }));
    // The quote and the closing tag would end a quoted string and a script element if the text
    // were pasted into a page as it stands, and the rest would then run and raise an alert.
    const QString hostile = QStringLiteral("\"</script><script>alert(1)</script>");
    type(hostile);
    // Nothing is expected to happen, so there is no condition to wait for, just a pause long
    // enough for a lookup to show up.
    processEvents(1000);
    EXPECT_TRUE(site.targets.isEmpty()) << "a search source looked up while the user typed";
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !site.targets.isEmpty(); }, 20000));
    // The quote becomes %22 and the angle brackets %3C and %3E, while the slash and the
    // parentheses stay as typed.
    EXPECT_EQ(site.targets.first(), QStringLiteral("/find?q=%22%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E"));
    EXPECT_TRUE(waitUntil([&] { return pageTitle().startsWith(QStringLiteral("Result")); }, 20000));
    // An alert raised by the script would show as a visible window with JavaScript in its title.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible() && window->windowTitle().contains(QStringLiteral("JavaScript")));
}

// Records what would go to another application.
class MailHandoffs : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls the handler by its name through the meta-object, so this must be a
    // slot of a class with Q_OBJECT.
    void open(const QUrl& url) { urls << url; }
};

TEST_F(DocsLookup, AnAddressOfAnotherSchemeIsHandedOnOnlyWhenTheUserAgrees)
{
    useSite(QStringLiteral("mailto:someone@example.org?subject={query}"));
    MailHandoffs handoffs;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &handoffs, "open");
    open(writeFile(QStringLiteral("mail.py"), "pass\n"));
    showPanel();
    ASSERT_TRUE(waitUntil([&] { return sources() == QStringList { QStringLiteral("[Python]"), QStringLiteral("pydoc") }; }));
    // Typing never hands it on.
    type(QStringLiteral("pass"));
    processEvents(800);
    EXPECT_TRUE(handoffs.urls.isEmpty());

    QString asked;
    // The answer is arranged before the key press, because a modal box could keep press() from
    // returning. Button 1 cancels here and button 0, further down, agrees.
    answerNextMessageBox(&asked, 1);
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_TRUE(asked.contains(QStringLiteral("mailto:someone@example.org"))) << asked.toStdString();
    EXPECT_TRUE(handoffs.urls.isEmpty()) << "cancelled, yet handed on";

    asked.clear();
    answerNextMessageBox(&asked, 0);
    // The cancelled question left "pass" in the field, so this makes it "passx", the subject
    // expected below.
    type(QStringLiteral("x"));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return handoffs.urls.size() == 1; }));
    EXPECT_EQ(handoffs.urls.value(0).toString(), QStringLiteral("mailto:someone@example.org?subject=passx"));
    // The address went to the handler alone: no page was loaded and the local site received no
    // request.
    EXPECT_TRUE(pageTitle().isEmpty());
    EXPECT_TRUE(site.targets.isEmpty());
    // The handler is registered for the whole process, while handoffs lives only as long as this
    // test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

} // namespace
} // namespace qv::e2e

#include "docs_panel_e2e_test.moc"
