#include "platform/large_buffer.h"

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qv {
namespace {

#ifdef __GLIBC__
// A freed text-sized block must not raise the bar for the next one: blocks below the bar come from the
// heaps, whose freed space stays resident.
TEST(LargeBuffer, BlocksAfterAFreedLargeOneAreStillMapped)
{
    returnLargeBlocksToSystem();
    for (const qsizetype size : { qsizetype(16) << 20, qsizetype(4) << 20, qsizetype(2) << 20 }) {
        const size_t mappedBefore = mallinfo2().hblkhd;
        QByteArray block(size, 'x');
        EXPECT_GE(mallinfo2().hblkhd, mappedBefore + size_t(size)) << size;
    }
}
#endif

} // namespace
} // namespace qv
