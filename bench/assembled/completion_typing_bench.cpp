// Completion as a user meets it in the assembled program (every installer, the shipped languages, automatic
// completion on): keys go through the window system to the real window, and each figure is printed beside
// its reference, measured in the same run.
//
// LargePythonFile: a 100,000-line Python file is opened and left to colour; then a prefix of one of its
// words is typed at its end. Figures: words_shown_ms, from the prefix's first key to a shown panel that
// lists the document's words; words_counted_ms, from the first edit (the new line), which starts the
// count of the document's words, to the end of that count; key_max_ms and key_p90_ms, each key's
// main-thread time (the key's own handling); pass_max_ms, the longest single pass of the event loop from
// the first key until the list settled; beside them plain_key_max_ms and plain_key_p90_ms, the same keys
// typed into a QPlainTextEdit holding the same text.
//
// Run: xvfb-run -a env QT_QPA_PLATFORM=xcb bin/qv_assembled_bench (or offscreen).
#include "app/tests/e2e/e2e_program.h"

#include "completion/editor/editor_completion.h"
#include "completion/panel/completion_panel_window.h"
#include "completion/support/document_word_index.h"
#include "editor/view/editor.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace qv::e2e {
namespace {

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void report(const char* name, double value)
{
    std::printf("%-28s %10.2f\n", name, value);
    std::fflush(stdout);
}

// A Python module of `lines` lines: functions with locals, comments and strings.
QByteArray pythonText(int lines)
{
    static const char* const words[] = { "user", "name", "value", "item", "list", "index", "path", "file", "text",
        "range", "count", "buffer", "window", "event", "state", "option", "result", "error", "token", "scope" };
    QByteArray text = "import os\nimport sys\n\n";
    int line = 3;
    for (int f = 0; line < lines; ++f) {
        const QByteArray a = words[f % 20];
        const QByteArray b = words[(f / 20) % 20];
        text += "def load_" + a + "_" + b + QByteArray::number(f) + "(" + a + "_arg, " + b + "_count):\n";
        text += "    # the " + a + " of each " + b + "\n";
        text += "    " + a + "_" + b + " = " + a + "_arg + " + b + "_count * " + QByteArray::number(f % 97) + "\n";
        text += "    label = \"" + b + " " + a + "\"\n";
        text += "    return " + a + "_" + b + "\n\n";
        line += 6;
    }
    return text;
}

// Each key's handling and the longest pass of the loop after it, on the main thread.
struct KeyTimes {
    std::vector<double> keys;
    std::vector<double> cpu;
    double longestPass = 0;
};

class AssembledCompletionBench : public E2ETest { };

TEST_F(AssembledCompletionBench, LargePythonFile)
{
    UserDefaults::standard().setBool(false, QStringLiteral("AnimateCompletionPanel"));
    const QByteArray source = pythonText(100000);
    Editor& opened = open(writeFile(QStringLiteral("large.py"), source));
    const QString text = QString::fromUtf8(source);
    opened.setSelectedRanges({ Range(text.size(), 0) });
    // Left to colour, as a user reads a file before typing into it.
    waitUntil([&] { return opened.scopedTextStorage() && opened.scopedTextStorage()->firstHoleLocation() == NotFound; }, 60000);
    processEvents(3000);

    auto* completion = dynamic_cast<EditorCompletion*>(&opened.completionController());
    ASSERT_TRUE(completion);
    auto* panel = dynamic_cast<CompletionPanelWindow*>(&CompletionPanel::shared());
    ASSERT_TRUE(panel);
    const auto showsWords = [&] {
        if (!panel->isVisible())
            return false;
        for (int row = 0; row < panel->rowCount(); ++row)
            if (panel->rowValue(row)->string.startsWith(QLatin1String("value_")))
                return true;
        return false;
    };

    // The prefix of the document's words, typed on a new line at the end.
    const QString keys = QStringLiteral("\nvalue_");
    KeyTimes times;
    QElapsedTimer sinceFirst;
    QElapsedTimer sinceEdit;
    sinceEdit.start();
    double wordsShown = -1;
    double wordsCounted = -1;
    int panelKey = -1;
    const auto countEnded = [&] {
        const auto* index = opened.scopedTextStorage()->findChild<DocumentWordIndex*>(QString(), Qt::FindDirectChildrenOnly);
        return index && !index->isCounting();
    };
    for (int i = 0; i < keys.size(); ++i) {
        const double cpu = threadCpuMs();
        QElapsedTimer key;
        key.start();
        type(keys.mid(i, 1));
        times.keys.push_back(double(key.nsecsElapsed()) / 1e6);
        times.cpu.push_back(threadCpuMs() - cpu);
        if (panelKey < 0 && panel->isVisible())
            panelKey = i;
        if (i == 1)
            sinceFirst.start();
        // What the loop does until the next key comes, a typist's 120 ms later.
        QElapsedTimer gap;
        gap.start();
        while (gap.elapsed() < 120) {
            QElapsedTimer pass;
            pass.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            times.longestPass = std::max(times.longestPass, double(pass.nsecsElapsed()) / 1e6);
            if (wordsShown < 0 && i >= 1 && showsWords())
                wordsShown = double(sinceFirst.nsecsElapsed()) / 1e6;
            if (wordsCounted < 0 && countEnded())
                wordsCounted = double(sinceEdit.nsecsElapsed()) / 1e6;
            QTest::qSleep(1);
        }
    }
    QElapsedTimer settle;
    settle.start();
    while (wordsShown < 0 && settle.elapsed() < 30000) {
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        times.longestPass = std::max(times.longestPass, double(pass.nsecsElapsed()) / 1e6);
        if (showsWords())
            wordsShown = double(sinceFirst.nsecsElapsed()) / 1e6;
        if (wordsCounted < 0 && countEnded())
            wordsCounted = double(sinceEdit.nsecsElapsed()) / 1e6;
        QTest::qSleep(1);
    }
    completion->controller().setMode(CompletionModeIdle);

    // The reference: a QPlainTextEdit with the same text, the same keys.
    QPlainTextEdit plain;
    plain.setPlainText(text);
    plain.resize(900, 700);
    plain.show();
    plain.moveCursor(QTextCursor::End);
    plain.activateWindow();
    plain.setFocus();
    processEvents(500);
    std::vector<double> plainKeys;
    std::vector<double> plainCpu;
    for (const QChar c : keys) {
        const double cpu = threadCpuMs();
        QElapsedTimer key;
        key.start();
        if (c == u'\n')
            QTest::keyClick(&plain, Qt::Key_Return);
        else
            QTest::keyClicks(&plain, QString(c));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        plainKeys.push_back(double(key.nsecsElapsed()) / 1e6);
        plainCpu.push_back(threadCpuMs() - cpu);
    }

    for (size_t i = 0; i < times.keys.size(); ++i)
        std::printf("key %zu: %.2f ms, cpu %.2f ms (plain %.2f ms, cpu %.2f ms)\n", i, times.keys[i], times.cpu[i],
            i < plainKeys.size() ? plainKeys[i] : 0.0, i < plainCpu.size() ? plainCpu[i] : 0.0);
    report("words_shown_ms", wordsShown);
    report("words_counted_ms", wordsCounted);
    report("key_p90_ms", percentile(times.keys, 0.9));
    report("key_max_ms", *std::max_element(times.keys.begin(), times.keys.end()));
    report("key_cpu_p90_ms", percentile(times.cpu, 0.9));
    report("key_cpu_max_ms", *std::max_element(times.cpu.begin(), times.cpu.end()));
    report("panel_key_cpu_ms", panelKey < 0 ? -1 : times.cpu[size_t(panelKey)]);
    report("pass_max_ms", times.longestPass);
    report("plain_key_p90_ms", percentile(plainKeys, 0.9));
    report("plain_key_max_ms", *std::max_element(plainKeys.begin(), plainKeys.end()));
    report("plain_key_cpu_max_ms", *std::max_element(plainCpu.begin(), plainCpu.end()));
    UserDefaults::standard().removeObjectForKey(QStringLiteral("AnimateCompletionPanel"));
    EXPECT_GE(wordsShown, 0) << "the panel never listed the document's words";
}

// Requests: Ctrl+Space in a C, a shell and a Python file, each closed with Escape once its panel shows, 200
// in all. Figures: request_p50_ms, request_p90_ms, request_max_ms from the key to the shown panel (a list
// or "No Completions"); missed, the requests that showed nothing within 10 s.
TEST_F(AssembledCompletionBench, Requests)
{
    UserDefaults::standard().setBool(false, QStringLiteral("AnimateCompletionPanel"));
    auto* panel = dynamic_cast<CompletionPanelWindow*>(&CompletionPanel::shared());
    ASSERT_TRUE(panel);
    const std::pair<const char*, QByteArray> files[] = {
        { "requests.c", "#include <stdio.h>\nint counter_value = 0;\nint main(void) {\n    cou" },
        { "requests.sh", "#!/bin/bash\necho hello\nlist_files=1\nec" },
        { "requests.py", "import os\nvalue_one = 1\nval" },
    };
    std::vector<double> times;
    int missed = 0;
    for (int f = 0; f < 3; ++f) {
        const QString text = QString::fromUtf8(files[f].second);
        Editor& opened = open(writeFile(QString::fromLatin1(files[f].first), files[f].second));
        opened.setSelectedRanges({ Range(text.size(), 0) });
        processEvents(500);
        for (int i = 0; i < (f == 2 ? 66 : 67); ++i) {
            QElapsedTimer clock;
            clock.start();
            press(QStringLiteral("Ctrl+Space"));
            while (!(panel->isVisible() && panel->QWidget::isVisible()) && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (panel->isVisible())
                times.push_back(double(clock.nsecsElapsed()) / 1e6);
            else
                ++missed;
            press(QStringLiteral("Escape"));
        }
        program().closeAllWindows();
    }
    report("request_p50_ms", percentile(times, 0.5));
    report("request_p90_ms", percentile(times, 0.9));
    report("request_max_ms", times.empty() ? 0 : *std::max_element(times.begin(), times.end()));
    report("missed", missed);
    UserDefaults::standard().removeObjectForKey(QStringLiteral("AnimateCompletionPanel"));
}

} // namespace
} // namespace qv::e2e
