// Resident memory of a whole process that shows a coloured 100,000-line C file, above the same process
// showing an empty window; beside QPlainTextEdit with a QSyntaxHighlighter on the same file.
//
// Each subject runs in a process of its own (this program started again with QV_BENCH_CHILD set), so
// that neither reuses pages the other freed. The child shows its empty window, reads its resident set,
// opens the file, colours all of it (the background parse to the end, the theme's attributes generated
// for the whole text, the view scrolled to the end), changes the theme three times (recolouring the
// whole text each time), reads its resident set a second after the last change and again once the
// process has sat idle (the editor packs the scopes no reader reached meanwhile), and prints them.
//
// Counters: file_MB, the file's size; empty_MB, the empty window's resident set; resident_MB, the growth
// from the empty window to the idle end; resident_x_file, that growth over the file's size; coloured_MB,
// the growth a second after the last theme change; trimmed_MB, the idle growth once freed memory is
// returned to the system (malloc_trim), the part the process still holds; for the editor, scopes, the
// scopes its keys hold, packed_chunks, the chunks of them kept packed, and slab_MB, the slabs scopes are
// made in.

#include "bench/bench_application.h"
#include "bench/c_text.h"
#include "bench/resident_memory.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "syntax/detail/slab_pool.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_info.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <malloc.h>

namespace {

// Lets what is posted run and the background threads settle.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

using qv::bench::residentMB;

// Shows the empty window, then returns its resident set, freed memory returned to the system.
double emptyWindowMB()
{
    settle(1000);
    malloc_trim(0);
    return residentMB();
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// How long a child sits idle before its final figures: the editor packs the scopes no reader reached
// for eight passes a second apart, and the freed pages go back half a second after.
constexpr int IdleMilliseconds = 14000;

// The figures a child reports: resident sets, then (the editor only) the scopes its keys hold, the
// chunks of them packed and the bytes of the slabs scopes are made in, which the heap's figures do not see.
void print(double empty, double coloured, double full, double trimmed, double scopes = 0, double packed = 0,
           double slabMB = 0)
{
    std::printf("qv-memory %.2f %.2f %.2f %.2f %.0f %.0f %.2f\n", empty, coloured, full, trimmed, scopes, packed,
                slabMB);
    std::fflush(stdout);
}

QFont benchFont()
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(12);
    return font;
}

int editorChild(const QString& path)
{
    QTemporaryDir dir;
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("UserDefaults.plist")));
    const QString shared = qv::Paths::sharedSupportFolder();
    defaults.registerDefaults({ { QStringLiteral("ColorTheme"), QStringLiteral("Quorvel Light") },
        { QStringLiteral("UseSeparateColorThemes"), false } });
    qv::ColorController colors(defaults,
        qv::ColorController::Locations { dir.filePath(QStringLiteral("Themes")), shared + QStringLiteral("/Themes"),
            shared + QStringLiteral("/Default.tmTheme"), shared + QStringLiteral("/DefaultThemeItems.plist") });
    qv::Editor::setSyntaxColorController(&colors);
    qv::GrammarController& grammars = qv::GrammarController::sharedInstance();
    if (!grammars.grammarWithName(QStringLiteral("source.c"), true))
        return 2;
    qv::ScopesParser::setShared(std::make_shared<qv::GrammarScopesParser>(grammars));

    qv::EditorContainerView container;
    container.resize(1000, 800);
    auto* editor = new qv::Editor(QRectF(0, 0, 1000, 800), &container);
    editor->setFont(benchFont());
    editor->preferences()->setPreference(QStringLiteral("wrapLinesEnabled"), false, true);
    editor->preferences()->setPreference(QStringLiteral("syntaxHighlightingEnabled"), true, true);
    editor->setGrammar(QStringLiteral("source.c"));
    editor->viewManager();
    container.show();
    const double empty = emptyWindowMB();
    {
        // The child's own copy of the text goes before anything is measured: only what the editor keeps counts.
        const QString text = readText(path);
        if (text.isEmpty())
            return 3;
        editor->setString(text);
    }
    qv::ScopedTextStorage& storage = *editor->scopedTextStorage();
    auto colourAll = [&] {
        QElapsedTimer waited;
        waited.start();
        while (storage.firstHoleLocation() < storage.length() && waited.elapsed() < 300000)
            settle(20);
        storage.generateCachedAttributesInRange({ 0, storage.length() });
    };
    colourAll();
    editor->scrollToEndOfDocument(nullptr);
    settle(500);
    const QStringList themes = colors.themeList();
    for (int change = 0; change < 3 && themes.size() > 1; ++change) {
        const QString current = colors.currentTheme().value(QStringLiteral("name")).toString();
        colors.setTheme(themes.at(0) == current ? themes.at(1) : themes.at(0));
        colors.postNotificationNow();
        settle(200);
        colourAll();
    }
    settle(1000);
    const double coloured = residentMB();
    settle(IdleMilliseconds);
    const double full = residentMB();
    malloc_trim(0);
    double scopes = 0;
    double packed = 0;
    for (const QString& key : storage.scopesKeys()) {
        if (const qv::ScopesInfoPtr info = storage.scopesInfoForKey(key)) {
            scopes += double(info->scopes().count());
            packed += double(info->scopes().packedChunkCount());
        }
    }
    print(empty, coloured, full, residentMB(), scopes, packed,
          double(qv::detail::SlabPool::mappedBytes()) / (1024 * 1024));
    qv::ScopesParser::setShared(nullptr);
    qv::Editor::setSyntaxColorController(nullptr);
    return 0;
}

int plainChild(const QString& path)
{
    QPlainTextEdit edit;
    edit.setFont(benchFont());
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(1000, 800);
    qv::bench::KeywordHighlighter highlighter(edit.document());
    edit.show();
    const double empty = emptyWindowMB();
    {
        const QString text = readText(path);
        if (text.isEmpty())
            return 3;
        edit.setPlainText(text);
    }
    edit.moveCursor(QTextCursor::End);
    settle(500);
    for (int change = 0; change < 3; ++change) {
        highlighter.keywordColour = change % 2 ? Qt::blue : Qt::darkRed;
        highlighter.rehighlight();
        settle(200);
    }
    settle(1000);
    const double coloured = residentMB();
    settle(IdleMilliseconds);
    const double full = residentMB();
    malloc_trim(0);
    print(empty, coloured, full, residentMB());
    return 0;
}

void runChild(benchmark::State& state, const char* subject)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.c"));
    QFile file(path);
    const QByteArray bytes = qv::bench::cText(int(state.range(0))).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("the C file could not be written");
        return;
    }
    file.close();
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_BENCH_CHILD"), QString::fromLatin1(subject));
        environment.insert(QStringLiteral("QV_BENCH_CHILD_FILE"), path);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("the child did not finish (exit code %1)").arg(child.exitCode())));
            return;
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (fields.size() != 8 || fields.first() != "qv-memory") {
            state.SkipWithError("the child reported no figures");
            return;
        }
        const double fileMB = double(bytes.size()) / (1024 * 1024);
        const double empty = fields.at(1).toDouble();
        state.counters["file_MB"] = fileMB;
        state.counters["empty_MB"] = empty;
        state.counters["coloured_MB"] = fields.at(2).toDouble() - empty;
        state.counters["resident_MB"] = fields.at(3).toDouble() - empty;
        state.counters["resident_x_file"] = (fields.at(3).toDouble() - empty) / fileMB;
        state.counters["trimmed_MB"] = fields.at(4).toDouble() - empty;
        if (fields.at(5).toDouble() > 0) {
            state.counters["scopes"] = fields.at(5).toDouble();
            state.counters["packed_chunks"] = fields.at(6).toDouble();
            state.counters["slab_MB"] = fields.at(7).toDouble();
        }
    }
}

void BM_ColouredCFileResidentInEditor(benchmark::State& state)
{
    runChild(state, "editor");
}
BENCHMARK(BM_ColouredCFileResidentInEditor)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ColouredCFileResidentInPlainTextEdit(benchmark::State& state)
{
    runChild(state, "plain");
}
BENCHMARK(BM_ColouredCFileResidentInPlainTextEdit)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

namespace qv::bench {

// The child side of the benchmarks above: -1 when this process is not such a child.
int runMemoryChild()
{
    const QByteArray subject = qgetenv("QV_BENCH_CHILD");
    const QString path = qEnvironmentVariable("QV_BENCH_CHILD_FILE");
    if (subject == "editor")
        return editorChild(path);
    if (subject == "plain")
        return plainChild(path);
    return -1;
}

} // namespace qv::bench
