/*
 * Drives the documentation panel from the outside against a local test server and reads back what
 * a user or the server would see. A lookup starts in the editor, in the search field or directly
 * on the panel's lookup object; the panel then requests a page, gives it a script context and
 * records the step in its history. The tests compare page titles, that context, the history menus,
 * the strip of sources and the server's request log. Replies come from the fixture, or from a
 * route a test installs when it needs redirects, endless scripts or loads that hang. Pages arrive
 * asynchronously, so most results are polled, and short fixed waits give unwanted requests time to
 * turn up.
 */
#include "app/tests/e2e/docs_e2e_site.h"
#include "editor/document/document_editor_host.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace qv::e2e {
namespace {

// Records what would go to another application.
class Handoffs : public QObject {
    Q_OBJECT
public:
    // Filled in order of arrival. The probe test needs it to stay empty, as proof that no redirect
    // left the application.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls its handler by method name, so this has to stay an invokable slot
    // taking one QUrl. That is why the class carries Q_OBJECT and the file includes its own moc
    // output at the end.
    void open(const QUrl& url) { urls << url; }
};

// Builds a history of four entries (empty page, lookup, followed link, second lookup) and then
// walks back two of them, checking that the field, the menus and the page agree at the end of the
// walk.
TEST_F(DocsNavigation, CtrlIShowsThePageWithItsContextAndHistoryBringsTheLookupBack)
{
    // The looked-up word replaces {query}: for getcwd the server is asked for /lib/getcwd.html.
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("import os\nprint(os.getcwd())\n");
    // The caret lands inside the word, two characters after its start, so the panel has to work
    // out the word's bounds by itself.
    click(text().indexOf(QStringLiteral("getcwd")) + 2);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("getcwd docs"))) << pageTitle().toStdString() << " " << site.requests.join(", ").toStdString();
    EXPECT_EQ(searchField()->text(), QStringLiteral("getcwd"));
    // A title alone does not prove that the page can be seen, so the page area is checked
    // separately.
    EXPECT_TRUE(waitUntil([&] { return !pageAreaHidden(); }));

    // The page's set-up: the context, the source's class and the styling classes.
    EXPECT_EQ(context(QStringLiteral("query")), QStringLiteral("getcwd"));
    EXPECT_EQ(context(QStringLiteral("lookupName")), QStringLiteral("Python"));
    EXPECT_EQ(context(QStringLiteral("hasNavigated")), QStringLiteral("false"));
    const QString classes = evaluate(QStringLiteral("document.documentElement.className"));
    EXPECT_TRUE(classes.contains(QStringLiteral("quorvel_docs_") + PythonSource)) << classes.toStdString();
    EXPECT_TRUE(classes.contains(QLatin1String("quorvel_style_light")) || classes.contains(QLatin1String("quorvel_style_dark")));
    // typeof gives "undefined" for a name that does not exist instead of throwing, so a missing
    // script fails as a plain comparison.
    EXPECT_EQ(evaluate(QStringLiteral("typeof QuorvelBuildToc")), QStringLiteral("function"));

    // A link on the same host keeps the context, marked as navigated.
    evaluate(QStringLiteral("document.getElementById('same').click(); 'ok'"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page other.html")));
    // The new title can show before the context has been updated, hence the polling.
    EXPECT_TRUE(waitUntil([&] { return context(QStringLiteral("hasNavigated")) == QLatin1String("true"); }))
        << context(QStringLiteral("hasNavigated")).toStdString();

    // Another lookup from the field, then back: the query and page come back without a lookup.
    searchField()->setFocus();
    searchField()->selectAll();
    type(QStringLiteral("listdir"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page listdir.html")));
    // Newest first, without the page now shown. A lookup is listed by its word and source, a page
    // reached through a link by its own title, and the panel's initial empty page comes last.
    EXPECT_EQ(historyMenu("docsBackMenu"),
        (QStringList { QStringLiteral("Page other.html"), QStringLiteral("getcwd \u2013 Python Search"), QStringLiteral("Empty Page") }));
    // The baseline for the bound at the end of the test, taken before the first step back.
    const qsizetype lookups = site.requestsLike(QStringLiteral("GET /lib/")).size();
    clickWidget(panelView()->findChild<QAbstractButton*>(QStringLiteral("docsBackButton")));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page other.html")));
    clickWidget(panelView()->findChild<QAbstractButton*>(QStringLiteral("docsBackButton")));
    ASSERT_TRUE(waitForTitle(QStringLiteral("getcwd docs")));
    EXPECT_TRUE(waitUntil([&] { return searchField()->text() == QLatin1String("getcwd"); })) << searchField()->text().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        // Nearest step first: other.html is one step forward from here, the listdir lookup two.
        return historyMenu("docsForwardMenu") == QStringList { QStringLiteral("Page other.html"), QStringLiteral("listdir \u2013 Python Search") };
    })) << historyMenu("docsForwardMenu").join(", ").toStdString();
    // Leaves time for a stray lookup to reach the server before the requests are counted.
    processEvents(300);
    // Each of the two steps back may fetch its page once more, hence the allowance of two. With 3
    // requests before, 5 still pass and a sixth means that a lookup was repeated.
    EXPECT_LE(site.requestsLike(QStringLiteral("GET /lib/")).size(), lookups + 2) << "going back looked up again";
}

// Going back as soon as a lookup's page shows, before its load has finished (an image that never comes):
// the lookup's history item keeps its lookup, named by it in the forward menu.
TEST_F(DocsNavigation, GoingBackBeforeALookupsPageHasFinishedLoadingKeepsItsLookup)
{
    // Replaces the fixture's answers for this test. The final true in the image's answer keeps its
    // request open, so the listdir page gets its title while its load stays unfinished.
    site.route = [](const QString& target) -> Site::Answer {
        if (target == QLatin1String("/hang.png"))
            return { 200, {}, {}, true };
        // Takes the last path segment up to its first dot: /lib/listdir.html gives listdir. Only
        // that page gets the hanging image.
        const QString name = target.section(u'/', -1).section(u'.', 0, 0);
        return Site::page(name + QStringLiteral(" docs"), name == QLatin1String("listdir") ? QStringLiteral("<img src='/hang.png'>") : QString());
    };
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("import os\nprint(os.getcwd())\n");
    click(text().indexOf(QStringLiteral("getcwd")) + 2);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("getcwd docs")));
    // Gives the first lookup time to finish loading, as only the second one is meant to be
    // interrupted.
    processEvents(300);
    searchField()->setFocus();
    searchField()->selectAll();
    type(QStringLiteral("listdir"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("listdir docs")));
    // There is deliberately no wait before this click. The image is still pending, and a history
    // item left in that state is the case under test.
    clickWidget(panelView()->findChild<QAbstractButton*>(QStringLiteral("docsBackButton")));
    ASSERT_TRUE(waitForTitle(QStringLiteral("getcwd docs")));
    EXPECT_TRUE(waitUntil([&] { return historyMenu("docsForwardMenu") == QStringList { QStringLiteral("listdir \u2013 Python Search") }; }))
        << historyMenu("docsForwardMenu").join(", ").toStdString();
}

// The processor time of a process in clock ticks; -1 once it is gone.
qint64 processorTicks(qint64 pid)
{
    // The pid is tested before the file is opened, so a zero or negative one never reaches /proc.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The second field of the line is the program's name in parentheses, which may itself contain
    // spaces or parentheses. Splitting therefore starts two characters after the last closing one,
    // and index 0 is the process state, the third field of the line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // A zombie has ended and only waits for its parent to collect it, so it counts as gone. The
    // size check covers a line too short to hold both times.
    if (fields.value(0) == "Z" || fields.size() < 13)
        return -1;
    // Counting from the state at index 0, the user time (field 14) is at index 11 and the system
    // time (field 15) at index 12.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// Whether the process is gone or used under 5 % of a core over half a second.
bool isIdleOrGone(qint64 pid)
{
    const qint64 before = processorTicks(pid);
    QElapsedTimer clock;
    clock.start();
    // Keeps the event loop running, so the panel can go on reacting while the process is measured.
    QTest::qWait(500);
    const qint64 after = processorTicks(pid);
    // A process that ends during the measurement counts as gone too.
    if (before < 0 || after < 0)
        return true;
    // Ticks divided by ticks per second give processor seconds, which are then divided by the wall
    // time really passed, since the wait can run over. At 100 ticks a second, 2 ticks in 0.5 s are
    // 0.02 / 0.5 = 0.04 and count as idle; 3 ticks give 0.06 and count as busy.
    const double busy = double(after - before) / double(::sysconf(_SC_CLK_TCK)) / (double(clock.elapsed()) / 1000.0);
    return busy < 0.05;
}

// A page whose script never ends: the panel offers to end it, hiding the panel ends or freezes it, and
// another look-up shows its page over it.
TEST_F(DocsNavigation, APageLoopingInItsScriptIsOfferedToEndAndEndsWhenHiddenOrLeft)
{
    // The timer delays the endless loop by 300 ms, so the page can load and show its title before
    // its script blocks. Pages for other words have an empty body.
    site.route = [](const QString& target) -> Site::Answer {
        const QString name = target.section(u'/', -1).section(u'.', 0, 0);
        return Site::page(name + QStringLiteral(" docs"),
            name == QLatin1String("spin") ? QStringLiteral("<script>setTimeout(function () { for (;;) {} }, 300);</script>") : QString());
    };
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("spin = 1\nrest = 2\n");
    click(2);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("spin docs")));
    // The property of the view is read by method name, without needing the view's class here. If
    // the call fails the value stays 0, which the assertion after it catches.
    qint64 renderer = 0;
    QMetaObject::invokeMethod(webView(), "rendererProcessId", Q_RETURN_ARG(qint64, renderer));
    ASSERT_GT(renderer, 0);
    QWidget* bar = panelView()->findChild<QWidget*>(QStringLiteral("unresponsivePageBar"));
    ASSERT_TRUE(bar);
    // The offer can only come after the loop has kept the page from answering for a while, so the
    // limit is longer than for an ordinary change.
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); }, 10000)) << "no offer to end the page";

    menu(QStringLiteral("View/Hide Documentation View"));
    EXPECT_TRUE(waitUntil([&] { return isIdleOrGone(renderer); }, 5000)) << "the hidden page still spins";

    // Shown again it loops again; a look-up of another word leaves it.
    showPanel();
    ASSERT_TRUE(waitForTitle(QStringLiteral("spin docs")));
    // Read again because hiding may have ended the first process. With the old id the last check
    // could pass on a process long gone, while the new one went on spinning.
    QMetaObject::invokeMethod(webView(), "rendererProcessId", Q_RETURN_ARG(qint64, renderer));
    // Outlasts the page's 300 ms timer, so the loop is running again when the next lookup is
    // typed.
    processEvents(1000);
    searchField()->setFocus();
    searchField()->selectAll();
    type(QStringLiteral("rest"));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitForTitle(QStringLiteral("rest docs"))) << pageTitle().toStdString();
    EXPECT_TRUE(waitUntil([&] { return isIdleOrGone(renderer); }, 5000)) << "the page left behind still spins";
}

// A completion helper that never answers: Ctrl+I looks the word at the caret up by itself in a moment,
// long before the helper's own time limit (the bound is generous for a loaded machine).
TEST_F(DocsNavigation, CtrlIDoesNotWaitForACompletionHelperThatNeverAnswers)
{
    QTemporaryDir scripts;
    QFile helper(scripts.filePath(QStringLiteral("jedi.py")));
    ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
    // Sleeps for 60 seconds, while the test gives up after 10, so the title cannot owe anything to
    // an answer from the helper. The file is closed afterwards so that its text is on disk before
    // anything runs it.
    helper.write("import time\ntime.sleep(60)\n");
    helper.close();
    ScriptCompletionModule::setCompletionScriptsDirectory(scripts.path());
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("import os\nprint(os.getcwd())\n");
    click(text().indexOf(QStringLiteral("getcwd")) + 2);
    QElapsedTimer clock;
    clock.start();
    press(QStringLiteral("Ctrl+I"));
    // Polls with a deadline of its own and leaves the verdict to the comparison below, which then
    // reports the title found instead.
    while (pageTitle() != QLatin1String("getcwd docs") && clock.elapsed() < 10000)
        processEvents(20);
    EXPECT_EQ(pageTitle(), QStringLiteral("getcwd docs")) << "still waiting for the helper";
    EXPECT_EQ(searchField()->text(), QStringLiteral("getcwd"));
}

// Follows the context to three places: a frame inside the page, a captcha page, and a page that
// belongs to another source. The strip of sources, with the current one in brackets, shows whether
// a navigation also changed the source.
TEST_F(DocsNavigation, TheContextStaysWithTheSourcesHostAndMainFrame)
{
    // A second source on the other host, which links into it switch to.
    UserDefaults::standard().setObject(QVariantList { QVariantMap { { "uuid", "6A1B7C2D-0E3F-4A5B-8C9D-0E1F2A3B4C5D" },
                                           { "Name", "Local Ref" }, { "Type", 0 },
                                           { "URL", site.url(QStringLiteral("/ref?q={query}"), QStringLiteral("localhost")) },
                                           { "Enabled", true } } },
        QStringLiteral("GlobalDocs"));
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("framed = 1\ngetcwd = 2\n");
    click(2);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("framed")));
    EXPECT_EQ(context(QStringLiteral("query")), QStringLiteral("framed"));
    ASSERT_TRUE(waitUntil([&] { return !site.requestsLike(QStringLiteral("GET /report")).isEmpty(); }, 20000));
    // The page reports through this request what its frame finds. One report saying undefined,
    // next to the main page's context checked above, shows that the frame was left out.
    EXPECT_EQ(site.requestsLike(QStringLiteral("GET /report")), QStringList { QStringLiteral("GET /report?context=undefined") });

    // A link to a host no source has never switches; a captcha page of a source's host does not either.
    click(text().indexOf(QStringLiteral("getcwd")) + 1);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("getcwd docs")));
    EXPECT_TRUE(waitUntil([&] { return sources().join(", ") == QLatin1String("[Python], pydoc, Local Ref, Find On Page"); }))
        << sources().join(", ").toStdString();
    // Navigation counts as the user's only once the panel's own load is over, so the script waits
    // before it moves on.
    processEvents(300);
    // The address lies on localhost, the host of Local Ref, so by its host alone it would switch
    // the source. The closing 'ok' gives the script a plain result.
    evaluate(QStringLiteral("location.href = %1; 'ok'").arg(QStringLiteral("'") + site.url(QStringLiteral("/Captcha.html"), QStringLiteral("localhost")) + QStringLiteral("'")));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page Captcha.html")));
    EXPECT_TRUE(waitUntil([&] { return sources().join(", ") == QLatin1String("[Python], pydoc, Local Ref, Find On Page"); }))
        << sources().join(", ").toStdString();

    // Following a link into the other source's site: the context goes, and that source becomes current
    // without a lookup.
    click(text().indexOf(QStringLiteral("getcwd")) + 1);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("getcwd docs")));
    processEvents(300);
    // From here on the log holds only what the link causes.
    site.requests.clear();
    evaluate(QStringLiteral("document.getElementById('away').click(); 'ok'"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page away.html")));
    EXPECT_EQ(context(QStringLiteral("query")), QStringLiteral("undefined")) << "the page of another host got the lookup";
    EXPECT_TRUE(waitUntil([&] { return sources().join(", ") == QLatin1String("Python, pydoc, [Local Ref], Find On Page"); }))
        << sources().join(", ").toStdString();
    // Local Ref became current, yet its own /ref address was not requested: the switch must not
    // replace the page just opened.
    EXPECT_TRUE(site.requestsLike(QStringLiteral("GET /ref")).isEmpty());
}

// A completion can bring the address of its page along as docsURL. The lookup object is called
// directly here, as no completion menu is involved.
TEST_F(DocsNavigation, ACompletionsOwnPageIsShownAsItIs)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("pass\n");
    DocumentationLookup* lookup = document().documentationPanel()->documentationLookup();
    const QVariantMap editorContext { { "line", "pass" }, { "location", 0 } };
    lookup->lookup(QStringLiteral("pass"), { { "docsURL", site.url(QStringLiteral("/exact.html?a=1+2")) } }, editorContext, true, false);
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page exact.html")));
    // The address has to arrive unchanged: the plus sign may become neither a space nor an escape.
    EXPECT_EQ(site.requestsLike(QStringLiteral("GET /exact.html")), QStringList { QStringLiteral("GET /exact.html?a=1+2") });
    // No word was searched for, so the field stays empty. The fallback lookup below does fill it.
    EXPECT_TRUE(searchField()->text().isEmpty());

    // Another scheme is no page of the web: the source's own page is looked up instead.
    lookup->lookup(QStringLiteral("pass"), { { "docsURL", "file:///etc/passwd" } }, editorContext, true, false);
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page pass.html")));
    EXPECT_EQ(searchField()->text(), QStringLiteral("pass"));
}

// Goes through the possible outcomes of a probe in turn. A redirect to a web page is followed and
// a plain 200 falls back to the source's own page; an error or a redirect to another scheme leaves
// the current page alone.
TEST_F(DocsNavigation, TheWebSearchProbeFollowsOnlyWebRedirects)
{
    // A fatal assertion inside a helper returns only from that helper, so the test has to ask for
    // it and stop by itself.
    useWebSearchProbe(true);
    if (HasFatalFailure())
        return;
    // One prepared search reply: the word that selects it, the status, and the redirect target.
    // With an empty target no Location header is sent.
    struct Probe {
        const char* query;
        int status;
        QByteArray location;
    };
    const Probe probes[] = { { "hit", 302, "/lib/found.html" }, { "plain", 200, {} }, { "missing", 404, {} },
        { "secret", 302, "file:///etc/passwd" }, { "mail", 302, "mailto:someone@example.org" } };
    site.route = [&](const QString& target) -> Site::Answer {
        if (!target.startsWith(QLatin1String("/search")))
            return answer(target);
        for (const Probe& probe : probes) {
            // The probe sends the word followed by a plus and the site filter, as in q=hit+site:…,
            // so the plus marks the end of the word.
            if (target.contains(QString::fromLatin1(probe.query) + QLatin1Char('+')))
                return { probe.status, probe.location.isEmpty() ? QByteArray() : "Location: " + probe.location + "\r\n", {} };
        }
        // A search for a word outside the table gets an error, so it cannot pass for one of the
        // prepared cases.
        return { 500, {}, {} };
    };
    Handoffs handoffs;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &handoffs, "open");
    DocumentationLookup* lookup = document().documentationPanel()->documentationLookup();
    const QVariantMap editorContext { { "line", "pass" }, { "location", 0 } };
    const QString site127 = QStringLiteral("127.0.0.1:%1").arg(site.server.serverPort());

    // The autolookups the completion menu makes, one per probe.
    lookup->lookup(QStringLiteral("hit"), {}, editorContext, true, true);
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page found.html"))) << site.requests.join(", ").toStdString();
    // HEAD asks for the headers alone, which is enough to see a redirect. The site filter limits
    // the search to the source's own host and port.
    EXPECT_EQ(site.requests.value(0), QStringLiteral("HEAD /search?btnI=I&q=hit+site:%1").arg(site127));

    lookup->lookup(QStringLiteral("plain"), {}, editorContext, true, true);
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page plain.html"))) << site.requests.join(", ").toStdString();

    for (const char* refused : { "missing", "secret", "mail" }) {
        site.requests.clear();
        lookup->lookup(QString::fromLatin1(refused), {}, editorContext, true, true);
        ASSERT_TRUE(waitUntil([&] { return !site.requests.isEmpty(); })) << refused;
        processEvents(500);
        // One request means the probe alone: unlike the plain 200, these replies are not followed
        // by a lookup of the source's page. The half second before gives such a request time to
        // show up.
        EXPECT_EQ(site.requests.size(), 1) << refused << ": " << site.requests.join(", ").toStdString();
        EXPECT_FALSE(pageAreaHidden()) << refused << " left the panel blank";
        EXPECT_EQ(pageTitle(), QStringLiteral("Page plain.html")) << refused;
    }
    EXPECT_TRUE(handoffs.urls.isEmpty());
    // The handler is registered for the whole process, so it is removed before other tests run.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

// With the web-search source switched off, the word goes to no search engine: the source's own page is
// looked up as it would be without the probe.
TEST_F(DocsNavigation, TheWebSearchProbeSendsNothingWhileTheWebSearchSourceIsOff)
{
    useWebSearchProbe(false);
    if (HasFatalFailure())
        return;
    // A probe sent by mistake would be redirected to found.html, so the title Page hit.html can
    // only come from the source's own address.
    site.route = [&](const QString& target) -> Site::Answer {
        if (target.startsWith(QLatin1String("/search")))
            return { 302, "Location: /lib/found.html\r\n", {} };
        return answer(target);
    };
    DocumentationLookup* lookup = document().documentationPanel()->documentationLookup();
    lookup->lookup(QStringLiteral("hit"), {}, { { "line", "pass" }, { "location", 0 } }, true, true);
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page hit.html"))) << site.requests.join(", ").toStdString();
    for (const QString& request : std::as_const(site.requests))
        EXPECT_FALSE(request.contains(QLatin1String("/search"))) << request.toStdString();
}

TEST_F(DocsNavigation, ARefinementThePageShowsItselfAddsNoHistory)
{
    // The source's script shows queries of up to four letters in place, and leaves longer ones to a load.
    const QString folder = LanguageController::shared().docsDirectoryForLanguage(python) + QLatin1Char('/') + PythonSource;
    ASSERT_TRUE(QDir().mkpath(folder));
    // The panel picks up a source's script from the language's documentation folder, in a
    // subfolder named by the source's identifier.
    QFile script(folder + QStringLiteral("/script.js"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Returning true tells the panel that the page has shown the query itself, false asks for a
    // load. So stri (four letters) only changes the title, while strin (five) is loaded.
    script.write("function QuorvelDocsContextUpdate() { if (QuorvelDocsContext.query.length > 4) return false;"
                 " document.title = 'Updated ' + QuorvelDocsContext.query; return true; }\n");
    script.close();
    // Without {query} the address is the same for each word, so a refined query need not lead to
    // another page.
    useSource(site.url(QStringLiteral("/ref.html")));
    openPython("pass\n");
    searchField()->setFocus();
    type(QStringLiteral("str"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page ref.html")));
    ASSERT_TRUE(waitUntil([&] { return !site.requests.isEmpty(); }));
    // Lets the first load settle, so that the next letter refines a page already shown.
    processEvents(300);

    type(QStringLiteral("i"));
    EXPECT_TRUE(waitForTitle(QStringLiteral("Updated stri"))) << pageTitle().toStdString();
    EXPECT_EQ(site.requestsLike(QStringLiteral("GET /ref.html")).size(), 1);
    EXPECT_EQ(historyMenu("docsBackMenu"), QStringList { QStringLiteral("Empty Page") });

    // The page declines: the location is replaced, still without a new history item.
    type(QStringLiteral("n"));
    EXPECT_TRUE(waitUntil([&] { return site.requestsLike(QStringLiteral("GET /ref.html")).size() == 2; }, 20000));
    EXPECT_TRUE(waitForTitle(QStringLiteral("Page ref.html")));
    EXPECT_EQ(historyMenu("docsBackMenu"), QStringList { QStringLiteral("Empty Page") });
    // The script lies in the language's folder and not in a temporary one, so it would outlast the
    // test.
    QFile::remove(script.fileName());
}

TEST_F(DocsNavigation, OfflineTellsThatAConnectionIsNeeded)
{
    useSource(QStringLiteral("http://docs.nowhere.invalid/{query}"));
    // Without pydoc, which offline lookups fall back to.
    LanguageController::shared().setValue(QVariantList { python->arrayValue(LanguageKey::Docs).value(0) }, LanguageKey::Docs, python->uuid());
    // The host name ends in .invalid, which is reserved and never resolves, so the lookup fails as
    // it does without a network.
    openPython("pass\n");
    click(1);
    press(QStringLiteral("Ctrl+I"));
    auto* label = panelView()->findChild<QLabel*>(QStringLiteral("docsErrorLabel"));
    // Failing to resolve a name can take some time, hence the long limit.
    ASSERT_TRUE(waitUntil([&] { return label->isVisible(); }, 20000));
    EXPECT_TRUE(label->text().startsWith(QLatin1String("An internet connection is required"))) << label->text().toStdString();
}

} // namespace
} // namespace qv::e2e

#include "docs_navigation_e2e_test.moc"
