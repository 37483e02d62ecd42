/*
 * Runs a small HTTP server inside the test process and rewrites the Python language's
 * documentation list so that the panel loads its pages from there. A test sets a URL template made
 * from the site's address, opens a Python file, and then checks page titles, script results or the
 * requests the site recorded. The server answers from signals, so the event loop must keep running
 * while a test waits for a page. The language settings and user defaults changed here are shared
 * by the whole process, which is why the fixture puts them back after each test.
 */
#pragma once

// A documentation site on this machine and a fixture that points the Python documentation source at
// it, for the documentation panel's end-to-end tests.
#include "app/tests/e2e/e2e_program.h"
#include "app/tests/e2e/without_completion_scripts.h"
#include "documents/document.h"
#include "documents/documentation_panel.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/user_defaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>

namespace qv::e2e {

inline const QString PythonSource = QStringLiteral("D135549B-634B-43AC-AD53-7759585C2E72");
inline const QString WebSearchSource = QStringLiteral("DEE58E80-8F40-4CC3-8CF4-A6CB3839F18C");

// A site on this machine: every request is recorded as "METHOD target" and answered by the route.
class Site : public QObject {
public:
    struct Answer {
        int status = 200;
        // Spliced as they stand between the fixed header lines, so each one given here must end in
        // "\r\n".
        QByteArray headers;
        QByteArray body;
        // Never answered: the page that asks for it never finishes loading.
        bool hang = false;
    };
    Site()
    {
        // No port is named, so the system picks a free one; url() reads it back from the server.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // A request line such as "GET /lib/os.html HTTP/1.1" splits into the method
                    // "GET" and the target "/lib/os.html"; value() gives an empty array for a
                    // missing word.
                    const QList<QByteArray> words = request.split(' ');
                    const QByteArray method = words.value(0);
                    const QByteArray target = words.value(1);
                    // Browsers ask for this icon on their own. It is answered before the recording
                    // below, so that it never shows up in the requests a test compares.
                    if (target == "/favicon.ico") {
                        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                        return;
                    }
                    requests << QString::fromLatin1(method + ' ' + target);
                    const Answer answer = route ? route(QString::fromLatin1(target)) : Answer {};
                    // The request is already recorded, and the socket stays open with nothing
                    // written, so the browser keeps waiting.
                    if (answer.hang)
                        return;
                    // "no-store" keeps the browser from reusing a cached page, so that a repeated
                    // load reaches the recorded requests again. The length counts bytes, not
                    // characters, and a HEAD request gets the status and headers with no body.
                    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: text/html\r\n"
                        + "Cache-Control: no-store\r\nConnection: close\r\n" + answer.headers + "Content-Length: "
                        + QByteArray::number(method == "HEAD" ? 0 : answer.body.size()) + "\r\n\r\n"
                        + (method == "HEAD" ? QByteArray() : answer.body));
                    // Closes only after the pending bytes have been written, so the answer is not
                    // cut off.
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
        // Title and body go in unescaped, so a body can carry links, frames and scripts.
        return { 200, {}, ("<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>").toUtf8() };
    }
    QStringList requestsLike(const QString& start) const
    {
        // The start has to include the method: "GET /lib/" finds "GET /lib/os.html", while "/lib/"
        // finds nothing.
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

class DocsNavigation : public E2ETest {
protected:
    void SetUp() override
    {
        E2ETest::SetUp();
        LanguageController& languages = LanguageController::shared();
        python = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("py")));
        ASSERT_TRUE(python);
        shippedDocs = python->arrayValue(LanguageKey::Docs);
        // Goes through the virtual answer(), so a derived fixture can serve its own pages by
        // overriding it.
        site.route = [this](const QString& target) { return answer(target); };
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed its assertion, and then there is no language to
        // restore.
        if (python)
            LanguageController::shared().setValue(shippedDocs, LanguageKey::Docs, python->uuid());
        UserDefaults::standard().removeObjectForKey(QStringLiteral("GlobalDocs"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("DocsState"));
        E2ETest::TearDown();
    }
    // The Python source with this template (and whatever else is given).
    void useSource(const QString& urlTemplate, const QVariantMap& more = {})
    {
        // Starts from the shipped list on each call, so a second call replaces the first one's
        // changes instead of adding to them. The list must not be empty, as its first entry is the
        // one rewritten.
        QVariantList docs = shippedDocs;
        QVariantMap source = docs.value(0).toMap();
        source.insert(QStringLiteral("URL"), urlTemplate);
        // Inserted after the template, so a "URL" key in the extra values wins.
        for (auto it = more.begin(); it != more.end(); ++it)
            source.insert(it.key(), it.value());
        docs[0] = source;
        LanguageController::shared().setValue(docs, LanguageKey::Docs, python->uuid());
    }
    virtual Site::Answer answer(const QString& target)
    {
        // Drops the query, so "/lib/getcwd.html?x=1" still gets the getcwd page.
        const QString path = QUrl(target).path();
        if (path == QLatin1String("/lib/getcwd.html"))
            return Site::page(QStringLiteral("getcwd docs"),
                QStringLiteral("<a id='same' href='/lib/other.html'>same host</a> <a id='away' href='%1'>other host</a>")
                    .arg(site.url(QStringLiteral("/away.html"), QStringLiteral("localhost"))));
        if (path == QLatin1String("/lib/framed.html"))
            return Site::page(QStringLiteral("framed"),
                QStringLiteral("<iframe src='%1'></iframe>").arg(site.url(QStringLiteral("/frame.html"), QStringLiteral("localhost"))));
        // The frame reports through a request whether it can see the object: the site records "GET
        // /report?context=undefined" when it can't.
        if (path == QLatin1String("/frame.html"))
            return Site::page(QStringLiteral("frame"),
                QStringLiteral("<script>new Image().src = '/report?context=' + typeof window.QuorvelDocsContext;</script>"));
        // "/lib/os.html" gets the title "Page os.html", so a test can tell from the title which
        // page loaded.
        return Site::page(QStringLiteral("Page ") + path.section(u'/', -1));
    }

    // A web-search source on this site, on or off, and a Python source whose autolookups probe it; the
    // panel shows with autolookup on.
    void useWebSearchProbe(bool webSearchOn)
    {
        // Both sources are set before the document opens. TearDown removes this key again.
        UserDefaults::standard().setObject(
            QVariantList { QVariantMap { { "uuid", WebSearchSource }, { "Name", "Web" }, { "Type", 2 },
                { "URL", site.url(QStringLiteral("/search?q={query}")) }, { "Enabled", webSearchOn } } },
            QStringLiteral("GlobalDocs"));
        useSource(site.url(QStringLiteral("/lib/{query}.html")), { { QStringLiteral("AlternativeAutolookup"), true } });
        openPython("pass\n");
        auto* autolookup = panelView()->findChild<QAbstractButton*>(QStringLiteral("autolookupButton"));
        if (!autolookup->isChecked())
            clickWidget(autolookup);
        ASSERT_TRUE(autolookup->isChecked());
    }

    Document& document() const { return *program().document(); }
    QWidget* panelView() const { return document().documentationPanel()->view(); }
    void showPanel()
    {
        if (!document().isRightViewVisible())
            menu(QStringLiteral("View/Show Documentation View"));
        ASSERT_TRUE(waitUntil([&] { return panelView()->isVisible(); }));
    }
    // The filter bar's buttons that show, in order, the selected one in brackets.
    QStringList sources() const
    {
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* button : panelView()->findChild<QWidget*>(QStringLiteral("filterBar"))->findChildren<QAbstractButton*>()) {
            if (button->isVisible())
                buttons << button;
        }
        // findChildren() follows the object tree, not the screen. Window positions are compared by
        // row and then by column, so buttons at (10, 40), (60, 40) and (10, 70) come out in that
        // order.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return std::pair(a->mapTo(a->window(), QPoint()).y(), a->mapTo(a->window(), QPoint()).x())
                < std::pair(b->mapTo(b->window(), QPoint()).y(), b->mapTo(b->window(), QPoint()).x());
        });
        QStringList titles;
        for (QAbstractButton* button : buttons)
            titles << (button->isChecked() ? QStringLiteral("[%1]").arg(button->text()) : button->text());
        return titles;
    }
    QLineEdit* searchField() const { return panelView()->findChild<QLineEdit*>(QStringLiteral("docsSearchField")); }
    QWidget* webView() const { return panelView()->findChild<QWidget*>(QStringLiteral("docsWebView")); }
    QString pageTitle() const { return webView() ? webView()->property("pageTitle").toString() : QString(); }
    // Passes as soon as the title matches, so a page titled like the one before it can't be told
    // apart from it.
    bool waitForTitle(const QString& title) { return waitUntil([&] { return pageTitle() == title; }, 20000); }
    // Runs a script in the panel's own script world of the page.
    QString evaluate(const QString& script)
    {
        QVariant result;
        // Called by name through the meta-object, so the argument and return types must match the
        // method's exactly. If the call fails, the result stays invalid and the answer is an empty
        // string.
        QMetaObject::invokeMethod(webView(), "evaluateJavaScriptSynchronously", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, script));
        return result.toString();
    }
    // The typeof test avoids a script error where the object doesn't exist and gives "none"; a key
    // the object lacks gives "undefined".
    QString context(const QString& key) { return evaluate(QStringLiteral("typeof QuorvelDocsContext === 'object' ? String(QuorvelDocsContext.%1) : 'none'").arg(key)); }
    QStringList historyMenu(const char* name)
    {
        auto* menu = panelView()->findChild<QMenu*>(QString::fromLatin1(name));
        // Lets slots that fill the menu on showing run without opening a popup.
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (QAction* action : menu->actions())
            titles << action->text();
        return titles;
    }
    bool pageAreaHidden() const
    {
        // An opacity effect leaves isVisible() true, so the effect itself is examined; a container
        // without one counts as shown.
        QWidget* container = panelView()->findChild<QWidget*>(QStringLiteral("webViewContainer"));
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(container->graphicsEffect());
        return effect && effect->isEnabled() && effect->opacity() == 0.0;
    }
    Editor& openPython(const QByteArray& text)
    {
        Editor& editor = open(writeFile(QStringLiteral("look.py"), text));
        showPanel();
        // Comes after the panel is shown, so that typing goes to the editor.
        editor.setFocus();
        return editor;
    }

    Site site;
    LanguageRef python;
    QVariantList shippedDocs;

private:
    WithoutCompletionScripts m_noScripts;
};

// Answers the next modal alert as `answer` does, from the event loop.
inline void answerNextAlert(std::function<void(QMessageBox&)> answer)
{
    // Returns at once and must be called before the step that opens the alert: a modal box blocks
    // its caller, but its own event loop still runs this timer.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before answering, since the answer may run the event loop and a second box
            // must not be answered too. Deletion is deferred because the timer is still running
            // this very function.
            poll->stop();
            poll->deleteLater();
            answer(*box);
        }
    });
    poll->start();
    // Gives up after 20 seconds if no alert came. With the poll timer as context, this does
    // nothing once that timer is gone.
    QTimer::singleShot(20000, poll, [poll] { poll->deleteLater(); });
}

} // namespace qv::e2e
