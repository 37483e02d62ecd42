// Typing in a large C file: one character inserted (or removed) in the middle, then the visible screen
// parsed and coloured again. The parser is the test suite's C-like fake until the grammar engine lands.

#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

const QString Key = QStringLiteral("syntax");

// A C-like text of `lines` lines from a fixed seed: declarations, statements, comments and strings.
QString cText(int lines)
{
    QRandomGenerator random(20261214);
    QString text;
    text.reserve(lines * 32);
    for (int i = 0; i < lines; ++i) {
        switch (random.bounded(6)) {
        case 0:
            text += QStringLiteral("int value%1 = %2;\n").arg(i).arg(random.bounded(1000));
            break;
        case 1:
            text += QStringLiteral("    if (value%1 > %2) return %3;\n").arg(i).arg(random.bounded(99)).arg(i % 7);
            break;
        case 2:
            text += QStringLiteral("    /* note %1 */ call(\"text %1\");\n").arg(i);
            break;
        case 3:
            text += QStringLiteral("    for (int k = 0; k < %1; k++) sum += k;\n").arg(random.bounded(50));
            break;
        case 4:
            text += QStringLiteral("}\n");
            break;
        default:
            text += QStringLiteral("static int function%1(int a, int b)\n{\n").arg(i);
            ++i;
            break;
        }
    }
    return text;
}

void BM_TypeInTheMiddleOfAHundredThousandLines(benchmark::State& state)
{
    test::InstalledParser<test::CLikeParser> parser;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, cText(int(state.range(0))));
    storage.addScopesForKey(
        Key, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles, {});
    storage.resolveHolesForKey(Key, { 0, storage.length() });

    const Index middle = storage.string().lineEnd({ storage.length() / 2, 0 }) - 1;
    // About one screen of 60 lines around the edit.
    const Index screenStart = std::max<Index>(0, middle - 30 * 32);
    const Range screen { screenStart, std::min<Index>(60 * 32, storage.length() - screenStart) };
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            storage.replaceCharactersInRange({ middle, 0 }, QStringLiteral("x"));
        else
            storage.replaceCharactersInRange({ middle, 1 }, QString());
        insert = !insert;
        storage.resolveHolesForDisplayingRange(screen);
        storage.generateCachedAttributesInRange(screen);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypeInTheMiddleOfAHundredThousandLines)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace
