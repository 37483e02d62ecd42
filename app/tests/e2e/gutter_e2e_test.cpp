#include "app/tests/e2e/e2e_program.h"

#include "editor/margins/editor_ruler_view.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"

#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>

#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <ctime>

namespace qv::e2e {
namespace {

using Gutter = E2ETest;

// Pixels of the gutter's band that differ from its background, as the window shows it.
int inkBelow(const QImage& window, const QRect& band)
{
    const QColor background = window.pixelColor(band.left() + 1, band.bottom() - 1);
    int ink = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right() - 3; ++x) {
            const QColor c = window.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue())
                > 90)
                ++ink;
        }
    return ink;
}

// Scrolled to the end of a file, the gutter below the last line is blank: no number the gutter showed
// before the scroll stays behind.
TEST_F(Gutter, BelowTheLastLineNothingIsLeftFromBeforeAScroll)
{
    QByteArray lines;
    for (int i = 1; i <= 400; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    Editor& editor = open(writeFile(QStringLiteral("gutter.txt"), lines));
    EditorRulerView* gutter = editor.viewManager() ? editor.viewManager()->rulerView() : nullptr;
    ASSERT_TRUE(gutter);
    processEvents(100);
    press(QStringLiteral("Ctrl+End"));
    processEvents(300);
    // Under the last number the gutter shows, everything is past the text.
    double lastBottom = 0;
    for (const auto& number : gutter->numbersInRect(QRectF(gutter->rect())))
        lastBottom = std::max(lastBottom, number.rect.bottom());
    const int below = int(std::ceil(lastBottom)) + 2;
    ASSERT_LT(below, gutter->height() - 20) << "the view is not scrolled past the last line";
    const QPoint origin = gutter->mapTo(window(), QPoint(0, below));
    const QImage shown = window()->screen()->grabWindow(window()->winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    const QRect band(origin.x(), origin.y(), gutter->width(), gutter->height() - below);
    EXPECT_EQ(inkBelow(shown, band), 0);
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A breakpoint in the gutter leaves the idle program idle: the gutter paints once, not without end.
TEST_F(Gutter, AnIdleProgramWithABreakpointShownPaintsNothingAndUsesNoCpu)
{
    Editor& editor = open(writeFile(QStringLiteral("stops.py"), "a = 1\nb = 2\nc = 3\n"));
    EditorRulerView* gutter = editor.viewManager() ? editor.viewManager()->rulerView() : nullptr;
    ASSERT_TRUE(gutter);
    press(QStringLiteral("Ctrl+End"));
    press(QStringLiteral("Up"));
    menu(QStringLiteral("Run/Toggle Breakpoint"));
    ASSERT_TRUE(waitUntil([&] { return !gutter->breakpointViews().isEmpty(); }));
    // What the opening and the breakpoint started settles first.
    processEvents(1500);
    PaintCounter counter;
    gutter->installEventFilter(&counter);
    PaintCounter markerCounter;
    for (QWidget* marker : gutter->findChildren<QWidget*>())
        marker->installEventFilter(&markerCounter);
    // An event loop that sleeps while nothing happens (the harness's own wait polls).
    const double before = processCpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    const double used = processCpuSeconds() - before;
    gutter->removeEventFilter(&counter);
    // The caret's blinking repaints its line's number now and then; an endless loop paints every frame.
    EXPECT_LT(counter.paints + markerCounter.paints, 40) << "the gutter repaints itself without end";
    // A busy loop takes most of a core; an idle program a few milliseconds (loaded machines leave room).
    EXPECT_LT(used, 0.3) << used << " s of CPU in 3 s";
}

// A key typed into a line paints that line, its band of the gutter and the bar's caret label: the window
// behind them paints nothing (once the document shows it is edited).
TEST_F(Gutter, AKeyPaintsItsLineAndGutterBandButNotTheWindowBehindThem)
{
    Editor& editor = open(writeFile(QStringLiteral("front.c"), "int c = 3;\nint d = 4;\n"));
    press(QStringLiteral("Ctrl+End"));
    // The first key marks the document edited, which its tab shows.
    press(QStringLiteral("w"));
    processEvents(1000);
    PaintCounter windowPaints;
    window()->installEventFilter(&windowPaints);
    PaintCounter editorPaints;
    editor.installEventFilter(&editorPaints);
    const qsizetype length = editor.string().length();
    for (const QString& key : { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("Backspace") }) {
        const int before = editorPaints.paints;
        press(key);
        ASSERT_TRUE(waitUntil([&] { return editorPaints.paints > before; })) << qPrintable(key);
    }
    processEvents(100);
    EXPECT_EQ(editor.string().length(), length + 1);
    EXPECT_EQ(windowPaints.paints, 0) << "the window painted behind the gutter or the bar";
    window()->removeEventFilter(&windowPaints);
    editor.removeEventFilter(&editorPaints);
}

} // namespace
} // namespace qv::e2e
