#include "foundation/mutable_utf8_string.h"
#include "foundation/utf8_string.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// About 10 MB of UTF-16 text: code with comments in several scripts.
const QString& mixedText()
{
    static const QString text = [] {
        const QString line
            = QStringLiteral("    let total = compute(x, y); // caf\u00E9 \u4E2D\u6587 \u0437\u043D\u0430\u0447 ")
            + QString::fromUcs4(U"\U0001F600") + QStringLiteral("\n");
        QString t;
        t.reserve(5 * 1024 * 1024 + line.size());
        while (t.size() < 5 * 1024 * 1024)
            t += line;
        return t;
    }();
    return text;
}

const QString& asciiText()
{
    static const QString text = [] {
        QString t;
        while (t.size() < 5 * 1024 * 1024)
            t += QStringLiteral("    let total = compute(x, y); // plain comment\n");
        return t;
    }();
    return text;
}

std::vector<qv::Index> randomOffsets(qv::Index limit)
{
    std::mt19937_64 random(42);
    std::vector<qv::Index> offsets(4096);
    for (auto& o : offsets)
        o = qv::Index(random() % std::uint64_t(limit + 1));
    return offsets;
}

void BM_QStringToUtf8_Baseline(benchmark::State& state)
{
    const QString& text = mixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(text.toUtf8());
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_QStringToUtf8_Baseline)->Unit(benchmark::kMillisecond);

void BM_UTF8StringFromQString(benchmark::State& state)
{
    const QString& text = mixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::UTF8String(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_UTF8StringFromQString)->Unit(benchmark::kMillisecond);

void BM_QStringFromUtf8_Baseline(benchmark::State& state)
{
    const QByteArray bytes = mixedText().toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromUtf8(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_QStringFromUtf8_Baseline)->Unit(benchmark::kMillisecond);

void BM_UTF8StringToQString(benchmark::State& state)
{
    const qv::UTF8String s(mixedText());
    for (auto _ : state)
        benchmark::DoNotOptimize(s.toQString());
    state.SetBytesProcessed(state.iterations() * s.utf8Length());
}
BENCHMARK(BM_UTF8StringToQString)->Unit(benchmark::kMillisecond);

void BM_OffsetMapBuild(benchmark::State& state)
{
    const QByteArray bytes = mixedText().toUtf8();
    for (auto _ : state) {
        const qv::UTF8String s = qv::UTF8String::fromUtf8(bytes, mixedText().size());
        s.makeMap();
        benchmark::DoNotOptimize(s.offsetMap().data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_OffsetMapBuild)->Unit(benchmark::kMillisecond);

void BM_Utf16ToUtf8Offset(benchmark::State& state)
{
    const qv::UTF8String s(state.range(0) ? mixedText() : asciiText());
    s.makeMap();
    const auto offsets = randomOffsets(s.length());
    for (auto _ : state)
        for (qv::Index o : offsets)
            benchmark::DoNotOptimize(s.utf8Offset(o));
    state.SetItemsProcessed(state.iterations() * qv::Index(offsets.size()));
    state.SetLabel(state.range(0) ? "mixed" : "ascii");
}
BENCHMARK(BM_Utf16ToUtf8Offset)->Arg(1)->Arg(0);

void BM_Utf8ToUtf16Offset(benchmark::State& state)
{
    const qv::UTF8String s(mixedText());
    s.makeMap();
    const auto offsets = randomOffsets(s.utf8Length());
    for (auto _ : state)
        for (qv::Index o : offsets)
            benchmark::DoNotOptimize(s.utf16Offset(o));
    state.SetItemsProcessed(state.iterations() * qv::Index(offsets.size()));
}
BENCHMARK(BM_Utf8ToUtf16Offset);

// A copy shares the bytes; the first write to it copies all 50 MB. Timed together: what editing a
// copy of a large text costs.
void BM_MutableCopyThenWrite50MB(benchmark::State& state)
{
    const qv::MutableUTF8String owner(QString(50 * 1024 * 1024, u'x'));
    for (auto _ : state) {
        qv::MutableUTF8String copy = owner;
        copy.replaceCharactersInRange({ 0, 1 }, 'y');
        benchmark::DoNotOptimize(copy.bytes());
    }
    state.SetBytesProcessed(state.iterations() * owner.utf8Length());
}
BENCHMARK(BM_MutableCopyThenWrite50MB)->Unit(benchmark::kMillisecond);

// Typing into a large text: each edit moves only the bytes between it and the last one and settles only
// the map entries between them; a typed non-ASCII character still inserts an entry into the map's middle.
void BM_MutableInsertPatchesMap(benchmark::State& state)
{
    qv::MutableUTF8String s(mixedText());
    s.makeMap();
    const QString typed = QStringLiteral("\u00E9");
    qv::Index at = s.length() / 2;
    for (auto _ : state) {
        s.insertString(typed, at);
        benchmark::DoNotOptimize(s.utf8Offset(at));
    }
}
BENCHMARK(BM_MutableInsertPatchesMap)->Unit(benchmark::kMillisecond);

// A text put in whole, as an opened file is, then typed into: in the middle, or at the end as a console's
// output is appended. The typing soon outgrows the room the text was put in with, and the text keeps
// growing for as long as the benchmark runs, so the average includes every growth.
void BM_TypeIntoATextPutInWhole(benchmark::State& state)
{
    const bool atEnd = state.range(0) == 1;
    qv::MutableUTF8String s;
    s.setString(asciiText());
    qv::Index at = atEnd ? s.length() : s.length() / 2;
    const QString typed = QStringLiteral("x");
    for (auto _ : state) {
        s.insertString(typed, at);
        ++at;
    }
    benchmark::DoNotOptimize(s.bytes());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypeIntoATextPutInWhole)->ArgName("atEnd")->Arg(0)->Arg(1);

// One line of a minified file asked for its end at 1,000 positions: the first scans the megabyte, the
// others are answered from the memo. Each iteration starts from a string without the memo.
void BM_LineEndOfLongLine(benchmark::State& state)
{
    const QByteArray bytes = QByteArray(1024 * 1024, 'x') + '\n';
    std::mt19937 random(7);
    for (auto _ : state) {
        const qv::UTF8String s = qv::UTF8String::fromUtf8(bytes, bytes.size());
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(s.lineEnd({ qv::Index(random() % (1024 * 1024)), 0 }));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LineEndOfLongLine)->Unit(benchmark::kMicrosecond);

} // namespace
