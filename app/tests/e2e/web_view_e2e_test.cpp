/*
 * Drives the documentation module's web view in a real window and checks two features of it:
 * finding text in a page, and developer tools docked under the page. SetUp builds the host window
 * and the view; a test then loads a page written to disk and waits for it before it searches, runs
 * script or sends keys. Calls go to the view by method name, and search results come back
 * separately, as a notification carrying text such as "1/12". Because the engine answers in its
 * own time, the checks poll with waitUntil instead of reading a state once.
 */
#include "app/app_services.h"
#include "app/docs_module.h"
#include "app/tests/e2e/e2e_program.h"
#include "platform/notification_center.h"

#include <QApplication>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace qv::e2e {
namespace {

// A page with twelve hits of "needle" (two split across elements) and the text of a hostile query.
constexpr auto FindPage = R"(<!doctype html><html><head><title>Find</title></head><body>
<h1>Finding</h1>
<p>needle one, needle two, NEEDLE three</p>
<p>ne<b>edl</b>e four, <i>needle</i> five</p>
<p>needle six needle seven needle eight</p>
<p>nee<span>dle</span> nine; needle ten; needle eleven; needle twelve</p>
<p>'); alert(1); ('</p>
</body></html>)";

// The web view made by the program's documentation module, in a window of its own: the documentation
// panel hosts it the same way.
class WebView : public E2ETest {
protected:
    void SetUp() override
    {
        // A borrowed pointer: the program's services keep the module, the fixture owns just the
        // host window and what is in it.
        DocsModule* docs = program().services().docs.get();
        ASSERT_TRUE(docs) << "the program installs no documentation module";
        host = std::make_unique<QWidget>();
        host->resize(1000, 700);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = docs->makeWebView(host.get());
        ASSERT_TRUE(view) << docs->error().toStdString();
        layout->addWidget(view);
        host->show();
        host->activateWindow();
        // The native window handle is null until the window has been created, and the tests pass
        // it to press() as the target for keys, so setup ends only once the handle exists and is
        // exposed.
        ASSERT_TRUE(waitUntil([&] { return host->windowHandle() && host->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        // Deletes the view too, as its child, so the view pointer dangles from here on. The window
        // goes before the base class tears down its own part.
        host.reset();
        E2ETest::TearDown();
    }

    // The view's operations, reached as the program reaches them: through the meta-object system.
    bool isLoading()
    {
        // Starts as true so that a call that fails reads as still loading, and loadFile runs into
        // its limit instead of reporting success.
        bool loading = true;
        EXPECT_TRUE(QMetaObject::invokeMethod(view, "isLoading", Q_RETURN_ARG(bool, loading)));
        return loading;
    }
    QUrl url()
    {
        QUrl url;
        EXPECT_TRUE(QMetaObject::invokeMethod(view, "URL", Q_RETURN_ARG(QUrl, url)));
        return url;
    }
    QVariant evaluate(const QString& script)
    {
        QVariant result;
        // The method is looked up at run time by its name and argument types, so a renamed method
        // or a changed signature still compiles and shows up here as a failed expectation.
        EXPECT_TRUE(QMetaObject::invokeMethod(view, "evaluateJavaScriptSynchronously", Q_RETURN_ARG(QVariant, result),
            Q_ARG(QString, script)));
        return result;
    }
    bool searchFor(const QString& query)
    {
        // Stays false if the call itself fails; find then answers "(not run)".
        bool ran = false;
        EXPECT_TRUE(QMetaObject::invokeMethod(view, "searchFor", Q_RETURN_ARG(bool, ran), Q_ARG(QString, query),
            Q_ARG(bool, true), Q_ARG(bool, false), Q_ARG(bool, true)));
        return ran;
    }

    // Answers true once the page is usable, false when the limit passes. Not loading is too weak a
    // sign by itself, since it could also hold for the page before this one; the URL must match as
    // well, and script is run in the page only after both hold.
    bool loadFile(const QString& path)
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(view, "loadFileURL", Q_ARG(QUrl, QUrl::fromLocalFile(path)),
            Q_ARG(QUrl, QUrl::fromLocalFile(folder.path()))));
        return waitUntil([&] {
            return !isLoading() && url() == QUrl::fromLocalFile(path)
                && evaluate(QStringLiteral("document.readyState")).toString() == "complete";
        }, 20000);
    }

    // Finds as the panel's find field does and answers what the page reported.
    QString find(const QString& query)
    {
        QString result;
        bool answered = false;
        // Registered before the search starts, so an answer that arrives while searchFor is still
        // running is not lost. The handler writes to locals of this method by reference and must
        // not outlive it.
        ObserverToken token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("WebViewDidFinishHighlightingQueryNotification"), view, [&](const Notification& note) {
                result = note.userInfo.value(QStringLiteral("resultString")).toString();
                answered = true;
            });
        // The bracketed answers cannot be mistaken for a count such as "2/12", and they tell a
        // search that did not start from one whose result never came.
        if (!searchFor(query))
            return QStringLiteral("(not run)");
        if (!waitUntil([&] { return answered; }, 10000))
            return QStringLiteral("(no answer)");
        return result;
    }

    // Looks through all widgets of the application, not just the view's children, so that a test
    // can check separately that the inspector lies inside the view. A hidden inspector counts as
    // closed and gives nullptr.
    QWidget* shownInspector() const
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (widget->objectName() == QLatin1String("webInspectorView") && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    // Keys go to the page: the engine's own widget inside the view has the focus.
    void focusPage()
    {
        QWidget* page = nullptr;
        for (QWidget* child : view->findChildren<QWidget*>()) {
            // A web engine view hands its focus to a proxy widget when it has one. The wait below
            // compares with focusWidget(), which would name the proxy and not the view.
            if (child->inherits("QWebEngineView"))
                page = child->focusProxy() ? child->focusProxy() : child;
        }
        ASSERT_TRUE(page);
        QApplication::setActiveWindow(host.get());
        page->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page; }));
    }

    std::unique_ptr<QWidget> host;
    QWidget* view = nullptr;
};

TEST_F(WebView, FindsHitsAndAHostileQueryLiterally)
{
    ASSERT_TRUE(loadFile(writeFile(QStringLiteral("find.html"), FindPage)));
    EXPECT_EQ(view->property("pageTitle").toString(), QStringLiteral("Find"));
    EXPECT_EQ(evaluate(QStringLiteral("1+1")).toInt(), 2);

    // A total of 12 needs "NEEDLE" counted, so case is ignored, and also the hits split by b and
    // span elements. Repeating the query moves on to the next hit instead of starting over.
    EXPECT_EQ(find(QStringLiteral("needle")), QStringLiteral("1/12"));
    EXPECT_EQ(find(QStringLiteral("needle")), QStringLiteral("2/12"));

    // The query is data: it is found as text, and nothing of it runs (an alert would show a message box).
    EXPECT_EQ(find(QStringLiteral("'); alert(1); ('")), QStringLiteral("1/1"));
    // Gives an alert time to appear before the windows are checked for one.
    processEvents(300);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(window) && window->isVisible()) << window->windowTitle().toStdString();

    // An empty query removes the highlights.
    EXPECT_TRUE(searchFor(QString()));
    // mark.js puts the data-markjs attribute on the elements it wraps around hits, so a count of
    // zero means that no highlight is left.
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(QStringLiteral("document.querySelectorAll('[data-markjs]').length")).toInt() == 0;
    }));
}

TEST_F(WebView, CtrlAltIDocksTheDeveloperToolsAndClosesThem)
{
    ASSERT_TRUE(loadFile(writeFile(QStringLiteral("page.html"), FindPage)));
    focusPage();
    press(QStringLiteral("Ctrl+Alt+I"), host->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return shownInspector() != nullptr; }));
    QWidget* inspector = shownInspector();
    EXPECT_EQ(view->property("webInspectorPosition").toInt(), 1) << "docked below the page at first";
    EXPECT_TRUE(view->isAncestorOf(inspector));
    EXPECT_GT(inspector->height(), 100);
    EXPECT_EQ(inspector->width(), view->width());

    // The engine's developer tools load their own page into the docked view.
    QWidget* page = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>()) {
        if (child->inherits("QWebEngineView") && child != inspector)
            page = child;
    }
    ASSERT_TRUE(page);
    // QRect's bottom() is top + height - 1: a page 400 high at top 0 ends at 399, so an inspector
    // starting at 400 touches it without overlap and passes.
    EXPECT_LT(page->geometry().bottom(), inspector->geometry().top());

    // Saves a picture of the window for a person to look at, only when the variable names a file;
    // the wait lets the tools finish drawing first.
    if (const QString shot = qEnvironmentVariable("QV_WEB_VIEW_SHOT"); !shot.isEmpty()) {
        processEvents(3000);
        host->grab().save(shot);
    }

    focusPage();
    // The same keys close the tools again, and the position property goes back from 1 to 0.
    press(QStringLiteral("Ctrl+Alt+I"), host->windowHandle());
    EXPECT_TRUE(waitUntil([&] { return shownInspector() == nullptr; }));
    EXPECT_EQ(view->property("webInspectorPosition").toInt(), 0);
}

} // namespace
} // namespace qv::e2e
