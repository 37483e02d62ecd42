// Typing in a large C file: one character inserted (or removed) in the middle, then the visible screen
// parsed and coloured again; with the test suite's C-like fake parser, and with the grammar engine and a
// small C grammar.

#include "bench/c_text.h"
#include "platform/property_list.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace qv;
using qv::bench::cText;

const QString Key = QStringLiteral("syntax");

// Builds the storage once, outside the timed loop, then alternates an insert and a removal at one
// fixed offset. It parses with whatever shared parser is installed, so a caller installs one first
// and keeps it until this returns, when the local storage is gone.
void typeInTheMiddle(benchmark::State& state)
{
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, cText(int(state.range(0))));
    storage.addScopesForKey(
        Key, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles, {});
    // Parse the whole text up front; holes left on the screen would otherwise be filled inside the
    // loop and charged to the first keystrokes.
    storage.resolveHolesForKey(Key, { 0, storage.length() });

    const Index middle = storage.string().lineEnd({ storage.length() / 2, 0 }) - 1;
    // About one screen of 60 lines around the edit.
    const Index screenStart = std::max<Index>(0, middle - 30 * 32);
    // The start lies 30 * 32 = 960 characters before the edit and the length is at most 1920, both
    // cut to the text. Computed once, the range stays valid because the text never gets shorter
    // than it is now.
    const Range screen { screenStart, std::min<Index>(60 * 32, storage.length() - screenStart) };
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            storage.replaceCharactersInRange({ middle, 0 }, QStringLiteral("x"));
        else
            storage.replaceCharactersInRange({ middle, 1 }, QString());
        // A removal takes out the x of the pass before, so the text never grows by more than one
        // character, however many iterations run.
        insert = !insert;
        storage.resolveHolesForDisplayingRange(screen);
        storage.generateCachedAttributesInRange(screen);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TypeInTheMiddleOfAHundredThousandLines(benchmark::State& state)
{
    test::InstalledParser<test::CLikeParser> parser;
    typeInTheMiddle(state);
}
BENCHMARK(BM_TypeInTheMiddleOfAHundredThousandLines)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

// Comments, strings with escapes, keywords, numbers, calls and nested blocks.
QVariantMap cGrammar()
{
    using Map = QVariantMap;
    using List = QVariantList;
    const auto rule = [](const char* match, const char* name) { return Map { { "match", match }, { "name", name } }; };
    // The order of the rules matters: at "if (" both the keyword and the call rule match, and the
    // earlier one wins. The escape rule takes a backslash with the character after it, so an
    // escaped quote does not end the string. Including $self lets blocks nest.
    return { { "scopeName", "source.c" },
        { "patterns",
            List { Map { { "begin", "/\\*" }, { "end", "\\*/" }, { "name", "comment.block.c" } },
                Map { { "begin", "\"" }, { "end", "\"" }, { "name", "string.quoted.double.c" },
                    { "patterns", List { rule("\\\\.", "constant.character.escape.c") } } },
                rule("\\b(if|else|for|while|return|int|static|void)\\b", "keyword.control.c"),
                Map { { "match", "\\b([A-Za-z_]\\w*)\\s*(\\()" },
                    { "captures", Map { { "1", Map { { "name", "entity.name.function.c" } } } } } },
                rule("\\b\\d+\\b", "constant.numeric.c"),
                Map { { "begin", "\\{" }, { "end", "\\}" }, { "name", "meta.block.c" },
                    { "patterns", List { Map { { "include", "$self" } } } } } } } };
}

void BM_TypeInTheMiddleWithTheGrammarEngine(benchmark::State& state)
{
    QTemporaryDir dir;
    GrammarController controller(GrammarController::Folders { dir.path(), {}, {}, {}, {} });
    const QString path = QDir(dir.path()).filePath(QStringLiteral("c.plist"));
    if (!PropertyList::writeFile(cGrammar(), path) || !controller.loadGrammarWithPath(path)) {
        state.SkipWithError("the grammar did not load");
        return;
    }
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(controller));
    typeInTheMiddle(state);
    // The parser was made from the local controller, so it is uninstalled before that controller
    // goes away.
    ScopesParser::setShared(nullptr);
}
BENCHMARK(BM_TypeInTheMiddleWithTheGrammarEngine)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
