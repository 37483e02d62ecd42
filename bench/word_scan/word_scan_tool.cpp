// Runs the word completion module's scan over one file as the completion thread does, and prints what the
// benchmark script compares with grep | sort -u: the scan's time, the distinct words, and how long a
// cancelled scan takes to return.
//
//   qv_word_scan_tool <grammar scope> <file>
#include "completion/modules/word_completion_module.h"
#include "platform/background_thread.h"
#include "platform/user_defaults.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_info.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace qv;

// Exits with 2 for a wrong argument count, 1 for an unreadable file and 0 once the result line is
// printed, so a calling script can tell the cases apart.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // The list starts with the program's own name, so two arguments from the user make three
    // entries.
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: qv_word_scan_tool <grammar scope> <file>\n");
        return 2;
    }
    QFile file(arguments[2]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments[2]));
        return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(GrammarController::sharedInstance()));
    UserDefaults::standard().setBool(true, QStringLiteral("WordCompletionsEnabled"));

    QElapsedTimer clock;
    clock.start();
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->addScopesForKey(QStringLiteral("syntax"), arguments[1], {}, ScopesOption::LineHoles, {});
    storage->replaceCharactersInRange(Range(0, 0), text);
    // The holes of the whole text are resolved before the clock is read, so this work counts in
    // parse_ms and not in scan_ms.
    storage->resolveHolesForKey(QStringLiteral("syntax"), Range(0, storage->string().length()));
    // The storage is given away here and the unique pointer is empty afterwards; both scans read
    // this one shared object.
    const auto scopes = std::make_shared<ImmutableScopedTextStorage>(std::move(storage));
    const qint64 parseMs = clock.elapsed();

    CompletionContext context;
    WordCompletionModule module;
    clock.restart();
    const auto answer = module.dynamicCompletions(Range(0, 0), *scopes, {}, std::nullopt, context);
    const qint64 scanMs = clock.elapsed();
    qsizetype words = 0;
    if (answer)
        for (const CompletionEntryPtr& entry : *answer)
            for (const CompletionEntryGroup& group : entry->groups())
                words += group.items.size();

    // A scan cancelled a quarter of the way through: the time from the cancel to its return.
    std::atomic<qint64> returnedNs { 0 };
    std::atomic<bool> started { false };
    BackgroundThread scan(QStringLiteral("Completion"), [&] {
        started = true;
        // A fresh context and module, so this scan does not reuse the objects of the timed one.
        CompletionContext own;
        WordCompletionModule().dynamicCompletions(Range(0, 0), *scopes, {}, std::nullopt, own);
        returnedNs = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    // Waiting for the thread to run keeps its start-up time out of the sleep below.
    while (!started)
        std::this_thread::yield();
    // A quarter of scanMs in microseconds is scanMs * 250: a 40 ms scan is cancelled after 10,000
    // µs. A scan measured as 0 ms still sleeps 1 µs.
    std::this_thread::sleep_for(std::chrono::microseconds(std::max<qint64>(1, scanMs * 250)));
    const qint64 cancelledNs = std::chrono::steady_clock::now().time_since_epoch().count();
    scan.cancel();
    // returnedNs is final only after the join; read earlier it could still be 0.
    scan.join();
    // A scan that finished before the cancel gives a negative difference, which is printed as 0.
    const double latencyMs = std::max<qint64>(0, returnedNs - cancelledNs) / 1e6;

    std::printf("parse_ms %lld scan_ms %lld words %lld cancel_latency_ms %.3f\n", static_cast<long long>(parseMs),
        static_cast<long long>(scanMs), static_cast<long long>(words), latencyMs);
    return 0;
}
