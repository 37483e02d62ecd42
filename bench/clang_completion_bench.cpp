// C++ completion in a 5,000-line file that includes <vector> and <map>: one request of the C-family
// completion module, cold (the document's unit is parsed first) and warm (the unit is kept), against the
// completion latency of `clangd-14` on the same file at the same point, cold (a fresh server) and warm.
#include "bench/bench_application.h"
#include "bench/language_server.h"
#include "completion/modules/clang_completion_module.h"
#include "diagnostics/clang/clang_controller.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_info.h"
#include "syntax/tokenizers/clang_translation_units.h"
#include "syntax/tokenizers/libclang.h"

#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// 5,000 lines; the completion point is right after "groups[1]." near the end.
QString largeSource()
{
    // The head gives 3 line ends and each function 5, so the loop stops after 998 functions at
    // 4,993, and the tail brings the text to 4,998.
    QString text = QStringLiteral("#include <map>\n#include <vector>\n\n");
    for (int i = 0; text.count(u'\n') < 4990; ++i)
        text += QStringLiteral("int function%1(const std::vector<int>& values)\n{\n    return int(values.size()) + %1;\n}\n\n")
                    .arg(i);
    text += QStringLiteral("int main()\n{\n    std::map<int, std::vector<int>> groups;\n    groups[1].\n}\n");
    return text;
}

// Members initialise in declaration order: path needs the folder and point needs the text. The
// constructor's body then writes the file, which goes with the temporary folder.
struct CompletionFile {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("large.cpp"));
    QString text = largeSource();
    // 10 is the length of "groups[1].", so the point lies just behind the dot; a change to the
    // searched text must change the number too.
    Index point = text.lastIndexOf(QStringLiteral("groups[1].")) + 10;
    CompletionFile()
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }
};

std::shared_ptr<const ScopesProtocol> parsedCpp(const QString& text)
{
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(GrammarController::sharedInstance()));
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->addScopesForKey(QStringLiteral("syntax"), QStringLiteral("source.cpp"), {}, ScopesOption::LineHoles, {});
    storage->replaceCharactersInRange(Range(0, 0), text);
    // The holes are resolved over the whole text while the storage can still be changed: the next
    // line moves it into the immutable snapshot.
    storage->resolveHolesForKey(QStringLiteral("syntax"), Range(0, storage->string().length()));
    return std::make_shared<ImmutableScopedTextStorage>(std::move(storage));
}

void BM_ClangCompletionRequest(benchmark::State& state)
{
    // The argument 1 is cold, 0 is warm. The library may call this function several times while it
    // settles on an iteration count, so the set-up has to work from scratch each time.
    const bool cold = state.range(0) != 0;
    if (!Libclang::get()) {
        state.SkipWithError("libclang is missing");
        return;
    }
    CompletionFile file;
    ClangTranslationUnits::setShared(std::make_shared<ClangControllerUnits>());
    const auto scopes = parsedCpp(file.text);
    ClangCompletionModule module;
    qsizetype count = 0;
    // The count starts from zero in each request, so one without an answer leaves 0 and not the
    // figure of the request before.
    const auto request = [&] {
        CompletionContext context;
        const auto entries = module.dynamicCompletions(Range(file.point, 0), *scopes, file.path, std::nullopt, context);
        count = 0;
        if (entries)
            for (const CompletionEntryPtr& entry : *entries)
                for (const CompletionEntryGroup& group : entry->groups())
                    count += group.items.size();
    };
    if (!cold)
        request(); // the first request parses the unit
    for (auto _ : state) {
        if (cold) {
            // With its document closed, the kept unit is gone and the request has to parse again.
            // The closing itself stays out of the figure.
            state.PauseTiming();
            ClangController::documentWillClose(file.path);
            state.ResumeTiming();
        }
        request();
        benchmark::DoNotOptimize(count);
    }
    ClangController::documentWillClose(file.path);
    ClangTranslationUnits::setShared(nullptr);
    // An empty answer could come back quickly and pass for a good figure, so it is reported as an
    // error.
    if (count == 0)
        state.SkipWithError("no candidates");
    state.counters["candidates"] = double(count);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClangCompletionRequest)->ArgName("cold")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClangdCompletionRequest(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("clangd-14"));
    if (program.isEmpty()) {
        state.SkipWithError("clangd-14 is not installed");
        return;
    }
    CompletionFile file;
    QFile flags(file.folder.filePath(QStringLiteral("compile_flags.txt")));
    if (flags.open(QIODevice::WriteOnly))
        flags.write("-xc++\n");
    flags.close();
    const QString uri = QUrl::fromLocalFile(file.path).toString();
    // The protocol counts lines and characters from zero. 4,996 line ends precede the point, so
    // line is 4996; its own line starts after the last of them, and "    groups[1]." makes
    // character 14.
    const int line = int(file.text.left(file.point).count(u'\n'));
    const int character = int(file.point - (file.text.lastIndexOf(u'\n', file.point - 1) + 1));
    int id = 10;
    qsizetype count = 0;
    // Asks for candidates (opening the file first on a fresh server) and waits for the answer.
    const auto complete = [&](LanguageServer& server, bool open) {
        if (open)
            server.send({ { "jsonrpc", "2.0" }, { "method", "textDocument/didOpen" },
                { "params", QJsonObject { { "textDocument", QJsonObject { { "uri", uri }, { "languageId", "cpp" },
                                              { "version", 1 }, { "text", file.text } } } } } });
        // Ids start at 11 and are not used twice. A notification has no id and reads as 0, so the
        // wait below passes over it and ends only at the answer to this request.
        const int request = ++id;
        server.send({ { "jsonrpc", "2.0" }, { "id", request }, { "method", "textDocument/completion" },
            { "params", QJsonObject { { "textDocument", QJsonObject { { "uri", uri } } },
                            { "position", QJsonObject { { "line", line }, { "character", character } } } } } });
        return server.waitFor(
            [&](const QJsonObject& message) {
                if (message.value("id").toInt() != request)
                    return false;
                count = message.value("result").toObject().value("items").toArray().size();
                return true;
            },
            120000);
    };
    std::unique_ptr<LanguageServer> server;
    if (!cold) {
        server = std::make_unique<LanguageServer>();
        if (!server->start(program, file.folder.path()) || !complete(*server, true)) {
            state.SkipWithError("clangd-14 did not answer");
            return;
        }
    }
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            // The new server replaces the last one while the clock is stopped, so neither the
            // start of the process nor the end of the old one is timed. The opening of the file
            // is, as the module's cold case includes its parse.
            server = std::make_unique<LanguageServer>();
            const bool started = server->start(program, file.folder.path());
            state.ResumeTiming();
            if (!started) {
                state.SkipWithError("clangd-14 did not start");
                return;
            }
        }
        // A cold server has not seen the file and must open it here; the warm one opened it before
        // the loop, and the protocol forbids opening a document twice.
        if (!complete(*server, cold)) {
            state.SkipWithError("clangd-14 did not answer");
            return;
        }
    }
    state.counters["candidates"] = double(count);
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time, as the server works in a process of its own whose CPU time is not counted here.
BENCHMARK(BM_ClangdCompletionRequest)->ArgName("cold")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
