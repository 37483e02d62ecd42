// JavaScript completion through tern: a cold request (the server started first, with the wait before the
// first attempt) and a warm one (the server running), each measured through the module, beside the same
// request sent to the same server with curl in the same run (the cost of node and tern alone, plus curl's
// own start).
#include "bench/bench_application.h"
#include "completion/items/completion_entry.h"
#include "completion/modules/tern_completion_module.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace qv {
namespace {

// One name for the grammar, the parsed storage and the server's port.
const QString Js = QStringLiteral("source.js");

// A hundred small functions, then an unfinished "values." at the very end. step1 returns the
// result of list.map, so the completion asked for there is of an array's members, which the server
// has to infer through the function.
QString javaScriptText()
{
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("function step%1(list, factor) {\n  return list.map(function (x) { return x * factor; });\n}\n").arg(i);
    text += QStringLiteral("var values = step1([1, 2], 3);\nvalues.");
    return text;
}

// Registers the syntax key while the storage is still empty, inserts the text and then resolves
// the holes over its full length, so the parsing is done before timing. The storage is moved into
// the immutable one, which owns it from then on.
std::shared_ptr<const ScopesProtocol> parse(const QString& text)
{
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->addScopesForKey(QStringLiteral("syntax"), Js, {}, ScopesOption::LineHoles, {});
    storage->replaceCharactersInRange(Range(0, 0), text);
    storage->resolveHolesForKey(QStringLiteral("syntax"), Range(0, storage->string().length()));
    return std::make_shared<ImmutableScopedTextStorage>(std::move(storage));
}

// Arg 0: cold through the module; 1: warm through the module; 2: warm with curl.
void BM_TernCompletionRequest(benchmark::State& state)
{
    bench::ensureApplication();
    if (TernCompletionModule::ternScript().isEmpty()) {
        state.SkipWithError("the build installed no tern");
        return;
    }
    GrammarController& grammars = GrammarController::sharedInstance();
    if (!grammars.grammarWithName(Js, true)) {
        state.SkipWithError("the shipped JavaScript grammar did not load (build the grammars first)");
        return;
    }
    // Set before parse runs, so that the JavaScript grammar is in place when the holes are
    // resolved.
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars));
    const QString text = javaScriptText();
    const std::shared_ptr<const ScopesProtocol> scopes = parse(text);
    const QString file = QStringLiteral("/tmp/bench.js");
    TernCompletionModule module;
    // Asks at an empty range at the end of the text, right after "values.", with a new context
    // each time. An empty result means no answer.
    const auto ask = [&] {
        CompletionContext context;
        return module.dynamicCompletions(Range(text.size(), 0), *scopes, file, std::nullopt, context);
    };
    // Servers left from an earlier run are stopped, so each argument starts from the same state.
    TernCompletionModule::stopServers();
    // For the warm cases this untimed request starts the server. The cold case skips it, as &&
    // stops at the first operand.
    if (state.range(0) > 0 && !ask()) {
        state.SkipWithError("the server did not answer");
        return;
    }
    QTemporaryDir folder;
    // Holds the request for curl, built with the module's own functions from the same scopes and
    // position. The inner block closes the file, so its contents are flushed before curl reads
    // them.
    const QString body = folder.filePath(QStringLiteral("body.json"));
    {
        QFile out(body);
        out.open(QIODevice::WriteOnly);
        out.write(TernCompletionModule::requestBody(file, TernCompletionModule::gatherJavaScript(*scopes, text.size())));
    }
    for (auto _ : state) {
        // Stopped before the timer starts: the cold time covers starting a server, not ending the
        // previous one.
        if (state.range(0) == 0)
            TernCompletionModule::stopServers();
        QElapsedTimer timer;
        timer.start();
        bool answered = false;
        if (state.range(0) < 2) {
            answered = ask().has_value();
        } else {
            QProcess curl;
            // The @ makes curl read the body from the file, and --data-binary sends it unchanged,
            // line breaks included. The port is asked for in each round.
            curl.start(QStringLiteral("curl"),
                { QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                    QStringLiteral("--data-binary"), u'@' + body,
                    QStringLiteral("http://127.0.0.1:%1/").arg(TernCompletionModule::serverPort(Js)) });
            // Needs both an end within ten seconds and a completions field in the reply, so an
            // error reply from the server does not count as an answer.
            answered = curl.waitForFinished(10000) && curl.readAllStandardOutput().contains("\"completions\"");
        }
        // The library expects seconds, so 5,000,000 ns are reported as 0.005.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!answered)
            state.SkipWithError("no answer");
    }
    // Servers and the shared parser outlive this function unless they are reset here, and would
    // carry over into the next argument or benchmark.
    TernCompletionModule::stopServers();
    ScopesParser::setShared(nullptr);
}

} // namespace

// Manual time makes the library use the reported seconds, which leave out stopping the server.
BENCHMARK(BM_TernCompletionRequest)->ArgName("cold0_warm1_curl2")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace qv
