#include "find/project/project_search.h"

#include "documents/text_file_reader.h"
#include "find/find_engine_services.h"
#include "find/project/file_replace.h"
#include "find/project/project_search_gatherer.h"
#include "find/project/project_search_urls.h"
#include "find/project/project_search_view.h"
#include "platform/file_name_encoding.h"
#include "platform/large_buffer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>

namespace qv {

namespace {

// A batch is matched in pieces of about this many characters at once, each piece whole entries.
constexpr Index MatchingPieceLength = 1 << 20;
// What making one result item costs, in characters matched: a file matched while it was read brings
// only its matches, and thousands of them still make work for several tasks.
constexpr Index ResultItemWeight = 1024;

// Results of a search gone by, freed by the pool: tens of thousands of items are no work for the main
// thread.
void freeOnPool(QThreadPool& pool, QList<SearchResultHeaderPtr> items)
{
    if (!items.isEmpty())
        pool.start([items = std::move(items)]() mutable { items.clear(); });
}

bool isPatternType(TextFinderMatchingType type)
{
    return type != TextFinderMatchingType::Contains;
}

// Hands the scope filter a match of one entry's own text at its place in the joined text.
struct EntryClient : TextFinderClient {
    EntryClient(const ProjectSearchMatchFilter* filter, Index start)
        : filter(filter)
        , start(start)
    {
    }
    std::optional<bool> validateTextFinderMatch(Range match, const QString&, const RangeArray&, const QString&,
        const RangeArray&, TextFinderMatchingType, bool, bool&) const override
    {
        return filter->accepts(Range(match.location + start, match.length));
    }
    const ProjectSearchMatchFilter* filter;
    Index start;
};

// The characters of a match at `range` of the entry's text.
QString matchedCharacters(const SearchFile& file, Range range)
{
    if (file.searchString)
        return file.searchString->mid(range.location, range.length);
    const QList<Range>& ranges = file.matches->ranges;
    const auto at = std::lower_bound(ranges.begin(), ranges.end(), range,
        [](Range a, Range b) { return a.location < b.location; });
    if (at != ranges.end() && *at == range)
        return file.matches->matchedCharacters.at(at - ranges.begin());
    return file.matches->text.toQString(range);
}


// The result items of matches of a batch, one header for each run of matches in one file; `regexResults`
// go with the matches one for one, or are none.
QList<SearchResultHeaderPtr> makeResultItems(const ProjectSearchBatch& batch, const QList<Range>& matches,
    const QList<OnigResult>& regexResults, const OpenDocumentSnapshot* documents)
{
    QList<SearchResultHeaderPtr> items;
    const qsizetype count = matches.size();
    const bool withRegexResults = regexResults.size() == count;
    SearchResultHeaderPtr header;
    qsizetype headerIndex = -1;
    const OpenDocumentText* open = nullptr;
    for (qsizetype i = 0; i < count; ++i) {
        const Range match = matches.at(i);
        Range span;
        const qsizetype index = batch.fileIndexAt(match.location, &span);
        if (index < 0)
            continue;
        const SearchFile& file = batch.files[std::size_t(index)];
        // The first match starts a header; so does every change of file (a file's name and contents
        // entries are neighbours).
        if (!header || (index != headerIndex && header->URL != file.URL)) {
            header = std::make_shared<DocumentListSearchResultHeaderItem>();
            header->URL = file.URL;
            // Room for the entry's matches, which come one after the other.
            const auto spanEnd = std::lower_bound(matches.begin() + i, matches.end(), span.location + span.length,
                [](Range a, Index end) { return a.location < end; });
            header->children.reserve(spanEnd - (matches.begin() + i));
            open = documents ? documents->find(file.path, file.identity) : nullptr;
            if (open)
                header->document = open->document;
            items.append(header);
        }
        headerIndex = index;
        auto item = std::make_shared<DocumentListSearchResultItem>();
        item->encoding = file.usedEncoding;
        item->searchMode = file.searchMode;
        if (withRegexResults && regexResults.at(i).bodyRange() == match)
            item->setRegexMatch(regexResults.at(i));
        item->setMatchRangeValue(Range(match.location - span.location, match.length));
        item->matchedCharacters = matchedCharacters(file, Range(match.location - span.location, match.length));
        // A name match lies in the file's name: the text's edits do not move it.
        if (open && file.searchMode == ProjectSearchModeContents) {
            item->editor = open->editor;
            item->matchRangeEditorHistoryIndex = open->historyIndex;
        }
        item->parent = header;
        header->children.append(std::move(item));
    }
    return items;
}

// Ahead of the reading tasks queued meanwhile: the search thread waits for a batch to be matched before it
// hands over the next.
constexpr int MatchingPriority = 1;

// What the batches of a search are matched with, taken when it starts: a change of any of them stops the
// search.
struct BatchMatching {
    QString searchString;
    TextFinderMatchingType type = TextFinderMatchingType::Contains;
    bool ignoreCase = false;
    QString selector;
    std::shared_ptr<const OpenDocumentSnapshot> documents;
};

} // namespace

// A batch's matches with their regular-expression results and the result items made of them.
struct ProjectSearch::BatchMatches {
    RangeArray matches;
    QList<OnigResult> results;
    bool complete = true;
    QList<SearchResultHeaderPtr> items;
    ResultCounts counts;
};

ProjectSearch::ResultCounts ProjectSearch::ResultCounts::of(const QList<SearchResultHeaderPtr>& items)
{
    ResultCounts counts;
    for (const SearchResultHeaderPtr& header : items) {
        bool contents = false;
        bool name = false;
        for (const SearchResultItemPtr& item : header->children) {
            contents = contents || item->searchMode == ProjectSearchModeContents;
            name = name || item->searchMode == ProjectSearchModeNames;
        }
        counts.matches += header->children.size();
        counts.files += contents;
        counts.names += name;
    }
    return counts;
}

namespace {

// Matches a batch on the pool, from a task of the pool; nullopt once stopped. `parsing` hears of each file
// the scope filter parses.
std::optional<ProjectSearch::BatchMatches> matchBatch(const std::shared_ptr<const ProjectSearchBatch>& batch,
    const BatchMatching& matching, QThreadPool& pool, const std::stop_token& stop,
    const std::function<void(const QString& path, bool started)>& parsing)
{
    const QString& searchString = matching.searchString;
    const TextFinderMatchingType type = matching.type;
    const bool ignoreCase = matching.ignoreCase;
    const std::unique_ptr<ProjectSearchMatchFilter> filter = FindEngineServices::scopeFilter(matching.selector, batch, parsing);
    // Entries are matched one by one, each in its own text, so no match crosses into the next; a group of
    // entries of about a megabyte of text goes to one task, which also makes the result items of its
    // matches. A file's name and contents entries stay in one group, so that their matches come
    // under one header as they would in one pass. With a scope filter (which keeps one file's parse
    // for the next match) all go to one task, in order.
    struct Group {
        std::size_t first = 0;
        std::size_t end = 0;
        QList<Range> matches;
        QList<OnigResult> results;
        bool complete = true;
        QList<SearchResultHeaderPtr> items;
    };
    std::vector<Group> groups;
    Index groupLength = 0;
    for (std::size_t i = 0; i < batch->files.size(); ++i) {
        if (groups.empty()
            || (!filter && groupLength >= MatchingPieceLength && batch->files[i].URL != batch->files[i - 1].URL)) {
            groups.push_back(Group { i, i, {}, {}, true, {} });
            groupLength = 0;
        }
        groups.back().end = i + 1;
        // Files matched while read only pass their matches on, each of which becomes an item.
        const SearchFile& file = batch->files[i];
        groupLength += file.searchString ? file.searchString->size()
            : file.matches                 ? 1 + file.matches->ranges.size() * ResultItemWeight
                                           : 1;
    }
    std::latch done(qsizetype(groups.size()));
    std::vector<std::unique_ptr<QRunnable>> tasks;
    tasks.reserve(groups.size());
    for (Group& group : groups) {
        tasks.push_back(std::unique_ptr<QRunnable>(QRunnable::create([&] {
            for (std::size_t i = group.first; i < group.end && !stop.stop_requested(); ++i) {
                const SearchFile& file = batch->files[i];
                const Index start = batch->starts[i];
                if (file.matches) {
                    for (qsizetype k = 0; k < file.matches->ranges.size(); ++k) {
                        const Range local = file.matches->ranges.at(k);
                        const Range match(local.location + start, local.length);
                        if (filter && !filter->accepts(match))
                            continue;
                        group.matches.append(match);
                        if (k < file.matches->regexResults.size()) {
                            OnigResult result = file.matches->regexResults.at(k);
                            result.setRangeOffset(result.rangeOffset() + start);
                            group.results.append(std::move(result));
                        }
                    }
                    group.complete = group.complete && file.matches->complete;
                    continue;
                }
                const QString& text = *file.searchString;
                if (text.isEmpty())
                    continue;
                const EntryClient client { filter.get(), start };
                const RangeArray whole { Range(0, text.size()) };
                bool complete = true;
                QList<OnigResult> results;
                const RangeArray found = TextFinder::matchesInRanges(whole, text, whole, searchString, type,
                    ignoreCase, 0, false, &complete, isPatternType(type) ? &results : nullptr,
                    filter ? &client : nullptr, stop);
                for (const Range match : found)
                    group.matches.append(Range(match.location + start, match.length));
                for (OnigResult& result : results) {
                    result.setRangeOffset(result.rangeOffset() + start);
                    group.results.append(std::move(result));
                }
                group.complete = group.complete && complete;
            }
            // Tens of thousands of items are no work for the main thread, which only takes them in.
            if (!stop.stop_requested() && !group.matches.isEmpty()) {
                const QList<OnigResult> noResults;
                group.items = makeResultItems(*batch, group.matches,
                    group.results.size() == group.matches.size() ? group.results : noResults, matching.documents.get());
            }
            done.count_down();
        })));
        tasks.back()->setAutoDelete(false);
        pool.start(tasks.back().get(), MatchingPriority);
    }
    // The pool's threads may all be busy reading the next batch's files: what none of them has taken
    // yet is matched here.
    for (const std::unique_ptr<QRunnable>& task : tasks) {
        if (pool.tryTake(task.get()))
            task->run();
    }
    done.wait();
    if (stop.stop_requested())
        return std::nullopt;
    QList<Range> matches;
    QList<OnigResult> results;
    QList<SearchResultHeaderPtr> items;
    bool complete = true;
    for (Group& group : groups) {
        matches.append(std::move(group.matches));
        results.append(std::move(group.results));
        items.append(std::move(group.items));
        complete = complete && group.complete;
    }
    const ProjectSearch::ResultCounts counts = ProjectSearch::ResultCounts::of(items);
    return ProjectSearch::BatchMatches { RangeArray(std::move(matches)), std::move(results), complete, std::move(items), counts };
}

} // namespace

struct ProjectSearch::Job {
    std::stop_source stop;
    std::thread thread;
    std::atomic<bool> finished = false;
};

ProjectSearch::ProjectSearch(ProjectSearchView* view, QObject* parent)
    : QObject(parent)
    , batchLimit(ProjectSearchGatherer::defaultBatchLimit())
    , m_view(view)
{
    // The pool matches the batches and frees what searches leave; the walk's own threads read the files.
    m_pool.setMaxThreadCount(qMax(2, QThread::idealThreadCount() - 2));
    m_textFinder.setClient(this);
    m_textFinder.setSearchesOnlyIncrementally(true);
}

ProjectSearch::~ProjectSearch()
{
    if (m_job)
        m_job->stop.request_stop();
    for (const std::shared_ptr<Job>& job : m_stoppedJobs)
        job->stop.request_stop();
    if (m_aggregateSearchSemaphore)
        m_aggregateSearchSemaphore->release();
    if (m_job)
        m_stoppedJobs.push_back(std::move(m_job));
    reapJobs(true);
    m_pool.waitForDone();
}

void ProjectSearch::setSearchURLs(const QList<QUrl>& urls)
{
    m_searchURLs.clear();
    for (const QUrl& url : urls)
        m_searchURLs.append(URLByRemovingTrailingSlashes(url));
}

TextFinderSearch ProjectSearch::searchState() const
{
    TextFinderSearch search;
    search.searchString = m_textFinder.searchString();
    search.ignoreCase = m_textFinder.ignoreCase();
    search.matchingType = m_textFinder.matchingType();
    return search;
}

bool ProjectSearch::shouldStartNewSearch() const
{
    if (m_replaceInProgress)
        return false;
    if (!m_currentSearch)
        return true;
    const TextFinderSearch state = searchState();
    return m_currentSearch->searchString != state.searchString || m_currentSearch->ignoreCase != state.ignoreCase
        || m_currentSearch->matchingType != state.matchingType;
}

bool ProjectSearch::startSearchIfNeeded()
{
    if (!shouldStartNewSearch())
        return false;
    if (m_job || m_currentSearch)
        stopSearching();
    startSearch();
    return m_job != nullptr;
}

void ProjectSearch::searchConfigurationDidChange(const TextFinder&, const TextFinderSearch&)
{
    if (shouldStartNewSearch())
        stopSearching();
}

std::optional<bool> ProjectSearch::shouldPerformTextFinderAction(const TextFinder&, int action)
{
    return m_view ? m_view->shouldPerformTextFinderAction(action) : std::nullopt;
}

std::optional<bool> ProjectSearch::shouldReadSearchStringFromPasteboard(const TextFinder&)
{
    return m_view ? m_view->shouldReadSearchStringFromPasteboard() : std::nullopt;
}

std::optional<bool> ProjectSearch::shouldWriteSearchStringToPasteboard(const TextFinder&, const QString&)
{
    return m_view ? m_view->shouldWriteSearchStringToPasteboard() : std::nullopt;
}

std::optional<QString> ProjectSearch::infoLabelToDisplay(const TextFinder&, const QString& proposedLabel)
{
    return m_view ? m_view->infoLabelToDisplay(proposedLabel) : std::nullopt;
}

bool ProjectSearch::cancelSearch(const TextFinder&)
{
    return m_view && m_view->cancelSearch();
}

std::optional<bool> ProjectSearch::validateTextFinderMenuItem(QAction* item) const
{
    return m_view ? m_view->validateTextFinderMenuItem(item) : std::nullopt;
}

void ProjectSearch::startSearch()
{
    if (!m_textFinder.regexError().isNull())
        return;
    if (m_view)
        m_view->searchWillStart();
    reapJobs(false);
    if (m_searchURLs.isEmpty()) {
        if (m_view)
            m_view->beep();
        return;
    }

    m_currentSearch = searchState();
    m_cancelledSearch.reset();
    clearItems();
    setBatch(nullptr);
    Q_EMIT resultsChanged();
    if (m_view)
        m_view->searchResultsChanged();

    ProjectSearchGatherSettings settings;
    settings.mode = m_searchMode;
    settings.roots = m_searchURLs;
    settings.subfolders = searchSubdirectories;
    settings.hiddenFiles = searchHiddenFiles;
    settings.binaryFiles = searchBinaryFiles;
    settings.filters.fileExtensions = ProjectSearchFilters::parseExtensions(searchFileExtensions);
    settings.filters.excludedFileExtensions = ProjectSearchFilters::parseExtensions(excludedFileExtensions);
    settings.filters.excludedDirectories = ProjectSearchFilters::parseDirectories(excludedDirectories);
    settings.batchLimit = batchLimit;
    settings.batchMilliseconds = batchMilliseconds;
    settings.fileSizeLimit = FileSizeLimit;
    settings.defaultEncoding = defaultFileEncoding();
    settings.prefilter = ProjectSearchPrefilter::forSearch(*m_currentSearch);
    // A scope selector looks at each file's parse, which needs the whole text anyway.
    if (scopeSelector.trimmed().isEmpty()) {
        if (std::optional<ProjectSearchByteMatcher> matcher = ProjectSearchByteMatcher::forSearch(*m_currentSearch))
            settings.byteMatcher = std::make_shared<const ProjectSearchByteMatcher>(std::move(*matcher));
    }
    // Taken here, on the main thread, and handed to the search: its threads never wait for this one.
    settings.openDocuments = OpenDocumentSnapshot::take();
    {
        QMutexLocker locker(&m_documentByURLLock);
        m_documentByURL = settings.openDocuments;
    }

    auto job = std::make_shared<Job>();
    m_job = job;
    reportProgress(QString(), -1, false);

    ProjectSearchGatherer::Callbacks callbacks;
    callbacks.progress = [this, job](const QString& label, double value) {
        QMetaObject::invokeMethod(this, [this, job, label, value] {
            if (m_job == job && !job->stop.stop_requested())
                reportProgress(label, value, false);
        }, Qt::QueuedConnection);
    };
    // Each batch is matched on the pool as soon as it is read, and reaches this thread with its matches and
    // result items: this thread only takes them in.
    const BatchMatching matching { m_textFinder.searchString(), m_textFinder.matchingType(), m_textFinder.ignoreCase(),
        scopeSelector, settings.openDocuments };
    callbacks.handOver = [this, job, matching](std::shared_ptr<ProjectSearchBatch> batch, bool final) {
        auto semaphore = std::make_shared<ProjectSearchBatchSignal>();
        m_pool.start([this, job, matching, batch = std::shared_ptr<const ProjectSearchBatch>(std::move(batch)), semaphore,
                         final]() mutable {
            std::optional<BatchMatches> matched = matchBatch(batch, matching, m_pool, job->stop.get_token(),
                [this](const QString& path, bool started) { reportParsing(path, started); });
            if (!matched) {
                semaphore->release();
                return;
            }
            QMetaObject::invokeMethod(this, [this, job, batch = std::move(batch), semaphore, final,
                                                matched = std::move(*matched)]() mutable {
                acceptBatch(job, std::move(batch), semaphore, final, std::move(matched));
            }, Qt::QueuedConnection);
        }, MatchingPriority);
        return semaphore;
    };
    callbacks.displayName = [](const QString& path) {
        return shownFileName(QFileInfo(path).fileName());
    };
    job->thread = std::thread([this, job, settings = std::move(settings), callbacks = std::move(callbacks)]() mutable {
        // The walk's threads and the pool's fill heaps of their own with what they find.
        const HeapRoomForThreads heapRoom;
        ProjectSearchGatherer gatherer(std::move(settings), std::move(callbacks), m_pool, job->stop.get_token());
        gatherer.run();
        if (!job->stop.stop_requested()) {
            QMetaObject::invokeMethod(this, [this, job] {
                if (m_job == job && !job->stop.stop_requested())
                    finishSearching();
            }, Qt::QueuedConnection);
        }
        job->finished = true;
    });
}

void ProjectSearch::acceptBatch(const std::shared_ptr<Job>& job, std::shared_ptr<const ProjectSearchBatch> batch,
    std::shared_ptr<ProjectSearchBatchSignal> semaphore, bool final, BatchMatches matched)
{
    if (m_job != job || job->stop.stop_requested()) {
        semaphore->release();
        return;
    }
    setBatch(std::move(batch));
    m_finalDispatch = final;
    if (m_aggregateSearchSemaphore)
        m_aggregateSearchSemaphore->release();
    m_aggregateSearchSemaphore = std::move(semaphore);
    m_textFinder.noteClientStringWillChange();
    m_textFinder.setMatches(matched.matches, matched.results, matched.complete);
    m_textFinder.setIncrementalMatchRanges(matched.matches);
    updateIncrementalMatchRanges(std::move(matched.items), matched.counts);
}

void ProjectSearch::setBatch(std::shared_ptr<const ProjectSearchBatch> batch)
{
    std::shared_ptr<const ProjectSearchBatch> previous;
    {
        QMutexLocker locker(&m_batchLock);
        previous = std::exchange(m_batch, std::move(batch));
        m_batchScopeSelector = scopeSelector;
    }
    // A batch holds megabytes of text in thousands of strings: freeing them is no work for this thread.
    if (previous)
        m_pool.start([previous = std::move(previous)]() mutable { previous.reset(); });
}

void ProjectSearch::updateIncrementalMatchRanges(QList<SearchResultHeaderPtr> items, ResultCounts counts)
{
    const RangeArray matches = m_textFinder.incrementalMatchRanges();
    if (!m_batch)
        return;
    if (!matches.isEmpty() && m_textFinder.regexError().isNull()) {
        const qsizetype count = matches.count();
        if (!m_didAskToContinueLargeSearch && matchCount() + count > LargeResultCount && m_view) {
            // The search waits for the answer (this batch's signal is held) and the results so far stay
            // shown and usable; the batch joins them only if the user goes on.
            m_askingToContinueLargeSearch = true;
            m_view->askToContinueLargeSearch([this, job = m_job, batch = m_batch, items = std::move(items),
                                                 count, counts](bool goOn) mutable {
                if (!m_askingToContinueLargeSearch || m_job != job || m_batch != batch)
                    return;
                m_askingToContinueLargeSearch = false;
                if (!goOn) {
                    cancelSearching();
                    return;
                }
                m_didAskToContinueLargeSearch = true;
                addMatchedItems(std::move(items), count, counts);
                batchTaken();
            });
            return;
        }
        addMatchedItems(std::move(items), count, counts);
    }
    // Matching the batch has ended, with or without matches, complete or cut short: the search thread
    // goes on.
    batchTaken();
}

void ProjectSearch::clearItems()
{
    freeOnPool(m_pool, std::exchange(m_items, {}));
    m_counts = {};
}

void ProjectSearch::addMatchedItems(QList<SearchResultHeaderPtr> items, qsizetype count, ResultCounts counts)
{
    if (m_view)
        m_view->saveProgressLabel();
    if (((m_finalDispatch || m_didAskToContinueLargeSearch) && count >= 1) || count >= ProcessingLabelCount) {
        reportProgress(QStringLiteral("Processing %1 match%2...")
                           .arg(QLocale().toString(count), count == 1 ? QString() : QStringLiteral("es")),
            -1, false);
        if (m_view)
            m_view->forceDisplayProgressLabel();
    }
    // The footer's counts grow by what the batch adds, counted where it was matched: counting every
    // result on every batch would cost this thread more with each batch.
    m_counts.matches += counts.matches;
    m_counts.files += counts.files;
    m_counts.names += counts.names;
    m_items.append(std::move(items));
    Q_EMIT resultsChanged();
    if (m_view) {
        m_view->searchResultsChanged();
        m_view->restoreProgressLabel();
    }
    // The field's label counts the same items as the footer, in the same update.
    m_textFinder.updateLabel();
}

void ProjectSearch::signalBatchDone()
{
    if (m_aggregateSearchSemaphore)
        m_aggregateSearchSemaphore->release();
    m_aggregateSearchSemaphore.reset();
}

void ProjectSearch::batchTaken()
{
    signalBatchDone();
    // After the last batch the matches are complete: the search ends here rather than when its thread,
    // woken by the signal, has said so through this thread's queue.
    if (m_finalDispatch && m_job)
        finishSearching();
}

void ProjectSearch::finishSearching()
{
    if (m_job)
        m_stoppedJobs.push_back(std::move(m_job));
    m_job.reset();
    reportProgress(QString(), -1, true);
    Q_EMIT searchFinished();
}

void ProjectSearch::stopSearching()
{
    if (m_replaceInProgress)
        return;
    if (m_job)
        m_job->stop.request_stop();
    signalBatchDone();
    if (m_currentSearch) {
        m_previousSearch = m_currentSearch;
        m_currentSearch.reset();
    }
    m_textFinder.noteClientStringWillChange();
    finishSearching();
    m_didAskToContinueLargeSearch = false;
    if (std::exchange(m_askingToContinueLargeSearch, false) && m_view)
        m_view->withdrawLargeSearchQuestion();
}

void ProjectSearch::cancelSearching()
{
    if (m_replaceInProgress)
        return;
    const bool wasRunning = m_job != nullptr;
    stopSearching();
    if (wasRunning)
        m_cancelledSearch = m_previousSearch;
}

void ProjectSearch::reset()
{
    if (m_replaceInProgress)
        return;
    stopSearching();
    m_previousSearch.reset();
    m_cancelledSearch.reset();
    clearItems();
    setBatch(nullptr);
    m_didAskToContinueLargeSearch = false;
    Q_EMIT resultsChanged();
    if (m_view)
        m_view->searchResultsChanged();
}

void ProjectSearch::reapJobs(bool wait)
{
    for (auto it = m_stoppedJobs.begin(); it != m_stoppedJobs.end();) {
        if (wait || (*it)->finished) {
            if ((*it)->thread.joinable())
                (*it)->thread.join();
            it = m_stoppedJobs.erase(it);
        } else {
            ++it;
        }
    }
}

void ProjectSearch::reportParsing(const QString& path, bool started)
{
    // The label of a file being parsed for the scope filter stands for a while over the search's own.
    QMetaObject::invokeMethod(this, [this, path, started] {
        if (!m_view)
            return;
        if (started) {
            m_view->saveProgressLabel();
            reportProgress(QStringLiteral("Parsing %1...").arg(m_view->displayNameForPath(path)), -1, false);
        } else {
            m_view->restoreProgressLabel();
        }
    }, Qt::QueuedConnection);
}

void ProjectSearch::reportProgress(const QString& label, double value, bool finished)
{
    if (m_view)
        m_view->reportSearchProgress(label, value, finished);
}

qsizetype ProjectSearch::matchCount() const
{
    return m_counts.matches;
}

QString ProjectSearch::matchesLabelForFooter(bool footer) const
{
    const qsizetype total = matchCount();
    if (total == 0)
        return m_currentSearch && !isSearching() ? QStringLiteral("No matches") : QString();
    QString label = QStringLiteral("%1 match%2").arg(QLocale().toString(total), total == 1 ? QString() : QStringLiteral("es"));
    if (!footer)
        return label;
    // Only a replace gives results errors, and none runs while a search does.
    QString problems;
    if (!isSearching()) {
        for (const QString& part : { failedFilesLabel(), readOnlyFilesLabel() }) {
            if (!part.isEmpty())
                problems += QStringLiteral(" — ") + part;
        }
    }
    if (total <= 1)
        return label + problems;
    const qsizetype files = m_counts.files;
    const qsizetype names = m_counts.names;
    const auto plural = [](qsizetype n) { return n == 1 ? QString() : QStringLiteral("s"); };
    if (files > 0) {
        label += QStringLiteral(" (in %1 file%2").arg(QLocale().toString(files), plural(files));
        label += names > 0 ? QStringLiteral(", %1 name%2)").arg(QLocale().toString(names), plural(names)) : QStringLiteral(")");
    } else if (names > 0) {
        label += QStringLiteral(" (in %1 name%2)").arg(QLocale().toString(names), plural(names));
    }
    return label + problems;
}

namespace {

// The names of the files a replace left read-only, or of those it failed in for another reason.
QStringList filesWithReplaceError(const QList<SearchResultHeaderPtr>& items, bool readOnly)
{
    QStringList names;
    for (const SearchResultHeaderPtr& header : items) {
        const bool failed = std::any_of(header->children.cbegin(), header->children.cend(), [&](const SearchResultItemPtr& item) {
            const std::optional<Error> error = item->replaceError();
            return error && (error->code == ReplaceReadOnlyError) == readOnly;
        });
        if (failed)
            names.append(QFileInfo(header->URL.toLocalFile()).fileName());
    }
    return names;
}

QString filesLabel(const QStringList& names, const QString& singular, const QString& plural)
{
    if (names.isEmpty())
        return {};
    const qsizetype count = names.size();
    const QString shown = count > 3 ? QStringList(names.mid(0, 3)).join(QStringLiteral(", ")) + QStringLiteral(", …")
                                    : names.join(QStringLiteral(", "));
    return (count == 1 ? singular : plural).arg(QLocale().toString(count), shown);
}

} // namespace

QString ProjectSearch::readOnlyFilesLabel() const
{
    return filesLabel(filesWithReplaceError(m_items, true), QStringLiteral("%1 file not changed: read-only (%2)"),
        QStringLiteral("%1 files not changed: read-only (%2)"));
}

QString ProjectSearch::failedFilesLabel() const
{
    return filesLabel(filesWithReplaceError(m_items, false), QStringLiteral("%1 file could not be replaced (%2)"),
        QStringLiteral("%1 files could not be replaced (%2)"));
}

namespace {

void pointDocumentAt(const SearchResultHeaderPtr& header, const QUrl& url)
{
    const auto& move = FindEngineServices::shared().moveDocument;
    if (move && header->document && QFileInfo::exists(url.toLocalFile()))
        move(header->document.data(), url.toLocalFile());
}

bool pathLess(const SearchResultHeaderPtr& a, const QString& path)
{
    return a->URL.path() < path;
}

} // namespace

void ProjectSearch::reflectMovedItem(const QUrl& from, const QUrl& to, const SearchResultHeaderPtr& header,
    std::optional<QList<SearchResultHeaderPtr>>& sortedItems)
{
    if (!QFileInfo(to.toLocalFile()).isDir()) {
        if (header)
            pointDocumentAt(header, to);
    } else {
        if (!sortedItems) {
            sortedItems = m_items;
            std::sort(sortedItems->begin(), sortedItems->end(),
                [](const SearchResultHeaderPtr& a, const SearchResultHeaderPtr& b) { return a->URL.path() < b->URL.path(); });
        }
        QList<SearchResultHeaderPtr>& sorted = *sortedItems;
        const QString oldPath = from.path();
        auto at = std::lower_bound(sorted.begin(), sorted.end(), oldPath, pathLess);
        if (at != sorted.end() && *at == header)
            ++at;
        QList<SearchResultHeaderPtr> moved;
        const QString inside = oldPath + QLatin1Char('/');
        while (at != sorted.end() && (*at)->URL.path().startsWith(inside)) {
            const std::optional<QUrl> url = updateURLForMove((*at)->URL, from, to);
            if (url && *url != (*at)->URL) {
                (*at)->URL = *url;
                pointDocumentAt(*at, *url);
                moved.append(*at);
                at = sorted.erase(at);
            } else {
                ++at;
            }
        }
        for (const SearchResultHeaderPtr& item : std::as_const(moved))
            sorted.insert(std::lower_bound(sorted.begin(), sorted.end(), item->URL.path(), pathLess), item);
    }
    for (QUrl& root : m_searchURLs)
        root = updateURLForMove(root, from, to).value_or(root);
}

std::optional<ProjectFileText> ProjectSearch::searchStringForURL(const QUrl& url, quint64 preferredEncoding, bool forDisplay)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (const std::shared_ptr<const OpenDocumentSnapshot> documents = openDocuments()) {
        if (const OpenDocumentText* open = documents->find(path))
            return ProjectFileText { open->text, open->encoding };
    }
    // Rows drawn one after another read the same file: a read for display serves for a second.
    if (forDisplay && m_displayCache.url == url && m_displayCache.preferredEncoding == preferredEncoding
        && m_displayCache.read.isValid() && m_displayCache.read.elapsed() < 1000)
        return m_displayCache.text;
    std::optional<ProjectFileText> text
        = ProjectFileReader::readText(path, defaultFileEncoding(), preferredEncoding, FileSizeLimit);
    if (forDisplay) {
        m_displayCache.url = url;
        m_displayCache.preferredEncoding = preferredEncoding;
        m_displayCache.text = text;
        m_displayCache.read.start();
    }
    return text;
}

QString ProjectSearch::filenameSearchStringForURL(const QUrl& url)
{
    return URLByRemovingTrailingSlashes(url).path().section(QLatin1Char('/'), -1);
}

std::shared_ptr<const OpenDocumentSnapshot> ProjectSearch::openDocuments() const
{
    QMutexLocker locker(&m_documentByURLLock);
    return m_documentByURL;
}

std::optional<Index> ProjectSearch::stringLength() const
{
    // The finder's first question for the text is when a changed search starts.
    auto* self = const_cast<ProjectSearch*>(this);
    if (self->shouldStartNewSearch()) {
        // A search the user stopped starts again when the user asks for it, not on a read of the text.
        const TextFinderSearch state = searchState();
        const bool cancelled = m_cancelledSearch && m_cancelledSearch->searchString == state.searchString
            && m_cancelledSearch->ignoreCase == state.ignoreCase && m_cancelledSearch->matchingType == state.matchingType;
        if (!cancelled && !state.searchString.isEmpty() && (!m_view || m_view->isOnScreen()))
            self->startSearchIfNeeded();
        return 0;
    }
    return m_batch ? m_batch->length() : 0;
}

std::optional<TextFinderStringPiece> ProjectSearch::stringAtIndex(Index index) const
{
    if (!m_batch)
        return std::nullopt;
    Range span;
    const qsizetype file = m_batch->fileIndexAt(index, &span);
    if (file < 0)
        return std::nullopt;
    // Asked on the main thread: served from what the search threads read, never from the file.
    return TextFinderStringPiece { m_batch->files[std::size_t(file)].heldText(), span, true };
}

std::optional<bool> ProjectSearch::validateTextFinderMatch(Range match, const QString&, const RangeArray&,
    const QString&, const RangeArray&, TextFinderMatchingType, bool, bool&) const
{
    // The finder's matching thread: the batch and selector as the main thread last set them.
    std::shared_ptr<const ProjectSearchBatch> batch;
    QString selector;
    {
        QMutexLocker locker(&m_batchLock);
        batch = m_batch;
        selector = m_batchScopeSelector;
    }
    const std::unique_ptr<ProjectSearchMatchFilter> filter = FindEngineServices::scopeFilter(selector, batch);
    return filter ? filter->accepts(match) : true;
}

} // namespace qv
