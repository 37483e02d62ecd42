// The documentation panel's web view: from making the view to the first painted frame of a local page,
// with a profile that has never loaded a page (cold) and with the shared documentation profile that has
// (warm), with the time to the end of the load beside it; and the round trip of a waiting script evaluation (p50, p99).
#include "bench_application.h"
#include "docs/kq_web_view.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineProfile>

#include <benchmark/benchmark.h>

#include <memory>

namespace qv {
namespace {

void prepareEngine()
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    bench::ensureApplication();
}

// A documentation page of ordinary size: headings, paragraphs, code and a table.
QString writeFixture(const QTemporaryDir& folder)
{
    QByteArray html = "<!doctype html><html><head><title>Reference</title><style>body { font: 14px sans-serif } "
                      "pre { background: #eee }</style></head><body><h1>Reference</h1>";
    for (int i = 0; i < 60; ++i) {
        html += "<h2 id=f" + QByteArray::number(i) + ">function" + QByteArray::number(i) + "()</h2>"
                + "<p>Returns the value of the item at the given index; raises an error when the index is out of "
                  "range.</p><pre>value = function" + QByteArray::number(i) + "(items, index)</pre>"
                + "<table><tr><th>Argument</th><th>Meaning</th></tr><tr><td>items</td><td>a list</td></tr></table>";
    }
    html += "</body></html>";
    const QString path = folder.filePath(QStringLiteral("reference.html"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(html);
    return path;
}

// Makes a view in a shown window, loads the page and waits until the page has produced a frame (the
// second animation frame after the document was ready). Answers whether it did.
bool makeAndPaint(const QString& path, QWebEngineProfile* profile, std::unique_ptr<QWidget>& host,
    double* loadedMs = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    host = std::make_unique<QWidget>();
    host->resize(800, 600);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new KQWebView(host.get(), false, profile);
    layout->addWidget(view);
    bool painted = false;
    view->addScriptMessageHandler([&](const QVariant&) { painted = true; }, QStringLiteral("ready"));
    view->addUserScript(QStringLiteral("requestAnimationFrame(function () { requestAnimationFrame(function () { "
                                       "webkit.messageHandlers.ready.postMessage(true) }) })"),
        KQWebView::UserScriptInjectionTime::AtDocumentEnd, true);
    host->show();
    if (loadedMs)
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&timer, loadedMs] { *loadedMs = double(timer.nsecsElapsed()) / 1e6; });
    view->loadFileURL(QUrl::fromLocalFile(path), QUrl());
    return waitInEventLoop([&] { return painted; }, 30000);
}

void BM_WebViewFirstPaintColdProfile(benchmark::State& state)
{
    prepareEngine();
    QTemporaryDir folder;
    const QString path = writeFixture(folder);
    std::vector<double> loads;
    for (auto _ : state) {
        // A profile of its own that has never loaded anything (off the record: nothing cached on disk).
        auto profile = std::make_unique<QWebEngineProfile>();
        std::unique_ptr<QWidget> host;
        double loaded = 0;
        if (!makeAndPaint(path, profile.get(), host, &loaded)) {
            state.SkipWithError("the page never painted");
            break;
        }
        state.PauseTiming();
        loads.push_back(loaded);
        host.reset();
        profile.reset();
        state.ResumeTiming();
    }
    state.counters["loaded_p50_ms"] = bench::percentile(loads, 0.5);
}
BENCHMARK(BM_WebViewFirstPaintColdProfile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WebViewFirstPaintWarmProfile(benchmark::State& state)
{
    prepareEngine();
    QTemporaryDir folder;
    const QString path = writeFixture(folder);
    std::unique_ptr<QWidget> warmUp;
    makeAndPaint(path, KQWebView::documentationProfile(), warmUp);
    warmUp.reset();
    std::vector<double> loads;
    for (auto _ : state) {
        std::unique_ptr<QWidget> host;
        double loaded = 0;
        if (!makeAndPaint(path, KQWebView::documentationProfile(), host, &loaded)) {
            state.SkipWithError("the page never painted");
            break;
        }
        state.PauseTiming();
        loads.push_back(loaded);
        host.reset();
        state.ResumeTiming();
    }
    state.counters["loaded_p50_ms"] = bench::percentile(loads, 0.5);
}
BENCHMARK(BM_WebViewFirstPaintWarmProfile)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WebViewSynchronousEvaluation(benchmark::State& state)
{
    prepareEngine();
    QTemporaryDir folder;
    const QString path = writeFixture(folder);
    std::unique_ptr<QWidget> host;
    if (!makeAndPaint(path, KQWebView::documentationProfile(), host)) {
        state.SkipWithError("the page never painted");
        return;
    }
    auto* view = host->findChild<KQWebView*>();
    std::vector<double> latencies;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        const QVariant answer = view->evaluateJavaScriptSynchronously(QStringLiteral("document.title.length + 1"));
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["p50_ms"] = bench::percentile(latencies, 0.5);
    state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
}
BENCHMARK(BM_WebViewSynchronousEvaluation)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
} // namespace qv
