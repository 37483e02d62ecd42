#pragma once

#include <QFileInfo>
#include <QString>

namespace qv {

// What the project search engine asks of the pane that shows it: progress, the large-result question
// and a fresh look at the results. All calls come on the main thread.
class ProjectSearchView {
public:
    virtual ~ProjectSearchView() = default;

    // A progress report: the label ("Searching in %@..."), the fraction done (-1 when unknown) and
    // whether the search ended.
    virtual void reportSearchProgress(const QString& label, double value, bool finished) { }
    // Show the progress label at once (a batch with many matches is being processed).
    virtual void forceDisplayProgressLabel() { }
    // The search produced more than 100,000 matches: true continues ("Continue Searching"), false stops
    // ("Stop Searching").
    virtual bool shouldContinueLargeSearch() { return true; }
    // The result tree changed.
    virtual void searchResultsChanged() { }
    // Nothing to search.
    virtual void beep() { }
    virtual QString displayNameForPath(const QString& path) { return QFileInfo(path).fileName(); }
};

} // namespace qv
