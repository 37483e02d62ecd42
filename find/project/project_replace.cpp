/*
 * Changes matched texts in files and then renames matched files and folders, as one job that can
 * be cancelled between steps. start() marks the eligible items and hands a shared Job to a new
 * thread, where run() groups the items by URL and gives each group with content matches to a pool
 * task. Once the pool is done, finish() is queued to the main thread and does the renames. Both
 * stages go through fileStep(), which settles overlaps, expands regex templates, writes through
 * FileReplace and shifts the ranges that follow. The Job carries the state the threads share and
 * lives as long as one of them holds it, even past its owner.
 */
#include "find/project/project_replace.h"

#include "documents/document.h"
#include "documents/text_file_reader.h"
#include "find/project/main_thread.h"
#include "find/project/project_file_reader.h"
#include "find/project/project_search.h"
#include "find/project/project_search_urls.h"
#include "find/project/search_file.h"
#include "foundation/regex_template.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace qv {

struct ProjectReplace::FileGroup {
    // Stays at the URL the group was made with, while header->URL may change in a rename; finish()
    // compares the two to find the moves.
    QUrl url;
    SearchResultHeaderPtr header;
    QList<SearchResultItemPtr> contents;
    QList<SearchResultItemPtr> names;
};

struct ProjectReplace::Job {
    QList<SearchResultItemPtr> items;
    QString replacement;
    bool isUndo = false;
    std::atomic<bool> cancelled = false;
    std::atomic<size_t> counter = 0;
    // Counts the items whose header still existed when run() grouped them; complete before the
    // first step starts, so the steps read it without a lock.
    size_t total = 0;
    QList<FileGroup> groups;
    FileReplaceContext context;
    QPointer<ProjectReplace> owner;

    // The owner's hooks, called from the replace's threads until the owner goes away.
    void reportProgress(double value, const QString& label)
    {
        // Held while the hook runs, so detach() returns only when no hook is running, and none
        // starts after it. A hook must therefore not destroy the owner or wait for the thread that
        // does, or both would wait forever.
        QMutexLocker locker(&hooksLock);
        if (progress)
            progress(value, label);
    }
    void reportItemChange(const DocumentListSearchResultItem* item)
    {
        QMutexLocker locker(&hooksLock);
        if (itemDidChange)
            itemDidChange(item);
    }
    void detach()
    {
        QMutexLocker locker(&hooksLock);
        progress = {};
        itemDidChange = {};
    }

    QMutex hooksLock;
    std::function<void(double, const QString&)> progress;
    std::function<void(const DocumentListSearchResultItem*)> itemDidChange;
};

namespace {

// Null means not replaced, so a match replaced by nothing counts as replaced only if its string is
// empty but not null.
bool isReplaced(const SearchResultItemPtr& item)
{
    return !item->replacedString().isNull();
}

// A match of an open document follows the document's history, which moves it; only the matches of a
// closed file are moved by hand.
bool followsHistory(const SearchResultItemPtr& item)
{
    bool follows = false;
    runOnMainThreadAndWait([&] { follows = !item->editor.isNull(); });
    return follows;
}

} // namespace

ProjectReplace::ProjectReplace(QObject* parent)
    : QObject(parent)
{
}

// Does not wait for the replace thread, whose own reference keeps the Job alive. With the owner
// gone, the call queued by run() finds a null pointer and skips finish().
ProjectReplace::~ProjectReplace()
{
    cancel();
    if (m_job)
        m_job->detach();
}

QList<SearchResultItemPtr> ProjectReplace::eligibleItems(const QList<SearchResultItemPtr>& items, bool isUndo)
{
    QList<SearchResultItemPtr> eligible;
    for (const SearchResultItemPtr& item : items) {
        if (item && !item->replaceInProgress && !item->replaceError() && isReplaced(item) == isUndo)
            eligible.append(item);
    }
    return eligible;
}

bool ProjectReplace::start(
    const QList<SearchResultItemPtr>& items, const QString& replacement, bool isUndo, bool allowOverwrite)
{
    // m_job stays set until finish() has run, so even a cancelled replace blocks a new one until
    // then.
    if (m_job)
        return false;
    const QList<SearchResultItemPtr> kept = eligibleItems(items, isUndo);
    if (kept.isEmpty())
        return false;
    for (const SearchResultItemPtr& item : kept)
        item->replaceInProgress = true;
    auto job = std::make_shared<Job>();
    job->items = kept;
    job->replacement = replacement;
    job->isUndo = isUndo;
    job->owner = this;
    job->progress = progress;
    job->itemDidChange = itemDidChange;
    // The context is a member of the Job, so a shared pointer captured here would make the Job own
    // itself and never be freed.
    Job* raw = job.get();
    job->context.cancelled = [raw] { return raw->cancelled.load(); };
    job->context.allowOverwrite = allowOverwrite;
    job->context.askOverwrite = askOverwrite;
    job->context.confirmCreatingFolders = confirmCreatingFolders;
    m_job = job;
    if (progress)
        progress(-1, tr("Replacing..."));
    // The thread object has no parent and deletes itself through the finished signal, which is why
    // that is connected before start().
    QThread* thread = QThread::create([job] { run(job); });
    thread->setObjectName(QStringLiteral("ProjectReplace"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

void ProjectReplace::cancel()
{
    if (m_job)
        m_job->cancelled = true;
}

void ProjectReplace::run(const std::shared_ptr<Job>& job)
{
    QHash<QUrl, qsizetype> groupOfURL;
    for (const SearchResultItemPtr& item : job->items) {
        if (job->cancelled)
            break;
        const SearchResultHeaderPtr header = item->parent.lock();
        if (!header)
            continue;
        // The hash keeps an index and not a pointer, because appending a group may move the list's
        // elements. Items with the URLs A, B, A give two groups, and the third item finds index 0
        // again.
        auto found = groupOfURL.find(header->URL);
        if (found == groupOfURL.end()) {
            found = groupOfURL.insert(header->URL, job->groups.size());
            job->groups.append(FileGroup { header->URL, header, {}, {} });
        }
        FileGroup& group = job->groups[*found];
        (item->searchMode == ProjectSearchModeNames ? group.names : group.contents).append(item);
        ++job->total;
    }
    QThreadPool pool;
    for (const FileGroup& group : std::as_const(job->groups)) {
        if (job->cancelled)
            break;
        if (group.contents.isEmpty())
            continue;
        // The reference points into job->groups, which must not grow or detach from here on; the
        // captured job keeps the list alive.
        pool.start([job, &group] {
            if (!job->cancelled)
                fileStep(*job, group, false);
        });
    }
    pool.waitForDone();
    // Queued even after a cancel, since finish() clears the items' flags and m_job. The
    // application object is the receiver because it outlives the owner, and the owner is looked up
    // only on the main thread, where it cannot vanish between the check and the call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [job] {
            if (ProjectReplace* owner = job->owner.data())
                owner->finish(job);
        },
        Qt::QueuedConnection);
}

// Must not run twice at once for one header, as its last part reads and moves the ranges of
// sibling results too. One group per URL, and renames done one by one, keep it so.
void ProjectReplace::fileStep(Job& job, const FileGroup& group, bool names)
{
    QList<SearchResultItemPtr> items = names ? group.names : group.contents;
    if (items.isEmpty())
        return;
    // fetch_add() gives the count before this group. With 10 items in all, a first group of 4
    // reports 0 and "1 of 10", the next 0.4 and "5 of 10".
    const size_t done = job.counter.fetch_add(size_t(items.size()));
    if (job.total > 0)
        job.reportProgress(double(done) / double(job.total),
            tr("Replacing %1 of %2...").arg(qulonglong(done + 1)).arg(qulonglong(job.total)));

    // By location; of two at one location the longer first.
    struct Entry {
        SearchResultItemPtr item;
        Range range;
    };
    const auto byLocation = [](const Entry& a, const Entry& b) {
        return a.range.location != b.range.location ? a.range.location < b.range.location
                                                     : a.range.length > b.range.length;
    };
    QList<Entry> sorted;
    for (const SearchResultItemPtr& item : items)
        sorted.append({ item, item->matchRange() });
    std::stable_sort(sorted.begin(), sorted.end(), byLocation);

    // These lists run in parallel: index i means the same item in each, so an entry is added to
    // all or to none.
    QList<SearchResultItemPtr> taken;
    QList<Range> ranges;
    QStringList expected;
    QStringList replacements;
    QList<OnigResult> regexMatches;
    bool overlapped = false;
    Index claimedEnd = -1;
    for (const Entry& entry : std::as_const(sorted)) {
        if (job.cancelled)
            break;
        const SearchResultItemPtr& item = entry.item;
        // With 10 to 15 claimed, a match at 12 fails and one at 15 passes. Empty matches are
        // exempt, and the maximum below keeps one at 12 from pulling the claimed end back.
        if (entry.range.length > 0 && entry.range.location < claimedEnd) {
            item->setReplaceError(replaceError(ReplaceOverlapError));
            item->replaceInProgress = false;
            overlapped = true;
            continue;
        }
        claimedEnd = std::max(claimedEnd, entry.range.location + entry.range.length);
        taken.append(item);
        ranges.append(entry.range);
        // An undo is a replace with the texts swapped: for "foo" replaced by "bar" it expects
        // "bar" in the file and writes "foo". Clearing the replaced string matters, as a non-null
        // one after the write marks the item as changed.
        if (job.isUndo) {
            const QString replaced = item->replacedString();
            expected.append(replaced);
            replacements.append(item->matchedCharacters);
            item->matchedCharacters = replaced;
            item->setReplacedString(QString());
        } else {
            expected.append(item->matchedCharacters);
            const std::optional<OnigResult> match = item->regexMatch();
            replacements.append(match ? QString() : job.replacement);
            if (match) {
                // The match keeps the positions of the time it was found, while the item may have
                // moved since. A body found at 40 whose item is now at 45 gets 5 added to its
                // offset.
                OnigResult moved = *match;
                moved.setRangeOffset(moved.rangeOffset() + entry.range.location - match->bodyRange().location);
                regexMatches.append(moved);
            }
        }
    }
    Q_UNUSED(overlapped);

    // Expansion needs a regex match for each taken item, so that both lists share their indexes.
    // An undo collects no regex matches and skips this.
    if (!regexMatches.isEmpty() && regexMatches.size() == taken.size() && !job.cancelled) {
        const auto failTaken = [&](const Error& error) {
            for (const SearchResultItemPtr& item : taken)
                item->setReplaceError(error);
        };
        std::optional<QString> text;
        if (names) {
            text = ProjectSearch::filenameSearchStringForURL(group.header->URL);
        } else {
            bool open = false;
            runOnMainThreadAndWait([&] {
                if (auto* document = qobject_cast<Document*>(group.header->document.data());
                    document && document->editor()) {
                    open = true;
                    text = document->editor()->string();
                }
            });
            // A closed file is read again with the encoding stored in the item. Had another
            // encoding been used, the same characters could lie at other positions, so the group
            // fails instead.
            if (!open) {
                const quint64 encoding = taken.first()->encoding;
                const std::optional<ProjectFileText> read = ProjectFileReader::readText(
                    group.header->URL.toLocalFile(), defaultFileEncoding(), encoding, ProjectSearch::FileSizeLimit);
                if (!read) {
                    failTaken(replaceError(ReplaceRegexReadError));
                } else if (read->encoding != encoding) {
                    failTaken(replaceError(ReplaceEncodingError, QString::number(encoding)));
                } else {
                    text = read->text;
                }
            }
        }
        if (text) {
            // The template is applied to a copy only to learn each expanded text. If "a1 b2"
            // becomes "[a1] [b2]", the replaced ranges 0+4 and 5+4 yield the new texts, while the
            // ranges to write stay 0+2 and 3+2 of the old text.
            QString copy = *text;
            QList<Range> replacedRanges;
            const Result<void> replaced = replaceRegexMatches(copy, regexMatches, job.replacement, &replacedRanges);
            if (!replaced) {
                failTaken(replaceError(ReplaceTemplateError, replaced.error().message));
            } else {
                ranges.clear();
                replacements.clear();
                for (qsizetype i = 0; i < regexMatches.size(); ++i) {
                    ranges.append(regexMatches[i].bodyRange());
                    replacements.append(copy.mid(replacedRanges[i].location, replacedRanges[i].length));
                }
            }
        }
    }

    QList<SearchResultItemPtr> working;
    QList<Range> workingRanges;
    QStringList workingExpected;
    QStringList workingReplacements;
    for (qsizetype i = 0; i < taken.size(); ++i) {
        if (taken[i]->replaceError()) {
            taken[i]->replaceInProgress = false;
            continue;
        }
        working.append(taken[i]);
        workingRanges.append(ranges[i]);
        workingExpected.append(expected[i]);
        workingReplacements.append(replacements[i]);
    }
    if (!working.isEmpty()) {
        // Content steps run side by side, so each passes its own copy of the context; renames run
        // one after another and share the job's.
        FileReplaceContext local = job.context;
        FileReplace::perform(group.header, working, workingRanges, workingExpected, workingReplacements,
            names ? job.context : local);
    }

    // The ranges now cover the new text; later matches of a closed file move by the change in length.
    bool moves = false;
    for (const SearchResultItemPtr& item : std::as_const(working)) {
        job.reportItemChange(item.get());
        moves = moves || (!item->replacedString().isNull() && item->replaceInProgress);
    }
    if (!moves || followsHistory(working.first()))
        return;
    QList<Entry> siblings;
    for (const SearchResultItemPtr& sibling : group.header->children) {
        if ((sibling->searchMode == ProjectSearchModeNames) == names)
            siblings.append({ sibling, sibling->matchRange() });
    }
    std::stable_sort(siblings.begin(), siblings.end(), byLocation);
    // Sum of the length changes so far, in order of location. If 3 characters at 10 become 5, that
    // item covers 10+5 and a sibling at 20 moves to 22, whether or not it took part in this
    // replace.
    Index delta = 0;
    for (const Entry& sibling : std::as_const(siblings)) {
        const qsizetype index = working.indexOf(sibling.item);
        const QString replaced = index >= 0 ? sibling.item->replacedString() : QString();
        if (index >= 0 && !replaced.isNull() && sibling.item->replaceInProgress) {
            const Range old = workingRanges[index];
            sibling.item->setMatchRangeValue(Range(old.location + delta, replaced.size()));
            delta += replaced.size() - old.length;
        } else if (delta != 0) {
            sibling.item->setMatchRangeValue(Range(sibling.range.location + delta, sibling.range.length));
        }
    }
}

void ProjectReplace::finish(const std::shared_ptr<Job>& job)
{
    bool moved = false;
    QList<const FileGroup*> renames;
    for (const FileGroup& group : std::as_const(job->groups)) {
        if (!group.names.isEmpty())
            renames.append(&group);
    }
    if (!renames.isEmpty() && !job->cancelled) {
        // Files first, then folders, deeper ones first: a folder's rename moves what lies inside it.
        const auto depth = [](const QUrl& url) { return url.path().count(QLatin1Char('/')); };
        // For /a, /a/b and /a/x.txt the order is x.txt, /a/b, /a, so no rename invalidates the
        // path of a later one.
        std::stable_sort(renames.begin(), renames.end(), [&](const FileGroup* a, const FileGroup* b) {
            const bool aFolder = QFileInfo(a->url.toLocalFile()).isDir();
            const bool bFolder = QFileInfo(b->url.toLocalFile()).isDir();
            if (aFolder != bFolder)
                return !aFolder;
            return aFolder && depth(a->url) > depth(b->url);
        });
        for (const FileGroup* group : std::as_const(renames)) {
            if (job->cancelled)
                break;
            fileStep(*job, *group, true);
        }
        // Following the moves: folders nearest the root first, files last.
        QList<QUrl> working;
        for (const FileGroup* group : std::as_const(renames))
            working.append(group->url);
        std::optional<QList<SearchResultHeaderPtr>> sortedItems;
        while (!working.isEmpty()) {
            const QUrl taken = working.takeLast();
            // After takeLast() the list's size equals the index of the URL just taken, which keeps
            // both lists in step without a counter.
            const FileGroup* group = renames[working.size()];
            const SearchResultItemPtr& first = group->names.first();
            if (!isReplaced(first) || group->header->URL == taken)
                continue;
            const QUrl to = group->header->URL;
            if (reflectMove)
                reflectMove(taken, to, group->header, sortedItems);
            for (QUrl& url : working)
                url = updateURLForMove(url, taken, to).value_or(url);
            moved = true;
        }
    }
    if (job->isUndo) {
        for (const SearchResultItemPtr& item : std::as_const(job->items)) {
            if (item->replaceError())
                continue;
            const QString replaced = item->replacedString();
            if (!replaced.isNull()) {
                item->matchedCharacters = replaced;
                item->setReplacedString(QString());
            }
        }
    }
    for (const SearchResultItemPtr& item : std::as_const(job->items))
        item->replaceInProgress = false;
    // Cleared before the signal, so that a slot may start the next replace at once; the caller's
    // reference still holds the job.
    if (m_job == job)
        m_job = nullptr;
    if (progress)
        progress(-1, QString());
    Q_EMIT finished(job->items, moved);
}

} // namespace qv
