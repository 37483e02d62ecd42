/*
 * Drives a real KQWebView in a shown window and checks what reaches the outside: script results,
 * messages, find counts, history, titles, scroll offsets and the developer tools. A test loads a
 * page from a string or from the fixture's temporary folder, waits for the load signal, and then
 * reads the outcome through synchronous JavaScript, a notification, a signal or a recording
 * delegate. The page's content runs in another process, so expected changes are polled in the
 * event loop under a time limit. Where something must not happen, the loop first runs for a fixed
 * time, so a late event still has its chance to show.
 */
#include "docs/find_in_page_script.h"
#include "docs/kq_web_view.h"
#include "platform/notification_center.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace qv {
namespace {

constexpr auto Needle = "needle";

// Twelve hits of "needle", two of them split across elements, one hidden (not counted) and one in a
// script (not marked).
constexpr auto FindPage = R"(<!doctype html><html><head><title>Find</title>
<script>var ignored = 'needle';</script></head><body>
<p>needle one, needle two, NEEDLE three</p>
<p>ne<b>edl</b>e four, <i>needle</i> five</p>
<p>needle six needle seven needle eight</p>
<p style="display:none">needle hidden</p>
<p>nee<span>dle</span> nine; needle ten; needle eleven; needle twelve</p>
<p>'); alert(1); (' and a"b\c</p>
</body></html>)";

// Tells whether query text ran as script: the find test searches for text holding alert(1), which
// would raise the count if it got out of its string literal.
class AlertCounter : public KQWebViewUIDelegate {
public:
    bool runJavaScriptAlertPanel(KQWebView&, const QString&) override
    {
        ++alerts;
        return true;
    }
    int alerts = 0;
};

// Writes the delegate calls down as strings in the order they come, so a test can compare order
// and arguments with one list comparison. Positions appear as their integer values, which the
// expectations below give as 0 for None, 1 for Bottom, 2 for Right and 3 for Detached.
class RecordingDelegate : public KQWebViewDelegate {
public:
    std::optional<bool> adjustViewsForPendingWebInspectorPosition(
        KQWebView& view, WebInspectorPosition position, double minWidth, double minHeight) override
    {
        // Seven decimals make the height's precision part of the check: a third of 1000 held as a
        // float prints 333.3333435, as a double it would print 333.3333333.
        calls << QStringLiteral("adjust %1 %2 %3").arg(int(position)).arg(minWidth).arg(minHeight, 0, 'f', 7);
        return acceptAdjusting;
    }
    void webInspectorPositionDidChange(KQWebView& view) override
    {
        // Reads the position back from the view at the time of the call, so the record shows
        // whether the new position is already in place when the delegate is told.
        calls << QStringLiteral("changed %1").arg(int(view.webInspectorPosition()));
    }
    // The answer given to an offer to make room. It starts as true, and the full-screen case sets
    // it to false.
    bool acceptAdjusting = true;
    QStringList calls;
};

// GoogleTest builds a new fixture for each test, so window, folder and view start fresh and no
// history, script or handler carries over.
class KQWebViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(900, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new KQWebView(&window);
        layout->addWidget(view);
        window.show();
        // Later tests send mouse and key events and measure scroll offsets, which need a window
        // that is really on screen. A failure here is fatal, so GoogleTest skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // The view is also a child of the window. Deleting it here takes it out of the window's
        // children, so the window's destructor, which runs after TearDown, does not delete it
        // again.
        delete view;
    }

    // Returns the full path. The QFile is closed by its destructor on return, so the bytes are on
    // disk before a caller loads the path. Writing to a name already used replaces the content.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Returns true when a load finished within 20 s and reported success. A timeout and a failed
    // load both give false, so callers assert on it before they look at the page.
    bool loadAndWait(const std::function<void()>& load)
    {
        // The spy has to exist before load() runs, or a finish signalled early would be missed and
        // the wait would last its full 20 s.
        QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
        load();
        return waitInEventLoop([&] { return !finished.isEmpty(); }, 20000) && finished.last().at(0).toBool();
    }
    bool loadFile(const QString& path)
    {
        return loadAndWait([&] { view->loadFileURL(QUrl::fromLocalFile(path), QUrl::fromLocalFile(folder.path())); });
    }

    // Finds and waits for the page's answer.
    QString find(const QString& query, bool forward = true)
    {
        QString result;
        bool answered = false;
        // Registered before the search starts, so an answer posted while searchFor is still
        // running is caught too. The lambda writes to the two locals above by reference.
        ObserverToken token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("WebViewDidFinishHighlightingQueryNotification"), view, [&](const Notification& note) {
                result = note.userInfo.value(QStringLiteral("resultString")).toString();
                answered = true;
            });
        // A refused search posts no answer to wait for. The bracketed texts can't equal a count
        // such as 1/12, so a failed comparison shows whether the search was refused or stayed
        // unanswered.
        if (!view->searchFor(query, forward, false, true))
            return QStringLiteral("(not run)");
        if (!waitInEventLoop([&] { return answered; }, 10000))
            return QStringLiteral("(no answer)");
        return result;
    }

    // Counts marked elements, not hits. A hit split over several elements can take one mark for
    // each piece, so the number may be above the hit count, and the find test asks for at least
    // 12.
    int markCount() { return view->evaluateJavaScriptSynchronously(QStringLiteral("document.querySelectorAll('[data-markjs]').length")).toInt(); }

    QTemporaryDir folder;
    QWidget window;
    KQWebView* view = nullptr;
};

TEST(FindInPageScript, QueriesReachTheScriptAsDataOnly)
{
    // Holds what could end a JavaScript string or an inline script early: both kinds of quote, a
    // backslash, line breaks, a closing script tag and U+2028, which older JavaScript counts as a
    // line end inside a string.
    const QString hostile = QStringLiteral("'); alert(1); ('\\\n\r\"</script>\u2028");
    const QString script = findInPageScript(QStringLiteral("/*lib*/"), std::nullopt, hostile, true, false, true);
    EXPECT_TRUE(script.contains(javaScriptStringLiteral(hostile)));
    // The query appears once, as one literal: no other copy of it is spliced into the text.
    EXPECT_EQ(script.count(QStringLiteral("alert(1)")), 1);
    // The literal is wrapped in double quotes, so a single quote stays bare, while double quote,
    // backslash and newline each get a backslash.
    EXPECT_EQ(javaScriptStringLiteral(QStringLiteral("a'b\"c\\d\n")), QStringLiteral("\"a'b\\\"c\\\\d\\n\""));
}

TEST_F(KQWebViewTest, SynchronousEvaluationAnswersOrGivesUpAfterASecond)
{
    ASSERT_TRUE(loadAndWait([&] { view->loadHTMLString(QStringLiteral("<p>x</p>"), QUrl()); }));
    EXPECT_EQ(view->evaluateJavaScriptSynchronously(QStringLiteral("1+1")).toInt(), 2);
    // A null result and a thrown error both come back as an invalid QVariant, the same as the
    // timeout below. A caller can't tell the three apart from the value alone.
    EXPECT_FALSE(view->evaluateJavaScriptSynchronously(QStringLiteral("null")).isValid());
    EXPECT_FALSE(view->evaluateJavaScriptSynchronously(QStringLiteral("throw new Error('x')")).isValid());

    // A script that answers only after 1.5 s: the wait ends after 1 s, before the answer (however late a
    // loaded machine runs the script, it answers 1.5 s after it began), and the event loop ran meanwhile.
    int ticks = 0;
    // Shows that the wait runs the event loop. A wait that blocked the thread would leave ticks at
    // 0. About 50 ticks fit into one second, but two are enough, so a slow machine still passes.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer timer;
    timer.start();
    const QVariant late = view->evaluateJavaScriptSynchronously(
        QStringLiteral("var t = Date.now(); while (Date.now() - t < 1500) {} 5"));
    const qint64 waited = timer.elapsed();
    EXPECT_FALSE(late.isValid());
    EXPECT_GE(waited, 1000);
    EXPECT_GE(ticks, 2);
}

TEST_F(KQWebViewTest, ScriptMessagesComeOnlyFromTheWrappersWorld)
{
    QVariantList received;
    EXPECT_TRUE(view->addScriptMessageHandler([&](const QVariant& body) { received << body; }, QStringLiteral("ready")));
    // Registration can be refused: the name openFile gets false where ready got true, so the
    // return value matters.
    EXPECT_FALSE(view->addScriptMessageHandler([](const QVariant&) { }, QStringLiteral("openFile")));
    // Our script posts an object (dropped) and then true; the page's own scripts, in the main frame and
    // in a cross-origin frame, find no bridge.
    view->addUserScript(QStringLiteral("webkit.messageHandlers.ready.postMessage({path: '/etc/passwd'});"
                                       "webkit.messageHandlers.ready.postMessage(true);"),
        KQWebView::UserScriptInjectionTime::AtDocumentEnd, true);
    // A data: URL has an opaque origin, which makes this frame cross-origin to the page. Each
    // attempt has its own try, so the first one's failure does not stop the second. The text uses
    // single quotes because it is put into a double-quoted src attribute below.
    const QString iframe = QStringLiteral(
        "data:text/html,<script>try { webkit.messageHandlers.ready.postMessage('frame') } catch (e) {}"
        "try { parent.webkit.messageHandlers.ready.postMessage('frame via parent') } catch (e) {}</script>");
    const QString page = QStringLiteral(
        "<!doctype html><script>try { webkit.messageHandlers.ready.postMessage('page') } catch (e) {}</script>"
        "<iframe src=\"%1\"></iframe>").arg(iframe);
    ASSERT_TRUE(loadAndWait([&] { view->loadHTMLString(page, QUrl(QStringLiteral("https://docs.example/"))); }));
    ASSERT_TRUE(waitInEventLoop([&] { return !received.isEmpty(); }, 10000));
    // A condition that is never true turns the wait into a pause that keeps events flowing. The
    // first message has arrived by now, and stray ones from the page or the frame get another 500
    // ms before the list is compared.
    waitInEventLoop([] { return false; }, 500);
    EXPECT_EQ(received, QVariantList { true });

    // The handler goes but the user script was not removed, so the second load would deliver true
    // again if the handler were still registered.
    view->removeScriptMessageHandlerForName(QStringLiteral("ready"));
    received.clear();
    ASSERT_TRUE(loadAndWait([&] { view->loadHTMLString(page, QUrl(QStringLiteral("https://docs.example/"))); }));
    waitInEventLoop([] { return false; }, 500);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(KQWebViewTest, UserScriptsRunInOrderAndMainFrameOnlyOnesSkipFrames)
{
    // This end script is added before the start script, yet the expected order is SE: the
    // injection time decides, not the order of adding, which would give ES. The result is also
    // copied to a data attribute, so it can be read from outside a frame through its document.
    view->addUserScript(QStringLiteral("document.documentElement.dataset.end = (window.order = (window.order || '') + 'E')"),
        KQWebView::UserScriptInjectionTime::AtDocumentEnd, false);
    view->addUserScript(QStringLiteral("window.order = (window.order || '') + 'S'"),
        KQWebView::UserScriptInjectionTime::AtDocumentStart, false);
    view->addUserScript(QStringLiteral("document.documentElement.dataset.mainOnly = 'yes'"),
        KQWebView::UserScriptInjectionTime::AtDocumentEnd, true);
    // A srcdoc frame takes its parent's origin, so contentDocument is reachable here. With a data:
    // URL, as in the test above, it would be null.
    const QString page = QStringLiteral("<!doctype html><p>main</p><iframe srcdoc=\"<p>inner</p>\"></iframe>");
    ASSERT_TRUE(loadAndWait([&] { view->loadHTMLString(page, QUrl(QStringLiteral("https://docs.example/"))); }));
    const QString frame = QStringLiteral("document.querySelector('iframe').contentDocument.documentElement.dataset");
    EXPECT_EQ(view->evaluateJavaScriptSynchronously(QStringLiteral("window.order")).toString(), QStringLiteral("SE"));
    EXPECT_EQ(view->evaluateJavaScriptSynchronously(QStringLiteral("document.documentElement.dataset.mainOnly")).toString(),
        QStringLiteral("yes"));
    // The frame's value is polled because the load signal is not taken as proof that the frame's
    // scripts have run. Once SE is there they have, and the missing mainOnly on the next line
    // means something.
    EXPECT_TRUE(waitInEventLoop([&] { return view->evaluateJavaScriptSynchronously(frame + ".end").toString() == "SE"; }, 5000));
    EXPECT_FALSE(view->evaluateJavaScriptSynchronously(frame + ".mainOnly").isValid());

    view->removeAllUserScripts();
    ASSERT_TRUE(loadAndWait([&] { view->loadHTMLString(page, QUrl(QStringLiteral("https://docs.example/"))); }));
    EXPECT_FALSE(view->evaluateJavaScriptSynchronously(QStringLiteral("window.order")).isValid());
}

TEST_F(KQWebViewTest, FindCountsHitsAndMovesThroughThem)
{
    AlertCounter alerts;
    view->setUIDelegate(&alerts);
    const QString path = writeFile(QStringLiteral("find.html"), FindPage);
    ASSERT_TRUE(loadFile(path));

    EXPECT_FALSE(view->searchFor(QString(), true, false, true)) << "a first empty find does nothing";
    // The first find lands on hit 1, and repeating the same query moves on from the current hit:
    // 1, 2, 3, then one step backward to 2. The total stays 12 throughout.
    EXPECT_EQ(find(Needle), QStringLiteral("1/12"));
    EXPECT_EQ(find(Needle), QStringLiteral("2/12"));
    EXPECT_EQ(find(Needle), QStringLiteral("3/12"));
    EXPECT_EQ(find(Needle, false), QStringLiteral("2/12"));
    EXPECT_GE(markCount(), 12);

    // Quotes, backslashes and script text are searched for as they are.
    const struct {
        const char* query;
        const char* result;
    } literal[] = {
        { "'); alert(1); ('", "1/1" },
        { "a\"b\\c", "1/1" },
        { "alert(2)", "0" },
    };
    // These run on the same page, one after the other, and a changed query starts again at its
    // first hit. The last text is not on the page, and no hits are reported as a bare 0 instead of
    // 0/0.
    for (const auto& row : literal) {
        SCOPED_TRACE(row.query);
        EXPECT_EQ(find(QString::fromUtf8(row.query)), QString::fromUtf8(row.result));
    }
    EXPECT_EQ(alerts.alerts, 0);

    // An empty query removes the highlights.
    EXPECT_TRUE(view->searchFor(QString(), true, false, true));
    // The same empty query was refused before the first find, but is accepted now that there is a
    // search to end. The marks are polled because searchFor returning true does not mean they are
    // gone yet.
    EXPECT_TRUE(waitInEventLoop([&] { return markCount() == 0; }, 5000));

    // A load clears find in page; the next find sets the highlighter up again, also after a reload.
    ASSERT_TRUE(loadFile(path));
    // With the query forgotten, searching for the same word counts as a new search. If it were
    // kept, the next find could step on to a later hit instead of answering 1/12.
    EXPECT_EQ(view->textFindQuery(), QString());
    EXPECT_EQ(find(Needle), QStringLiteral("1/12"));
    ASSERT_TRUE(loadAndWait([&] { view->reload(); }));
    EXPECT_EQ(find(Needle), QStringLiteral("1/12"));
}

TEST_F(KQWebViewTest, HistoryMenusListTheNearestPageFirst)
{
    QStringList paths;
    for (const char* name : { "one", "two", "three" })
        paths << writeFile(QStringLiteral("%1.html").arg(name), QStringLiteral("<title>%1</title><p>%1").arg(name).toUtf8());
    // Has no title element, so the menu has to fall back to the page's URL, which the forward list
    // is checked for below.
    paths << writeFile(QStringLiteral("untitled.html"), "<p>no title");
    QToolButton back, forward;
    view->setBackForwardButtons(&back, &forward);
    for (const QString& path : paths)
        ASSERT_TRUE(loadFile(path));
    EXPECT_TRUE(back.isEnabled());
    // The four loads leave the history at the untitled page, its newest entry: three pages lie
    // behind it and none ahead.
    EXPECT_FALSE(forward.isEnabled());

    const auto titles = [&](bool isBack) {
        QMenu menu;
        view->fillHistoryMenu(menu, isBack);
        QStringList list;
        for (QAction* action : menu.actions())
            list << action->text();
        return list;
    };
    EXPECT_EQ(titles(true), (QStringList { "three", "two", "one" }));
    ASSERT_TRUE(loadAndWait([&] { view->goBack(); }));
    ASSERT_TRUE(loadAndWait([&] { view->goBack(); }));
    // Two steps back lead from the untitled page over three to two. Ahead are now three and the
    // untitled page, nearest first, and behind is page one alone, which is why the menu built next
    // must have a single entry.
    EXPECT_EQ(titles(false), (QStringList { "three", QUrl::fromLocalFile(paths[3]).toString() }));
    EXPECT_TRUE(forward.isEnabled());

    // A history item chosen from the menu is gone to.
    QMenu menu;
    view->fillHistoryMenu(menu, true);
    ASSERT_EQ(menu.actions().size(), 1);
    ASSERT_TRUE(loadAndWait([&] { menu.actions().first()->trigger(); }));
    EXPECT_EQ(view->URL(), QUrl::fromLocalFile(paths[0]));

    // At page one nothing lies behind and three pages lie ahead, so it is the forward list turning
    // empty that proves the clearing.
    view->clearBackForwardList();
    EXPECT_TRUE(titles(true).isEmpty());
    EXPECT_TRUE(titles(false).isEmpty());
    EXPECT_FALSE(view->canGoBack());
    EXPECT_FALSE(back.isEnabled());
}

TEST_F(KQWebViewTest, PageTitleWaitsBeforeItEmpties)
{
    ASSERT_TRUE(loadFile(writeFile(QStringLiteral("titled.html"), "<title>Old</title><p>x")));
    ASSERT_TRUE(waitInEventLoop([&] { return view->pageTitle() == "Old"; }, 5000));
    EXPECT_EQ(view->pageURL(), view->URL());

    // The engine shows an untitled page by its URL: that reaches pageTitle only once it lasted 0.1 s, and
    // a new title within that time replaces the old one at once.
    QSignalSpy changes(view, &KQWebView::pageTitleChanged);
    // The title is blank for about 30 ms, less than the 0.1 s it must last, so pageTitle goes
    // straight from Old to New. A count of 1 shows that the blank stage was not passed on; with it
    // there would be two changes.
    view->evaluateJavaScript(QStringLiteral("document.title = ''; setTimeout(function () { document.title = 'New' }, 30)"));
    ASSERT_TRUE(waitInEventLoop([&] { return view->pageTitle() == "New"; }, 5000));
    EXPECT_EQ(changes.count(), 1);
    view->evaluateJavaScript(QStringLiteral("document.title = ''"));
    ASSERT_TRUE(waitInEventLoop([&] { return view->title() != "New"; }, 5000));
    // title() has already moved on while pageTitle() still holds New. This can be seen only within
    // the 0.1 s delay, so it is checked directly after the wait, and the next line waits for the
    // two to agree again.
    EXPECT_EQ(view->pageTitle(), QStringLiteral("New"));
    EXPECT_TRUE(waitInEventLoop([&] { return view->pageTitle() == view->title(); }, 5000));
}

TEST_F(KQWebViewTest, ScrollPositionSurvivesAReloadAndTheDOMPositionIsRestored)
{
    QByteArray tall = "<!doctype html><body>";
    // With 300 paragraphs the page is far taller than 2000 px plus the window's 700, so the scroll
    // offset is not cut short at the page's end. The ids let the test name the paragraph at the
    // top.
    for (int i = 0; i < 300; ++i)
        tall += "<p id=p" + QByteArray::number(i) + ">paragraph " + QByteArray::number(i) + "</p>";
    ASSERT_TRUE(loadFile(writeFile(QStringLiteral("tall.html"), tall)));
    view->evaluateJavaScriptSynchronously(QStringLiteral("window.scrollTo(0, 2000)"));
    ASSERT_TRUE(waitInEventLoop([&] { return view->evaluateJavaScriptSynchronously("window.scrollY").toInt() == 2000; }, 5000));
    ASSERT_TRUE(loadAndWait([&] { view->reload(); }));
    EXPECT_TRUE(waitInEventLoop([&] { return view->evaluateJavaScriptSynchronously("window.scrollY").toInt() == 2000; }, 5000));

    // Saved before a zoom and restored after it, the top paragraph is at the top again.
    view->saveDOMScrollPosition();
    // Saving leaves the position in a global of the page. Its start container is a text node, so
    // the paragraph with the id is the parent element.
    const QString top = view->evaluateJavaScriptSynchronously(QStringLiteral("_qvDOMScrollPosition.startContainer.parentElement.id")).toString();
    ASSERT_FALSE(top.isEmpty());
    // After the zoom a pixel offset need not stand for the same text any more, whereas the saved
    // node does. The check below allows just under 2 px for rounding.
    view->setMagnification(2.0);
    view->restoreDOMScrollPosition();
    EXPECT_TRUE(waitInEventLoop([&] {
        return view->evaluateJavaScriptSynchronously(
                       QStringLiteral("Math.abs(document.getElementById('%1').getBoundingClientRect().top) < 2").arg(top))
            .toBool();
    }, 5000));
    view->scrollToBeginningOfDocument();
    EXPECT_TRUE(waitInEventLoop([&] { return view->evaluateJavaScriptSynchronously("window.scrollY").toInt() == 0; }, 5000));
}

TEST_F(KQWebViewTest, KillWebProcessEndsTheContentProcess)
{
    ASSERT_TRUE(loadAndWait([&] { view->loadHTMLString(QStringLiteral("<p>x</p>"), QUrl()); }));
    const qint64 pid = view->page()->renderProcessPid();
    // Without a running content process there would be nothing to end, so the test stops here if
    // the pid is not positive.
    ASSERT_GT(pid, 0);
    QSignalSpy terminated(view->page(), &QWebEnginePage::renderProcessTerminated);
    view->killWebProcess();
    ASSERT_TRUE(waitInEventLoop([&] { return !terminated.isEmpty(); }, 10000));
    // The status has to be the killed one, which sets a deliberate end apart from a crash or a
    // normal exit.
    EXPECT_EQ(terminated.first().at(0).value<QWebEnginePage::RenderProcessTerminationStatus>(),
        QWebEnginePage::KilledTerminationStatus);
}

TEST_F(KQWebViewTest, DeveloperToolsToggleWithTheKeyAndMoveWhereAsked)
{
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    ASSERT_TRUE(loadAndWait([&] { view->loadHTMLString(QStringLiteral("<p>page</p>"), QUrl()); }));
    // Opening at the bottom and closing again gives the tools a last position for the key to
    // return to.
    view->setWebInspectorPosition(WebInspectorPosition::Bottom);
    view->setWebInspectorPosition(WebInspectorPosition::None);
    // The delegate may be told after the setter has returned. The pause lets those calls arrive
    // before the list is cleared, or they would be counted among the ones checked below.
    waitInEventLoop([] { return false; }, 50);
    delegate.calls.clear();

    // Ctrl+Alt+I in the page opens them where they were last, and closes them again.
    QWidget* page = view->webView()->focusProxy();
    ASSERT_TRUE(page);
    page->setFocus();
    QTest::keyClick(page, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitInEventLoop([&] { return delegate.calls.size() == 1; }, 2000));
    QWebEngineView* inspector = nullptr;
    EXPECT_EQ(view->webInspectorPosition(&inspector), WebInspectorPosition::Bottom);
    ASSERT_TRUE(inspector);
    EXPECT_TRUE(inspector->isVisible());
    EXPECT_EQ(view->page()->devToolsPage(), inspector->page());
    QTest::keyClick(view->webView()->focusProxy(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view->webInspectorPosition(), WebInspectorPosition::None);
    EXPECT_FALSE(view->page()->devToolsPage());
    // The position is checked right after the key, but the delegate's call is waited for because
    // it can come later through the event loop.
    ASSERT_TRUE(waitInEventLoop([&] { return delegate.calls.size() == 2; }, 2000));
    EXPECT_EQ(delegate.calls, (QStringList { "changed 1", "changed 0" }));

    // Each place, and the delegate told after each change; asking for the current place does nothing.
    const struct {
        WebInspectorPosition position;
        // The calls expected for this move, joined by a bar. An empty text means the delegate must
        // hear nothing. The rows depend on their order, since each move starts from where the one
        // before it ended.
        const char* calls;
    } moves[] = {
        { WebInspectorPosition::Right, "changed 2" },
        { WebInspectorPosition::Right, "" },
        { WebInspectorPosition::Detached, "changed 3" },
        // From a window to the page: the delegate is offered to make room once, then it docks.
        { WebInspectorPosition::Bottom, "adjust 1 500 333.3333435|changed 1" },
        { WebInspectorPosition::None, "changed 0" },
        { WebInspectorPosition::None, "" },
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(int(move.position));
        delegate.calls.clear();
        view->setWebInspectorPosition(move.position);
        // Skipping empty parts matters for the rows without calls: an empty text would otherwise
        // split into one empty entry and not match an empty list. The Bottom row splits into two
        // entries, the adjust call and then the change.
        const QStringList expected = QString::fromLatin1(move.calls).split('|', Qt::SkipEmptyParts);
        waitInEventLoop([&] { return delegate.calls.size() >= expected.size() && view->webInspectorPosition() == move.position; }, 3000);
        // The wait above ends as soon as enough calls are in, at once when none are expected. This
        // pause gives surplus calls time to show up before the exact comparison.
        waitInEventLoop([] { return false; }, 50);
        EXPECT_EQ(delegate.calls, expected);
        EXPECT_EQ(view->webInspectorPosition(), move.position);
        QWebEngineView* shown = nullptr;
        view->webInspectorPosition(&shown);
        // The optional out parameter yields the view holding the tools, or null when they are
        // closed. Detached, that view sits in a window of its own; docked, it is inside the
        // KQWebView.
        EXPECT_EQ(shown != nullptr, move.position != WebInspectorPosition::None);
        if (move.position == WebInspectorPosition::Detached) {
            ASSERT_TRUE(view->webInspectorWindow());
            EXPECT_TRUE(view->webInspectorWindow()->isVisible());
            EXPECT_TRUE(view->webInspectorWindow()->isAncestorOf(shown));
        } else if (shown) {
            EXPECT_TRUE(view->isAncestorOf(shown));
        }
    }

    // The tools' own close button closes them.
    view->setWebInspectorPosition(WebInspectorPosition::Right);
    // The inspector is fetched again, because the pointer from the key test dates from before the
    // tools were closed and reopened.
    ASSERT_EQ(view->webInspectorPosition(&inspector), WebInspectorPosition::Right);
    // Emits the signal that the engine sends when a page asks to be closed, so no click into the
    // tools' own content is needed.
    Q_EMIT inspector->page()->windowCloseRequested();
    EXPECT_TRUE(waitInEventLoop([&] { return view->webInspectorPosition() == WebInspectorPosition::None; }, 3000));

    // A detached inspector in full screen leaves it before it docks.
    delegate.acceptAdjusting = false;
    view->setWebInspectorPosition(WebInspectorPosition::Detached);
    ASSERT_TRUE(waitInEventLoop([&] { return view->webInspectorPosition() == WebInspectorPosition::Detached; }, 3000));
    view->webInspectorWindow()->showFullScreen();
    ASSERT_TRUE(view->webInspectorWindow()->isFullScreen());
    // A QPointer turns null if docking deletes the window. The check after the move accepts either
    // a window that is gone or one that has left full screen.
    QPointer<QWidget> detachedWindow = view->webInspectorWindow();
    view->setWebInspectorPosition(WebInspectorPosition::Bottom);
    EXPECT_TRUE(waitInEventLoop([&] { return view->webInspectorPosition() == WebInspectorPosition::Bottom; }, 3000));
    EXPECT_TRUE(!detachedWindow || !detachedWindow->isFullScreen());
    view->setWebInspectorPosition(WebInspectorPosition::None);

    // Closing the detached window closes the inspector.
    view->setWebInspectorPosition(WebInspectorPosition::Detached);
    ASSERT_TRUE(waitInEventLoop([&] { return view->webInspectorPosition() == WebInspectorPosition::Detached; }, 3000));
    view->webInspectorWindow()->close();
    EXPECT_EQ(view->webInspectorPosition(), WebInspectorPosition::None);
}

TEST_F(KQWebViewTest, DeveloperToolsDoNotOpenForAPageThatIsNotShown)
{
    // Hiding the window hides the view inside it as well. Opening must then be refused with false
    // and leave the position as it was.
    window.hide();
    EXPECT_FALSE(view->invokeWebInspector());
    EXPECT_EQ(view->webInspectorPosition(), WebInspectorPosition::None);
}

TEST_F(KQWebViewTest, AHungPageOffersToEndItsProcess)
{
    ASSERT_TRUE(loadAndWait([&] { view->loadHTMLString(QStringLiteral("<p>hung</p>"), QUrl()); }));
    // The page is busy for 3 s: a right click gets no context menu, and after a second the way out shows.
    view->evaluateJavaScript(QStringLiteral("var t = Date.now(); while (Date.now() - t < 3000) {}"));
    // Gives the busy loop time to start before the click. About 2.7 s of it are left then, well
    // beyond the second after which the menu is due.
    waitInEventLoop([] { return false; }, 300);
    QWidget* page = view->webView()->focusProxy();
    ASSERT_TRUE(page);
    QTest::mouseClick(page, Qt::RightButton, {}, QPoint(50, 50));
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitInEventLoop([&] {
        // Looked up by object name on each poll, so it does not matter whether the menu exists
        // before it is shown.
        menu = view->findChild<QMenu*>(QStringLiteral("killWebProcessMenu"));
        return menu && menu->isVisible();
    }, 5000));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Kill Web Process"));
    menu->close();

    // A page that answers shows its own menu (through the delegate), and no way out.
    ASSERT_TRUE(waitInEventLoop([&] { return view->evaluateJavaScriptSynchronously(QStringLiteral("1")).isValid(); }, 10000));
    struct MenuDelegate : KQWebViewDelegate {
        void willOpenMenu(KQWebView&, QMenu& menu, QContextMenuEvent*) override
        {
            // The count records that the page's own menu was offered. Clearing it afterwards
            // leaves no entries to show.
            ++menus;
            menu.clear();
        }
        int menus = 0;
    } delegate;
    view->setDelegate(&delegate);
    waitInEventLoop([] { return false; }, 300);
    QTest::mouseClick(page, Qt::RightButton, {}, QPoint(50, 50));
    ASSERT_TRUE(waitInEventLoop([&] { return delegate.menus == 1; }, 5000));
    // Longer than the second after which the other menu would appear, so its absence is checked
    // when it would already be due.
    waitInEventLoop([] { return false; }, 1300);
    menu = view->findChild<QMenu*>(QStringLiteral("killWebProcessMenu"));
    EXPECT_FALSE(menu && menu->isVisible());
    // The delegate is a local object, while the view lives on until TearDown, so it is detached
    // before the body ends.
    view->setDelegate(nullptr);
}

} // namespace
} // namespace qv
