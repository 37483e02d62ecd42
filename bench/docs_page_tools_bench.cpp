// The documentation panel's page tools on large pages: the table of contents of a 2 MB reference page
// (the page's headings through the shipped set-up script, then the levels the menu shows), and find in
// page over 1,000 hits up to the results label's text. Milliseconds per run.
#include "bench_application.h"
#include "docs/docs_page_scripts.h"
#include "docs/kq_web_view.h"
#include "platform/notification_center.h"
#include "platform/observer_token.h"
#include "platform/paths.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace qv {
namespace {

// The web engine reads these flags when it starts, so they are set before the application is made.
// Flags already in the environment win.
void prepareEngine()
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    bench::ensureApplication();
}

// About 2 MB: sections at three levels, each with text that names "apple" once per section.
QString writeReference(const QTemporaryDir& folder, int sections)
{
    QByteArray html = "<!doctype html><html><head><title>Reference - Manual</title></head><body>";
    const QByteArray paragraph = "<p>Returns the value at the index; raises an error when the index is out of range. "
                                 "See also the notes on iteration, slicing and copying.</p>";
    for (int i = 0; i < sections; ++i) {
        // The levels cycle through h2, h3 and h4: section 4 gives 2 + 4 % 3 = 3, an h3.
        const QByteArray level = QByteArray::number(2 + i % 3);
        html += "<h" + level + " id=s" + QByteArray::number(i) + ">section " + QByteArray::number(i) + "</h" + level + ">";
        // The find benchmark counts on one hit per section, so neither the headings nor the filler
        // paragraph may contain this word.
        html += "<p>apple</p>";
        // Ten paragraphs of 140 bytes make 1,400 bytes of filler per section, so 1,400 sections
        // come to about 1.96 MB before the headings.
        for (int p = 0; p < 10; ++p)
            html += paragraph;
    }
    html += "</body></html>";
    const QString path = folder.filePath(QStringLiteral("reference.html"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(html);
    return path;
}

// A shown view with the page loaded and set up as the panel sets pages up.
KQWebView* loadReference(const QString& path, std::unique_ptr<QWidget>& host)
{
    // The host owns the view through Qt's parent link. The caller holds the host, and must keep it
    // for as long as it uses the returned view.
    host = std::make_unique<QWidget>();
    host->resize(800, 600);
    auto* layout = new QVBoxLayout(host.get());
    auto* view = new KQWebView(host.get());
    layout->addWidget(view);
    bool ready = false;
    // The handler and the user script are both in place before the load starts, so that the page's
    // "ready" message can't be missed.
    view->addScriptMessageHandler([&](const QVariant&) { ready = true; }, QStringLiteral("ready"));
    QFile setup(Paths::sharedSupportFolder() + QStringLiteral("/DocsSetup.js"));
    DocsSetupInputs inputs;
    if (setup.open(QIODevice::ReadOnly))
        inputs.setupLibrary = QString::fromUtf8(setup.readAll());
    view->addUserScript(docsSetupScript(inputs), KQWebView::UserScriptInjectionTime::AtDocumentEnd, false);
    host->show();
    view->loadFileURL(QUrl::fromLocalFile(path), QUrl());
    // Null means that no "ready" message came within 60 seconds, or that the set-up script was
    // missing or empty. An empty script is noticed only after the wait.
    return waitInEventLoop([&] { return ready; }, 60000) && !inputs.setupLibrary.isEmpty() ? view : nullptr;
}

void BM_DocsTableOfContents2MB(benchmark::State& state)
{
    prepareEngine();
    QTemporaryDir folder;
    const QString path = writeReference(folder, 1400);
    state.counters["page_bytes"] = double(QFileInfo(path).size());
    std::unique_ptr<QWidget> host;
    KQWebView* view = loadReference(path, host);
    if (!view) {
        state.SkipWithError("the page or the set-up script did not load");
        return;
    }
    for (auto _ : state) {
        // As the panel asks: without waiting, the menu made when the answer comes.
        std::optional<QVariant> answer;
        view->evaluateJavaScript(QStringLiteral("QuorvelBuildToc()"), [&](const QVariant& result) { answer = result; });
        // If no answer comes in 30 seconds, the list below is empty and the entry count check
        // reports the failure.
        waitInEventLoop([&] { return answer.has_value(); }, 30000);
        const QVariantList list = answer.value_or(QVariant()).toList();
        QList<TocEntry> entries;
        for (const QVariant& value : list) {
            const QVariantMap map = value.toMap();
            // The values are given by position, so their order must match the fields of TocEntry.
            entries.append({ map.value(QStringLiteral("title")).toString(), map.value(QStringLiteral("kind")).toString(),
                map.value(QStringLiteral("indentationLevel")).toInt(), map.value(QStringLiteral("selected")).toBool(),
                map.value(QStringLiteral("id")).toString() });
        }
        // Timed with the rest, because the menu shows the levels only after this pass.
        normaliseTocLevels(entries);
        // One entry is expected for each of the 1,400 headings written above; a shorter list would
        // make the time look better than it is.
        if (entries.size() != 1400) {
            static std::string message;
            message = "the contents are incomplete: " + std::to_string(entries.size()) + " entries";
            state.SkipWithError(message.c_str());
        }
    }
}
BENCHMARK(BM_DocsTableOfContents2MB)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DocsFindInPage1000Hits(benchmark::State& state)
{
    prepareEngine();
    QTemporaryDir folder;
    std::unique_ptr<QWidget> host;
    KQWebView* view = loadReference(writeReference(folder, 1000), host);
    if (!view) {
        state.SkipWithError("the page or the set-up script did not load");
        return;
    }
    QString label;
    // The label is declared before the observer, so it is destroyed after it and outlives the
    // token whose callback writes to it.
    ObserverToken observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("WebViewDidFinishHighlightingQueryNotification"), view,
        [&](const Notification& notification) { label = notification.userInfo.value(QStringLiteral("resultString")).toString(); });
    for (auto _ : state) {
        state.PauseTiming();
        // An empty query resets the search outside the timing, so that each iteration starts from
        // a page without a current query.
        view->searchFor(QString(), true, false, true);
        // The condition is never true, so this just runs the event loop for 50 ms and lets the
        // reset's own notifications arrive.
        waitInEventLoop([] { return false; }, 50);
        // Cleared after that wait, not before it, or a late notification from the reset could
        // leave its text in the label.
        label.clear();
        state.ResumeTiming();
        view->searchFor(QStringLiteral("apple"), true, false, true);
        // The total after the slash must equal the section count passed to writeReference:
        // "1/1000" ends the wait, "1/999" doesn't. Change both numbers together.
        if (!waitInEventLoop([&] { return label.endsWith(QLatin1String("/1000")); }, 30000))
            state.SkipWithError("the results label never showed 1,000 hits");
    }
}
BENCHMARK(BM_DocsFindInPage1000Hits)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace qv
