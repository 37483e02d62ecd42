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

// A copy holds the bytes whatever its size, also where its pages are mapped ahead of the copy and the
// source starts inside a page.
TEST(LargeBuffer, ACopyHoldsTheBytes)
{
    QByteArray source(300 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < source.size(); ++i)
        source[i] = char(i * 131 % 251);
    for (const qsizetype size : { 0, 1, 4095, 32 * 1024, 300 * 1024 }) {
        const QByteArrayView bytes(source.constData() + 7, size);
        EXPECT_EQ(largeCopy(bytes), bytes) << size;
    }
}

} // namespace
} // namespace qv
