// From a keystroke in the documentation panel's search field to the looked-up page shown, for a source on
// this machine (an HTTP server in the process): the panel waits 0.5 s after a short query, then fills the
// source's address, loads the page, sets it up and shows the page area. Reported: milliseconds after the
// 0.5 s delay. The reference, in the same run: the same pages loaded straight into a bare web view, which
// is what the engine alone needs for them.
#include "bench/bench_application.h"
#include "controls/search_field.h"
#include "docs/documentation_controller.h"
#include "docs/kq_web_view.h"
#include "documents/document.h"
#include "documents/tests/programs/plain_document_services.h"
#include "platform/user_defaults.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace qv {
namespace {

// Settings and languages the panel reads go to a throw-away home, not the user's.
void prepareEngine()
{
    static QTemporaryDir home;
    static const bool once = [] {
        for (const char* folder : { "CONFIG", "DATA", "CACHE" })
            qputenv(QByteArray(QByteArray("XDG_") + folder + "_HOME").constData(), (home.path() + QLatin1Char('/') + QLatin1String(folder)).toLocal8Bit());
        return true;
    }();
    (void)once;
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    bench::ensureApplication();
}

constexpr int DelayMs = 500;

// Answers every GET with a small reference page titled after the last part of its path.
class LocalSite : public QObject {
public:
    LocalSite()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QList<QByteArray> words = socket->readAll().split(' ');
                    const QByteArray name = words.value(1).split('/').last().split('.').first();
                    QByteArray body = "<!doctype html><html><head><title>Page " + name + "</title></head><body><h1>" + name
                        + "</h1>";
                    for (int i = 0; i < 40; ++i)
                        body += "<h2 id=s" + QByteArray::number(i) + ">Section " + QByteArray::number(i)
                            + "</h2><p>Returns the value; raises an error when the index is out of range.</p>";
                    body += "</body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nConnection: close\r\n"
                                  "Content-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    QTcpServer m_server;
};

// Two-letter queries, a new one for each iteration, so that no page comes from a cache.
QString queryFor(int index)
{
    return QString(QChar(u'a' + index / 26 % 26)) + QChar(u'a' + index % 26);
}

// A document whose panel offers one global source on the local site, shown in a window.
struct Panel {
    explicit Panel(const LocalSite& site)
    {
        Document::setEditorFactory([](Document&) { return std::make_unique<test::PlainEditor>(); });
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.plist")));
        defaults->setObject(QVariantList { QVariantMap { { "uuid", "BENCH-LOCAL" }, { "Name", "Local" }, { "Type", 0 },
                                { "URL", site.url(QStringLiteral("/lib/{query}.html")) }, { "Enabled", true } } },
            QStringLiteral("GlobalDocs"));
        document = std::make_unique<Document>();
        controller = std::make_unique<DocumentationController>(*document, *defaults);
        host = std::make_unique<QWidget>();
        host->resize(600, 800);
        auto* layout = new QVBoxLayout(host.get());
        layout->addWidget(controller->view());
        host->show();
        controller->updateDocs();
    }
    ~Panel()
    {
        controller.reset();
        document.reset();
        Document::setEditorFactory({});
    }
    QString pageTitle() const
    {
        return controller->webView() ? controller->webView()->property("pageTitle").toString() : QString();
    }
    // Types the query into the search field, as the user does; true once its page shows.
    bool lookUp(const QString& query)
    {
        SearchField* field = controller->searchField();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, query);
        const QString title = QStringLiteral("Page ") + query;
        return waitInEventLoop([&] { return pageTitle() == title && !controller->isPageAreaHidden(); }, 30000);
    }

    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Document> document;
    std::unique_ptr<DocumentationController> controller;
    std::unique_ptr<QWidget> host;
};

void BM_DocsLookupKeystrokeToShownPage(benchmark::State& state)
{
    prepareEngine();
    LocalSite site;
    Panel panel(site);
    // The first page makes the web view.
    if (!panel.lookUp(QStringLiteral("zz"))) {
        state.SkipWithError("the first page did not show");
        return;
    }
    int index = 0;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!panel.lookUp(queryFor(index++))) {
            state.SkipWithError("a page did not show");
            return;
        }
        const double afterDelay = double(clock.nsecsElapsed()) / 1e6 - DelayMs;
        total += afterDelay;
        state.SetIterationTime(afterDelay / 1000.0);
    }
    state.counters["delay_ms"] = DelayMs;
    state.counters["after_delay_ms"] = total / double(std::max(index, 1));
}
BENCHMARK(BM_DocsLookupKeystrokeToShownPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// The reference: the same pages loaded straight into a bare web view, until it has loaded.
void BM_DocsLookupReferencePlainLoad(benchmark::State& state)
{
    prepareEngine();
    LocalSite site;
    QWidget host;
    host.resize(600, 800);
    auto* layout = new QVBoxLayout(&host);
    auto* view = new KQWebView(&host);
    layout->addWidget(view);
    host.show();
    int index = 0;
    for (auto _ : state) {
        const QString query = queryFor(index++);
        view->loadRequest(QUrl(site.url(QStringLiteral("/lib/%1.html").arg(query))));
        if (!waitInEventLoop([&] { return view->title() == QStringLiteral("Page ") + query && !view->isLoading(); }, 30000)) {
            state.SkipWithError("a page did not load");
            return;
        }
    }
}
BENCHMARK(BM_DocsLookupReferencePlainLoad)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace qv
