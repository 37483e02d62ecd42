#include "syntax/immutable_scoped_text_storage.h"

#include "platform/background_thread.h"
#include "platform/main_thread.h"
#include "platform/main_thread_task_queue.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_string.h"


#include <algorithm>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace qv {

namespace {

// A waiting background thread checks for cancellation this often (milliseconds).
constexpr int WaitSliceMilliseconds = 100;

// What a cancelled thread reads in place of the text: spaces, as many as the text has units, held as
// their count alone. A cancelled query only has to end soon, and each key cancels the job of the key
// before it; a string of spaces made for each new length of a large text (and kept, as the references
// handed out had to stay valid) grew the process by the text's size at every key typed at its end.
class BlankText final : public TextString {
public:
    explicit BlankText(Index length)
        : m_length(length)
    {
    }
    Index length() const override { return m_length; }
    char16_t characterAtIndex(Index index) const override
    {
        checkIndex(index);
        return u' ';
    }
    void getCharacters(char16_t* buffer, Range range) const override
    {
        checkRange(range, m_length);
        std::fill_n(buffer, range.length, u' ');
    }
    QString substringWithRange(Range range) const override
    {
        checkRange(range, m_length);
        return QString(range.length, u' ');
    }

private:
    Index m_length;
};

// Waits for the semaphore, giving up when the calling thread is cancelled; true when it was acquired.
bool acquireUnlessCancelled(std::counting_semaphore<>& semaphore)
{
    while (!semaphore.try_acquire_for(std::chrono::milliseconds(WaitSliceMilliseconds))) {
        if (isCurrentThreadCancelled())
            return false;
    }
    return true;
}

QStringList scopesKeysOf(const ScopedTextStorage* storage)
{
    return storage ? storage->scopesKeys() : QStringList();
}

} // namespace

// One attempt at getting a copy of the live storage, made on the main thread (or on the asking thread
// while the main thread is blocked).
struct ImmutableScopedTextStorage::CopyRequest {
    const ImmutableScopedTextStorage* snapshot = nullptr;
    QPointer<ScopedTextStorage> live;
    bool retry = false;
    std::shared_ptr<std::counting_semaphore<>> parseSemaphore;
    std::unique_ptr<ScopedTextStorage> copy;
};

ImmutableScopedTextStorage::ImmutableScopedTextStorage(ScopedTextStorage* storage, std::optional<QString> parseKey)
    : m_live(storage)
    , m_parseKey(std::move(parseKey))
    , m_length(storage ? storage->length() : 0)
    , m_keys(scopesKeysOf(storage))
{
}

ImmutableScopedTextStorage::ImmutableScopedTextStorage(std::unique_ptr<ScopedTextStorage> copy)
    : m_copy(std::move(copy))
    , m_resolved(true)
    , m_length(m_copy->length())
    , m_keys(m_copy->scopesKeys())
{
    m_storageNeedsHolesResolved = m_copy->firstHoleLocation() != NotFound;
}

ImmutableScopedTextStorage::~ImmutableScopedTextStorage() = default;

void ImmutableScopedTextStorage::runCopyRequest(CopyRequest& request)
{
    if (request.snapshot->m_resolved || !request.live)
        return;
    ScopedTextStorage& live = *request.live;
    request.parseSemaphore = live.nextSemaphoreForCopy(request.snapshot->m_parseKey, &request.retry);
    if (request.parseSemaphore || request.retry)
        return;
    const QStringList keys
        = request.snapshot->m_parseKey ? live.dependencyScopesForKey(*request.snapshot->m_parseKey) : live.scopesKeys();
    // The asking thread takes the text, not the main thread, and the live text is not shared.
    request.copy = live.scopedTextStorageCopyFromRange(
        { 0, live.length() }, keys, false, ScopedTextStorage::CopiedText::TakenLater);
}

void ImmutableScopedTextStorage::adopt(std::unique_ptr<ScopedTextStorage> copy) const
{
    m_textToTake = copy && copy->hasTextToTake();
    m_storageNeedsHolesResolved = !m_textToTake && copy && copy->firstHoleLocation() != NotFound;
    if (copy) {
        // A copy whose text is still to be taken has the length of the version it was made of, known already.
        if (!m_textToTake)
            m_length = copy->length();
        m_keys = copy->scopesKeys();
    }
    m_copy = std::move(copy);
    m_resolved = true;
}

void ImmutableScopedTextStorage::takeText() const
{
    if (!m_textToTake)
        return;
    m_copy->takeTextForReaders();
    m_storageNeedsHolesResolved = m_copy->firstHoleLocation() != NotFound;
    m_textToTake = false;
}

bool ImmutableScopedTextStorage::lockIfCopyHasHoles() const
{
    if (!m_resolved || !m_storageNeedsHolesResolved || isCurrentThreadCancelled())
        return false;
    m_lock.lock();
    return true;
}

bool ImmutableScopedTextStorage::block() const
{
    if (m_resolved && !m_textToTake)
        return lockIfCopyHasHoles();
    m_lock.lock();
    if (m_resolved) {
        takeText();
        m_lock.unlock();
        return lockIfCopyHasHoles();
    }
    if (isMainThread()) {
        std::unique_ptr<ScopedTextStorage> copy;
        if (m_live) {
            const QStringList keys = m_parseKey ? m_live->dependencyScopesForKey(*m_parseKey) : m_live->scopesKeys();
            copy = m_live->scopedTextStorageCopyFromRange({ 0, m_live->length() }, keys, false);
        }
        adopt(std::move(copy));
        m_lock.unlock();
        return lockIfCopyHasHoles();
    }
    for (;;) {
        if (isCurrentThreadCancelled()) {
            endBlock();
            return false;
        }
        auto request = std::make_shared<CopyRequest>();
        request->snapshot = this;
        request->live = m_live;
        bool ranHere = false;
        if (m_live) {
            // The main thread clears its blocked flag under the storage's lock, so it cannot leave its wait
            // and change the storage while the copy is being made here.
            std::lock_guard storageLocker(m_live->lock());
            if (m_live->mainThreadIsBlocked()) {
                runCopyRequest(*request);
                ranHere = true;
            }
        }
        if (!ranHere) {
            auto wake = std::make_shared<std::counting_semaphore<>>(0);
            MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Blocking, [request, wake] {
                runCopyRequest(*request);
                wake->release();
            });
            m_lock.unlock();
            acquireUnlessCancelled(*wake);
            m_lock.lock();
            if (endBlock())
                return lockIfCopyHasHoles();
        }
        if (request->retry) {
            std::this_thread::yield();
            continue;
        }
        if (request->parseSemaphore) {
            m_lock.unlock();
            // Every waiter hands the signal on, so that the next one wakes too.
            if (acquireUnlessCancelled(*request->parseSemaphore))
                request->parseSemaphore->release();
            m_lock.lock();
            if (endBlock())
                return lockIfCopyHasHoles();
            continue;
        }
        if (endBlock())
            return lockIfCopyHasHoles();
        adopt(std::move(request->copy));
        takeText();
        m_lock.unlock();
        return lockIfCopyHasHoles();
    }
}

bool ImmutableScopedTextStorage::endBlock() const
{
    if (m_resolved || isCurrentThreadCancelled() || !m_live) {
        if (!m_resolved && !m_live)
            adopt(nullptr);
        else if (m_resolved && !isCurrentThreadCancelled())
            takeText();
        m_lock.unlock();
        return true;
    }
    return false;
}

void ImmutableScopedTextStorage::checkNeedsHolesResolved() const
{
    m_storageNeedsHolesResolved = m_copy && m_copy->firstHoleLocation() != NotFound;
    m_lock.unlock();
}

void ImmutableScopedTextStorage::resolveBeforeEdit()
{
    if (m_resolved)
        return;
    std::lock_guard locker(m_lock);
    if (m_resolved || !m_live)
        return;
    // The edit that follows saves only what it overwrites for the copy's text, which its first reader takes.
    adopt(m_live->scopedTextStorageCopyFromRange(
        { 0, m_live->length() }, m_live->scopesKeys(), false, ScopedTextStorage::CopiedText::TakenLater));
}

void ImmutableScopedTextStorage::detachFromLive()
{
    std::lock_guard locker(m_lock);
    m_live = nullptr;
}

void ImmutableScopedTextStorage::blockUntilValid() const
{
    if (block())
        checkNeedsHolesResolved();
}

const TextString& ImmutableScopedTextStorage::string() const
{
    // The live storage's text is never read here on another thread: the main thread changes it (and moves
    // its bytes when it only reads them) without this snapshot's lock. The string is the copy's, taken as
    // any query takes it.
    if (!isCurrentThreadCancelled() && block())
        checkNeedsHolesResolved();
    std::lock_guard locker(m_lock);
    if (m_copy && !isCurrentThreadCancelled()) {
        takeText();
        return m_copy->string();
    }
    if (!isCurrentThreadCancelled()) {
        static const BlankText none(0);
        return none;
    }
    // Made once: the reference handed out lives as long as the snapshot.
    if (!m_blank)
        m_blank = std::make_unique<BlankText>(m_length);
    return *m_blank;
}

QStringList ImmutableScopedTextStorage::scopesKeys() const
{
    std::lock_guard locker(m_lock);
    return m_keys;
}

std::optional<ScopeSelectorResult> ImmutableScopedTextStorage::applyScopeSelector(
    const ScopeSelector& selector, Range range, Index ensureFullScopeRangesToLocation) const
{
    const bool locked = block();
    if (isCurrentThreadCancelled() || !m_copy) {
        if (locked)
            m_lock.unlock();
        return std::nullopt;
    }
    std::optional<ScopeSelectorResult> result
        = m_copy->applyScopeSelector(selector, range, ensureFullScopeRangesToLocation);
    if (locked)
        checkNeedsHolesResolved();
    return result;
}

void ImmutableScopedTextStorage::enumerateScopesForKey(const QString& key, QStringView name, Range range,
    Index ensureFullScopeRangesToLocation, const Scopes::ScopeBlock& block) const
{
    const bool locked = this->block();
    if (isCurrentThreadCancelled() || !m_copy) {
        if (locked)
            m_lock.unlock();
        return;
    }
    m_copy->enumerateScopesForKey(key, name, range, ensureFullScopeRangesToLocation, block);
    if (locked)
        checkNeedsHolesResolved();
}

std::unique_ptr<ScopedTextStorage> ImmutableScopedTextStorage::mutableScopedTextStorageCopy() const
{
    const bool locked = block();
    if (isCurrentThreadCancelled() || !m_copy) {
        if (locked)
            m_lock.unlock();
        return nullptr;
    }
    std::unique_ptr<ScopedTextStorage> copy = m_copy->scopedTextStorageCopy();
    if (locked)
        checkNeedsHolesResolved();
    return copy;
}

} // namespace qv
