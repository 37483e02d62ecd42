// The symbol list's scan of a generated C++-shaped file of 100,000 lines (fixed seed): from scratch, and
// after a one-line edit (the rescan of the touched lines and the merge into the kept symbols). The scopes
// come from the symbol tests' line parser (classes, functions with parameters, comments with marks),
// parsed before timing; only the symbol list's work is timed.

#include "bench/bench_application.h"
#include "editor/symbols/symbol_levels.h"
#include "editor/symbols/symbol_list.h"
#include "editor/symbols/symbol_pop_up_list.h"
#include "editor/symbols/symbol_scan.h"
#include "editor/symbols/tests/mini_language_parser.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_parser.h"

#include <QRandomGenerator>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

QString generatedCpp(int lines)
{
    QRandomGenerator random(42);
    static const char* const statements[] = { "    int value = compute(a, b) + 42;", "    if (x) { y = z; }",
        "    return result;", "    // TODO: handle the empty case", "    total += item.size();" };
    QString text;
    int line = 0;
    for (int k = 0; line < lines; ++k) {
        text += QStringLiteral("class Widget%1 {\n").arg(k);
        ++line;
        for (int f = 0; f < 5 && line < lines; ++f) {
            text += QStringLiteral("void method%1_%2(int first, const Item& second) {\n").arg(k).arg(f);
            ++line;
            for (int s = 0; s < 15 && line < lines; ++s, ++line)
                text += QString::fromUtf8(statements[random.bounded(5)]) + u'\n';
            text += QStringLiteral("}\n");
            ++line;
        }
        text += QStringLiteral("};\n");
        ++line;
    }
    return text;
}

struct SymbolFixture {
    std::shared_ptr<test::MiniLanguageParser> parser = std::make_shared<test::MiniLanguageParser>();
    ScopedTextStorage storage;
    QList<QVariantMap> support { test::miniLanguageSupport() };

    SymbolFixture()
    {
        bench::ensureApplication();
        ScopesParser::setShared(parser);
        storage.replaceCharactersInRange({ 0, 0 }, generatedCpp(100000));
        storage.addScopesForKey(
            QStringLiteral("syntax"), QStringLiteral("source.mini"), {}, ScopesOption::LineHoles, {});
        storage.resolveHolesForKey(QStringLiteral("syntax"), { 0, storage.length() });
    }
    ~SymbolFixture() { ScopesParser::setShared(nullptr); }
    SymbolScanResult scan(Range pending, Index delta)
    {
        SymbolScanRequest request { pending, delta, support, std::nullopt };
        SymbolScanResult result;
        scanSymbols(storage, request, result, [] { return false; });
        return result;
    }
};

void BM_SymbolScanFromScratch(benchmark::State& state)
{
    SymbolFixture fixture;
    qsizetype symbols = 0;
    for (auto _ : state) {
        SymbolScanResult result = fixture.scan({ 0, fixture.storage.length() }, 0);
        symbols = result.records.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["symbols"] = double(symbols);
    state.SetBytesProcessed(state.iterations() * fixture.storage.length() * 2);
}
BENCHMARK(BM_SymbolScanFromScratch)->Unit(benchmark::kMillisecond);

// One character typed in a function body in the middle of the file: the rescan of its lines, the merge into
// the kept symbols, and their extents and levels.
void BM_SymbolScanAfterOneLineEdit(benchmark::State& state)
{
    SymbolFixture fixture;
    QList<SymbolRecord> records = fixture.scan({ 0, fixture.storage.length() }, 0).records;
    const Index middle
        = fixture.storage.string().toQString().indexOf(QLatin1String("return result;"), fixture.storage.length() / 2);
    fixture.storage.replaceCharactersInRange({ middle, 0 }, QStringLiteral(" "));
    fixture.storage.resolveHolesForKey(QStringLiteral("syntax"), { 0, fixture.storage.length() });
    for (auto _ : state) {
        QList<SymbolRecord> kept = records;
        const SymbolScanResult result = fixture.scan({ middle, 0 }, 1);
        SymbolList::mergeSymbols(kept, result, { middle, 0 }, 1);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["symbols"] = double(records.size());
}
BENCHMARK(BM_SymbolScanAfterOneLineEdit)->Unit(benchmark::kMillisecond);

// The pop-up after that edit: the merged records replace the ones the pop-up shows (GUI thread).
void BM_SymbolMenuInstallAfterOneLineEdit(benchmark::State& state)
{
    SymbolFixture fixture;
    SymbolScanResult first = fixture.scan({ 0, fixture.storage.length() }, 0);
    computeLevelsForSymbols(first.records, first.textLength);
    QList<SymbolRecord> records = first.records;
    const Index middle
        = fixture.storage.string().toQString().indexOf(QLatin1String("void method"), fixture.storage.length() / 2);
    fixture.storage.replaceCharactersInRange({ middle + 5, 0 }, QStringLiteral("x"));
    fixture.storage.resolveHolesForKey(QStringLiteral("syntax"), { 0, fixture.storage.length() });
    QList<SymbolRecord> edited = records;
    SymbolList::mergeSymbols(edited, fixture.scan({ middle + 5, 0 }, 1), { middle + 5, 0 }, 1);
    SymbolPopUpList popUp;
    popUp.setSymbols(records);
    bool flip = false;
    for (auto _ : state) {
        // Alternates between the two lists, so that every round shows the edit.
        flip = !flip;
        popUp.setSymbols(flip ? edited : records);
    }
    state.counters["items"] = double(records.size());
}
BENCHMARK(BM_SymbolMenuInstallAfterOneLineEdit)->Unit(benchmark::kMillisecond);

// A letter typed into the open pop-up of 100,000 functions, and then a second one: from the key to the
// filtered rows landing (matched on the list's own thread; the GUI thread only hands the key over).
void BM_SymbolPopUpFilterOf100000Functions(benchmark::State& state)
{
    bench::ensureApplication();
    QList<SymbolRecord> records;
    for (int i = 0; i < 100000; ++i) {
        SymbolRecord record;
        record.scopeRange = Range(i * 50, 20);
        record.range = Range(i * 50, 50);
        record.title = QStringLiteral("function_%1").arg(i);
        records.append(record);
    }
    SymbolPopUpList popUp;
    popUp.setSymbols(records);
    popUp.popUpAt(QPoint(0, 0), 99999);
    const auto typed = [&](char key) {
        QTest::keyClick(&popUp, key);
        bench::serveEventsUntil([&] { return !popUp.isFiltering(); });
    };
    double shown = 0;
    for (auto _ : state) {
        typed('4');
        typed('2');
        shown = popUp.shownCount();
        state.PauseTiming();
        QTest::keyClick(&popUp, Qt::Key_Escape);
        state.ResumeTiming();
    }
    state.counters["symbols"] = double(records.size());
    state.counters["rows_left"] = shown;
}
BENCHMARK(BM_SymbolPopUpFilterOf100000Functions)->Unit(benchmark::kMillisecond);

} // namespace
