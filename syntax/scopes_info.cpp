/*
 * Builds and copies the state kept per key, and guards what a waiting thread shares with a
 * finishing parse. The completion block and the semaphore are reached under m_threadLock; the
 * parse itself is held weakly and cancelled outside that lock.
 */
#include "syntax/scopes_info.h"

#include "syntax/detail/storage_threads.h"

#include <atomic>

namespace qv {

ScopesParseThread::ScopesParseThread(Range parseRange)
    : thread(QStringLiteral("Parse"), detail::parseThreads())
    , parseRange(parseRange)
{
    // Atomic, so parses created on different threads get different serials; the increment comes
    // first, so the first serial is 1.
    static std::atomic<quint64> serials = 0;
    serial = ++serials;
}

QString ScopesHole::description() const
{
    return QStringLiteral("{range = %1; delta = %2}").arg(range.toString()).arg(delta);
}

ScopesInfo::ScopesInfo(QString key, QString grammarName)
    : m_key(std::move(key))
    , m_grammarName(std::move(grammarName))
    , m_scopes(std::make_unique<Scopes>())
{
    m_scopesAttributes.setAllowsZeroLengthRanges(false);
}

std::shared_ptr<ScopesInfo> ScopesInfo::copyFromRange(Range range, bool copyScopes, bool copyAttributes) const
{
    auto copy = std::make_shared<ScopesInfo>(m_key, m_grammarName);
    // The length alone decides this; range.location is ignored for a whole copy.
    const bool whole = range.length == RunArrayEnd;
    if (copyScopes) {
        if (whole) {
            copy->m_scopes = std::make_unique<Scopes>(*m_scopes);
            copy->m_holes = m_holes;
        } else {
            copy->m_scopes = m_scopes->subscopesFromRange(range, false);
        }
    }
    if (copyAttributes)
        copy->m_scopesAttributes = whole ? m_scopesAttributes : m_scopesAttributes.subarrayWithRange(range);
    copy->m_priorities = m_priorities;
    copy->m_options = m_options;
    copy->m_dependencies = m_dependencies;
    copy->m_dependentScopes = m_dependentScopes;
    return copy;
}

void ScopesInfo::cancelThread()
{
    if (const std::shared_ptr<ScopesParseThread> running = thread())
        running->thread.cancel();
    // From here on thread() gives null, whether or not the parse has ended.
    m_thread.reset();
}

std::function<void()> ScopesInfo::takeThreadDoneBlock()
{
    QMutexLocker locker(&m_threadLock);
    // Swapping under the lock hands the block to one caller; a second one gets an empty function.
    // The caller runs it after the lock is released.
    return std::exchange(m_threadDoneBlock, {});
}

void ScopesInfo::setThreadDoneBlock(std::function<void()> block)
{
    QMutexLocker locker(&m_threadLock);
    m_threadDoneBlock = std::move(block);
}

std::shared_ptr<std::counting_semaphore<>> ScopesInfo::semaphore() const
{
    QMutexLocker locker(&m_threadLock);
    // The shared copy keeps the semaphore alive for a waiter even if setSemaphore() replaces it
    // meanwhile.
    return m_semaphore;
}

void ScopesInfo::setSemaphore(std::shared_ptr<std::counting_semaphore<>> semaphore)
{
    QMutexLocker locker(&m_threadLock);
    m_semaphore = std::move(semaphore);
}

} // namespace qv
