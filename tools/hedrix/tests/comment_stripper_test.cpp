/*
 * Checks stripComments against a table of short texts and the exact blanks that must remain. The
 * texts are written in UTF-8 and converted to UTF-16 and back around the call.
 */
#include "tools/common/text_encoding.h"
#include "tools/hedrix/comment_stripper.h"

#include <gtest/gtest.h>
#include <string>

namespace qv::tools::hedrix {
namespace {

std::string strip(const std::string& text)
{
    return toUtf8(stripComments(toUtf16(text)));
}

TEST(StripComments, ReplacesCommentsAndHonoursLiterals)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        { "no comment",             "int a;\n",                   "int a;\n" },
        { "line comment",           "a // b\nc",                  "a  \nc" },
        { "block comment",          "a /* b\n b */ c",            "a   c" },
        { "unclosed block",         "a /* b\n#include \"x.h\"",   "a  " },
        { "block opener reused",    "a /*/ b */ c",               "a   c" },
        { "touching comments",      "a /* b *//* c */// d\ne",    "a  \ne" },
        { "opener in string",       "s = \"/* x\";\n// y\nz",     "s = \"/* x\";\n \nz" },
        { "opener in char",         "c = '/'; d = '/'; // e",     "c = '/'; d = '/';  " },
        { "escaped quote",          "s = \"\\\" /* x\"; // y",    "s = \"\\\" /* x\";  " },
        { "escaped backslash",      "s = \"\\\\\" /* x */;",      "s = \"\\\\\"  ;" },
        { "quote in other literal", "s = \"'\" /* x */ '\"';",    "s = \"'\"   '\"';" },
        { "non-ASCII",              "é /* ü */ ß",                "é   ß" },
    };
    // clang-format on
    for (const Case& row : cases) {
        // Names the row in a failure message, since one test runs the whole table.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(strip(row.text), row.expected);
    }
}

} // namespace
} // namespace qv::tools::hedrix
