// Runs one whole project search over a folder and prints what the benchmark script compares with a
// command-line searcher: the time, the time to the first result, the batches and the matches.
//
//   qv_project_search_tool [--open <file>] [-F | -e] <pattern> <folder>
//   -F: a literal (the default); -e: a regular expression. Hidden files and binary files are left out.
//   --open: the file is open in a document, as the program's search sees an open document.
#include "find/project/project_search.h"
#include "platform/large_buffer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

using namespace qv;

int main(int argc, char** argv)
{
    // The allocator as the program's main sets it up.
    returnLargeBlocksToSystem();
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    QString openFile;
    if (arguments.size() > 2 && arguments[1] == QLatin1String("--open")) {
        openFile = arguments[2];
        arguments.remove(1, 2);
    }
    bool ignoreCase = false;
    if (arguments.size() > 1 && arguments[1] == QLatin1String("-i")) {
        ignoreCase = true;
        arguments.remove(1);
    }
    if (arguments.size() != 4 || (arguments[1] != QLatin1String("-F") && arguments[1] != QLatin1String("-e"))) {
        std::fprintf(stderr, "usage: qv_project_search_tool [--open <file>] [-i] -F|-e <pattern> <folder>\n");
        return 2;
    }
    if (!openFile.isEmpty()) {
        QFile file(openFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(openFile));
            return 2;
        }
        const QString text = QString::fromUtf8(file.readAll());
        OpenDocumentSnapshot::setProvider([openFile, text] {
            OpenDocumentSnapshot snapshot;
            snapshot.insert(openFile, OpenDocumentText { text, 0, 0, {}, {} });
            return snapshot;
        });
    }
    ProjectSearch search;
    search.setSearchMode(ProjectSearchModeContents);
    search.setSearchURLs({ QUrl::fromLocalFile(arguments[3]) });
    search.textFinder().setIgnoreCase(ignoreCase);
    search.textFinder().setSearchString(arguments[2]);
    search.textFinder().setMatchingType(arguments[1] == QLatin1String("-e") ? TextFinderMatchingType::RegularExpression
                                                                            : TextFinderMatchingType::Contains);

    QElapsedTimer clock;
    qint64 firstResult = -1;
    QList<qint64> handOvers;
    const ProjectSearchBatch* lastBatch = nullptr;
    QObject::connect(&search, &ProjectSearch::resultsChanged, [&] {
        if (firstResult < 0 && !search.items().isEmpty())
            firstResult = clock.elapsed();
    });
    // Each batch that reaches the engine.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (search.currentBatch().get() != lastBatch && search.currentBatch()) {
            lastBatch = search.currentBatch().get();
            handOvers << clock.elapsed();
        }
    });
    QObject::connect(&search, &ProjectSearch::searchFinished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // The CPU time of the search alone (all threads), without loading and ending the program.
    const auto cpuMs = [] {
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    };
    const qint64 cpuAtStart = cpuMs();
    clock.start();
    watch.start();
    if (!search.startSearchIfNeeded())
        return 1;
    app.exec();
    const qint64 total = clock.elapsed();
    const qint64 searchCpu = cpuMs() - cpuAtStart;

    qsizetype files = 0;
    for (const SearchResultHeaderPtr& header : search.items())
        files += !header->children.isEmpty();
    qint64 longestGap = handOvers.isEmpty() ? 0 : handOvers.first();
    for (qsizetype i = 1; i < handOvers.size(); ++i)
        longestGap = qMax(longestGap, handOvers[i] - handOvers[i - 1]);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("matches %lld files %lld ms %lld first_result_ms %lld batches %lld first_batch_ms %lld "
                "longest_batch_gap_ms %lld peak_rss_kb %ld search_cpu_ms %lld\n",
        qlonglong(search.matchCount()), qlonglong(files), qlonglong(total), qlonglong(firstResult),
        qlonglong(handOvers.size()), qlonglong(handOvers.value(0, -1)), qlonglong(longestGap), usage.ru_maxrss, qlonglong(searchCpu));
    // The figures are written. Freeing tens of thousands of results and ending the threads is the end of
    // this tool, not of a search, and a command-line searcher holds no results to free: the tool ends here.
    std::fflush(stdout);
    std::_Exit(0);
}
