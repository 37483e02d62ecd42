#include "bench/bench_application.h"
#include "platform/text/layout_manager.h"
#include "platform/text/scroll_view.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using qv::bench::ensureApplication;

// About 100,000 lines (5 MB) of C-shaped text: functions of statements at several indentations,
// comments, blank lines and the odd long line; the same for every run.
const QString& cFile()
{
    static const QString text = [] {
        QRandomGenerator random(14);
        static const char* statements[] = {
            "int result = compute_value(input, length, &state);",
            "if (buffer == NULL || buffer->size < required_size) {",
            "    return error_code(ERR_NO_MEMORY, \"buffer too small for the request\");",
            "for (size_t i = 0; i < count; ++i) { total += values[i] * weights[i]; }",
            "/* Normalise the accumulated weights so that they sum to one before use. */",
            "memcpy(destination + offset, source, sizeof(struct record) * record_count);",
            "}",
            "",
            "static const char *names[] = { \"alpha\", \"beta\", \"gamma\", \"delta\", \"epsilon\" };",
            "printf(\"%s: %d entries, %zu bytes, checksum %08x\\n\", label, n, bytes, sum);",
        };
        QString out;
        out.reserve(5'200'000);
        int line = 0;
        while (line < 100000) {
            out += QStringLiteral("int function_%1(struct context *ctx, const char *input, size_t length)\n{\n")
                       .arg(line);
            line += 2;
            const int body = 20 + int(random.bounded(40));
            for (int i = 0; i < body && line < 99999; ++i, ++line) {
                const int depth = 1 + int(random.bounded(3));
                out += QString(depth * 4, QLatin1Char(' '));
                out += QLatin1String(statements[random.bounded(int(std::size(statements)))]);
                if (random.bounded(50) == 0)
                    out += QStringLiteral(" // ") + QString(400, QLatin1Char('x'));
                out += QLatin1Char('\n');
            }
            out += QStringLiteral("}\n");
            ++line;
        }
        return out;
    }();
    return text;
}

QFont editorFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    return font;
}

// Storage, layout manager and text view in a scroll view, as an editor builds them.
struct Editor {
    explicit Editor(const QString& text)
    {
        auto* storage = new qv::TextStorage(text, { { qv::FontAttributeName, editorFont() } });
        this->storage.reset(storage);
        auto* layoutManager = new qv::LayoutManager;
        layoutManager->setAllowsNonContiguousLayout(true);
        layoutManager->setGlyphsPerLineEstimate(64, layoutManager->defaultLineHeightForFont(editorFont()));
        auto* container = new qv::TextContainer;
        layoutManager->addTextContainer(container);
        storage->addLayoutManager(layoutManager);
        view = new qv::TextView(QRectF(0, 0, 1000, 800), container);
        // As an editor's view manager does: never smaller than the clip view, wider for long lines.
        view->setHorizontallyResizable(true);
        view->setMinSize(QSizeF(1000, 800));
        view->sizeToFit();
        scrollView.resize(1000, 800);
        scrollView.setDocumentView(view);
        scrollView.show();
    }
    // Draws the visible part of the view, as its paint event would.
    void drawScreen(QImage& image)
    {
        const QRectF visible = view->visibleRect();
        QPainter painter(&image);
        painter.translate(-visible.topLeft());
        view->drawRect(painter, visible);
    }
    std::unique_ptr<qv::TextStorage> storage;
    qv::ScrollView scrollView;
    qv::TextView* view = nullptr;
};

} // namespace

static void BM_OpenLargeCFileFirstScreen(benchmark::State& state)
{
    ensureApplication();
    const QString& text = cFile();
    QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        Editor editor(text);
        editor.drawScreen(image);
        benchmark::DoNotOptimize(image.bits());
        state.PauseTiming();
        editor.scrollView.hide();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_OpenLargeCFileFirstScreen)->Unit(benchmark::kMillisecond);

// The layout work of opening without the widgets: storage and segmentation only.
static void BM_OpenLargeCFileStorageOnly(benchmark::State& state)
{
    ensureApplication();
    const QString& text = cFile();
    for (auto _ : state) {
        auto storage
            = std::make_unique<qv::TextStorage>(text, qv::Attributes { { qv::FontAttributeName, editorFont() } });
        storage->addLayoutManager(new qv::LayoutManager);
        benchmark::DoNotOptimize(storage.get());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_OpenLargeCFileStorageOnly)->Unit(benchmark::kMillisecond);

// Scrolls through the whole file a screen at a time, drawing each screen; reports the mean, the
// 99th percentile and the worst time per screen.
static void BM_ScrollWholeFileByScreens(benchmark::State& state)
{
    ensureApplication();
    QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        Editor editor(cFile());
        editor.drawScreen(image);
        state.ResumeTiming();
        qv::ClipView* clip = editor.scrollView.contentView();
        const double page = clip->height();
        QElapsedTimer timer;
        for (double y = page; y < editor.view->frame().height(); y += page) {
            timer.start();
            clip->scrollToPoint(QPointF(0, y));
            editor.drawScreen(image);
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        benchmark::DoNotOptimize(image.bits());
    }
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    // The 99th percentile beside the worst: on a busy machine the worst is often a stall of the
    // process, not of the work.
    state.counters["screens"] = double(times.size()) / double(state.iterations());
    state.counters["mean_ms"] = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
    state.counters["p99_ms"] = times[std::size_t(double(times.size() - 1) * 0.99)];
    state.counters["worst_ms"] = times.back();
}
BENCHMARK(BM_ScrollWholeFileByScreens)->Unit(benchmark::kMillisecond)->Iterations(2);
