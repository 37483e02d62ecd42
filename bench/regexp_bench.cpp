/*
 * Times finding all matches of five token patterns in one generated source text, once through the
 * Onig wrapper and once through QRegularExpression. Both benchmarks pick a row of the shared
 * pattern table by their argument, prepare text and expression before the timed loop, and count
 * matches across iterations, so comparing item counts shows whether both engines found the same
 * things.
 */
#include "bench/generated_source.h"
#include "foundation/string_regex.h"
#include "foundation/utf8_string.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>


namespace {

// About 5 MB of generated C-like source.
const QString& sourceText()
{
    static const QString text = qv::bench::generatedSource(5 * 1024 * 1024);
    return text;
}

struct Pattern {
    const char* name;
    const char* onig;
    // Spelled separately because the dialects differ: \h is a hex digit for Onig but horizontal
    // white space for PCRE, so the number pattern writes out [0-9a-fA-F] here.
    const char* pcre; // the same for QRegularExpression
};

const Pattern patterns[] = {
    { "keywords", "\\b(?:if|else|for|while|return|static|const|int|char|size_t)\\b",
        "\\b(?:if|else|for|while|return|static|const|int|char|size_t)\\b" },
    { "string", "\"(?:[^\"\\\\]|\\\\.)*\"", "\"(?:[^\"\\\\]|\\\\.)*\"" },
    { "number", "\\b(?:0[xX]\\h+|\\d+(?:\\.\\d+)?(?:[eE][-+]?\\d+)?)\\b",
        "\\b(?:0[xX][0-9a-fA-F]+|\\d+(?:\\.\\d+)?(?:[eE][-+]?\\d+)?)\\b" },
    { "comment", "//[^\\n]*|/\\*(?:[^*]|\\*(?!/))*\\*/", "//[^\\n]*|/\\*(?:[^*]|\\*(?!/))*\\*/" },
    { "identifier", "\\b[[:alpha:]_]\\w*\\b", "\\b[[:alpha:]_]\\w*\\b" },
};

void BM_OnigFindAll(benchmark::State& state)
{
    const Pattern& pattern = patterns[state.range(0)];
    const qv::UTF8String text(sourceText());
    const auto regexp = qv::OnigRegexp::compile(QString::fromUtf8(pattern.onig));
    int64_t matches = 0;
    for (auto _ : state) {
        qv::enumerateMatchesOfRegex(text, regexp, qv::Range(0, text.length()), [&](const qv::OnigResult& match, bool&) {
            benchmark::DoNotOptimize(match.bodyRange());
            ++matches;
        });
    }
    state.SetItemsProcessed(matches);
    state.SetBytesProcessed(int64_t(state.iterations()) * text.utf8Length());
    state.SetLabel(pattern.name);
}
// The arguments 0 to 4 index the five rows of patterns; a row added there is not measured until
// both ranges grow with it.
BENCHMARK(BM_OnigFindAll)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_QRegularExpressionFindAll(benchmark::State& state)
{
    const Pattern& pattern = patterns[state.range(0)];
    const QString& text = sourceText();
    QRegularExpression regexp(QString::fromUtf8(pattern.pcre), QRegularExpression::UseUnicodePropertiesOption);
    regexp.optimize();
    int64_t matches = 0;
    for (auto _ : state) {
        auto it = regexp.globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            benchmark::DoNotOptimize(match.capturedStart());
            ++matches;
        }
    }
    state.SetItemsProcessed(matches);
    // QString holds two bytes per UTF-16 unit, while the Onig benchmark counts UTF-8 bytes. For
    // ASCII text the same speed therefore reads as twice the byte rate here; compare times or
    // items instead.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
    state.SetLabel(pattern.name);
}
BENCHMARK(BM_QRegularExpressionFindAll)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
