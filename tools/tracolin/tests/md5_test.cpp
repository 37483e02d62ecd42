/*
 * Compares md5Hex with known lowercase digests, from empty input to 80 characters, which no longer
 * fit into one 64-byte block.
 */
#include "tools/tracolin/md5.h"

#include <gtest/gtest.h>

using qv::tracolin::md5Hex;

TEST(Md5, MatchesTheRfcTestSuite)
{
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57edf4a22be3c955ac49da2e2107b67a");
}
