#include "foundation/string_regex.h"
#include "foundation/utf8_string.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// About 5 MB of C-like source, generated from a fixed seed: functions with keywords, identifiers,
// numbers, strings with escapes and both kinds of comment, a few non-ASCII characters.
const QString& sourceText()
{
    static const QString text = [] {
        std::mt19937 random(7);
        const QStringList identifiers = { "count", "buffer_size", "parseLine", "m_state", "x", "nodeIndex", "résumé",
            "value2", "_tmp", "ReadFile" };
        const QStringList lines = {
            "static int %1(const char* %2, size_t %3)\n{\n",
            "    // check the %1 before use: café\n",
            "    if (%1 > 0x%4 && %2 != %3) {\n",
            "        printf(\"%1 = %d\\n\\t\\\"done\\\"\", %2);\n",
            "    for (int i = 0; i < %5; ++i)\n        %1 += %2 * 3.25e-2;\n",
            "    /* a block comment about %1\n       spanning two lines */\n",
            "    else\n        return %1;\n",
            "    while (%1--) { %2 = %3[%5]; }\n",
            "}\n\n",
        };
        QString result;
        result.reserve(5 * 1024 * 1024 + 256);
        while (result.size() < 5 * 1024 * 1024) {
            const auto pick = [&] { return identifiers[random() % identifiers.size()]; };
            QString line = lines[random() % lines.size()];
            line.replace(QStringLiteral("%1"), pick()).replace(QStringLiteral("%2"), pick());
            line.replace(QStringLiteral("%3"), pick());
            line.replace(QStringLiteral("%4"), QString::number(random() % 0xFFFF, 16));
            line.replace(QStringLiteral("%5"), QString::number(random() % 1000));
            result += line;
        }
        return result;
    }();
    return text;
}

struct Pattern {
    const char* name;
    const char* onig;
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
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
    state.SetLabel(pattern.name);
}
BENCHMARK(BM_QRegularExpressionFindAll)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
