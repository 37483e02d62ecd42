// Copies of a storage, read-only snapshots for background threads and the threaded scopes blocks that
// run over them.

#include "foundation/crash_report.h"
#include "platform/log.h"
#include "platform/main_thread_task_queue.h"
#include "syntax/detail/storage_threads.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"

#include <QPointer>

#include <utility>

namespace qv {

// Held by m_threadedScopesBlocks while waiting or running, and by m_retiredBlocks while a
// cancelled or ending thread still has to return. The thread's function has just a weak pointer to
// it.
struct ScopedTextStorage::ThreadedScopesBlock {
    ThreadedScopesBlockBody body;
    ThreadedScopesBlockCompletion completion;
    // Null until the block is started, which is how the start task tells waiting blocks from
    // running ones.
    std::unique_ptr<BackgroundThread> thread;
    // The completion has been called, or is not to be (main thread).
    bool completed = false;
};

std::unique_ptr<ScopedTextStorage> ScopedTextStorage::scopedTextStorageCopy()
{
    return scopedTextStorageCopyFromRange({ 0, length() }, m_scopesKeys, true);
}

// Copies the named keys' scopes and, if asked, the attribute layers. With keys and a partial
// range, the range is first widened and the keys' holes up to its end are resolved, which is work
// on this storage, not on the copy.
std::unique_ptr<ScopedTextStorage> ScopedTextStorage::scopedTextStorageCopyFromRange(
    Range range, const QStringList& keys, bool copyAttributes, CopiedText text)
{
    const bool whole = range.location == 0 && range.length >= length();
    if (!keys.isEmpty() && !whole) {
        range = parseableRangeForRange(range, keys);
        bool dependencies = false;
        for (const QString& key : keys) {
            if (const ScopesInfoPtr info = m_scopesInfoForKey.value(key)) {
                resolveHolesInRange({ 0, range.end() }, info.get());
                dependencies |= !info->dependencies().isEmpty();
            }
        }
        // Starting one character earlier draws in the line before when the range already begins a
        // line: { 50, 20 } is extended from { 49, 21 }. At location 0 there is nothing before it
        // to add.
        if (dependencies && range.location > 0)
            range
                = ScopesParser::shared()->rangeExtendedToLineStart(m_string, { range.location - 1, range.length + 1 });
    }

    auto copy = std::make_unique<ScopedTextStorage>();
    switch (text) {
    case CopiedText::Shared:
        copy->m_string = ScopedTextStorageString(m_string.utf8String());
        break;
    // The copy's m_string is not filled until takeTextForReaders() is called on it; until then it
    // just holds the snapshot.
    case CopiedText::TakenLater:
        copy->m_textToTake = textForReaders(false);
        break;
    case CopiedText::Private:
        copy->m_string = ScopedTextStorageString(m_string.utf8String().mutableUTF8StringCopy());
        break;
    }
    if (copyAttributes) {
        copy->m_extraAttributes = whole ? m_extraAttributes : m_extraAttributes.subarrayWithRange(range);
        copy->m_cachedAttributes = whole ? m_cachedAttributes : m_cachedAttributes.subarrayWithRange(range);
        copy->m_paragraphStyleAttributes
            = whole ? m_paragraphStyleAttributes : m_paragraphStyleAttributes.subarrayWithRange(range);
    } else {
        copy->m_attributes.clear();
        copy->m_attributesKeysAndPriorities.clear();
        copy->m_attributesDisabled = true;
    }
    // Runs may reach to RunArrayEnd, so a whole copy asks for them up to there; stopping at
    // length() would cut them.
    const Range copiedRange = whole ? Range { 0, RunArrayEnd } : range;
    for (const ScopesInfoPtr& info : std::as_const(m_scopesInfo)) {
        if (!keys.contains(info->key()))
            continue;
        ScopesInfoPtr infoCopy = info->copyFromRange(copiedRange, true, copyAttributes);
        infoCopy->dependentScopes().removeIf([&keys](const QString& key) { return !keys.contains(key); });
        QList<ScopesDependencyPtr> dependencies = info->dependencies();
        dependencies.removeIf([&keys](const ScopesDependencyPtr& d) { return !keys.contains(d->selector->key()); });
        infoCopy->setDependencies(dependencies);
        infoCopy->setIncludeVariables(m_delegate
                ? m_delegate->scopedTextStorageIncludeVariablesForKey(*this, info->key())
                : info->includeVariables());
        copy->m_scopesKeys.append(info->key());
        copy->m_scopesInfo.append(infoCopy);
        copy->m_scopesInfoForKey.insert(info->key(), infoCopy);
        if (copyAttributes) {
            // Key layers go in front of those already there, in key order, since composition
            // expects them first and the paragraph styles last: the first key lands at 0, the
            // second at 1. Both lists must stay parallel because composeAttributes() reads them by
            // the same index.
            const qsizetype at = copy->m_scopesKeys.size() - 1;
            // The list holds a bare pointer into infoCopy, which the copy's m_scopesInfo keeps
            // alive.
            copy->m_attributes.insert(at, &infoCopy->scopesAttributes());
            copy->m_attributesKeysAndPriorities.insert(at, infoCopy->scopesAttributesKeysAndPriorities());
        }
    }
    copy->m_scopesAttributeNames = m_scopesAttributeNames;
    copy->m_font = m_font;
    copy->m_foregroundColor = m_foregroundColor;
    return copy;
}

void ScopedTextStorage::takeTextForReaders()
{
    // The exchange empties m_textToTake, so a second call leaves the string alone.
    if (const std::shared_ptr<const SharedUTF8StringSnapshot> text = std::exchange(m_textToTake, nullptr))
        m_string = ScopedTextStorageString(text->text());
}

// The remembered snapshot is good while m_characterEditCount has not moved. With keep false, a new
// one is handed out without being remembered, so this storage does not hold on to it.
std::shared_ptr<const SharedUTF8StringSnapshot> ScopedTextStorage::textForReaders(bool keep)
{
    if (m_textForReaders && m_textForReadersEditCount == m_characterEditCount)
        return m_textForReaders;
    auto text = std::make_shared<const SharedUTF8StringSnapshot>(m_string.utf8String());
    if (keep) {
        m_textForReaders = text;
        m_textForReadersEditCount = m_characterEditCount;
    }
    return text;
}

std::shared_ptr<ImmutableScopedTextStorage> ScopedTextStorage::immutableScopedTextStorageCopy()
{
    // The storage keeps a weak pointer, so a snapshot lives by its readers and is made anew after
    // the last one lets go.
    if (std::shared_ptr<ImmutableScopedTextStorage> shared = m_immutableCopy.lock())
        return shared;
    auto snapshot = std::make_shared<ImmutableScopedTextStorage>(this, std::nullopt);
    m_immutableCopy = snapshot;
    linkSnapshot(snapshot);
    return snapshot;
}

// A partial snapshot is built on a storage copy without attributes rather than on this storage, so
// it is not linked for detaching.
std::shared_ptr<ImmutableScopedTextStorage> ScopedTextStorage::immutableScopedTextStorageCopyFromRange(Range range)
{
    if (range.location == 0 && range.length >= length())
        return immutableScopedTextStorageCopy();
    return std::make_shared<ImmutableScopedTextStorage>(scopedTextStorageCopyFromRange(range, m_scopesKeys, false));
}

std::shared_ptr<ImmutableScopedTextStorage> ScopedTextStorage::immutableScopedTextStorageCopyForParsingKey(
    const QString& key)
{
    auto snapshot = std::make_shared<ImmutableScopedTextStorage>(this, key);
    linkSnapshot(snapshot);
    return snapshot;
}

void ScopedTextStorage::linkSnapshot(const std::shared_ptr<ImmutableScopedTextStorage>& snapshot)
{
    std::lock_guard locker(m_linkedSnapshotsLock);
    // Expired entries go at each addition, so the list does not grow with every snapshot ever
    // made.
    std::erase_if(m_linkedSnapshots, [](const std::weak_ptr<ImmutableScopedTextStorage>& s) { return s.expired(); });
    m_linkedSnapshots.push_back(snapshot);
}

void ScopedTextStorage::detachSnapshots()
{
    std::vector<std::weak_ptr<ImmutableScopedTextStorage>> linked;
    {
        std::lock_guard locker(m_linkedSnapshotsLock);
        linked.swap(m_linkedSnapshots);
    }
    // Without this storage's lock: a thread holding a snapshot's lock may be waiting for it.
    for (const std::weak_ptr<ImmutableScopedTextStorage>& weak : linked) {
        if (const std::shared_ptr<ImmutableScopedTextStorage> snapshot = weak.lock())
            snapshot->detachFromLive();
    }
}

// Finds a running parse that a copy should wait for. Null with shouldRetry set means that a key
// that matters has holes whose resolving is submitted, but there is no running thread to wait for
// yet. The flag is not cleared here, so the caller must set it to false first.
std::shared_ptr<std::counting_semaphore<>> ScopedTextStorage::nextSemaphoreForCopy(
    const std::optional<QString>& parseKey, bool* shouldRetry) const
{
    bool anyMatters = false;
    for (const ScopesInfoPtr& info : m_scopesInfo) {
        // Without a parse key, any holes matter. When parsing B, the holes of A matter if A lists
        // B among its dependent scopes; B's own do not.
        const bool matters = !info->holes().isEmpty()
            && (!parseKey || (info->key() != *parseKey && info->dependentScopes().contains(*parseKey)));
        if (!matters)
            continue;
        anyMatters = true;
        if (const std::shared_ptr<ScopesParseThread> running = info->thread()) {
            if (std::shared_ptr<std::counting_semaphore<>> semaphore = info->semaphore(); semaphore && !running->thread.isFinished())
                return semaphore;
        }
    }
    if (shouldRetry && anyMatters && m_submittedResolveHolesInBackground)
        *shouldRetry = true;
    return nullptr;
}

void ScopedTextStorage::performThreadedScopesBlock(
    ThreadedScopesBlockBody body, ThreadedScopesBlockCompletion completion)
{
    auto block = std::make_shared<ThreadedScopesBlock>();
    block->body = std::move(body);
    block->completion = std::move(completion);
    m_threadedScopesBlocks.push_back(block);
    startThreadedScopesBlocks();
}

void ScopedTextStorage::startThreadedScopesBlocks()
{
    if (m_submittedStartThreadBlocks || m_threadedScopesBlocks.empty())
        return;
    m_submittedStartThreadBlocks = true;
    MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Default, [guard = QPointer<ScopedTextStorage>(this)] {
        if (!guard)
            return;
        // While there are holes the blocks stay queued, and with the flag cleared below a later
        // call can try again.
        if (!guard->m_threadedScopesBlocks.empty() && guard->firstHoleLocation() == NotFound) {
            // One snapshot for all blocks of this text version, also when the first ends at once.
            const std::shared_ptr<ImmutableScopedTextStorage> snapshot = guard->immutableScopedTextStorageCopy();
            const auto blocks = guard->m_threadedScopesBlocks;
            for (const auto& block : blocks) {
                if (!block->thread)
                    guard->startThreadedScopesBlock(block, snapshot);
            }
        }
        guard->m_submittedStartThreadBlocks = false;
    });
}

void ScopedTextStorage::startThreadedScopesBlock(const std::shared_ptr<ThreadedScopesBlock>& block,
    const std::shared_ptr<const ImmutableScopedTextStorage>& snapshot)
{
    block->thread = std::make_unique<BackgroundThread>(QStringLiteral("Scopes block"), detail::scopesBlockThreads());
    // The block owns the thread; a strong pointer inside the thread's function would let the two
    // keep each other alive.
    const std::weak_ptr<ThreadedScopesBlock> weak = block;
    const ThreadedScopesBlockBody body = block->body;
    const QPointer<ScopedTextStorage> guard(this);
    // The init capture turns the const reference into a non-const pointer, which together with
    // mutable allows the reset below. The guard passes through this thread but is looked at in the
    // posted task.
    block->thread->start([snapshot = snapshot, body, weak, guard]() mutable {
        bool threw = false;
        try {
            body(*snapshot);
        } catch (const std::exception& e) {
            threw = true;
            qCWarning(QuorvelLog).noquote()
                << QStringLiteral("Caught exception in %1: %2")
                       .arg(QStringLiteral("startThreadedScopesBlock:"), QString::fromUtf8(e.what()));
            CrashReport::saveCrashReportWithException(
                e, QStringLiteral("-[ScopedTextStorage startThreadedScopesBlock:]"));
        }
        // Must be asked on this thread, before posting, since it is about the current thread. A
        // body that returns normally after a cancel counts as cancelled too.
        const bool cancelled = threw || isCurrentThreadCancelled();
        // The last block to let go of the snapshot frees its copy of the text and scopes, here rather than
        // while the main thread waits for this thread to end.
        snapshot.reset();
        MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Default, [weak, guard, cancelled] {
            const std::shared_ptr<ThreadedScopesBlock> block = weak.lock();
            if (guard && block)
                guard->finishThreadedScopesBlock(
                    block, cancelled, QStringLiteral("-[ScopedTextStorage startThreadedScopesBlock:]"));
        });
    });
}

// Can be called twice for one block, from the thread's end and from the task a cancel posts. The
// first call gives the completion its answer; the second just tidies up.
void ScopedTextStorage::finishThreadedScopesBlock(
    const std::shared_ptr<ThreadedScopesBlock>& block, bool cancelled, const QString& catchInfo)
{
    std::erase(m_threadedScopesBlocks, block);
    // Runs before completed is set below, so a retired block being finished for the first time is
    // left for a later call to remove.
    std::erase_if(m_retiredBlocks, [](const std::shared_ptr<ThreadedScopesBlock>& b) {
        return (!b->thread || b->thread->isFinished()) && b->completed;
    });
    // A thread that has not quite returned is joined later rather than waited for now.
    if (block->thread && !block->thread->isFinished()
        && std::find(m_retiredBlocks.begin(), m_retiredBlocks.end(), block) == m_retiredBlocks.end())
        m_retiredBlocks.push_back(block);
    if (block->completed)
        return;
    // Set before the call, so that a completion that leads back here cannot run twice.
    block->completed = true;
    if (!block->completion)
        return;
    try {
        block->completion(cancelled);
    } catch (const std::exception& e) {
        // Takes what follows the first space and drops the closing bracket: "-[ScopedTextStorage
        // cancelThreadedScopesBlocks]" gives "cancelThreadedScopesBlocks".
        const QString method = catchInfo.section(u' ', 1).chopped(1);
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Caught exception in %1: %2").arg(method, QString::fromUtf8(e.what()));
        CrashReport::saveCrashReportWithException(e, catchInfo);
    }
}

// Running threads are asked to cancel without being waited for, and completions arrive later
// through the main thread's queue, not from within this call.
void ScopedTextStorage::cancelThreadedScopesBlocks()
{
    if (m_threadedScopesBlocks.empty())
        return;
    for (const std::shared_ptr<ThreadedScopesBlock>& block : m_threadedScopesBlocks) {
        if (block->thread && block->thread->isFinished()) {
            // Done, its answer on its way: it is kept until that answer has been given.
            if (!block->completed)
                m_retiredBlocks.push_back(block);
            // The thread's own task reports how the block ended; posting another here could answer
            // cancelled for work that was done.
            continue;
        }
        if (block->thread) {
            block->thread->cancel();
            m_retiredBlocks.push_back(block);
        }
        // The task holds the block itself, since a block that never started is in no list after
        // the clear below.
        MainThreadTaskQueue::post(
            MainThreadTaskQueue::Lane::Default, [block, guard = QPointer<ScopedTextStorage>(this)] {
                if (guard)
                    guard->finishThreadedScopesBlock(
                        block, true, QStringLiteral("-[ScopedTextStorage cancelThreadedScopesBlocks]"));
            });
    }
    m_threadedScopesBlocks.clear();
}

} // namespace qv
