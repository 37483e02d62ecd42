// Completion through outside programs: a shell request with bash's names listed afresh (cold) and cached
// (warm), formatting bash's manual page against `man bash | col -b`, and a jedi request in a 2,000-line
// Python file, the first (the completion server started for it) and a second (the server warm).
#include "completion/modules/python_completion_module.h"
#include "completion/modules/script_completion_module.h"
#include "completion/modules/shell_completion_module.h"
#include "completion/support/man_page_reader.h"
#include "foundation/shell_task.h"
#include "platform/paths.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

std::shared_ptr<const ScopesProtocol> parsedText(const QString& text, const QString& grammar)
{
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(GrammarController::sharedInstance()));
    if (!GrammarController::sharedInstance().grammarWithName(grammar, true, true))
        return nullptr;
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->addScopesForKey(QStringLiteral("syntax"), grammar, {}, ScopesOption::LineHoles, {});
    storage->replaceCharactersInRange(Range(0, 0), text);
    storage->resolveHolesForKey(QStringLiteral("syntax"), Range(0, storage->string().length()));
    return std::make_shared<ImmutableScopedTextStorage>(std::move(storage));
}

void shellRequest(benchmark::State& state, bool cold)
{
    const QString text = QStringLiteral("#!/bin/bash\nCOUNT=1\nfor f in *; do\n  echo \"$f\"\ndone\nec");
    const auto scopes = parsedText(text, QStringLiteral("source.shell"));
    if (!scopes) {
        state.SkipWithError("no shell grammar");
        return;
    }
    ShellCompletionModule module;
    CompletionContext context;
    ShellCompletionModule::clearBashNames();
    ShellCompletionModule::bashNames();
    for (auto _ : state) {
        if (cold)
            ShellCompletionModule::clearBashNames();
        benchmark::DoNotOptimize(module.dynamicCompletions(Range(text.size() - 2, 2), *scopes, {}, std::nullopt, context));
    }
}

void BM_ShellRequestCold(benchmark::State& state)
{
    shellRequest(state, true);
}
BENCHMARK(BM_ShellRequestCold)->Unit(benchmark::kMillisecond);

void BM_ShellRequestWarm(benchmark::State& state)
{
    shellRequest(state, false);
}
BENCHMARK(BM_ShellRequestWarm)->Unit(benchmark::kMillisecond);

QByteArray runProgram(const QString& program, const QStringList& arguments, bool formatted)
{
    ShellTask::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("999"));
    environment.insert(QStringLiteral("COLUMNS"), QStringLiteral("999"));
    if (formatted) {
        environment.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GROFF_NO_SGR"), QStringLiteral("1"));
    }
    QByteArray output;
    ShellTask::executeTask(program, arguments, environment, {}, nullptr, 60, ShellTask::Option::RawOutput,
        [&output](const ShellTaskResult& result) { output = result.outputData; });
    return output;
}

// The reader's own work on bash(1): the output of man is fetched once.
void BM_FormatBashManPage(benchmark::State& state)
{
    const QString output = QString::fromUtf8(runProgram(QStringLiteral("/usr/bin/man"), { QStringLiteral("--"), QStringLiteral("bash") }, true));
    if (output.isEmpty()) {
        state.SkipWithError("no manual page of bash");
        return;
    }
    const QString pattern = ManPageReader::shippedOptionPattern();
    for (auto _ : state)
        benchmark::DoNotOptimize(ManPageReader::format(output, ManPageReader::OutputKind::ManPage, QStringLiteral("bash"), pattern));
}
BENCHMARK(BM_FormatBashManPage)->Unit(benchmark::kMillisecond);

// The reference: man itself with its formatting removed again by col.
void BM_ManBashColB(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(runProgram(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("man bash | col -b") }, false));
}
BENCHMARK(BM_ManBashColB)->Unit(benchmark::kMillisecond);

// `first`: each request starts the completion server afresh (the Python, jedi and its caches cold); else
// the server of the request before answers, as for a second request in the same document.
void jediRequest2000Lines(benchmark::State& state, bool first)
{
    QString text = QStringLiteral("import os\n");
    for (int i = 0; text.count(u'\n') < 1999; ++i)
        text += QStringLiteral("def function_%1(value):\n    return os.path.join(str(value), 'x%1')\n").arg(i);
    text += QStringLiteral("os.pa");
    const auto scopes = parsedText(text, QStringLiteral("source.python"));
    if (!scopes) {
        state.SkipWithError("no Python grammar");
        return;
    }
    // The shipped script, not a copy an earlier version left in the user's folder.
    ScriptCompletionModule::setCompletionScriptsDirectory(Paths::sharedSupportFolder() + QStringLiteral("/Completion"));
    PythonCompletionModule module;
    CompletionContext context;
    const auto request = [&] {
        return module.dynamicCompletions(Range(text.size() - 2, 2), *scopes, QStringLiteral("bench.py"), std::nullopt, context);
    };
    PythonCompletionModule::stopServers();
    if (!first && !request()) {
        state.SkipWithError("jedi gave nothing");
        return;
    }
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            PythonCompletionModule::stopServers();
            state.ResumeTiming();
        }
        if (!request()) {
            state.SkipWithError("jedi gave nothing");
            break;
        }
    }
    PythonCompletionModule::stopServers();
    ScriptCompletionModule::setCompletionScriptsDirectory({});
}

void BM_JediRequest2000LinesFirst(benchmark::State& state)
{
    jediRequest2000Lines(state, true);
}
BENCHMARK(BM_JediRequest2000LinesFirst)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JediRequest2000LinesSecond(benchmark::State& state)
{
    jediRequest2000Lines(state, false);
}
BENCHMARK(BM_JediRequest2000LinesSecond)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
