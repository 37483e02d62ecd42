/*
 * Times how long a console takes to show its output as a web page and as a PDF. Both benchmarks
 * install the renderer factory before they build a RenderedConsole, put text into it, choose the
 * console type and then time from endRunning() until the result is there. The web case runs the
 * event loop until a load counter rises and a script answers, while the PDF case repaints and
 * renders in direct calls. Both clear the factory at the end, because it is set for the whole
 * process.
 */
#include "bench/bench_application.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/web/console_pdf_output.h"
#include "run/web/console_rendered_output.h"
#include "run/web/console_web_output.h"
#include "run/web/console_web_view.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

// Reports one fixed path; savedPathStealth() returns it without saving anything.
class BenchDocument : public ConsoleDocument {
public:
    QString filePath() const override { return path; }
    QString fullDisplayName() const override { return QFileInfo(path).fileName(); }
    QString savedPathStealth(bool) override { return path; }
    QString path;
};

// The member order matters: defaults takes its path from folder, and the console, declared last,
// is destroyed before the document and defaults it points to.
struct RenderedConsole {
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    BenchDocument document;
    Console console;

    explicit RenderedConsole(const QString& name)
    {
        document.path = folder.filePath(name);
        console.setDocument(&document);
        console.setDefaults(&defaults);
        console.resize(900, 600);
        console.show();
    }
    // The cast is unchecked, so it holds only for a console whose renderer came from
    // ConsoleRenderedOutput::install().
    ConsoleRenderedOutput& renderer() { return *static_cast<ConsoleRenderedOutput*>(console.renderer()); }
    void setOutput(const QString& text)
    {
        console.clear();
        console.appendString(text, { QStringLiteral("console.stdout") });
    }
};

// About 100 KB of HTML: a table of rows with a little style and a script, from a fixed seed.
QString htmlOutput(quint32 seed)
{
    QRandomGenerator random(seed);
    QString html = QStringLiteral("<html><head><style>td { padding: 2px; }</style></head><body><table>");
    // The size is tested before a row is added, so the rows end at most one row past 102,400
    // characters.
    while (html.size() < 100 * 1024)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>row text</td></tr>\n")
                    .arg(random.generate())
                    .arg(random.generateDouble());
    html += QStringLiteral("</table><script>document.title = 'done';</script></body></html>");
    return html;
}

// A live-console re-run: the console's new output until the page has loaded and laid out again.
void BM_WebConsoleRerunOf100KBHtml(benchmark::State& state)
{
    // Flags already set in the environment win. Chromium reads them when it starts, so they must
    // be set before the first web view exists.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    bench::ensureApplication();
    ConsoleRenderedOutput::install();
    RenderedConsole pane(QStringLiteral("page.html"));
    pane.setOutput(htmlOutput(1));
    pane.console.setConsoleType(ConsoleTypeHTML);
    ConsoleWebOutput& web = pane.renderer().web();
    waitInEventLoop([&] { return web.finishedLoads() > 0; });
    quint32 seed = 2;
    for (auto _ : state) {
        state.PauseTiming();
        pane.setOutput(htmlOutput(seed++));
        // Read before endRunning(), so that the wait below needs a load that finishes after this
        // point.
        const int loads = web.finishedLoads();
        state.ResumeTiming();
        pane.console.endRunning();
        waitInEventLoop([&] { return web.finishedLoads() > loads; });
        bool laidOut = false;
        // Asking for offsetHeight forces a layout. The answer arrives through the event loop and
        // writes to a local, hence the wait before the iteration ends.
        web.webView()->page()->runJavaScript(
            QStringLiteral("document.body.offsetHeight"), [&](const QVariant&) { laidOut = true; });
        waitInEventLoop([&] { return laidOut; });
    }
    Console::setRendererFactory({});
}
BENCHMARK(BM_WebConsoleRerunOf100KBHtml)->Unit(benchmark::kMillisecond)->Iterations(10);

// A run whose output names a 100-page PDF: until the first page is drawn at the view's width.
void BM_PdfConsoleFirstPageOf100Pages(benchmark::State& state)
{
    bench::ensureApplication();
    ConsoleRenderedOutput::install();
    RenderedConsole pane(QStringLiteral("make.py"));
    const QString path = pane.folder.filePath(QStringLiteral("out.pdf"));
    {
        // The inner block destroys the painter and then the writer, which completes the file
        // before the console is given its path.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        for (int page = 0; page < 100; ++page) {
            if (page > 0)
                writer.newPage();
            for (int line = 0; line < 40; ++line)
                painter.drawText(200, 200 + line * 200, QStringLiteral("Page %1 line %2").arg(page + 1).arg(line));
        }
    }
    pane.setOutput(path + u'\n');
    pane.console.setConsoleType(ConsoleTypePDF);
    ConsolePdfOutput& pdf = pane.renderer().pdf();
    for (auto _ : state) {
        pane.console.endRunning();
        QPdfView* view = pdf.pdfView();
        view->repaint();
        const QSizeF points = pdf.document()->pagePointSize(0);
        const int width = view->viewport()->width();
        // The height follows the page's proportions: a page of 600 by 800 points at a width of 900
        // pixels is rendered 1200 high.
        const QImage first = pdf.document()->render(0, QSize(width, int(width * points.height() / points.width())));
        benchmark::DoNotOptimize(first.constBits());
    }
    Console::setRendererFactory({});
}
BENCHMARK(BM_PdfConsoleFirstPageOf100Pages)->Unit(benchmark::kMillisecond);

} // namespace
