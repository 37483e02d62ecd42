#pragma once

#include "find/project/file_replace.h"
#include "find/project/search_result_items.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace qv {

// A replace (or an undo of earlier replaces) of project search results across many files. It runs on a
// thread of its own: the items are grouped by file, the contents of several files are changed at once
// (one pool task per file), each through FileReplace; then, back on the main thread, the files and
// folders whose names matched are renamed one after another (files first, deeper folders before their
// parents) and the results follow the moves. Every item ends replaced, failed or as it was before.
//
// The main thread never waits for the replace thread: the thread waits for the main thread when it
// changes an open document, and the finishing step is queued to the main thread.
class ProjectReplace : public QObject {
    Q_OBJECT
public:
    explicit ProjectReplace(QObject* parent = nullptr);
    ~ProjectReplace() override;

    // Hooks of the owner. Progress comes from any thread; the others are called on the main thread.
    std::function<void(double fraction, const QString& label)> progress;
    std::function<bool(const OverwriteQuestion& question, bool& applyToAll)> askOverwrite;
    std::function<bool(const QString& oldName, const QString& newName)> confirmCreatingFolders;
    // Any thread: the item's shown text is out of date.
    std::function<void(const DocumentListSearchResultItem* item)> itemDidChange;
    // A renamed file or folder: the results under `from` now lie under `to`. The list carries the headers
    // sorted by path between the calls of one replace.
    std::function<void(const QUrl& from, const QUrl& to, const SearchResultHeaderPtr& header,
        std::optional<QList<SearchResultHeaderPtr>>& sortedItems)>
        reflectMove;

    // Items that may take part now: not in progress, no error, and replaced exactly for an undo.
    static QList<SearchResultItemPtr> eligibleItems(const QList<SearchResultItemPtr>& items, bool isUndo);

    // Starts replacing the eligible ones of `items` with `replacement` (a template for items with a
    // regular-expression match). False, with nothing started, when none is eligible or one runs.
    bool start(const QList<SearchResultItemPtr>& items, const QString& replacement, bool isUndo, bool allowOverwrite);
    bool isRunning() const { return m_job != nullptr; }
    // Stops at the next check; what was written stays written and the finishing step still runs.
    void cancel();

Q_SIGNALS:
    // After the finishing step; `moved` when a file or folder was renamed.
    void finished(const QList<SearchResultItemPtr>& items, bool moved);

private:
    struct Job;
    struct FileGroup;

    static void run(const std::shared_ptr<Job>& job);
    static void fileStep(Job& job, const FileGroup& group, bool names);
    void finish(const std::shared_ptr<Job>& job);

    std::shared_ptr<Job> m_job;
};

} // namespace qv
