#include "platform/large_buffer.h"

#include <cstdint>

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

} // namespace qv
