/*
 * Compares the stripped form of short Java fragments with the exact text expected, blanks and line
 * breaks included. The fragments are converted to UTF-16 for the stripper and back to UTF-8 for
 * the comparison, so a failure prints readable text.
 */
#include "tools/common/text_encoding.h"
#include "tools/sorbel/java_source_stripper.h"

#include <gtest/gtest.h>

namespace qv::tools::sorbel {
namespace {

TEST(StripJavaSource, ReplacesCommentsAndLiteralsKeepingLineBreaks)
{
    // Blanks in expected add up: "a // b" keeps the blank after a and gains one for the comment,
    // hence two. Java's text block needs no state of its own: its first two quotes read as an
    // empty string, the third opens a string that runs to the next quote, and the last two are
    // empty again. That gives two blanks, the two line breaks and one more blank.
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        { "plain code",            "int a = b / c * d;",              "int a = b / c * d;" },
        { "line comment",          "a // b\nc",                       "a  \nc" },
        { "line comment CRLF",     "a // b\r\nc",                     "a  \r\nc" },
        { "block over lines",      "a /* b\n\n c */ d",               "a  \n\n d" },
        { "block reuses star",     "a /*/ b */ c",                    "a   b */ c" },
        { "tokens stay apart",     "public/**/static",                "public static" },
        { "string",                "s = \"// not /* a comment\";",   "s =  ;" },
        { "escaped quote",         "s = \"a\\\"b\" + t;",             "s =   + t;" },
        { "escaped backslash",     "s = \"a\\\\\" + \"b\";",          "s =   +  ;" },
        { "char literals",         "c = '\"'; d = '\\''; e = '\\\\';", "c =  ; d =  ; e =  ;" },
        { "no glue across string", "a /\"x\"/ b",                     "a / / b" },
        { "text block",            "s = \"\"\"\n  class X\n  \"\"\";", "s =   \n\n ;" },
        { "unclosed comment",      "a /* b\nc",                       "a  \n" },
        { "unclosed string",       "a \"b",                           "a  " },
        { "non-ASCII",             "Größe /* é */ = 1;",              "Größe   = 1;" },
    };
    // clang-format on
    for (const Case& row : cases) {
        // Names the row in a failure message, since the rows share one check.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toUtf8(stripJavaSource(toUtf16(row.text))), row.expected);
    }
}

} // namespace
} // namespace qv::tools::sorbel
