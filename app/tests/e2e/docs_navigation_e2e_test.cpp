#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "documents/documentation_panel.h"
#include "editor/document/document_editor_host.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/user_defaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <functional>

namespace qv::e2e {
namespace {

const QString PythonSource = QStringLiteral("D135549B-634B-43AC-AD53-7759585C2E72");
const QString WebSearchSource = QStringLiteral("DEE58E80-8F40-4CC3-8CF4-A6CB3839F18C");

// A site on this machine: every request is recorded as "METHOD target" and answered by the route.
class Site : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray headers;
        QByteArray body;
    };
    Site()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QList<QByteArray> words = request.split(' ');
                    const QByteArray method = words.value(0);
                    const QByteArray target = words.value(1);
                    if (target == "/favicon.ico") {
                        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                        return;
                    }
                    requests << QString::fromLatin1(method + ' ' + target);
                    const Answer answer = route ? route(QString::fromLatin1(target)) : Answer {};
                    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: text/html\r\n"
                        + "Cache-Control: no-store\r\nConnection: close\r\n" + answer.headers + "Content-Length: "
                        + QByteArray::number(method == "HEAD" ? 0 : answer.body.size()) + "\r\n\r\n"
                        + (method == "HEAD" ? QByteArray() : answer.body));
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(server.serverPort()).arg(path);
    }
    static Answer page(const QString& title, const QString& body = {})
    {
        return { 200, {}, ("<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>").toUtf8() };
    }
    QStringList requestsLike(const QString& start) const
    {
        QStringList found;
        for (const QString& request : requests) {
            if (request.startsWith(start))
                found << request;
        }
        return found;
    }
    QTcpServer server;
    QStringList requests;
    std::function<Answer(const QString& target)> route;
};

// Records what would go to another application.
class Handoffs : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

class DocsNavigation : public E2ETest {
protected:
    void SetUp() override
    {
        E2ETest::SetUp();
        LanguageController& languages = LanguageController::shared();
        python = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("py")));
        ASSERT_TRUE(python);
        shippedDocs = python->arrayValue(LanguageKey::Docs);
        site.route = [this](const QString& target) { return answer(target); };
    }
    void TearDown() override
    {
        if (python)
            LanguageController::shared().setValue(shippedDocs, LanguageKey::Docs, python->uuid());
        UserDefaults::standard().removeObjectForKey(QStringLiteral("GlobalDocs"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("DocsState"));
        E2ETest::TearDown();
    }
    // The Python source with this template (and whatever else is given).
    void useSource(const QString& urlTemplate, const QVariantMap& more = {})
    {
        QVariantList docs = shippedDocs;
        QVariantMap source = docs.value(0).toMap();
        source.insert(QStringLiteral("URL"), urlTemplate);
        for (auto it = more.begin(); it != more.end(); ++it)
            source.insert(it.key(), it.value());
        docs[0] = source;
        LanguageController::shared().setValue(docs, LanguageKey::Docs, python->uuid());
    }
    virtual Site::Answer answer(const QString& target)
    {
        const QString path = QUrl(target).path();
        if (path == QLatin1String("/lib/getcwd.html"))
            return Site::page(QStringLiteral("getcwd docs"),
                QStringLiteral("<a id='same' href='/lib/other.html'>same host</a> <a id='away' href='%1'>other host</a>")
                    .arg(site.url(QStringLiteral("/away.html"), QStringLiteral("localhost"))));
        if (path == QLatin1String("/lib/framed.html"))
            return Site::page(QStringLiteral("framed"),
                QStringLiteral("<iframe src='%1'></iframe>").arg(site.url(QStringLiteral("/frame.html"), QStringLiteral("localhost"))));
        if (path == QLatin1String("/frame.html"))
            return Site::page(QStringLiteral("frame"),
                QStringLiteral("<script>new Image().src = '/report?context=' + typeof window.QuorvelDocsContext;</script>"));
        return Site::page(QStringLiteral("Page ") + path.section(u'/', -1));
    }

    Document& document() const { return *program().document(); }
    QWidget* panelView() const { return document().documentationPanel()->view(); }
    void showPanel()
    {
        if (!document().isRightViewVisible())
            menu(QStringLiteral("View/Show Documentation View"));
        ASSERT_TRUE(waitUntil([&] { return panelView()->isVisible(); }));
    }
    QLineEdit* searchField() const { return panelView()->findChild<QLineEdit*>(QStringLiteral("docsSearchField")); }
    QWidget* webView() const { return panelView()->findChild<QWidget*>(QStringLiteral("docsWebView")); }
    QString pageTitle() const { return webView() ? webView()->property("pageTitle").toString() : QString(); }
    bool waitForTitle(const QString& title) { return waitUntil([&] { return pageTitle() == title; }, 20000); }
    // Runs a script in the panel's own script world of the page.
    QString evaluate(const QString& script)
    {
        QVariant result;
        QMetaObject::invokeMethod(webView(), "evaluateJavaScriptSynchronously", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, script));
        return result.toString();
    }
    QString context(const QString& key) { return evaluate(QStringLiteral("typeof QuorvelDocsContext === 'object' ? String(QuorvelDocsContext.%1) : 'none'").arg(key)); }
    QStringList historyMenu(const char* name)
    {
        auto* menu = panelView()->findChild<QMenu*>(QString::fromLatin1(name));
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (QAction* action : menu->actions())
            titles << action->text();
        return titles;
    }
    bool pageAreaHidden() const
    {
        QWidget* container = panelView()->findChild<QWidget*>(QStringLiteral("webViewContainer"));
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(container->graphicsEffect());
        return effect && effect->isEnabled() && effect->opacity() == 0.0;
    }
    Editor& openPython(const QByteArray& text)
    {
        Editor& editor = open(writeFile(QStringLiteral("look.py"), text));
        showPanel();
        editor.setFocus();
        return editor;
    }

    Site site;
    LanguageRef python;
    QVariantList shippedDocs;
};

TEST_F(DocsNavigation, CtrlIShowsThePageWithItsContextAndHistoryBringsTheLookupBack)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("import os\nprint(os.getcwd())\n");
    click(text().indexOf(QStringLiteral("getcwd")) + 2);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("getcwd docs"))) << pageTitle().toStdString() << " " << site.requests.join(", ").toStdString();
    EXPECT_EQ(searchField()->text(), QStringLiteral("getcwd"));
    EXPECT_TRUE(waitUntil([&] { return !pageAreaHidden(); }));

    // The page's set-up: the context, the source's class and the styling classes.
    EXPECT_EQ(context(QStringLiteral("query")), QStringLiteral("getcwd"));
    EXPECT_EQ(context(QStringLiteral("lookupName")), QStringLiteral("Python"));
    EXPECT_EQ(context(QStringLiteral("hasNavigated")), QStringLiteral("false"));
    const QString classes = evaluate(QStringLiteral("document.documentElement.className"));
    EXPECT_TRUE(classes.contains(QStringLiteral("quorvel_docs_") + PythonSource)) << classes.toStdString();
    EXPECT_TRUE(classes.contains(QLatin1String("quorvel_style_light")) || classes.contains(QLatin1String("quorvel_style_dark")));
    EXPECT_EQ(evaluate(QStringLiteral("typeof QuorvelBuildToc")), QStringLiteral("function"));

    // A link on the same host keeps the context, marked as navigated.
    evaluate(QStringLiteral("document.getElementById('same').click(); 'ok'"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page other.html")));
    EXPECT_TRUE(waitUntil([&] { return context(QStringLiteral("hasNavigated")) == QLatin1String("true"); }))
        << context(QStringLiteral("hasNavigated")).toStdString();

    // Another lookup from the field, then back: the query and page come back without a lookup.
    searchField()->setFocus();
    searchField()->selectAll();
    type(QStringLiteral("listdir"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page listdir.html")));
    EXPECT_EQ(historyMenu("docsBackMenu"),
        (QStringList { QStringLiteral("Page other.html"), QStringLiteral("getcwd \u2013 Python Search"), QStringLiteral("Empty Page") }));
    const qsizetype lookups = site.requestsLike(QStringLiteral("GET /lib/")).size();
    clickWidget(panelView()->findChild<QAbstractButton*>(QStringLiteral("docsBackButton")));
    clickWidget(panelView()->findChild<QAbstractButton*>(QStringLiteral("docsBackButton")));
    ASSERT_TRUE(waitForTitle(QStringLiteral("getcwd docs")));
    EXPECT_TRUE(waitUntil([&] { return searchField()->text() == QLatin1String("getcwd"); })) << searchField()->text().toStdString();
    EXPECT_EQ(historyMenu("docsForwardMenu"), (QStringList { QStringLiteral("Page other.html"), QStringLiteral("listdir \u2013 Python Search") }));
    processEvents(300);
    EXPECT_LE(site.requestsLike(QStringLiteral("GET /lib/")).size(), lookups + 2) << "going back looked up again";
}

TEST_F(DocsNavigation, TheContextStaysWithTheSourcesHostAndMainFrame)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("framed = 1\ngetcwd = 2\n");
    click(2);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("framed")));
    EXPECT_EQ(context(QStringLiteral("query")), QStringLiteral("framed"));
    ASSERT_TRUE(waitUntil([&] { return !site.requestsLike(QStringLiteral("GET /report")).isEmpty(); }, 20000));
    EXPECT_EQ(site.requestsLike(QStringLiteral("GET /report")), QStringList { QStringLiteral("GET /report?context=undefined") });

    // A link to another host drops the context.
    click(text().indexOf(QStringLiteral("getcwd")) + 1);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("getcwd docs")));
    evaluate(QStringLiteral("document.getElementById('away').click(); 'ok'"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page away.html")));
    EXPECT_EQ(context(QStringLiteral("query")), QStringLiteral("none"));
}

TEST_F(DocsNavigation, TheWebSearchProbeFollowsOnlyWebRedirects)
{
    UserDefaults::standard().setObject(QVariantList { QVariantMap { { "uuid", WebSearchSource }, { "Name", "Web" }, { "Type", 2 },
                                           { "URL", site.url(QStringLiteral("/search?q={query}")) }, { "Enabled", true } } },
        QStringLiteral("GlobalDocs"));
    useSource(site.url(QStringLiteral("/lib/{query}.html")), { { QStringLiteral("AlternativeAutolookup"), true } });
    openPython("pass\n");
    auto* autolookup = panelView()->findChild<QAbstractButton*>(QStringLiteral("autolookupButton"));
    if (!autolookup->isChecked())
        clickWidget(autolookup);
    ASSERT_TRUE(autolookup->isChecked());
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
            if (target.contains(QString::fromLatin1(probe.query) + QLatin1Char('+')))
                return { probe.status, probe.location.isEmpty() ? QByteArray() : "Location: " + probe.location + "\r\n", {} };
        }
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
    EXPECT_EQ(site.requests.value(0), QStringLiteral("HEAD /search?btnI=I&q=hit+site:%1").arg(site127));

    lookup->lookup(QStringLiteral("plain"), {}, editorContext, true, true);
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page plain.html"))) << site.requests.join(", ").toStdString();

    for (const char* refused : { "missing", "secret", "mail" }) {
        site.requests.clear();
        lookup->lookup(QString::fromLatin1(refused), {}, editorContext, true, true);
        ASSERT_TRUE(waitUntil([&] { return !site.requests.isEmpty(); })) << refused;
        processEvents(500);
        EXPECT_EQ(site.requests.size(), 1) << refused << ": " << site.requests.join(", ").toStdString();
        EXPECT_FALSE(pageAreaHidden()) << refused << " left the panel blank";
        EXPECT_EQ(pageTitle(), QStringLiteral("Page plain.html")) << refused;
    }
    EXPECT_TRUE(handoffs.urls.isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

TEST_F(DocsNavigation, OfflineTellsThatAConnectionIsNeeded)
{
    useSource(QStringLiteral("http://docs.nowhere.invalid/{query}"));
    openPython("pass\n");
    click(1);
    press(QStringLiteral("Ctrl+I"));
    auto* label = panelView()->findChild<QLabel*>(QStringLiteral("docsErrorLabel"));
    ASSERT_TRUE(waitUntil([&] { return label->isVisible(); }, 20000));
    EXPECT_TRUE(label->text().startsWith(QLatin1String("An internet connection is required"))) << label->text().toStdString();
}

} // namespace
} // namespace qv::e2e

#include "docs_navigation_e2e_test.moc"
