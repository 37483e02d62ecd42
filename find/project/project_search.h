#pragma once

#include "find/finder/text_finder.h"
#include "find/finder/text_finder_client.h"
#include "find/project/open_document_snapshot.h"
#include "find/project/project_file_reader.h"
#include "find/project/project_search_batch.h"
#include "find/project/search_result_items.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QUrl>

#include <list>
#include <memory>
#include <optional>
#include <thread>

namespace qv {

class ProjectSearchView;

// The project search: searches every file of folders, a selection or the open documents at once. It does
// not match by itself: its TextFinder matches the joined text of a batch of files, and it is that
// finder's client. The walk's threads list the roots' folders and read and match their files, each a
// share of them; the search thread takes their work in the walk's order, in batches of bounded size,
// and waits on the batch's semaphore while the batch is matched. Each batch's matches become result
// items under one header per file.
//
// The open documents are taken once on the main thread when a search starts: their unsaved text is
// searched instead of the file, and no thread of the search ever waits for the main thread.
//
// Main thread, except validateTextFinderMatch(), which the matching threads call.
class ProjectSearch : public QObject, public TextFinderClient {
    Q_OBJECT

public:
    static constexpr qint64 FileSizeLimit = 100'000'000;
    static constexpr qsizetype LargeResultCount = 100'000;
    static constexpr qsizetype ProcessingLabelCount = 10'000;

    explicit ProjectSearch(ProjectSearchView* view = nullptr, QObject* parent = nullptr);
    ~ProjectSearch() override;

    TextFinder& textFinder() { return m_textFinder; }
    ProjectSearchView* view() const { return m_view; }
    void setView(ProjectSearchView* view) { m_view = view; }

    // ---- What to search (read when a search starts)

    // 1 contents, 2 names, 3 both.
    int searchMode() const { return m_searchMode; }
    void setSearchMode(int mode) { m_searchMode = mode; }
    const QList<QUrl>& searchURLs() const { return m_searchURLs; }
    void setSearchURLs(const QList<QUrl>& urls);
    bool searchSubdirectories = true;
    bool searchHiddenFiles = false;
    bool searchBinaryFiles = false;
    QString searchFileExtensions;
    QString excludedFileExtensions;
    QString excludedDirectories;
    QString scopeSelector;
    // The batch limit in bytes of file size (physical memory / 32, at most 16,000,000) and the longest a
    // batch gathers before it is handed over.
    qint64 batchLimit;
    int batchMilliseconds = 2000;

    // ---- The search

    TextFinderSearch searchState() const;
    bool shouldStartNewSearch() const;
    // What the finder's first question for the text does: stops a search whose configuration changed and
    // starts a new one. False when none started (nothing to search, an invalid pattern, a replace).
    bool startSearchIfNeeded();
    void stopSearching();
    // The user's stop (Stop Searching, Escape, Cancel): the same search starts again only when asked
    // for, not when the finder next reads the text.
    void cancelSearching();
    void reset();
    bool isSearching() const { return m_job != nullptr; }
    const std::optional<TextFinderSearch>& currentSearch() const { return m_currentSearch; }
    const std::optional<TextFinderSearch>& previousSearch() const { return m_previousSearch; }
    // Set by project-wide replace while it runs: no search starts or stops.
    void setReplaceInProgress(bool inProgress) { m_replaceInProgress = inProgress; }

    // ---- Results

    const QList<SearchResultHeaderPtr>& items() const { return m_items; }
    qsizetype matchCount() const;
    // "No matches", "1 match", "3 matches (in 2 files, 1 name)" (for the footer); null while nothing is
    // to be said.
    QString matchesLabelForFooter(bool footer) const;
    // The files a replace left alone because they are read-only ("2 files not changed: read-only (a, b)");
    // empty when there are none. The footer shows it after the matches.
    QString readOnlyFilesLabel() const;
    // The files a replace failed in for any other reason ("1 file could not be replaced (a)"); empty when
    // there are none. Their rows show why.
    QString failedFilesLabel() const;
    const std::shared_ptr<const ProjectSearchBatch>& currentBatch() const { return m_batch; }

    // ---- Moved files

    // After project-wide replace moved the item at `from` to `to` (a renamed file or folder): the headers
    // of the moved file or of everything inside the moved folder follow, and so do their open documents
    // and the search's roots. `sortedItems` carries the headers sorted by path from one call to the next
    // of one replace (made on first need).
    void reflectMovedItem(const QUrl& from, const QUrl& to, const SearchResultHeaderPtr& header,
        std::optional<QList<SearchResultHeaderPtr>>& sortedItems);

    // ---- Files

    // The text to search or show for a file: an open document's text when the file is open, else the
    // file read with encoding detection (`preferredEncoding` first when not 0). A read for display is
    // kept for a second for the next read for display of the same file.
    std::optional<ProjectFileText> searchStringForURL(const QUrl& url, quint64 preferredEncoding, bool forDisplay);
    static QString filenameSearchStringForURL(const QUrl& url);
    // The open documents as the current search took them (an empty set before the first search).
    std::shared_ptr<const OpenDocumentSnapshot> openDocuments() const;

    // ---- TextFinderClient

    std::optional<Index> stringLength() const override;
    std::optional<TextFinderStringPiece> stringAtIndex(Index index) const override;
    std::optional<Range> firstSelectedRange() const override { return Range::invalid(); }
    std::optional<QList<Range>> selectedRanges() const override { return QList<Range> {}; }
    bool scrollRangeToVisible(Range) override { return true; }
    std::optional<bool> shouldReplaceCharactersInRanges(const QList<Range>&, const QStringList&) override { return false; }
    std::optional<bool> validateTextFinderMatch(Range match, const QString& string, const RangeArray& searchRanges,
        const QString& searchString, const RangeArray& stringRanges, TextFinderMatchingType type, bool backwards,
        bool& stop) const override;
    void searchConfigurationDidChange(const TextFinder& finder, const TextFinderSearch& search) override;
    // Answered by the view.
    std::optional<bool> shouldPerformTextFinderAction(const TextFinder& finder, int action) override;
    std::optional<bool> shouldReadSearchStringFromPasteboard(const TextFinder& finder) override;
    std::optional<bool> shouldWriteSearchStringToPasteboard(const TextFinder& finder, const QString& string) override;
    std::optional<QString> infoLabelToDisplay(const TextFinder& finder, const QString& proposedLabel) override;
    bool cancelSearch(const TextFinder& finder) override;
    std::optional<bool> validateTextFinderMenuItem(QAction* item) const override;

    // The results of a list of items, the headers with a contents result and those with a name result.
    struct ResultCounts {
        qsizetype matches = 0;
        qsizetype files = 0;
        qsizetype names = 0;
        static ResultCounts of(const QList<SearchResultHeaderPtr>& items);
    };
    // What matching a batch found (made on the pool).
    struct BatchMatches;

Q_SIGNALS:
    void searchFinished();
    void resultsChanged();

private:
    struct Job;

    void startSearch();
    void finishSearching();
    void acceptBatch(const std::shared_ptr<Job>& job, std::shared_ptr<const ProjectSearchBatch> batch,
        std::shared_ptr<ProjectSearchBatchSignal> semaphore, bool final, BatchMatches matched);
    void setBatch(std::shared_ptr<const ProjectSearchBatch> batch);
    // Takes in the result items made of the matches the finder has just published.
    void updateIncrementalMatchRanges(QList<SearchResultHeaderPtr> items, ResultCounts counts);
    void addMatchedItems(QList<SearchResultHeaderPtr> items, qsizetype count, ResultCounts counts);
    void clearItems();
    void signalBatchDone();
    // The batch's matches are taken in (or none were kept): the search goes on, or ends after its last.
    void batchTaken();
    void reportProgress(const QString& label, double value, bool finished);
    // Any thread: a file is being parsed for the scope filter (started) or is done.
    void reportParsing(const QString& path, bool started);
    void reapJobs(bool wait);

    ProjectSearchView* m_view = nullptr;
    TextFinder m_textFinder;
    QThreadPool m_pool;

    int m_searchMode = 3;
    QList<QUrl> m_searchURLs;
    std::optional<TextFinderSearch> m_currentSearch;
    std::optional<TextFinderSearch> m_previousSearch;
    bool m_replaceInProgress = false;

    std::shared_ptr<Job> m_job;
    std::list<std::shared_ptr<Job>> m_stoppedJobs;
    std::shared_ptr<ProjectSearchBatchSignal> m_aggregateSearchSemaphore;
    // Written on the main thread under the lock, which the finder's matching thread takes to read them.
    mutable QMutex m_batchLock;
    std::shared_ptr<const ProjectSearchBatch> m_batch;
    QString m_batchScopeSelector;
    bool m_finalDispatch = false;
    bool m_didAskToContinueLargeSearch = false;
    // While the large-result question is open: the search waits for its answer (the batch's signal is held).
    bool m_askingToContinueLargeSearch = false;
    // The search the user stopped, until the user asks for a search again.
    std::optional<TextFinderSearch> m_cancelledSearch;

    mutable QMutex m_documentByURLLock;
    std::shared_ptr<const OpenDocumentSnapshot> m_documentByURL;

    QList<SearchResultHeaderPtr> m_items;
    ResultCounts m_counts; // of m_items
    // The last file read for display.
    struct DisplayCache {
        QUrl url;
        quint64 preferredEncoding = 0;
        std::optional<ProjectFileText> text;
        QElapsedTimer read;
    } m_displayCache;
};

} // namespace qv
