/*
 * Runs the whole tool with given arguments and input, and checks what it prints and its exit
 * status. One test covers the help texts that answer an unusable command line, the other the exact
 * form of a JSON answer.
 */
#include "test_support.h"
#include "tools/common/json.h"

#include <gtest/gtest.h>

using namespace qv::tracolin::test;

namespace {

const std::string Usage = "Usage: tracolin <debugger> <command>\n\nSupported debuggers:\n  bashdb\n  node\n  jdb\n"
                          "  perldebug\n\nThis utility is a component of Quorvel. It reads output from a debugger on "
                          "stdin and parses it into JSON format, suitable for use in a Quorvel debugger script.\n";
const std::string JdbCommands = "Available commands:\n  jdb where\n  jdb variables\n";

} // namespace

TEST(Dispatch, PrintsUsageOrCommandListAndAlwaysExitsZero)
{
    // An unknown debugger gives the general usage, a known one with a missing or unknown command
    // gives its command list. Matching is case-sensitive, so JDB and Where count as unknown.
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        { {}, Usage },
        { { "gdb", "where" }, Usage },
        { { "JDB", "where" }, Usage },
        { { "jdb" }, JdbCommands },
        { { "jdb", "stack" }, JdbCommands },
        { { "jdb", "Where" }, JdbCommands },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        // Starts at a value other than 0, so the check below passes only if runTool stores a
        // status.
        int status = -1;
        EXPECT_EQ(runTool(c.arguments, "", status), c.expected);
        EXPECT_EQ(status, 0);
    }
}

TEST(Dispatch, AnswersArePrettyJsonWithEscapedSlashesAndNoFinalLineFeed)
{
    int status = -1;
    const std::string empty = runTool({ "jdb", "where" }, "", status, { { "QV_TMPDIR", "" } });
    EXPECT_EQ(empty, "[]");
    EXPECT_EQ(status, 0);

    // Extra words after the command are the parser's business; perldebug ignores them.
    const std::string input = "main::(/a/b.pl:3):\tx();\n";
    const std::string answer = runTool({ "perldebug", "where", "extra", "words" }, input, status);
    EXPECT_EQ(answer, runTool({ "perldebug", "where" }, input, status));
    EXPECT_EQ(status, 0);
    EXPECT_NE(answer.find(R"("\/a\/b.pl")"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\n  {"), std::string::npos) << "pretty-printed";
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), ']');
    auto parsed = qv::tools::parseJson(answer);
    ASSERT_TRUE(parsed);
    // Parsing turns \/ back into a plain slash, so the escaping changes the text but not the data.
    EXPECT_EQ(parsed->toArray()[0].find("file")->toString(), "/a/b.pl");
}
