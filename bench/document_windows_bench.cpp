/*
 * Times the opening of 100 documents as tabs of one window, and the switch from one tab to the
 * next with its repaint, using real editor views behind the documents. Each benchmark calls
 * prepare() first, then hands Document a WindowRegistry of its own and lets openInOneWindow() fill
 * it. Document keeps that registry as shared state, so the benchmarks destroy the documents before
 * they unset it, and unset it before the registry goes out of scope.
 */
#include "bench/bench_application.h"
#include "bench/heap_usage.h"
#include "documents/document.h"
#include "documents/tests/programs/plain_document_services.h"
#include "documents/windows/tab_view.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "editor/view/editor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int DocumentCount = 100;

// The document side of a real editor view; the text is kept here, the view shows it.
class ViewEditor : public qv::test::PlainEditor {
public:
    ViewEditor()
        : m_view(std::make_unique<qv::Editor>())
    {
    }
    // Runs while m_view still exists, since members are destroyed only after the destructor's
    // body.
    ~ViewEditor() override { m_view->prepareForDealloc(); }

    QWidget* widget() const override { return m_view.get(); }
    void setString(const QString& string, bool clearUndo) override
    {
        text = string;
        m_view->setString(string, clearUndo);
    }

private:
    // Owned here; widget() lends out a bare pointer that is valid only as long as this object
    // lives.
    std::unique_ptr<qv::Editor> m_view;
};

// Settings the windows write go to a throw-away folder, not the user's.
void prepare()
{
    static QTemporaryDir config;
    // The static initializer runs once however often prepare() is called, and the static folder
    // above stays until the program ends.
    static bool once = [] {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qv::Document::setEditorFactory([](qv::Document&) { return std::make_unique<ViewEditor>(); });
        return true;
    }();
    (void)once;
    qv::bench::ensureApplication();
}

QString sampleText()
{
    QString text;
    for (int line = 0; line < 200; ++line)
        text += QStringLiteral("def function_%1(value):\n    return value * %1\n").arg(line);
    return text;
}

struct Documents {
    std::vector<std::unique_ptr<qv::Document>> list;
    ~Documents()
    {
        for (auto& document : list)
            document->close();
    }
};

void openInOneWindow(qv::WindowRegistry& registry, Documents& documents, const QString& text)
{
    for (int i = 0; i < DocumentCount; ++i) {
        auto document = std::make_unique<qv::Document>();
        document->setDisplayName(QStringLiteral("Document %1").arg(i));
        document->editor()->setString(text, true);
        registry.setModeForOpeningNextDocument(qv::WindowRegistry::OpeningMode::Tab);
        document->makeWindowControllers();
        document->showWindows();
        documents.list.push_back(std::move(document));
    }
}

// 100 documents opened as tabs of one window; time and the memory each tab holds.
void BM_OpenHundredDocumentsIntoOneWindow(benchmark::State& state)
{
    prepare();
    const QString text = sampleText();
    double bytesPerTab = 0;
    for (auto _ : state) {
        qv::WindowRegistry registry;
        qv::Document::setWindowRegistry(&registry);
        Documents documents;
        const std::int64_t before = qv::bench::heapBytesInUse();
        openInOneWindow(registry, documents, text);
        QCoreApplication::processEvents();
        // Taken while the documents are still open. The window's own share is spread over the 100
        // tabs, and each pass overwrites the value, so the last one is reported.
        bytesPerTab = double(qv::bench::heapBytesInUse() - before) / DocumentCount;
        state.PauseTiming();
        documents.list.clear();
        qv::Document::setWindowRegistry(nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * DocumentCount);
    state.counters["bytes_per_tab"] = bytesPerTab;
}
BENCHMARK(BM_OpenHundredDocumentsIntoOneWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

// From selecting the next tab to the window's painted frame, over 100 tabs; p50 and p99 in microseconds.
void BM_TabSwitchToPaintedFrame(benchmark::State& state)
{
    prepare();
    qv::WindowRegistry registry;
    qv::Document::setWindowRegistry(&registry);
    Documents documents;
    openInOneWindow(registry, documents, sampleText());
    qv::WindowController* window = registry.windowControllers().first();
    window->window()->resize(1000, 700);
    window->window()->show();
    QCoreApplication::processEvents();
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window->selectNextTab();
        // repaint() paints at once, where update() would only queue the painting and leave it out
        // of the sample.
        window->window()->repaint();
        samples.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    // Truncates to an index into the sorted samples: of 400, p50 is the one at index 199 and p99
    // the one at 395.
    const auto percentile
        = [&](double p) { return samples.empty() ? 0.0 : samples.at(size_t(p * double(samples.size() - 1))); };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    documents.list.clear();
    qv::Document::setWindowRegistry(nullptr);
}
BENCHMARK(BM_TabSwitchToPaintedFrame)->Unit(benchmark::kMicrosecond)->Iterations(400);

} // namespace
