/*
 * Runs one completion request from start to end on the calling thread. It processes the stored
 * entries, follows included files, collects nearby words, asks the modules for a target and then
 * gathers each module's candidates on a pool worker. Meanwhile a timer thread delivers early
 * lists, so a slow module does not hold back the others. Workers, timer and job thread meet in one
 * collection guarded by a lock, and receivers get copies of it. Cancellation arrives through stop
 * tokens, and the job returns only after its timer and workers have finished.
 */
#include "completion/controller/completion_job.h"

#include "completion/controller/completion_controller.h"
#include "completion/controller/completion_lookup.h"
#include "completion/modules/completion_module_registry.h"
#include "foundation/crash_report.h"
#include "foundation/string_words.h"
#include "platform/background_thread.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_info.h"

#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qv {

namespace {

// The location handed to a module for an included file's text: every bit set.
constexpr Index IncludedFileLocation = Index(-1);
// Reach of the search for nearby words, in characters on either side of the completion range.
constexpr Index CloseByWindow = 2000;

QThreadPool& completionWorkers()
{
    // The initialiser runs once even if several threads arrive together. The pool is not deleted,
    // so no destructor waits at exit for a worker that is still busy.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("Completion workers"));
        // A stopped tool may hold its worker until it has ended: new requests never wait for one.
        p->setMaxThreadCount(std::max(64, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

// Runs a module call, logging an exception and saving a report; the answer then counts as none.
template <typename F>
auto guarded(const CompletionModule& module, const char* method, F&& call) -> decltype(call())
{
    try {
        return call();
    } catch (const std::exception& e) {
        const QString name = module.className() + QStringLiteral("::") + QString::fromLatin1(method);
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Caught exception in %1: %2").arg(name, QString::fromUtf8(e.what()));
        CrashReport::saveCrashReportWithException(e, name);
    } catch (...) {
        // Something that is not a std::exception carries no text and cannot be passed to the crash
        // report, so it is only logged.
        const QString name = module.className() + QStringLiteral("::") + QString::fromLatin1(method);
        qCWarning(QuorvelLog).noquote() << QStringLiteral("Caught exception in %1: unknown exception").arg(name);
    }
    // A failed call yields an empty list, an empty optional or nothing at all, depending on its
    // type. The result type therefore has to be default constructible.
    return decltype(call())();
}

bool hasGrammar(const ScopesProtocol& scopes, const QString& grammar)
{
    // With no grammar name there is nothing to compare, so a cached parse is not reused and the
    // file is read again.
    if (grammar.isEmpty())
        return false;
    for (const ScopeName* name : scopes.rootScopeGrammarNamesForKey(QStringLiteral("syntax"), Range(0, 0)))
        if (name && name->text() == grammar)
            return true;
    return false;
}

std::shared_ptr<const ScopesProtocol> parseIncludedText(const QString& text, const QString& grammar)
{
    // The order matters: the grammar is set before the text goes in, and the holes are resolved
    // while the storage can still be changed, before the immutable wrapper takes it over.
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->addScopesForKey(QStringLiteral("syntax"),
        grammar.isEmpty() ? std::nullopt : std::optional<QString>(grammar), {}, ScopesOption::LineHoles, {});
    storage->replaceCharactersInRange(Range(0, 0), text);
    storage->resolveHolesForKey(QStringLiteral("syntax"), Range(0, storage->string().length()));
    return std::make_shared<ImmutableScopedTextStorage>(std::move(storage));
}

std::optional<QString> decodeIncludedFile(const QByteArray& bytes)
{
    // Stateless decoding treats a sequence cut off at the end as an error instead of keeping it
    // for a next call. Text with bytes above 0x7f that is not valid UTF-8 is refused, and the
    // caller then skips the file.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    for (char c : bytes)
        if (uchar(c) > 0x7f)
            return std::nullopt;
    return QString::fromLatin1(bytes);
}

// The unit of work for one worker. There is one group per module, so two workers do not run the
// same module at once.
struct Group {
    CompletionModulePtr module;
    QList<std::pair<std::shared_ptr<const ScopesProtocol>, bool>> scopes; // (scopes, is the document's)
};

// The fields above the collection lock are filled in on the job's thread before the workers start,
// which then read them without locking. Those below it are shared with workers and timer and need
// the lock once the timer runs.
class Job {
public:
    explicit Job(CompletionJobInput input)
        : m_in(std::move(input))
        , m_stop(currentThreadStopToken())
    {
    }

    void run();

private:
    bool cancelled() const { return m_stop.stop_requested(); }
    // The map must hold a context for the module. The reference stays valid because m_in keeps the
    // map as long as the job lives.
    CompletionContext& contextOf(CompletionModule* module) { return *m_in.contexts.value(module); }
    void loadStaticEntries();
    void resolveIncludes(QHash<QString, CompletionModulePtr> pending);
    void collectWordsCloseBy();
    void gatherGroup(const Group& group);
    void appendEntries(CompletionModule* module, const std::optional<CompletionEntryList>& entries);
    void deliver(bool mayCancel);
    void startTimer();
    void stopTimer();
    void gatherGroups(const QList<Group>& groups);

    CompletionJobInput m_in;
    std::stop_token m_stop;
    // Paths already dealt with, readable or not, and the document's own. This ends include cycles.
    QSet<QString> m_visited;
    QList<std::pair<std::shared_ptr<const ScopesProtocol>, CompletionModulePtr>> m_includedSources;
    QString m_linePrefix;
    std::optional<QString> m_target;
    CompletionTargetState m_targetState;
    bool m_hasWordModule = false;

    // The collection, shared with the delivery timer.
    std::mutex m_collectionLock;
    // The first m_sortedCount elements are in candidateLess order; what follows is appended as it
    // arrives and merged in by the next delivery.
    CompletionList m_collected;
    qsizetype m_sortedCount = 0;
    CompletionDelivery m_delivery;
    // The timer.
    std::condition_variable m_timerWake;
    // Set once by stopTimer() and makes the timer thread leave its loop.
    bool m_ended = false;
    // A module's candidates came since the last delivery while others still work.
    bool m_moreCollected = false;
    std::thread m_timer;
};

void Job::appendEntries(CompletionModule* module, const std::optional<CompletionEntryList>& entries)
{
    if (!entries || entries->isEmpty())
        return;
    CompletionContext& context = contextOf(module);
    // The same context is handed to module calls, so its list is changed only under its own lock.
    std::lock_guard lock(context);
    context.object().completions += *entries;
}

void Job::loadStaticEntries()
{
    for (auto it = m_in.contexts.begin(); it != m_in.contexts.end(); ++it) {
        CompletionEntryList entries;
        {
            // The list is copied under the lock and processed after it is released, so module code
            // does not run while the context is locked. The copy holds pointers to the same
            // entries, so the processing still reaches the originals.
            std::lock_guard lock(*it.value());
            entries = it.value()->object().completions;
        }
        for (const CompletionEntryPtr& entry : entries) {
            entry->processIfNeeded([this](const QString& identifier, QVariantMap& dictionary) {
                CompletionModulePtr processor;
                // If several modules share the identifier, the last one is used. If none has it,
                // the registry is asked to create one, and without a processor the dictionary
                // stays as it is.
                for (const CompletionModulePtr& module : m_in.modules)
                    if (module->identifier() == identifier)
                        processor = module;
                if (!processor)
                    processor = CompletionModuleRegistry::shared().createModule(identifier);
                if (processor)
                    guarded(*processor, "processCompletionsAfterLoad", [&] { return processor->processCompletionsAfterLoad(dictionary); });
            });
        }
    }
}

void Job::resolveIncludes(QHash<QString, CompletionModulePtr> pending)
{
    // Each round resolves the pending paths and then collects the includes of those texts for the
    // next one. It ends when a round brings no new path.
    while (!pending.isEmpty()) {
        if (cancelled())
            return;
        // On the main thread: open documents showing the file, else the cache, else read it.
        QList<std::tuple<QString, std::shared_ptr<const ScopesProtocol>, CompletionModulePtr>> resolved;
        QList<std::tuple<QString, QString, CompletionModulePtr>> toRead;
        const auto lookUp = [&] {
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                const QString& path = it.key();
                if (m_visited.contains(path))
                    continue;
                const CompletionModulePtr& module = it.value();
                const QString grammar = guarded(*module, "grammarForIncludedFile",
                    [&] { return module->grammarForIncludedFile(path); }).value_or(QString());
                std::shared_ptr<const ScopesProtocol> scopes;
                if (const auto& open = CompletionController::openDocumentScopes())
                    scopes = open(path, grammar);
                if (scopes) {
                    // The open document's text may differ from the file, so the cached parse is
                    // dropped and the file is read afresh once it is no longer open.
                    m_in.cachedScopes->remove(path);
                } else {
                    std::shared_ptr<const ScopesProtocol> cached = m_in.cachedScopes->scopes(path);
                    // A cached parse is usable only if it was made with the grammar the module
                    // wants now.
                    if (cached && hasGrammar(*cached, grammar))
                        scopes = cached;
                }
                if (scopes)
                    resolved.append({ path, scopes, module });
                else
                    toRead.append({ path, grammar, module });
            }
        };
        // The job's thread waits here, which is why the lambda may use its locals and m_visited by
        // reference without a lock. If the call reports failure, the includes are given up.
        if (!runOnMainThreadAndWait(lookUp))
            return;
        pending.clear();
        // Reading and parsing happen back on the job's thread, so large files do not hold up the
        // main thread.
        for (const auto& [path, grammar, module] : toRead) {
            if (cancelled())
                return;
            const std::optional<QByteArray> bytes = readIncludedFile(path);
            const std::optional<QString> text = bytes ? decodeIncludedFile(*bytes) : std::nullopt;
            if (!text) {
                // A file that cannot be read or decoded counts as visited, so another include of
                // it does not try again.
                m_visited.insert(path);
                continue;
            }
            std::shared_ptr<const ScopesProtocol> scopes = parseIncludedText(*text, grammar);
            m_in.cachedScopes->insert(path, scopes);
            resolved.append({ path, scopes, module });
        }
        for (const auto& include : resolved) {
            if (cancelled())
                return;
            const QString& path = std::get<0>(include);
            const std::shared_ptr<const ScopesProtocol>& scopes = std::get<1>(include);
            const CompletionModulePtr& module = std::get<2>(include);
            m_includedSources.append({ scopes, module });
            m_visited.insert(path);
            // An empty range at the end of the text puts the whole included file in front of it;
            // for the document itself the completion range is passed instead.
            const Range end(scopes->string().length(), 0);
            const QStringList more = guarded(*module, "includedFilePaths",
                [&] { return module->includedFilePaths(*scopes, path, end); }).value_or(QStringList());
            // A path resolved in this round but not yet reached by this loop can be queued again.
            // The visited test of the next round drops it.
            for (const QString& next : more)
                if (!m_visited.contains(next) && !pending.contains(next))
                    pending.insert(next, module);
        }
    }
}

void Job::collectWordsCloseBy()
{
    const ScopesProtocol& scopes = *m_in.scopes;
    const Index length = scopes.string().length();
    const Range range = m_in.completionRange;
    // For a range at 5000 with length 4 the window runs from 3000 to 7004, or to the end of a
    // shorter text.
    const Index start = std::max<Index>(0, range.location - CloseByWindow);
    const Index end = std::min<Index>(length, range.location + range.length + CloseByWindow);
    if (end <= start)
        return;
    const QString text = scopes.string().substringWithRange(Range(start, end - start));
    QSet<QString> words;
    // Words inside comments are left out by the selector.
    const auto result = scopes.applyScopeSelector(
        *ScopeSelector::compile(QStringLiteral("-comment"), QStringLiteral("syntax")), Range(start, end - start));
    if (!result)
        return;
    for (const Range& stretch : result->ranges()) {
        // The stretches are in document positions, while the text begins at start: with start
        // 3000, a stretch at 3100 begins at 100. Clipping both ends keeps the indexes inside the
        // text.
        Index from = std::max(stretch.location, start) - start;
        const Index to = std::min(stretch.location + stretch.length, end) - start;
        while (from < to) {
            const Range run = rangeOfCharactersFromSet(text, m_in.charset, {}, Range(from, to - from));
            if (run.location == NotFound || run.length == 0)
                break;
            words.insert(text.mid(run.location, run.length));
            from = run.location + run.length;
        }
    }
    // The scan works on a local set, so the lock is held just for the move and does not delay the
    // timer.
    std::lock_guard lock(m_collectionLock);
    m_delivery.wordsCloseBy = std::move(words);
}

void Job::gatherGroup(const Group& group)
{
    CompletionModule& module = *group.module;
    CompletionContext& context = contextOf(&module);
    // A group runs under a stop token of its own (the job's, or its time limit).
    for (const auto& text : group.scopes) {
        const std::shared_ptr<const ScopesProtocol>& scopes = text.first;
        const bool isDocument = text.second;
        if (isCurrentThreadCancelled())
            return;
        // Modules that generate before the target have already been asked by run(), and asking
        // again would add their entries twice.
        if (!module.generateDynamicCompletionsBeforeTarget() && module.providesDynamicCompletions()) {
            const Range range = isDocument ? m_in.completionRange : Range(IncludedFileLocation, 0);
            appendEntries(&module, guarded(module, "dynamicCompletions", [&] {
                return module.dynamicCompletions(range, *scopes, m_in.filePath, m_target, context);
            }));
        }
        if (isCurrentThreadCancelled())
            return;
    }
    // One lookup covers the whole group: the entries from the included texts are in the context by
    // now, so only the document's scopes are needed.
    CompletionLookup lookup;
    lookup.target = m_target;
    lookup.preWord = m_linePrefix;
    lookup.completionRange = m_in.completionRange;
    lookup.hasWordModule = m_hasWordModule;
    CompletionList candidates = guarded(module, "completionsWithTarget",
        [&] { return completionsWithTarget(lookup, *m_in.scopes, context); });
    // If the target is optional, a second lookup without it adds the general candidates after the
    // targeted ones.
    if (m_target && !m_targetState.requiresTarget) {
        lookup.target = std::nullopt;
        candidates += guarded(module, "completionsWithTarget",
            [&] { return completionsWithTarget(lookup, *m_in.scopes, context); });
    }
    processCompletions(candidates, m_targetState.placeholders, m_targetState.itemPlaceholders);
    if (isCurrentThreadCancelled())
        return;
    {
        std::lock_guard lock(m_collectionLock);
        // A worker that answers after the list was declared finished is ignored, so its late
        // candidates do not enter the collection.
        if (m_delivery.finished || candidates.isEmpty())
            return;
        m_collected += candidates;
        m_moreCollected = true;
    }
    // Wakes the timer, which works out anew when the next delivery is due.
    m_timerWake.notify_all();
}

void Job::gatherGroups(const QList<Group>& groups)
{
    // Every group on a worker of its own, under a stop token of its own: the job's cancellation stops them
    // all, a group that passes the time limit is stopped alone.
    struct Run {
        std::stop_source stop;
        bool done = false;
    };
    // Each Run is held by pointer so that its address stays the same for the worker using it.
    std::vector<std::unique_ptr<Run>> runs;
    for (qsizetype i = 0; i < groups.size(); ++i)
        runs.push_back(std::make_unique<Run>());
    std::mutex doneLock;
    std::condition_variable doneWake;
    qsizetype remaining = groups.size();
    // The callback may run immediately, on this thread, if a stop was already requested.
    // Everything it touches is therefore set up before it.
    const std::stop_callback onCancel(m_stop, [&] {
        for (const auto& run : runs)
            run->stop.request_stop();
        // Taking the lock before notifying closes the gap between the waiter's test and its sleep,
        // in which the wake-up would otherwise be lost.
        std::lock_guard lock(doneLock);
        doneWake.notify_all();
    });
    for (qsizetype i = 0; i < groups.size(); ++i) {
        Run* run = runs[size_t(i)].get();
        // The group is copied into the task, but the lock, the condition and the counter are
        // locals of this method. It must not return while a task is still running.
        startOnThreadPool(completionWorkers(), [this, group = groups.at(i), run, &doneLock, &doneWake, &remaining] {
            {
                // The modules poll the group's cancellation on the worker as on the job's own thread.
                const CurrentThreadStopTokenScope stopToken(run->stop.get_token());
                if (!isCurrentThreadCancelled())
                    gatherGroup(group);
            }
            // The notification is sent with the lock held, so the waiting method cannot return and
            // destroy the condition while it is still in use.
            std::lock_guard lock(doneLock);
            run->done = true;
            if (--remaining == 0)
                doneWake.notify_all();
        });
    }
    std::unique_lock lock(doneLock);
    // Wakes when the last group is done, on cancellation or at the limit. With no groups at all
    // the condition holds at once.
    doneWake.wait_for(lock, m_in.schedule.moduleLimit, [&] { return remaining <= 0 || cancelled(); });
    if (remaining > 0 && !cancelled()) {
        // Kept as a fraction, so a limit of 1500 ms is reported as 1.5 s.
        const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(m_in.schedule.moduleLimit).count();
        for (qsizetype i = 0; i < groups.size(); ++i) {
            if (runs[size_t(i)]->done)
                continue;
            CompletionModule& module = *groups.at(i).module;
            module.setToolFailure(module.toolName(), QStringLiteral("timed out (no answer in %1 s)").arg(seconds));
            // Only the groups that are not done are stopped; the token asks them to end and does
            // not force them.
            runs[size_t(i)]->stop.request_stop();
        }
    }
    // Released before delivering, so that workers finishing in the meantime can sign off.
    lock.unlock();
    if (!cancelled()) {
        {
            // Set before the timer is woken: from here on it makes no new timed delivery, and
            // workers stop adding candidates.
            std::lock_guard collection(m_collectionLock);
            m_delivery.finished = true;
        }
        m_timerWake.notify_all();
        deliver(true);
    }
    // The workers still hold this job: they return once their stopped tools have ended.
    lock.lock();
    doneWake.wait(lock, [&] { return remaining <= 0; });
}

void Job::deliver(bool mayCancel)
{
    CompletionList copy;
    CompletionDelivery delivery;
    {
        std::lock_guard lock(m_collectionLock);
        // With 5 sorted candidates and 3 new ones, only positions 5 to 7 are checked, sorted if
        // needed and merged, after which the count is 8. Sort and merge are stable, so among
        // equals the earlier arrival stays in front.
        if (m_sortedCount < m_collected.size()) {
            // A module's candidates mostly come sorted already (the document's words always do).
            if (!std::is_sorted(m_collected.begin() + m_sortedCount, m_collected.end(), candidateLess))
                std::stable_sort(m_collected.begin() + m_sortedCount, m_collected.end(), candidateLess);
            std::inplace_merge(m_collected.begin(), m_collected.begin() + m_sortedCount, m_collected.end(), candidateLess);
            m_sortedCount = m_collected.size();
        }
        // The main thread ranks what it was handed while later deliveries clean theirs: each gets its own items.
        copy.reserve(m_collected.size());
        for (const CompletionPtr& candidate : std::as_const(m_collected))
            copy.append(candidate->copy());
        // Copied under the same lock as the candidates, so that list and flags describe the same
        // moment.
        delivery = m_delivery;
        m_moreCollected = false;
    }
    // Called without the lock, so workers can go on adding candidates while the receiver is busy.
    m_in.deliver(std::move(copy), delivery, mayCancel);
}

void Job::startTimer()
{
    const bool withIntermediate = !m_in.intermediateCompletions.isEmpty();
    // The time points are fixed before the thread starts, so a slow thread start does not shift
    // the schedule.
    const auto start = std::chrono::steady_clock::now();
    const auto first = start + (withIntermediate ? m_in.schedule.withIntermediate : m_in.schedule.first);
    const auto settle = start + m_in.schedule.settle;
    const auto empty = start + m_in.schedule.empty;
    m_timer = std::thread([this, first, settle, empty] {
        setCurrentThreadName(QStringLiteral("Completion timer"));
        using Clock = std::chrono::steady_clock;
        std::unique_lock lock(m_collectionLock);
        bool firstDone = false;
        bool emptyDone = false;
        while (!m_ended) {
            // The job's thread delivers the finished list itself; all that is left here is to wait
            // for the end.
            if (m_delivery.finished) {
                m_timerWake.wait(lock, [this] { return m_ended; });
                return;
            }
            const auto now = Clock::now();
            // Due: the first list, the candidates of a module that answered while others still work (once
            // the job has settled), or the empty list when nothing came.
            bool due = false;
            // The first deadline passes once, even with nothing collected. Candidates that come
            // later are then announced by m_moreCollected.
            if (!firstDone && now >= first) {
                firstDone = true;
                due = !m_collected.isEmpty();
            }
            if (m_moreCollected && now >= settle)
                due = true;
            // If there is still nothing by this time, an empty list is delivered; if something was
            // collected, the deadline passes without effect.
            if (!emptyDone && now >= empty) {
                emptyDone = true;
                due = due || m_collected.isEmpty();
            }
            if (due) {
                // A delivery with candidates that happens before the first deadline takes its
                // place, so the same list is not sent again for it.
                firstDone = firstDone || !m_collected.isEmpty();
                lock.unlock();
                deliver(false);
                // The state may have changed while the lock was released, so the loop starts over
                // instead of going on with old values.
                lock.lock();
                continue;
            }
            // Deadlines already passed are left out. Suppose first is 50 ms, settle 200 ms and
            // empty 400 ms: candidates arriving at 120 ms, after an empty first deadline, move the
            // next wake-up from 400 to 200.
            auto next = Clock::time_point::max();
            if (!firstDone)
                next = std::min(next, first);
            if (!emptyDone)
                next = std::min(next, empty);
            if (m_moreCollected)
                next = std::min(next, settle);
            // The wait ends when the flag changes, not when it is set. Testing for true would
            // return at once until the settle time and keep the thread spinning.
            const bool more = m_moreCollected;
            const auto changed = [&] { return m_ended || m_delivery.finished || m_moreCollected != more; };
            if (next == Clock::time_point::max())
                m_timerWake.wait(lock, changed);
            else
                m_timerWake.wait_until(lock, next, changed);
        }
    });
}

void Job::stopTimer()
{
    {
        std::lock_guard lock(m_collectionLock);
        m_ended = true;
    }
    m_timerWake.notify_all();
    // The test allows a second call: run() stops the timer early if a required target is missing
    // and once more at its end.
    if (m_timer.joinable())
        m_timer.join();
}

void Job::run()
{
    if (cancelled())
        return;
    for (const CompletionModulePtr& module : m_in.modules)
        if (module->identifier() == QLatin1String("word"))
            m_hasWordModule = true;
    // The intermediate candidates are the first collected ones, already in candidate order (they are
    // sorted here in case the list they came from was not).
    for (const CompletionPtr& intermediate : std::as_const(m_in.intermediateCompletions)) {
        // Copies, because the marks set here must not show up on the candidates the list came
        // from. The limit of 1 makes the ranking ask more of them.
        CompletionPtr copy = intermediate->copy();
        copy->temporary = true;
        copy->extraMatchLimit = 1;
        m_collected.append(std::move(copy));
    }
    std::stable_sort(m_collected.begin(), m_collected.end(), candidateLess);
    // Makes the sorted part cover everything so far. No lock is needed yet, since the timer has
    // not started.
    m_sortedCount = m_collected.size();
    // The schedule counts from the start of the job, so that slow includes or targets cannot delay it.
    startTimer();

    // A std::exception must not bypass stopTimer() below: destroying a std::thread that was not
    // joined ends the program.
    try {
        loadStaticEntries();
        QHash<QString, CompletionModulePtr> pending;
        // Counts the document as visited, so a file that includes it back does not bring it in as
        // a source.
        if (!m_in.filePath.isEmpty())
            m_visited.insert(m_in.filePath);
        // Modules get the path only if it is absolute, otherwise an empty string.
        const QString pathForIncludes = m_in.filePath.startsWith(u'/') ? m_in.filePath : QString();
        for (const CompletionModulePtr& module : m_in.modules) {
            module->clearToolFailure();
            if (!module->providesDynamicCompletions())
                continue;
            guarded(*module, "beginDynamicCompletionGrouping", [&] { module->beginDynamicCompletionGrouping(); });
            const QStringList paths = guarded(*module, "includedFilePaths", [&] {
                return module->includedFilePaths(*m_in.scopes, pathForIncludes, m_in.completionRange);
            }).value_or(QStringList());
            // The first module to name a path keeps it; the file's grammar and further includes
            // are then asked of that module.
            for (const QString& path : paths)
                if (!pending.contains(path))
                    pending.insert(path, module);
        }
        resolveIncludes(std::move(pending));
        if (!cancelled())
            collectWordsCloseBy();
        // A cancelled job reads blanks for the text: a line of them reaches back to the text's start.
        if (!cancelled()) {
            Index lineStart = 0;
            m_in.scopes->string().getLineStart(&lineStart, nullptr, nullptr, Range(m_in.completionRange.location, 0));
            // The prefix ends where the completion range begins, so with foo->ba and the range on
            // ba it ends in -> and counts as member access.
            m_linePrefix = m_in.scopes->string().substringWithRange(
                Range(lineStart, m_in.completionRange.location - lineStart));
            {
                std::lock_guard lock(m_collectionLock);
                m_delivery.memberAccess = m_linePrefix.endsWith(u'.') || m_linePrefix.endsWith(QLatin1String("->"));
            }

            QSet<QString> duplicateKeys;
            bool onlyDynamic = false;
            for (const CompletionModulePtr& module : m_in.modules) {
                // The keys of the modules are united. A module that gives none is skipped and not
                // asked about dynamic duplicates; a single yes to that question is enough to set
                // the flag.
                const std::optional<QStringList> keys = guarded(
                    *module, "keysForRemovalOfDuplicateCompletions", [&] { return module->keysForRemovalOfDuplicateCompletions(); });
                if (!keys)
                    continue;
                for (const QString& key : *keys)
                    duplicateKeys.insert(key);
                if (guarded(*module, "onlyRemoveDynamicDuplicateCompletions",
                        [&] { return module->onlyRemoveDynamicDuplicateCompletions(); }).value_or(false))
                    onlyDynamic = true;
            }
            {
                // The timer may be copying the delivery at this moment.
                std::lock_guard lock(m_collectionLock);
                m_delivery.duplicateKeys = duplicateKeys;
                m_delivery.onlyRemoveDynamic = onlyDynamic;
            }
        }

        // Module groups: each included source's module gets its scopes, every module the document's last.
        QList<Group> groups;
        // The reference is valid only until the next group is appended, so it is used at once and
        // not kept.
        const auto groupOf = [&](const CompletionModulePtr& module) -> Group& {
            for (Group& group : groups)
                if (group.module == module)
                    return group;
            groups.append(Group { module, {} });
            return groups.last();
        };
        for (const auto& [scopes, module] : m_includedSources)
            groupOf(module).scopes.append({ scopes, false });
        for (const CompletionModulePtr& module : m_in.modules)
            groupOf(module).scopes.append({ m_in.scopes, true });

        // Early dynamic results, then the target.
        for (const Group& group : groups) {
            CompletionModule& module = *group.module;
            if (!module.generateDynamicCompletionsBeforeTarget() || !module.providesDynamicCompletions())
                continue;
            for (const auto& text : group.scopes) {
                const std::shared_ptr<const ScopesProtocol>& scopes = text.first;
                const bool isDocument = text.second;
                // Leaves only the inner loop; the groups that follow meet the same test before
                // their modules generate anything.
                if (cancelled())
                    break;
                const Range range = isDocument ? m_in.completionRange : Range(IncludedFileLocation, 0);
                auto entries = guarded(module, "dynamicCompletions", [&] {
                    return module.dynamicCompletions(range, *scopes, m_in.filePath, std::nullopt, contextOf(&module));
                });
                // What a module returns after cancellation may be incomplete and is dropped.
                if (!cancelled())
                    appendEntries(&module, entries);
            }
        }
        // The first module to give a target decides it, and the groups after it are not asked.
        // Groups of included sources come first in this order.
        for (const Group& group : groups) {
            if (cancelled())
                break;
            CompletionModule& module = *group.module;
            if (!module.providesCompletionTarget())
                continue;
            CompletionContext& context = contextOf(&module);
            m_target = guarded(module, "completionTarget", [&] {
                return module.completionTarget(
                    m_in.completionRange.location, *m_in.scopes, *m_in.controller, m_targetState, context);
            });
            // The entries are copied, filtered without the lock and then replaced as a whole.
            // Nothing is lost in between, because the workers that append to the contexts start
            // later.
            CompletionEntryList copy;
            {
                std::lock_guard lock(context);
                copy = context.object().completions;
            }
            const std::optional<CompletionEntryList> filtered = guarded(module, "filteredDynamicCompletions",
                [&] { return module.filteredDynamicCompletions(copy, m_target, context); });
            // No answer leaves the entries as they were, while an empty list removes them.
            if (filtered) {
                std::lock_guard lock(context);
                context.object().completions = *filtered;
            }
            if (m_target)
                break;
        }

        if (!cancelled() && !m_target && m_targetState.requiresTarget) {
            // Nothing to offer without a target: an empty finished list at once, and no timed delivery.
            stopTimer();
            CompletionDelivery delivery;
            delivery.finished = true;
            m_in.deliver({}, delivery, true);
        } else if (!cancelled()) {
            gatherGroups(groups);
        }
    } catch (const std::exception& e) {
        const QString name = QStringLiteral("CompletionController::updateCompletions");
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Caught exception in %1: %2").arg(name, QString::fromUtf8(e.what()));
        CrashReport::saveCrashReportWithException(e, name);
    }
    // Has to come before the job is destroyed, since the timer thread works on its members.
    stopTimer();
    // Reached after cancellation and after a caught exception as well, and only once the workers
    // have returned, so a grouping is not closed under a running module.
    for (const CompletionModulePtr& module : m_in.modules)
        if (module->providesDynamicCompletions())
            guarded(*module, "endDynamicCompletionGrouping", [&] { module->endDynamicCompletionGrouping(); });
}

} // namespace

std::optional<QByteArray> readIncludedFile(const QString& path, qint64 limit)
{
    const QByteArray native = path.toLocal8Bit();
    // Without O_NONBLOCK, opening a named pipe would wait for a writer. O_CLOEXEC keeps the
    // descriptor out of started tools, and O_NOCTTY keeps a terminal device from becoming the
    // controlling one.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // The check is made on the open descriptor, so it concerns the very file that is read next.
    // Directories, devices, pipes and files above the limit give no result.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size));
    qsizetype done = 0;
    // A read may return fewer bytes than asked, so it is repeated until the buffer is full; one
    // interrupted by a signal is simply tried again.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    // If the file shrank after its size was taken, say from 4096 to 1000 bytes, the unread rest of
    // the buffer is cut off.
    bytes.truncate(done);
    return bytes;
}

void runCompletionJob(CompletionJobInput input)
{
    // Blocks the caller until the job is over, and the job follows the stop token of the calling
    // thread.
    Job job(std::move(input));
    job.run();
}

} // namespace qv
