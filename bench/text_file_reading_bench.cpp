/*
 * Times opening a 50 MiB text document through Document and sets it against a floor: QFile plus
 * QStringDecoder alone on the same kind of data. makeText() builds the content and Files writes
 * three copies to a temporary folder, one of them tagged with a charset attribute. files() shares
 * that one instance among the benchmarks, which differ in the path and encoding they hand to
 * openDocument() or readAndDecode(). Both helpers take bytes per iteration from FileSize, so each
 * written file must be exactly that long.
 */
#include "bench/bench_application.h"
#include "documents/document.h"
#include "documents/tests/programs/plain_document_services.h"
#include "platform/extended_attributes.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

constexpr qsizetype FileSize = 50 * 1024 * 1024;

// Source-like lines from a fixed seed; with `latin1`, accented letters as single bytes (invalid UTF-8),
// else as UTF-8.
QByteArray makeText(bool latin1)
{
    QByteArray text;
    // The loop can overshoot FileSize by less than one generated line, under 50 bytes, so the
    // extra 128 avoid a reallocation.
    text.reserve(FileSize + 128);
    quint32 seed = 12345;
    while (text.size() < FileSize) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and repeats in
        // every run.
        seed = seed * 1103515245u + 12345u;
        text += "    value_" + QByteArray::number(seed % 9973) + " = compute(\"";
        text += latin1 ? QByteArray("caf\xe9 na\xefve") : QByteArray("caf\xc3\xa9 na\xc3\xafve");
        text += "\", " + QByteArray::number(seed % 101) + ");\n";
    }
    text.truncate(FileSize);
    // After truncation the text usually ends in mid-line; swapping its last byte for a newline
    // ends the last line without changing the size.
    text.chop(1);
    text += '\n';
    return text;
}

struct Files {
    // Declared before the paths because the constructor writes into it; its destructor removes the
    // folder at exit.
    QTemporaryDir folder;
    QString utf8;
    QString latin1;
    QString latin1Marked; // with the charset attribute
    bool marked = false;

    Files()
    {
        utf8 = write(QStringLiteral("utf8.txt"), makeText(false));
        latin1 = write(QStringLiteral("latin1.txt"), makeText(true));
        latin1Marked = write(QStringLiteral("latin1-marked.txt"), makeText(true));
        marked = bool(setExtendedAttribute(QStringLiteral("user.charset"), "ISO-8859-1", latin1Marked));
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        // The path is returned even if the file could not be opened. The local QFile closes here,
        // so the bytes are flushed before the attribute is set.
        return path;
    }
};

Files& files()
{
    // Built on the first call, which the benchmarks make before their timing loop, so generating
    // and writing the files is not measured.
    static Files instance;
    return instance;
}

void openDocument(benchmark::State& state, const QString& path)
{
    bench::ensureApplication();
    Document::setEditorFactory([](Document&) { return std::make_unique<test::PlainEditor>(); });
    // Loading the colour themes is no part of opening a file.
    Document::setThemeDarknessProvider([] { return false; });
    for (auto _ : state) {
        Document document;
        auto read = document.readFromFile(path, QStringLiteral("text/plain"));
        if (!read) {
            state.SkipWithError("read failed");
            // A range-for over the state does not stop by itself after SkipWithError. Leaving with
            // break still reaches the resets below, which clear the static hooks for later
            // benchmarks.
            break;
        }
        benchmark::DoNotOptimize(document.editor()->string().size());
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
    Document::setEditorFactory({});
    Document::setThemeDarknessProvider({});
}

void readAndDecode(benchmark::State& state, const QString& path, QStringConverter::Encoding encoding)
{
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("open failed");
            break;
        }
        QStringDecoder decoder(encoding);
        // decode() returns a proxy that converts only when turned into a QString, so the declared
        // type triggers the decoding.
        const QString text = decoder.decode(file.readAll());
        benchmark::DoNotOptimize(text.size());
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void BM_OpenDocumentUTF8_50MB(benchmark::State& state)
{
    openDocument(state, files().utf8);
}
void BM_FloorQFileDecodeUTF8_50MB(benchmark::State& state)
{
    readAndDecode(state, files().utf8, QStringConverter::Utf8);
}
// Invalid as UTF-8 and without an attribute: UTF-8 fails once, then Mac Roman (ICU) reads it.
void BM_OpenDocumentLatin1Unmarked_50MB(benchmark::State& state)
{
    openDocument(state, files().latin1);
}
// "user.charset" names ISO-8859-1: read as Latin-1 at once.
void BM_OpenDocumentLatin1Marked_50MB(benchmark::State& state)
{
    // An error set before the loop makes it run zero times, so openDocument() then only installs
    // and clears its hooks.
    if (!files().marked)
        state.SkipWithError("no user attributes on this file system");
    openDocument(state, files().latin1Marked);
}
void BM_FloorQFileDecodeLatin1_50MB(benchmark::State& state)
{
    readAndDecode(state, files().latin1, QStringConverter::Latin1);
}

BENCHMARK(BM_OpenDocumentUTF8_50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorQFileDecodeUTF8_50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocumentLatin1Marked_50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocumentLatin1Unmarked_50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorQFileDecodeLatin1_50MB)->Unit(benchmark::kMillisecond);

} // namespace
