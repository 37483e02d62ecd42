// Completion requests of the language modules in 3,000-line files. Java: the document's classes and
// locals, then the target of a member access, in a file with 20 imports, against the shipped library
// lists; cold is a fresh module (its target lookup built from the lists), warm a module that answered
// before; reading the lists themselves, once per process, is reported on its own. PHP: the document's
// functions, classes and variables, the included files, then the called function.
#include "bench/bench_application.h"
#include "completion/controller/completion_controller.h"
#include "completion/items/completion_entry.h"
#include "completion/modules/java_completion_module.h"
#include "completion/modules/php_completion_module.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// Builds a class that ends in an unfinished member access. The head takes 24 lines, each method 5
// and the tail 4: for 3,000 lines the loop stops at 24 + 594 * 5 = 2,994, and the text has 2,998.
QString javaText(int lines)
{
    static const char* const packages[] = { "java.util", "java.io", "java.time", "java.util.function", "java.util.stream" };
    QString text = QStringLiteral("package app.model;\n\n");
    // The packages repeat every five imports: i = 7 gives java.time.Name7.
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("import %1.Name%2;\n").arg(QLatin1String(packages[i % 5])).arg(i);
    text += QStringLiteral("\npublic class Big {\n");
    int written = 24;
    for (int method = 0; written < lines - 6; ++method) {
        text += QStringLiteral("    private int field%1 = %1;\n    public String method%1(int a, String b) {\n"
                               "        String value = b + a;\n        return value.trim();\n    }\n")
                    .arg(method);
        written += 5;
    }
    // The parameter's type is written with its package, so the expected target, java.util.List,
    // does not depend on the imports above.
    text += QStringLiteral("    void run(java.util.List<String> xs) {\n        xs.\n    }\n}\n");
    return text;
}

QString phpText(int lines)
{
    QString text = QStringLiteral("<?php\nrequire_once 'lib/helpers.php';\n");
    for (int i = 0; lines > 2 + 6 * (i + 1); ++i)
        text += QStringLiteral("function total%1($amount, $rate = 2) {\n    $sum%1 = $amount * $rate;\n"
                               "    echo \"total $sum%1\";\n    return strlen(\"x(\") + $sum%1;\n}\nclass Box%1 { }\n")
                    .arg(i);
    // strlen() is closed and total1() is not, so the function being called at the end of the text
    // is total1.
    text += QStringLiteral("$n = total1(strlen($x), ");
    return text;
}

std::shared_ptr<const ScopesProtocol> parse(const QString& text, const QString& grammar = QStringLiteral("source.java"))
{
    // The benchmarks install the shared ScopesParser before they call this.
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->addScopesForKey(QStringLiteral("syntax"), grammar, {}, ScopesOption::LineHoles, {});
    storage->replaceCharactersInRange(Range(0, 0), text);
    // Resolves the whole text now, so that this work is not left to the timed requests. The
    // immutable wrapper then takes over the storage.
    storage->resolveHolesForKey(QStringLiteral("syntax"), Range(0, storage->string().length()));
    return std::make_shared<ImmutableScopedTextStorage>(std::move(storage));
}

// Answers null, with *readMs untouched, when the file cannot be read. Processing and sorting are
// done here, so they count as reading time and not towards the first request.
CompletionEntryPtr libraryEntry(double* readMs)
{
    QElapsedTimer timer;
    timer.start();
    const auto file = PropertyList::readFile(Paths::sharedSupportFolder() + QStringLiteral("/GrammarSupport/java.completions.plist"));
    if (!file)
        return nullptr;
    // A missing key or an empty list gives an empty map here, not a failure: value() falls back to
    // an invalid QVariant.
    QVariantMap completions = file->toMap().value(QStringLiteral("completions")).toList().value(0).toMap();
    completions.insert(QStringLiteral("completionModules"), QStringList { QStringLiteral("java") });
    CompletionEntryPtr entry = CompletionEntry::fromDictionary(completions);
    entry->processIfNeeded({});
    entry->sortIfNeeded();
    *readMs = timer.nsecsElapsed() / 1e6;
    return entry;
}

// Argument: 0 cold, 1 warm.
void BM_JavaCompletionRequest(benchmark::State& state)
{
    bench::ensureApplication();
    GrammarController& grammars = GrammarController::sharedInstance();
    if (!grammars.grammarWithName(QStringLiteral("source.java"), true)) {
        state.SkipWithError("the shipped Java grammar did not load (build the grammars first)");
        return;
    }
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars));
    double readMs = 0;
    // Initialized by the first run in the process that gets here; later runs leave readMs at 0 and
    // so report no lists_read_ms. A null result is kept for them as well.
    static const CompletionEntryPtr library = libraryEntry(&readMs);
    if (!library) {
        state.SkipWithError("the Java library lists are missing");
        return;
    }
    const QString text = javaText(3000);
    const std::shared_ptr<const ScopesProtocol> scopes = parse(text);
    // The caret sits directly after the dot of the member access.
    const Index caret = text.lastIndexOf(QStringLiteral("xs.")) + 3;
    const bool warm = state.range(0) != 0;
    CompletionController controller;
    auto module = std::make_unique<JavaCompletionModule>();
    for (auto _ : state) {
        // A cold pass gets its new module before the timer starts, so the constructor is not
        // timed.
        if (!warm)
            module = std::make_unique<JavaCompletionModule>();
        module->setIdentifier(QStringLiteral("java"));
        // A new context each time: the entries appended below would otherwise pile up from one
        // iteration to the next.
        CompletionContext context;
        context.object().completions = { library };
        QElapsedTimer timer;
        timer.start();
        module->beginDynamicCompletionGrouping();
        const auto entries = module->dynamicCompletions(Range(caret, 0), *scopes, {}, std::nullopt, context);
        if (entries)
            context.object().completions += *entries;
        // By now the document's own entries are in the context beside the library's, so the target
        // lookup is given both.
        CompletionTargetState targetState;
        const std::optional<QString> target = module->completionTarget(caret, *scopes, controller, targetState, context);
        module->endDynamicCompletionGrouping();
        // SetIterationTime() takes seconds; the check of the answer below is not in the time.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // An empty optional compares unequal too, so a request without a target also counts as an
        // error.
        if (target != QStringLiteral("java.util.List"))
            state.SkipWithError("the member access did not resolve");
    }
    state.counters["lines"] = 3000;
    if (readMs > 0)
        state.counters["lists_read_ms"] = readMs;
    ScopesParser::setShared(nullptr);
}

void BM_PHPCompletionRequest(benchmark::State& state)
{
    bench::ensureApplication();
    GrammarController& grammars = GrammarController::sharedInstance();
    if (!grammars.grammarWithName(QStringLiteral("source.php"), true)) {
        state.SkipWithError("the shipped PHP grammar did not load (build the grammars first)");
        return;
    }
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars));
    const QString text = phpText(3000);
    const std::shared_ptr<const ScopesProtocol> scopes = parse(text, QStringLiteral("source.php"));
    const Index caret = text.size();
    CompletionController controller;
    PHPCompletionModule module;
    for (auto _ : state) {
        CompletionContext context;
        QElapsedTimer timer;
        timer.start();
        const auto entries = module.dynamicCompletions(Range(caret, 0), *scopes, QStringLiteral("/tmp/page.php"), std::nullopt, context);
        const auto paths = module.includedFilePaths(*scopes, QStringLiteral("/tmp/page.php"), Range(caret, 0));
        CompletionTargetState targetState;
        const std::optional<QString> target = module.completionTarget(caret, *scopes, controller, targetState, context);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // The entries and the paths are checked for being there, not for what they hold.
        if (target != QStringLiteral("total1") || !entries || !paths)
            state.SkipWithError("the call was not found");
    }
    state.counters["lines"] = 3000;
    ScopesParser::setShared(nullptr);
}

} // namespace

BENCHMARK(BM_PHPCompletionRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
// The cold run is registered before the warm one, so it is the one that reads the lists, unless a
// filter leaves it out.
BENCHMARK(BM_JavaCompletionRequest)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
