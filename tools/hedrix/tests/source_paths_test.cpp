/*
 * Pins the results of the path helpers with literal cases: one test takes paths apart and joins
 * them, the other sends a table through standardizePath after fixing HOME, on which the "~" rows
 * depend.
 */
#include "tools/hedrix/source_paths.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace qv::tools::hedrix {
namespace {

TEST(SourcePaths, SplitsPaths)
{
    EXPECT_EQ(folderOf("main.c"), "");
    EXPECT_EQ(folderOf("lib/x.h"), "lib");
    EXPECT_EQ(folderOf("/x.h"), "/");
    // The trailing slash adds no empty last component: b is dropped and /a remains.
    EXPECT_EQ(folderOf("/a/b/"), "/a");
    EXPECT_EQ(lastComponent("/a/b.c"), "b.c");
    EXPECT_EQ(appendComponent("", "x.h"), "x.h");
    EXPECT_EQ(appendComponent("/", "x.h"), "/x.h");
    EXPECT_EQ(appendComponent("lib", "x.h"), "lib/x.h");
    EXPECT_EQ(extensionOf("lib/util.H"), "H");
    // The only dot belongs to the folder, so it starts no extension.
    EXPECT_EQ(extensionOf("a.b/util"), "");
    EXPECT_EQ(extensionOf("x.h++"), "h++");
    EXPECT_EQ(extensionOf(".h"), "");
    EXPECT_EQ(baseNameOf("lib/util.tar.h"), "util.tar");
}

TEST(SourcePaths, StandardizesLexically)
{
    ::setenv("HOME", "/home/tester", 1);
    // In "a/../../up.h" the first ".." cancels a and the second stays, having nothing to cancel;
    // below the root, as in "/a/b/../../../c", the surplus one is dropped.
    struct Case {
        const char* path;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        { "a/./b//c.h",       "a/b/c.h" },
        { "lib/../util.h",    "util.h" },
        { "../up.h",          "../up.h" },
        { "a/../../up.h",     "../up.h" },
        { "/a/b/../../../c",  "/c" },
        { "~/inc/x.h",        "/home/tester/inc/x.h" },
        { "~",                "/home/tester" },
        { ".",                "" },
        { "/",                "/" },
    };
    // clang-format on
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(standardizePath(row.path), row.expected);
    }
}

} // namespace
} // namespace qv::tools::hedrix
