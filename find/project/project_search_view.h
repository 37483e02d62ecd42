#pragma once

#include <QFileInfo>
#include <QString>

#include <functional>
#include <optional>

class QAction;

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
    // The search produced more than 100,000 matches: asks whether to go on, without waiting for the
    // answer; the search waits. `answer(true)` continues ("Continue Searching"), `answer(false)` stops
    // ("Stop Searching"); an answer after the search ended or changed is ignored.
    virtual void askToContinueLargeSearch(std::function<void(bool)> answer) { answer(true); }
    // The search the question was about ended otherwise: the question goes away unanswered.
    virtual void withdrawLargeSearchQuestion() { }
    // The result tree changed.
    virtual void searchResultsChanged() { }
    // Nothing to search.
    virtual void beep() { }
    virtual QString displayNameForPath(const QString& path) { return QFileInfo(path).fileName(); }
    // Whether the pane is on screen. A new search text that reaches the finder in passing (from another
    // finder) starts a search only then; one out of sight waits until the user asks.
    virtual bool isOnScreen() const { return true; }
    // A search is about to start: the view sets what and where to search (mode, roots, options) as its
    // choices now say.
    virtual void searchWillStart() { }
    // A nested step (processing many matches) shows its own progress label and puts the previous back.
    virtual void saveProgressLabel() { }
    virtual void restoreProgressLabel() { }

    // The finder's questions to its client that the pane answers (no answer: the finder's default).
    virtual std::optional<bool> shouldPerformTextFinderAction(int action) { return std::nullopt; }
    virtual std::optional<bool> shouldReadSearchStringFromPasteboard() { return std::nullopt; }
    virtual std::optional<bool> shouldWriteSearchStringToPasteboard() { return std::nullopt; }
    virtual std::optional<QString> infoLabelToDisplay(const QString& proposedLabel) { return std::nullopt; }
    virtual bool cancelSearch() { return false; }
    virtual std::optional<bool> validateTextFinderMenuItem(QAction* item) const { return std::nullopt; }
};

} // namespace qv
