#include "bench/bench_application.h"
#include "documents/document.h"
#include "foundation/mutable_utf8_string.h"
#include "documents/tests/programs/plain_document_services.h"
#include "platform/document/tests/programs/test_document.h"

#include <QElapsedTimer>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using qv::Document;
using qv::Range;

// Keeps its text as UTF-8 in an edited buffer and hands saving that text, as the program's editor does.
class Utf8Editor : public qv::test::PlainEditor {
public:
    QString string() const override { return utf8.toQString(); }
    qv::UTF8String utf8String() const override { return utf8; }
    qv::UTF8StringSnapshot utf8Snapshot() const override { return qv::UTF8StringSnapshot(utf8); }
    void setString(const QString& string, bool) override { utf8 = qv::MutableUTF8String(string); }
    void performTextChange(Range range, const QString& replacement) override
    {
        utf8.replaceCharactersInRange(range, replacement);
    }
    qv::MutableUTF8String utf8;
};

constexpr int DocumentSize = 50 << 20;

// A document over a file in the system's temporary folder (set TMPDIR to measure another disk), holding
// 50 MB of text as the program's editor does (UTF-8).
struct SavedDocument {
    SavedDocument()
    {
        qv::bench::ensureApplication();
        Document::setLanguageServices(&languages);
        Document::setThemeDarknessProvider([] { return false; });
        Document::setEditorFactory([](Document&) { return std::make_unique<Utf8Editor>(); });
        document = std::make_unique<Document>();
        document->setFilePath(folder.filePath(QStringLiteral("document.txt")));
        document->setEncoding(qv::TextEncoding::utf8());
        editor().setString(QString::fromLatin1(qv::documentContents(1, DocumentSize, 50)), true);
        document->setRunArguments(QStringLiteral("--fast"));
    }
    ~SavedDocument()
    {
        document.reset();
        Document::setEditorFactory({});
        Document::setLanguageServices(nullptr);
        Document::setThemeDarknessProvider({});
    }
    Utf8Editor& editor() { return *static_cast<Utf8Editor*>(document->editor()); }

    QTemporaryDir folder;
    qv::test::NoLanguages languages;
    std::unique_ptr<Document> document;
};

// Save of the document: encoding, safe write with attributes and mode, fsync, rename.
void BM_DocumentSave50MB(benchmark::State& state)
{
    SavedDocument saved;
    for (auto _ : state) {
        saved.document->updateChangeCount(qv::DocumentBase::ChangeDone);
        if (!saved.document->save())
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * DocumentSize);
}
BENCHMARK(BM_DocumentSave50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same bytes through QSaveFile's plain commit.
void BM_DocumentSaveQSaveFileBaseline50MB(benchmark::State& state)
{
    SavedDocument saved;
    const QByteArray bytes = saved.editor().utf8.toUtf8();
    const QString path = saved.document->filePath();
    for (auto _ : state) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * DocumentSize);
}
BENCHMARK(BM_DocumentSaveQSaveFileBaseline50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Typing while the document autosaves: the time autosave() holds the main thread, and the longest gap
// between keystrokes (one small edit at the end each turn of the event loop) until the autosave is
// written. The writer's thread copies the text a slice at a time; a keystroke waits for at most one slice.
void BM_DocumentAutosaveTypingPause50MB(benchmark::State& state)
{
    SavedDocument saved;
    double longestGapMs = 0;
    for (auto _ : state) {
        saved.document->updateChangeCount(qv::DocumentBase::ChangeDone);
        const auto start = std::chrono::steady_clock::now();
        saved.document->autosave();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        QElapsedTimer waited;
        waited.start();
        auto last = std::chrono::steady_clock::now();
        while (saved.document->isAutosaving() && waited.elapsed() < 60000) {
            saved.editor().performTextChange({ saved.editor().utf8.length(), 0 }, QStringLiteral("x"));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const auto now = std::chrono::steady_clock::now();
            longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
    }
    state.counters["longest_keystroke_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_DocumentAutosaveTypingPause50MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
