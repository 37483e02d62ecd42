#include "platform/large_buffer.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/mman.h>
#include <unistd.h>

namespace qv {

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] qsizetype size)
{
#ifdef MADV_HUGEPAGE
    constexpr qsizetype HugePage = 2 << 20;
    if (size < 2 * HugePage)
        return;
    // The advice covers whole pages, and so the whole mapping of a buffer this large: advice on a part
    // would split the mapping, and growing it (realloc through mremap) would then copy it instead.
    const std::uintptr_t page = std::uintptr_t(getpagesize());
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(size) + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // only a hint
#endif
}

void populatePages([[maybe_unused]] void* data, [[maybe_unused]] qsizetype size)
{
#ifdef MADV_POPULATE_WRITE
    // Below this a call saves little over the faults.
    constexpr qsizetype PopulatedAtLeast = 32 * 1024;
    if (size < PopulatedAtLeast)
        return;
    // Whole pages: the buffer's first and last share theirs with other memory of the same mapping,
    // which this only maps in sooner.
    const std::uintptr_t page = std::uintptr_t(getpagesize());
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(size) + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); // the writes fault if it fails
#endif
}

QByteArray largeCopy(QByteArrayView bytes)
{
    QByteArray copy(bytes.size(), Qt::Uninitialized);
    populatePages(copy.data(), copy.size());
    std::memcpy(copy.data(), bytes.data(), size_t(bytes.size()));
    return copy;
}

QByteArray uninitializedLargeBytes(qsizetype size, qsizetype capacity)
{
    if (capacity <= size) {
        QByteArray bytes(size, Qt::Uninitialized);
        adviseHugePages(bytes.data(), size);
        return bytes;
    }
    QByteArray bytes;
    bytes.reserve(capacity);
    bytes.resize(size);
    adviseHugePages(bytes.data(), bytes.capacity());
    return bytes;
}

QString uninitializedLargeString(qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    adviseHugePages(text.data(), size * qsizetype(sizeof(QChar)));
    return text;
}

void returnLargeBlocksToSystem()
{
#ifdef __GLIBC__
    // glibc raises its mapping threshold to the size of each mapped block freed (up to 32 MB), so that
    // once a text-sized buffer has been freed, the next ones (a copy of the text for a parse, a lint or a
    // save) come from the heaps, where freed space stays resident: a 6 MB plain-text file held 95 MB
    // above an empty window instead of 19. A fixed threshold keeps them mapped, which is what
    // adviseHugePages() counts on too.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

namespace {

std::mutex heapRoomLock;
int heapRoomHolders = 0;

} // namespace

HeapRoomForThreads::HeapRoomForThreads()
{
#ifdef __GLIBC__
    const std::lock_guard locker(heapRoomLock);
    if (heapRoomHolders++ == 0)
        mallopt(M_TOP_PAD, 2 << 20);
#endif
}

HeapRoomForThreads::~HeapRoomForThreads()
{
#ifdef __GLIBC__
    const std::lock_guard locker(heapRoomLock);
    // Back to glibc's own pad.
    if (--heapRoomHolders == 0)
        mallopt(M_TOP_PAD, 128 * 1024);
#endif
}

} // namespace qv
