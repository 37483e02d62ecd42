/*
 * Drives a console with a real web engine view and checks which page its output ends up as: the
 * document's own file, a temporary file, or another page into which the output's scripts are put.
 * Loads and JavaScript results arrive later, so the helpers run the event loop until a load
 * counter rises or a callback has come. Tests set the fields of a stub document and a stub runner
 * to say what is open, live or still reopening. The remaining tests cover a page's access to
 * files, the web resource and inspector controls, the saved state and the suppression of alerts.
 */
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/web/console_rendered_output.h"
#include "run/web/console_web_output.h"
#include "run/web/console_web_view.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

namespace qv {
namespace {

// One flag answers both questions about live runs, so a test turns an ordinary run into a live one
// by setting it.
class WebRunner : public ConsoleRunnerLink {
public:
    void sendInput(const QString&) override { }
    bool lastRunWasLiveConsoleRun() const override { return live; }
    bool isLiveConsoleRun() const override { return live; }
    bool live = false;
};

class WebDocument : public ConsoleDocument {
public:
    QString identifier() const override { return QStringLiteral("own"); }
    QString filePath() const override { return path; }
    QString fullDisplayName() const override { return QFileInfo(path).fileName(); }
    QString editorText() const override { return text; }
    // Gives the path without writing anything: a test that has the view load the document's own
    // file must create it with writeFile() first.
    QString savedPathStealth(bool) override { return path; }
    void run() override { ++runs; }
    bool liveConsole() const override { return live; }
    void setLiveConsole(bool on) override { live = on; }
    QList<ConsoleOpenDocument> openDocuments() const override { return open; }
    bool isReopeningWindows() const override { return reopening; }
    std::optional<QString> textOfOpenDocument(const QString& identifier) const override
    {
        // Only the identifier "other" has a text; for the rest, "own" included, the answer is that
        // no such document is open.
        return identifier == QLatin1String("other") ? std::optional<QString>(otherText) : std::nullopt;
    }
    QString path;
    QString text;
    QString otherText;
    QList<ConsoleOpenDocument> open;
    int runs = 0;
    bool live = false;
    bool reopening = false;
};

class ConsoleWebOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConsoleRenderedOutput::install();
        document.path = folder.filePath(QStringLiteral("page.html"));
        console.setRunner(&runner);
        console.setDocument(&document);
        console.setDefaults(&defaults);
        console.resize(600, 400);
    }
    void TearDown() override { Console::setRendererFactory({}); }

    // Valid only once the console has a renderer, so a test that does not begin with run() chooses
    // a console type first. The cast holds because install() set the factory.
    ConsoleWebOutput& web() { return static_cast<ConsoleRenderedOutput*>(console.renderer())->web(); }
    ConsoleWebView& view() { return *web().webView(); }
    void setOutput(const QString& text)
    {
        console.clear();
        console.appendString(text, { QStringLiteral("console.stdout") });
    }
    // A run ends with `text` as its output; waits until the page has loaded.
    void run(const QString& text)
    {
        setOutput(text);
        // The count is taken before the run ends, so that a load which finishes quickly is still
        // seen as new. A console without a renderer has loaded nothing and counts from 0.
        const int loads = console.renderer() ? web().finishedLoads() : 0;
        // Changing the type already shows the output; a console that is in one of the two web
        // types has to be told that the run ended.
        if (console.consoleType() != ConsoleTypeHTML && console.consoleType() != ConsoleTypeWebResource)
            console.setConsoleType(ConsoleTypeHTML);
        else
            console.endRunning();
        ASSERT_TRUE(waitInEventLoop([&] { return web().finishedLoads() > loads; }));
    }
    QVariant evaluate(const QString& script)
    {
        QVariant result;
        bool done = false;
        // The callback writes to local variables by reference, which works because the function
        // waits for it below. The separate flag is needed as a script may well return an empty
        // value.
        view().page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(waitInEventLoop([&] { return done; }));
        return result;
    }
    void writeFile(const QString& name, const QByteArray& data)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QTemporaryDir folder;
    QTemporaryDir defaultsFolder;
    UserDefaults defaults { defaultsFolder.filePath(QStringLiteral("defaults.plist")) };
    WebRunner runner;
    WebDocument document;
    Console console;
};

TEST_F(ConsoleWebOutputTest, HtmlOutputIsShownFromTheDocumentOrAHiddenTemporaryFile)
{
    const QString temporary = folder.filePath(QStringLiteral(".page.html.tmp.html"));
    document.text = QStringLiteral("<title>own</title>");
    // The first run loads this very path, so the file must be on disk with the same text as the
    // editor.
    writeFile(QStringLiteral("page.html"), document.text.toUtf8());

    // The output has a line end that the document lacks and still counts as the same text, so no
    // temporary file appears.
    run(QStringLiteral("<title>own</title>\n"));
    EXPECT_EQ(view().url(), QUrl::fromLocalFile(document.path));
    EXPECT_FALSE(QFileInfo::exists(temporary));

    // A tall page, scrolled: the next run keeps the place.
    run(QStringLiteral("<title>one</title><div style=\"height: 5000px\">tall</div>"));
    EXPECT_EQ(view().url(), QUrl::fromLocalFile(temporary));
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("one"));
    EXPECT_TRUE(QFileInfo::exists(temporary));
    evaluate(QStringLiteral("window.scroll(0, 700)"));
    // Waits until the page itself reports 700, so that the next run has that place to keep.
    ASSERT_TRUE(waitInEventLoop([&] { return evaluate(QStringLiteral("window.scrollY")).toInt() == 700; }));

    run(QStringLiteral("<title>two</title><div style=\"height: 5000px\">tall</div>"));
    // The new title shows that the page was really replaced; the old page left in view would be at
    // 700 as well.
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("two"));
    // The place may be restored a little after the load is reported, so it is polled instead of
    // read once.
    EXPECT_TRUE(waitInEventLoop([&] { return evaluate(QStringLiteral("window.scrollY")).toInt() == 700; }));

    // The output equals the document again: the temporary file of the last load goes.
    run(QStringLiteral("<title>own</title>"));
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_TRUE(web().webViewContentLoaded());

    // Empty output blanks the loaded page.
    setOutput(QString());
    // Ended directly and not through run(), which would go on to wait for another finished load.
    console.endRunning();
    EXPECT_FALSE(web().webViewContentLoaded());

    // Closing the document removes the temporary file.
    run(QStringLiteral("<title>three</title>"));
    EXPECT_TRUE(QFileInfo::exists(temporary));
    console.documentWillClose();
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(ConsoleWebOutputTest, EmptyOutputLeavesAnEmptyViewAloneAndAReloadRebuildsFromTheText)
{
    console.setConsoleType(ConsoleTypeHTML);
    EXPECT_FALSE(web().webViewContentLoaded());
    // Choosing the type with no output loads nothing, not even a blank page, so the counter has
    // not moved.
    EXPECT_EQ(web().finishedLoads(), 0);

    run(QStringLiteral("<title>first</title>"));
    const QString temporary = folder.filePath(QStringLiteral(".page.html.tmp.html"));
    EXPECT_EQ(view().url(), QUrl::fromLocalFile(temporary));
    // The console's text changed without a run; reloading shows it, not the old file.
    setOutput(QStringLiteral("<title>second</title>"));
    const int loads = web().finishedLoads();
    view().page()->triggerAction(QWebEnginePage::Reload);
    // The title is asked for only after the counter has risen. The counter alone would not do,
    // since reloading the old file would raise it too.
    ASSERT_TRUE(waitInEventLoop([&] {
        return web().finishedLoads() > loads && evaluate(QStringLiteral("document.title")).toString() == u"second";
    }));
}

TEST_F(ConsoleWebOutputTest, APageReadsNoFileOutsideItsFolder)
{
    // The process number in the name keeps test runs that share a home folder apart.
    const QString home
        = QDir::home().filePath(QStringLiteral(".quorvel-web-test-%1").arg(QCoreApplication::applicationPid()));
    {
        QFile file(home);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("home secret");
    }
    writeFile(QStringLiteral("inside.txt"), "inside");
    // The requests are synchronous, so window.r is filled in order while the page loads. A refused
    // request throws in send() and adds "error", a granted one adds its status and text. The
    // relative address resolves against the temporary page beside the document, which puts
    // inside.txt within the allowed folder.
    run(QStringLiteral("<script>window.r = []; function get(u) { try { var x = new XMLHttpRequest(); "
                       "x.open('GET', u, false); x.send(); window.r.push(x.status + ':' + x.responseText); } "
                       "catch (e) { window.r.push('error'); } } get('file:///etc/hostname'); get('%1'); "
                       "get('inside.txt');</script>")
            .arg(QUrl::fromLocalFile(home).toString()));
    // The page has loaded and its requests are over, so the file can go before the check, whatever
    // the check finds.
    QFile::remove(home);
    EXPECT_EQ(evaluate(QStringLiteral("JSON.stringify(window.r)")).toString(),
        QStringLiteral("[\"error\",\"error\",\"200:inside\"]"));
}

TEST_F(ConsoleWebOutputTest, InjectionModesPutTheOutputIntoAnotherPage)
{
    console.setConsoleType(ConsoleTypeWebResource);
    ConsoleWebOutput& output = web();
    // The title records the body text of the page in which the script ran: "injected:custom" can
    // only come from a script put into the custom page, not from the output shown by itself.
    const QString script = QStringLiteral("<script>document.title = 'injected:' + document.body.textContent;</script>");

    // Custom HTML (mode 2).
    output.setCustomHTMLEditor(
        [](const QString&, std::function<void(const QString&)> done) { done(QStringLiteral("<body>custom</body>")); });
    // The editor set above answers at once in place of a dialog, so the mode and the rerun can be
    // checked as soon as the click returns.
    output.webResourcePopUpButtonClicked(2);
    EXPECT_EQ(output.webResourceInjectionMode(), 2);
    // Choosing a mode asks the document to run again. The stub only counts this, so the output
    // itself is supplied by run() below.
    EXPECT_EQ(document.runs, 1);
    run(script);
    ASSERT_TRUE(
        waitInEventLoop([&] { return evaluate(QStringLiteral("document.title")).toString() == u"injected:custom"; }));

    // An open HTML document (mode 3).
    document.open = { { QStringLiteral("own"), QStringLiteral("page.html"), document.path, QStringLiteral("html") },
        { QStringLiteral("other"), QStringLiteral("other.html"), QString(), QStringLiteral("html") } };
    // The entry for "other" has an empty path, so its page has to come from this text, which the
    // stub returns for that identifier.
    document.otherText = QStringLiteral("<body>other</body>");
    output.webResourceFileMenuItemClicked(QStringLiteral("other"));
    EXPECT_EQ(output.webResourceInjectionMode(), 3);
    run(script);
    ASSERT_TRUE(
        waitInEventLoop([&] { return evaluate(QStringLiteral("document.title")).toString() == u"injected:other"; }));

    // A URL (mode 1), here a file inside the output's folder; live console is off meanwhile.
    document.live = true;
    writeFile(QStringLiteral("target.html"), "<body>target</body>");
    // The address is filled in before mode 1 is chosen, since the click acts on what the field
    // holds at that moment.
    output.webResourceURLTextField()->setText(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("target.html"))).toString());
    output.webResourcePopUpButtonClicked(1);
    EXPECT_EQ(output.webResourceInjectionMode(), 1);
    // Mode 1 switched the document's live console off; the return to mode 0 at the end of the test
    // has to switch it on again.
    EXPECT_FALSE(document.live);
    run(script);
    ASSERT_TRUE(
        waitInEventLoop([&] { return evaluate(QStringLiteral("document.title")).toString() == u"injected:target"; }));
    output.webResourcePopUpButtonClicked(0);
    EXPECT_TRUE(document.live);
}

TEST_F(ConsoleWebOutputTest, ScriptSourcesAreReadOnlyFromInsideTheOutputsFolder)
{
    QTemporaryDir elsewhere;
    writeFile(QStringLiteral("inside.js"), "inside();");
    {
        QFile file(elsewhere.filePath(QStringLiteral("outside.js")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("outside();");
    }
    console.setConsoleType(ConsoleTypeWebResource);
    // Four scripts in a fixed order: a file in the output's folder, a file in another folder, an
    // ftp address and an inline script.
    const QString html = QStringLiteral("<script src=\"inside.js\"></script><script src=\"%1\"></script>"
                                        "<script src=\"ftp://example.com/x.js\"></script><script>last();</script>")
                             .arg(QUrl::fromLocalFile(elsewhere.filePath(QStringLiteral("outside.js"))).toString());
    // Sets the address, asks for the scripts and waits for the callback, so that each check can
    // compare a plain list. The callback's other two arguments are not looked at.
    const auto scriptsFor = [&](int mode, const QString& url) {
        web().webResourceURLTextField()->setText(url);
        QStringList result;
        bool done = false;
        web().injectionScriptsForHTML(html, mode, [&](const QStringList& scripts, const QString&, bool) {
            result = scripts;
            done = true;
        });
        EXPECT_TRUE(waitInEventLoop([&] { return done; }));
        return result;
    };
    // In mode 2 the file in the folder is read and the inline script kept, in their order; the
    // outside file and the ftp address are left out without stopping the rest.
    EXPECT_EQ(scriptsFor(2, QString()), QStringList({ QStringLiteral("inside();"), QStringLiteral("last();") }));
    // A remote page gets no local file.
    EXPECT_EQ(scriptsFor(1, QStringLiteral("https://example.com/")), QStringList({ QStringLiteral("last();") }));
}

TEST_F(ConsoleWebOutputTest, TheHtmlDocumentMenuAndTheInspectorControl)
{
    console.setConsoleType(ConsoleTypeWebResource);
    ConsoleWebOutput& output = web();

    // Only other documents whose type is HTML are listed.
    document.open = { { QStringLiteral("own"), QStringLiteral("page.html"), document.path, QStringLiteral("html") },
        { QStringLiteral("py"), QStringLiteral("a.py"), QString(), QStringLiteral("py") } };
    output.updateHTMLDocumentsMenu();
    const QList<QAction*> items = output.htmlDocumentsMenu()->actions();
    // The document itself is skipped and a.py is not HTML, so nothing qualifies. The menu then
    // holds one disabled entry instead of being empty.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("<No Open HTML Files>"));
    EXPECT_FALSE(items[0]->isEnabled());

    // An identifier no open document has falls back to the output itself.
    output.setWebResourceInjectionMode(2);
    // The mode was set to 2 just before, so the 0 found below can only come from the failed
    // lookup.
    output.setWebResourceFileDocumentIdentifier(QStringLiteral("gone"));
    EXPECT_EQ(output.webResourceInjectionMode(), 0);

    // The bottom segment docks the inspector and closes it again.
    output.webInspectorSegmentedControlDidClick(1);
    EXPECT_EQ(view().webInspectorPosition(), 1);
    EXPECT_NE(view().webInspectorView(), nullptr);
    EXPECT_TRUE(output.webInspectorSegment(1)->isChecked());
    // A second click on the checked segment closes the inspector: the position returns to 0, the
    // view is gone and the button is unchecked.
    output.webInspectorSegmentedControlDidClick(1);
    EXPECT_EQ(view().webInspectorPosition(), 0);
    EXPECT_EQ(view().webInspectorView(), nullptr);
    EXPECT_FALSE(output.webInspectorSegment(1)->isChecked());
}

TEST_F(ConsoleWebOutputTest, TheWebResourceSetUpComesBackWithTheConsoleState)
{
    console.setConsoleType(ConsoleTypeWebResource);
    web().webResourceURLTextField()->setText(QStringLiteral("https://example.org/"));
    web().setWebResourceInjectionMode(1);
    web().setWebResourceCustomHTMLString(QStringLiteral("<p>custom</p>"));
    const ConsoleState state = console.consoleState();
    // The web resource part is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(state.webResource);
    EXPECT_EQ(state.webResource->mode, 1);
    EXPECT_EQ(state.webResource->url, QStringLiteral("https://example.org/"));

    Console restored;
    WebRunner otherRunner;
    restored.setRunner(&otherRunner);
    restored.setDocument(&document);
    restored.setDefaults(&defaults);
    // The state goes through its dictionary form and back, so a field lost in saving or reading
    // would show in the checks below.
    restored.restoreConsoleState(ConsoleState::fromDictionary(state.toDictionary()));
    ConsoleWebOutput& output = static_cast<ConsoleRenderedOutput*>(restored.renderer())->web();
    EXPECT_EQ(output.webResourceInjectionMode(), 1);
    EXPECT_EQ(output.webResourceURLTextField()->text(), QStringLiteral("https://example.org/"));
    EXPECT_EQ(output.webResourceCustomHTMLString(), QStringLiteral("<p>custom</p>"));
}

// Mode 3 names an HTML document, which is looked for once all windows have reopened.
TEST_F(ConsoleWebOutputTest, AnHtmlDocumentThatDidNotReopenLeavesModeZero)
{
    // With "other" reopened, mode 3 and its identifier stay; without it, the mode becomes 0 and
    // the identifier empty.
    struct Case {
        bool reopened;
        int mode;
    };
    for (const Case c : { Case { true, 3 }, Case { false, 0 } }) {
        document.open.clear();
        // Set before the state is restored: while windows are still reopening, the missing
        // document must not yet be taken for gone. The list is emptied because both cases share
        // one document.
        document.reopening = true;
        ConsoleState state;
        // Asks for mode 3 with the document "other"; the last value is the flag for injecting at
        // the start, read back below.
        state.webResource = ConsoleState::WebResource { 3, {}, {}, QStringLiteral("other"), true };
        Console restored;
        WebRunner otherRunner;
        restored.setRunner(&otherRunner);
        restored.setDocument(&document);
        restored.setDefaults(&defaults);
        restored.restoreConsoleState(state);
        ConsoleWebOutput& output = static_cast<ConsoleRenderedOutput*>(restored.renderer())->web();
        EXPECT_TRUE(output.webResourceInjectScriptsAtStart());

        // The other document opens after this one; then reopening ends.
        if (c.reopened)
            document.open = { { QStringLiteral("other"), QStringLiteral("other.html"), QString(), QStringLiteral("html") } };
        // Cleared before the notification is posted, so that a receiver which asks the document
        // finds the reopening finished.
        document.reopening = false;
        NotificationCenter::defaultCenter().post(
            QStringLiteral("DocumentControllerDidFinishReopeningWindowsNotification"));
        const QString identifier = c.reopened ? QStringLiteral("other") : QString();
        // Mode and identifier are polled together, since the lookup may take place after post()
        // has returned.
        EXPECT_TRUE(waitInEventLoop([&] {
            return output.webResourceInjectionMode() == c.mode && output.webResourceFileDocumentIdentifier() == identifier;
        })) << c.reopened;
    }
}

TEST_F(ConsoleWebOutputTest, TheFirstAlertOfALiveRunOffersToSuppressTheRest)
{
    console.setConsoleType(ConsoleTypeHTML);
    ConsoleWebOutput& output = web();
    DialogWebUIDelegate* dialogs = output.dialogWebUIDelegate();
    QCheckBox box;
    // Not a live run: nothing is suppressed, the box is left alone.
    EXPECT_FALSE(output.dialogWebUIDelegateShouldSuppressAlerts(dialogs));
    output.dialogWebUIDelegateWillDisplayAlertSuppressionCheckbox(dialogs, &box);
    EXPECT_FALSE(box.isChecked());

    runner.live = true;
    output.dialogWebUIDelegateWillDisplayAlertSuppressionCheckbox(dialogs, &box);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(box.text(), QStringLiteral("Prevent further dialogs during live updates"));
    // The choice is taken from the box when the alert ends; showing a ticked box suppresses
    // nothing by itself.
    output.dialogWebUIDelegateAlertDidEndWithSuppressionCheckbox(dialogs, &box);
    EXPECT_TRUE(output.dialogWebUIDelegateShouldSuppressAlerts(dialogs));

    // The user unticked it: later alerts show, unticked.
    box.setChecked(false);
    output.dialogWebUIDelegateAlertDidEndWithSuppressionCheckbox(dialogs, &box);
    EXPECT_FALSE(output.dialogWebUIDelegateShouldSuppressAlerts(dialogs));
    // The box now follows the user's last choice, although the run is still live and the first
    // alert came up ticked.
    output.dialogWebUIDelegateWillDisplayAlertSuppressionCheckbox(dialogs, &box);
    EXPECT_FALSE(box.isChecked());
}

} // namespace
} // namespace qv
