// Searches a folder for a literal word and replaces every match, as the project search pane's Replace
// All does, and prints the time of each step for the comparison with sed (bench/project_replace/run.sh).
//
//   qv_project_replace_tool <word> <replacement> <folder>
#include "find/project/project_replace.h"
#include "find/project/project_search.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>

using namespace qv;

// Two event-driven steps run in turn on one event loop: app.exec() blocks until a finished signal
// calls quit, first for the search, then for the replace. The matches, grouped by file after the
// search, are flattened into the one list that the replace takes. The exit code is 2 for a wrong
// argument count, and 1 when no search started or an item failed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // The program's own name counts too, so three operands make four.
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: qv_project_replace_tool <word> <replacement> <folder>\n");
        return 2;
    }
    ProjectSearch search;
    search.setSearchMode(ProjectSearchModeContents);
    search.setSearchURLs({ QUrl::fromLocalFile(arguments[3]) });
    search.searchHiddenFiles = true;
    search.textFinder().setIgnoreCase(false);
    search.textFinder().setSearchString(arguments[1]);
    search.textFinder().setMatchingType(TextFinderMatchingType::Contains);

    QElapsedTimer clock;
    clock.start();
    QObject::connect(&search, &ProjectSearch::searchFinished, &app, &QCoreApplication::quit);
    if (!search.startSearchIfNeeded()) {
        std::fprintf(stderr, "no search started\n");
        return 1;
    }
    app.exec();
    const qint64 searched = clock.elapsed();

    QList<SearchResultItemPtr> items;
    for (const SearchResultHeaderPtr& header : search.items())
        items.append(header->children);
    ProjectReplace replace;
    qsizetype failed = 0;
    QObject::connect(&replace, &ProjectReplace::finished, &app, [&](const QList<SearchResultItemPtr>& done, bool) {
        // Each item that carries an error adds 1, the others 0.
        for (const SearchResultItemPtr& item : done)
            failed += item->replaceError().has_value();
        app.quit();
    });
    // Restarting here keeps the flattening and setup above out of both times.
    clock.restart();
    // The loop is entered only when start returns true, as only the finished signal ends it.
    if (replace.start(items, arguments[2], false, false))
        app.exec();
    const qint64 replaced = clock.elapsed();
    std::printf("files %lld matches %lld failed %lld search_ms %lld replace_ms %lld\n", qlonglong(search.items().size()),
        qlonglong(items.size()), qlonglong(failed), qlonglong(searched), qlonglong(replaced));
    return failed == 0 ? 0 : 1;
}
