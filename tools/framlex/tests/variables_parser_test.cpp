/*
 * Checks parseVariables on short hand-written texts, comparing the JSON it yields as a string, so
 * the order of the keys is checked too. One table covers scopes, names, child lists and line ends;
 * a separate test builds a text with extreme nesting and walks down the result.
 */
#include "tools/common/text_encoding.h"
#include "tools/framlex/variables_parser.h"

#include <gtest/gtest.h>

namespace qv::tools::framlex {
namespace {

std::string parsed(const std::string& text)
{
    return writeJson(parseVariables(toUtf16(text)));
}

// REGISTER is not a scope the parser knows, so its line gives no record, while "return value"
// matches in any case. An index loses its brackets only if it equals the number of records before
// it in the list: [0] and "..." make the first [2] a plain 2, and the second, now at position 3,
// stays "[2]". A nil pointer keeps its value instead of getting an elided child.
TEST(VariablesParser, BuildsRecordsFromLines)
{
    struct Case {
        const char* name;
        const char* text;
        const char* json;
    };
    // clang-format off
    const Case cases[] = {
        { "scope words",
            "GLOBAL: (int) g = 1\nreturn VALUE: (int) r = 2\nREGISTER: (int) x = 3\n",
            R"([{"name":"g","value":"1","type":"int","kind":"global"},)"
            R"({"name":"r","display_name":"Return Value","value":"2","type":"int","kind":"return_value"}])" },
        { "line without scope is skipped",
            "(int) a = 1\nnoise\nLOCAL: (int) b = 2",
            R"([{"name":"b","value":"2","type":"int","kind":"variable"}])" },
        { "index names",
            "LOCAL: (int[4]) v = {\n  [0] = 1\n  ...\n  [2] = 3\n  [2] = 4\n}\n",
            R"([{"name":"v","type":"int[4]","kind":"variable","value":[{"name":"0","value":"1"},{"name":"..."},)"
            R"({"name":"2","value":"3"},{"name":"[2]","value":"4"}]}])" },
        { "nested children and levels after them",
            "LOCAL: (outer) o = {\n  inner = {\n    z = 1\n  }\n  w = 2\n}\nLOCAL: (int) after = 3\n",
            R"([{"name":"o","type":"outer","kind":"variable","value":[{"name":"inner","value":[{"name":"z","value":"1"}]},)"
            R"({"name":"w","value":"2"}]},{"name":"after","value":"3","type":"int","kind":"variable"}])" },
        { "empty child list keeps the record",
            "LOCAL: (empty) e = {\n  no children here\n}\nLOCAL: (int) n = 1\n",
            R"([{"name":"e","type":"empty","kind":"variable"},{"name":"n","value":"1","type":"int","kind":"variable"}])" },
        { "elided children",
            "LOCAL: (node *) p = 0x0000000000001000 {...}\nLOCAL: (id) q = nil {...}\nLOCAL: (s) r = {}\n",
            R"([{"raw_value":"0x0000000000001000","name":"p","value":[{"name":"..."}],"type":"node *","kind":"variable",)"
            R"("description":"0x0000000000001000"},{"name":"q","value":"nil","type":"id","kind":"variable"},)"
            R"({"name":"r","type":"s","kind":"variable"}])" },
        { "CRLF line ends",
            "LOCAL: (point) o = {\r\n  x = 1\r\n}\r\nLOCAL: (int) n = 2\r\n",
            R"([{"name":"o","type":"point","kind":"variable","value":[{"name":"x","value":"1"}]},)"
            R"({"name":"n","value":"2","type":"int","kind":"variable"}])" },
        { "no match", "Process 4 exited\n", "[]" },
    };
    // clang-format on
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parsed(row.text), row.json);
    }
}

TEST(VariablesParser, DeepNestingStaysReadable)
{
    // Far deeper than any real lldb output: the answer must still be written and read back as JSON.
    constexpr int Depth = 20000;
    std::string text = "LOCAL: (list) l = {\n";
    for (int i = 0; i < Depth; ++i)
        text += "next = {\n";
    text += "end = 1\n";
    // Runs once more than the loop above, because the list of l needs closing too.
    for (int i = 0; i <= Depth; ++i)
        text += "}\n";
    text += "LOCAL: (int) after = 2\n";
    const Json records = parseVariables(toUtf16(text));
    // The 250 child lists and the top list are 251 arrays of objects, or 502 JSON levels, which
    // stays under the reader's limit of 512.
    ASSERT_TRUE(parseJson(writeJson(records)));
    const Json* level = &records.toArray().front();
    int depth = 0;
    while (const Json* value = level->find("value")) {
        if (!value->isArray())
            break;
        // The first record is the one that leads deeper. In the deepest list it has no value,
        // which ends the loop.
        level = &value->toArray().front();
        ++depth;
    }
    // Must equal MaxChildDepth in the parser; change both together.
    EXPECT_EQ(depth, 250);
}

} // namespace
} // namespace qv::tools::framlex
