#include "bench/generated_source.h"
#include "find/finder/text_finder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>


using namespace qv;

namespace {

// About 50 MB of generated C-like source. The word "quorvelNeedle" stands only on its first and its last
// line.
const QString& largeText()
{
    static const QString text = QStringLiteral("int quorvelNeedle = 1;\n") + bench::generatedSource(50 * 1000 * 1000)
        + QStringLiteral("int quorvelNeedle = 2;\n");
    return text;
}

// The text as a file, for the baseline.
QString largeTextFile()
{
    static QTemporaryFile file;
    if (!file.isOpen() && file.open()) {
        file.write(largeText().toUtf8());
        file.flush();
    }
    return file.fileName();
}

std::int64_t textBytes()
{
    static const std::int64_t bytes = largeText().toUtf8().size();
    return bytes;
}

constexpr const char* Literal = "quorvelNeedle";
constexpr const char* Regex = "quorvel\\w+dle";

// Find next from the start (the match on the first line lies before the search range) and find previous
// from the end (the one on the last line lies after it): each finds the match at the far end.
void findFar(benchmark::State& state, TextFinderMatchingType type, const char* search, bool backwards)
{
    const QString& text = largeText();
    const Index margin = 100;
    const RangeArray searchRange { backwards ? Range(0, text.size() - margin) : Range(margin, text.size() - margin) };
    const RangeArray whole { Range(0, text.size()) };
    for (auto _ : state) {
        QList<OnigResult> results;
        const RangeArray found = TextFinder::matchesInRanges(searchRange, text, whole, QString::fromLatin1(search),
            type, false, 1, backwards, nullptr, &results, nullptr);
        if (found.count() != 1)
            state.SkipWithError("the match at the far end was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * textBytes());
}

void BM_FindNextFarLiteral(benchmark::State& state)
{
    findFar(state, TextFinderMatchingType::Contains, Literal, false);
}
void BM_FindPreviousFarLiteral(benchmark::State& state)
{
    findFar(state, TextFinderMatchingType::Contains, Literal, true);
}
void BM_FindNextFarRegex(benchmark::State& state)
{
    findFar(state, TextFinderMatchingType::RegularExpression, Regex, false);
}
void BM_FindPreviousFarRegex(benchmark::State& state)
{
    findFar(state, TextFinderMatchingType::RegularExpression, Regex, true);
}
BENCHMARK(BM_FindNextFarLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPreviousFarLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNextFarRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPreviousFarRegex)->Unit(benchmark::kMillisecond);

// Find previous from the end with the match on the last line: line mode stops after the last lines.
void BM_FindPreviousNearRegex(benchmark::State& state)
{
    const QString& text = largeText();
    const RangeArray whole { Range(0, text.size()) };
    for (auto _ : state) {
        const RangeArray found = TextFinder::matchesInRanges(whole, text, whole, QString::fromLatin1(Regex),
            TextFinderMatchingType::RegularExpression, false, 1, true, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindPreviousNearRegex)->Unit(benchmark::kMillisecond);

// A pattern that backtracks exponentially at every start of 50 MB of lines that never match, given up at the
// retry limit: a whole string range at a time, line by line, backwards, and with a look-ahead that keeps the
// search to one line at a time.
void BM_CatastrophicRegexOverFiftyMegabytes(benchmark::State& state)
{
    static const QString text = QString(QString(31, u'a') + u'\n').repeated(50'000'000 / 32);
    const RangeArray whole { Range(0, text.size()) };
    const bool everyMatch = state.range(0) == 0;
    const bool backwards = state.range(0) == 2;
    const QString pattern = state.range(0) == 3 ? QStringLiteral("(?=a)(a|aa)+b") : QStringLiteral("(a|aa)+b");
    for (auto _ : state) {
        bool complete = everyMatch;
        const RangeArray found = TextFinder::matchesInRanges(whole, text, whole, pattern,
            TextFinderMatchingType::RegularExpression, false, everyMatch ? 0 : 1, backwards, &complete, nullptr, nullptr);
        if (!found.isEmpty() || complete)
            state.SkipWithError("the search was not given up");
    }
}
BENCHMARK(BM_CatastrophicRegexOverFiftyMegabytes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every match of the text, as the match count and highlighting ask for it.
constexpr const char* FrequentLiteral = "return";
constexpr const char* FrequentRegex = "return\\s+\\w+";

void findAll(benchmark::State& state, TextFinderMatchingType type, const char* search)
{
    const QString& text = largeText();
    const RangeArray whole { Range(0, text.size()) };
    qsizetype count = 0;
    for (auto _ : state) {
        bool complete = true;
        const RangeArray found = TextFinder::matchesInRanges(whole, text, whole, QString::fromLatin1(search), type,
            false, 0, false, &complete, nullptr, nullptr);
        count = found.count();
        if (!complete)
            state.SkipWithError("the search was cut short");
    }
    state.SetBytesProcessed(state.iterations() * textBytes());
    state.counters["matches"] = double(count);
}

void BM_FindAllLiteral(benchmark::State& state)
{
    findAll(state, TextFinderMatchingType::Contains, FrequentLiteral);
}
void BM_FindAllRegex(benchmark::State& state)
{
    findAll(state, TextFinderMatchingType::RegularExpression, FrequentRegex);
}
BENCHMARK(BM_FindAllLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAllRegex)->Unit(benchmark::kMillisecond);

// Baseline: ripgrep counting the lines with matches in the same text as a file, process start included.
void ripgrepCount(benchmark::State& state, QStringList arguments)
{
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (rg.isEmpty()) {
        state.SkipWithError("ripgrep is not installed (apt-get install ripgrep)");
        return;
    }
    arguments << QStringLiteral("-c") << largeTextFile();
    QByteArray output;
    for (auto _ : state) {
        QProcess process;
        process.start(rg, arguments);
        process.waitForFinished(-1);
        output = process.readAllStandardOutput();
    }
    state.SetBytesProcessed(state.iterations() * textBytes());
    state.counters["lines"] = output.trimmed().toDouble();
}

void BM_RipgrepCountLiteral(benchmark::State& state)
{
    ripgrepCount(state, { QStringLiteral("-F"), QString::fromLatin1(FrequentLiteral) });
}
void BM_RipgrepCountRegex(benchmark::State& state)
{
    ripgrepCount(state, { QString::fromLatin1(FrequentRegex) });
}
BENCHMARK(BM_RipgrepCountLiteral)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RipgrepCountRegex)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
