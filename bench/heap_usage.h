#pragma once

#include <malloc.h>

#include <cstdint>

namespace qv::bench {

// Bytes the process holds in malloc'ed blocks right now. Differences of it are the memory one piece of
// work keeps: resident-set figures cannot show that, since a benchmark reuses the pages an earlier one
// freed (its growth then reads 0) and the peak belongs to the whole process.
inline std::int64_t heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

} // namespace qv::bench
