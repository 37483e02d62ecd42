#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "preferences/color_controller.h"
#include "run/console.h"
#include "platform/user_defaults.h"
#include "run/console_editor.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <cmath>
#include <vector>
#include <QImage>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTabBar>
#include <QWidget>

namespace qv::e2e {
namespace {

using Console = E2ETest;

// A widget of the front window that a user can see: shown, with a height, inside the window.
QWidget* visibleChild(QWidget* window, const QString& name)
{
    for (QWidget* child : window->findChildren<QWidget*>(name)) {
        if (child->isVisible() && child->height() > 0 && child->width() > 0)
            return child;
    }
    return nullptr;
}

// What a bar item shows, read from the visible window.
QString shownText(QWidget* window, const QString& name)
{
    QWidget* item = visibleChild(window, name);
    return item ? Document::itemString(qobject_cast<EditorBarItem*>(item)) : QString();
}

// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// What the console shows of its text: the background is the commonest colour of the painted lines, the
// text the colour that stands out most from it (the full stems of the glyphs).
std::pair<QColor, QColor> paintedConsoleColours(ConsoleEditor* console)
{
    QWidget* clip = console->parentWidget();
    const QRect lines = QRect(console->mapTo(clip, QPoint(0, 0)), QSize(console->width(), 60)).intersected(clip->rect());
    const QImage image = clip->grab(lines).toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    QColor text = QColor(background);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (contrast(QColor(it.key()), QColor(background)) > contrast(text, QColor(background)))
            text = QColor(it.key());
    return { QColor(background), text };
}

} // namespace

// Console text is readable under both shipped themes: what is painted reaches a contrast of 4.5:1 against
// the console's background, and the console's background is the theme's, not the window's.
TEST_F(Console, OutputIsReadableUnderBothShippedThemes)
{
    ColorController& colors = ColorController::shared();
    const QString was = colors.currentTheme().value(QStringLiteral("name")).toString();
    const QString path = writeFile(QStringLiteral("stems.py"), "print('IIIIIIIIII llllllllll HHHHHHHHHH')\n");
    open(path);
    for (const QString theme : { QStringLiteral("Quorvel Dark"), QStringLiteral("Quorvel Light") }) {
        SCOPED_TRACE(theme.toStdString());
        colors.setTheme(theme);
        processEvents(400);
        menu(QStringLiteral("Run/Run"));
        ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000));
        ConsoleEditor* console = program().document()->console().textView();
        ASSERT_TRUE(waitUntil([&] { return console->string().toQString().contains(QStringLiteral("IIII")); }));
        processEvents(100);
        const auto [background, text] = paintedConsoleColours(console);
        EXPECT_GE(contrast(background, text), 4.5) << background.name().toStdString() << " / " << text.name().toStdString();
        EXPECT_EQ(background.name(), Editor::themeColors().background.name());
    }
    colors.setTheme(was.isEmpty() ? QStringLiteral("Quorvel Light") : was);
    processEvents(300);
}

// Output that arrives while the program runs is painted as it comes, without a click or a key.
TEST_F(Console, OutputAppearsWhileTheProgramRunsWithoutAClick)
{
    const QString path = writeFile(QStringLiteral("slow.py"),
        "import time\nprint('first', flush=True)\ntime.sleep(0.8)\nprint('IIIIIIII HHHHHHHH', flush=True)\ntime.sleep(20)\n");
    open(path);
    menu(QStringLiteral("Run/Run"));
    ConsoleEditor* console = program().document()->console().textView();
    ASSERT_TRUE(waitUntil([&] { return console->string().toQString().contains(QStringLiteral("HHHH")); }, 30000));
    processEvents(300);
    const Index at = console->string().toQString().indexOf(QStringLiteral("IIII"));
    const QRect global = console->firstRectForCharacterRange({ at, 17 }, nullptr).toAlignedRect();
    const QRect line = QRect(console->mapFromGlobal(global.topLeft()), global.size()).intersected(console->rect());
    ASSERT_FALSE(line.isEmpty());
    EXPECT_GT(inkPixels(shownPicture(console, line)), 40) << "the second line is not on the screen";
    press(QStringLiteral("Ctrl+."));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
}

// A program that prints and exits 3: the bar above the editor shows the outcome, the exit status and the
// run time, and the console, which was at its end, ends scrolled to the last of 300 lines.
TEST_F(Console, ARunEndsWithItsExitStatusAndTheConsoleFollowsTheOutput)
{
    const QString path = writeFile(
        QStringLiteral("count.py"), "import sys\nfor i in range(300):\n    print('line', i)\nsys.exit(3)\n");
    open(path);
    // The editor as large as a day's work makes it: its peak is none of the program's.
    std::vector<char> ballast(std::size_t(200) << 20, 1);
    menu(QStringLiteral("Run/Run"));
    ASSERT_TRUE(waitUntil(
        [&] { return shownText(window(), QStringLiteral("runStatusItem")) == QStringLiteral("Run Ended"); }, 30000))
        << shownText(window(), QStringLiteral("runStatusItem")).toStdString();
    EXPECT_EQ(shownText(window(), QStringLiteral("exitStatusItem")), QStringLiteral("Exit Status 3"));
    EXPECT_TRUE(shownText(window(), QStringLiteral("infoItem1")).startsWith(QStringLiteral("Time ")));
    // The program's own peak, a few megabytes, not the far larger editor's it was started from.
    EXPECT_EQ(ballast.back(), 1);
    const QString peak = shownText(window(), QStringLiteral("infoItem2"));
    const QRegularExpressionMatch figure
        = QRegularExpression(QStringLiteral("^Peak Memory ([0-9.]+)([KMG])$")).match(peak);
    ASSERT_TRUE(figure.hasMatch()) << peak.toStdString();
    const double scale = figure.captured(2) == QLatin1String("K") ? 1e3 : figure.captured(2) == QLatin1String("M") ? 1e6 : 1e9;
    EXPECT_LT(figure.captured(1).toDouble() * scale, 60e6) << peak.toStdString();

    ConsoleEditor* console = program().document()->console().textView();
    ASSERT_TRUE(console->isVisible());
    EXPECT_TRUE(console->string().toQString().contains(QStringLiteral("line 299")));
    processEvents(100);
    const QRectF visible = console->visibleRect();
    EXPECT_GE(visible.bottom(), console->bounds().height() - 1)
        << visible.bottom() << " " << console->bounds().height();
    EXPECT_GT(visible.top(), 0);
}

// The run bar's time is the time the run took, not the little CPU time a sleeping program uses.
TEST_F(Console, TheRunTimeIsTheTimeTheRunTook)
{
    open(writeFile(QStringLiteral("wait.py"), "import time\ntime.sleep(2.5)\nprint('done')\n"));
    QElapsedTimer watched;
    watched.start();
    menu(QStringLiteral("Run/Run"));
    ASSERT_TRUE(waitUntil(
        [&] { return shownText(window(), QStringLiteral("runStatusItem")) == QStringLiteral("Run Succeeded"); }, 60000))
        << shownText(window(), QStringLiteral("runStatusItem")).toStdString();
    const qint64 seen = watched.elapsed();
    // "Time 2 512 ms" under ten seconds, "Time 0:00:12" from then on (a loaded machine).
    const QString time = shownText(window(), QStringLiteral("infoItem1"));
    const QRegularExpressionMatch inMs = QRegularExpression(QStringLiteral("^Time (\\d) (\\d{3}) ms$")).match(time);
    const QRegularExpressionMatch inSeconds = QRegularExpression(QStringLiteral("^Time (\\d+):(\\d\\d):(\\d\\d)$")).match(time);
    ASSERT_TRUE(inMs.hasMatch() || inSeconds.hasMatch()) << time.toStdString();
    const qint64 ms = inMs.hasMatch() ? inMs.captured(1).toInt() * 1000 + inMs.captured(2).toInt()
                                      : ((inSeconds.captured(1).toInt() * 60 + inSeconds.captured(2).toInt()) * 60
                                            + inSeconds.captured(3).toInt())
            * 1000;
    EXPECT_GE(ms, 2500) << "at least the program's sleep";
    EXPECT_LE(ms, seen) << "no more than the test saw the run take";
}

// Stop by its key on a program that sleeps: the bar tells that the run was stopped, with no exit status.
TEST_F(Console, StoppingASleepingProgramShowsRunStopped)
{
    const QString path = writeFile(QStringLiteral("nap.sh"), "echo started\nsleep 60\n");
    open(path);
    press(QStringLiteral("Ctrl+R"));
    ::qv::Console& console = program().document()->console();
    ASSERT_TRUE(waitUntil([&] { return console.string().contains(QStringLiteral("started")); }, 30000));
    EXPECT_EQ(shownText(window(), QStringLiteral("runStatusItem")), QStringLiteral("Running..."));
    press(QStringLiteral("Ctrl+."));
    EXPECT_TRUE(waitUntil(
        [&] { return shownText(window(), QStringLiteral("runStatusItem")) == QStringLiteral("Run Stopped"); }, 10000))
        << shownText(window(), QStringLiteral("runStatusItem")).toStdString();
    EXPECT_EQ(visibleChild(window(), QStringLiteral("exitStatusItem")), nullptr);
}

// Edit commands go to the pane that has the focus: after a click into the console, Select All and Copy
// take the console's output, not the document's text; a click back into the editor takes them back.
TEST_F(Console, SelectAllAndCopyAfterAClickIntoTheConsoleTakeTheConsolesText)
{
    const QString path = writeFile(QStringLiteral("hello.py"), "print('hello from the console')\n");
    open(path);
    menu(QStringLiteral("Run/Run"));
    ::qv::Console& console = program().document()->console();
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000));
    ASSERT_TRUE(console.string().contains(QStringLiteral("hello from the console")));

    // Below the one line of output: the console's whole pane takes the click.
    QWidget* pane = console.consoleView();
    clickWidget(pane, QPoint(pane->width() / 2, pane->height() - 12));
    press(QStringLiteral("Ctrl+A"));
    press(QStringLiteral("Ctrl+C"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), console.string().toStdString());
    EXPECT_EQ(selections(), QList<Range> { Range(0, 0) }); // the document's selection is untouched
    // The document's own commands stay at hand while the console has the focus.
    for (const char* item : { "File/Save As…", "File/Duplicate", "File/Rename…", "File/Move To…", "File/Print…" })
        EXPECT_TRUE(menuItemEnabled(QString::fromUtf8(item))) << item;

    click(0);
    press(QStringLiteral("Ctrl+A"));
    press(QStringLiteral("Ctrl+C"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text().toStdString());
}

// A page runs into the rendered console: the output is shown as the page it is, and the switch takes
// the console back to its text.
TEST_F(Console, AnHtmlFileRunsIntoTheRenderedConsole)
{
    const QString path = writeFile(QStringLiteral("page.html"),
        "<!DOCTYPE html>\n<html><head><title>Rendered by the console</title></head>\n"
        "<body><h1>Hello</h1></body></html>\n");
    open(path);
    menu(QStringLiteral("Run/Run"));
    ::qv::Console& console = program().document()->console();
    ASSERT_TRUE(waitUntil(
        [&] { return shownText(window(), QStringLiteral("runStatusItem")) == QStringLiteral("Run Succeeded"); }, 30000))
        << shownText(window(), QStringLiteral("runStatusItem")).toStdString();
    EXPECT_EQ(console.consoleType(), ConsoleTypeHTML);
    EXPECT_FALSE(console.textView()->isVisible());
    QWidget* page = nullptr;
    for (QWidget* child : console.consoleView()->findChildren<QWidget*>()) {
        if (child->inherits("QWebEngineView") && child->isVisible())
            page = child;
    }
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(waitUntil(
        [&] { return page->property("title").toString() == QStringLiteral("Rendered by the console"); }, 30000))
        << page->property("title").toString().toStdString();

    ASSERT_TRUE(console.consoleTypeSwitcher()->isVisible());
    clickWidget(console.consoleTypeSwitcher(), console.consoleTypeSwitcher()->tabRect(0).center());
    EXPECT_EQ(console.consoleType(), ConsoleTypeText);
    EXPECT_TRUE(console.textView()->isVisible());
    EXPECT_TRUE(console.string().contains(QStringLiteral("<h1>Hello</h1>")));
}

// A program that prints more than the console keeps: the console holds exactly the newest lines, whole,
// and its view followed them to the end.
TEST_F(Console, OutputPastTheScrollbackLimitLeavesExactlyTheNewestLines)
{
    UserDefaults::standard().setInteger(20000, QStringLiteral("ConsoleScrollbackLimit"));
    const QString path
        = writeFile(QStringLiteral("many.py"), "for i in range(20000):\n    print('line', i)\n");
    open(path);
    menu(QStringLiteral("Run/Run"));
    ::qv::Console& console = program().document()->console();
    const bool ended = waitUntil([&] { return !program().document()->isProcessing(); }, 60000);
    UserDefaults::standard().removeObjectForKey(QStringLiteral("ConsoleScrollbackLimit"));
    ASSERT_TRUE(ended);
    processEvents(200);

    QString printed;
    for (int i = 0; i < 20000; ++i)
        printed += QStringLiteral("line %1\n").arg(i);
    const QString text = console.string();
    EXPECT_LE(text.size(), 16000); // output past eight tenths of the limit drops the oldest lines
    const QString last = QStringLiteral("line 19999\n");
    const qsizetype end = text.indexOf(last);
    ASSERT_GE(end, 0) << text.right(200).toStdString();
    const QString kept = text.left(end + last.size());
    EXPECT_TRUE(kept.startsWith(QStringLiteral("line "))) << kept.left(40).toStdString();
    EXPECT_TRUE(printed.endsWith(kept));
    EXPECT_GT(kept.size(), 13000); // down to seven tenths, not further

    ConsoleEditor* view = console.textView();
    processEvents(100);
    EXPECT_GE(view->visibleRect().bottom(), view->bounds().height() - 1)
        << view->visibleRect().bottom() << " " << view->bounds().height();
}

} // namespace qv::e2e
