/*
 * Checks the exact records that perl::where and perl::variables build from text printed by the
 * Perl debugger: a stack trace for the first, a variable dump for the second. Each input passes
 * through a FakeRun, whose context the parser reads, and the result is compared as compact JSON or
 * looked up record by record. Captured dumps cover real output, while the case tables hold short
 * inputs for single shapes. Compact JSON is compared as text, so a change in the order of records
 * or keys fails a test even when the data is the same.
 */
#include "test_support.h"
#include "tools/tracolin/perl_parser.h"

#include <gtest/gtest.h>

using namespace qv::tracolin;
using namespace qv::tracolin::test;
using qv::tools::Json;

namespace {

std::string where(const std::string& input)
{
    // The context points at the stream inside run, so run has to outlive the parser call.
    FakeRun run(input);
    return compact(perl::where(run.context));
}

Json variables(const std::string& input)
{
    FakeRun run(input);
    return perl::variables(run.context);
}

// Returns a reference into records, so callers keep the parsed result in a local variable; passing
// a temporary would leave the reference dangling. The first record with the name wins.
const Json& valueOf(const Json& records, const std::string& name)
{
    for (const auto& record : records.toArray()) {
        if (record.find("name")->toString() == name)
            return *record.find("value");
    }
    // gtest reports the exception as a failure of the running test, with the absent name in its
    // message.
    throw std::runtime_error("no record " + name);
}

// Keeps the order of the records, so comparing the returned list checks the sorting as well as the
// names.
std::vector<std::string> names(const Json& records)
{
    std::vector<std::string> out;
    for (const auto& record : records.toArray())
        out.push_back(record.find("name")->toString());
    return out;
}

} // namespace

TEST(PerlWhere, RealStackTraceDropsTheDebuggerFrameAndShiftsNames)
{
    EXPECT_EQ(where(readDataFile("perl-where.txt")),
        R"j([{"current":true,"file":"greet.pl","line":15,"name":"main::inner()"},)j"
        R"j({"current":false,"file":"greet.pl","line":20,"name":"main::outer()"},)j"
        R"j({"current":false,"file":"greet.pl","line":23}])j");
}

// perl -d on a pseudo-terminal: CRLF line ends, an anonymous sub at the top (its position line shows the code
// reference before the place) and one compiled by a string eval, whose name holds parentheses.
TEST(PerlWhere, RealTerminalTraceNamesAnonymousSubsInFull)
{
    EXPECT_EQ(where(readDataFile("perl-pty-where.txt")),
        R"j([{"current":true,"file":"counter.pl","line":20,"name":"main::__ANON__[counter.pl:21]()"},)j"
        R"j({"current":false,"file":"(eval 9)[counter.pl:22]","line":1,)j"
        R"j("name":"main::__ANON__[(eval 9)[counter.pl:22]:1]()"},)j"
        R"j({"current":false,"file":"counter.pl","line":24,"name":"main::run()"},)j"
        R"j({"current":false,"file":"counter.pl","line":26}])j");
}

TEST(PerlWhere, LineShapes)
{
    const TextCase cases[] = {
        { "empty", "", "[]" },
        { "position only", "main::(script.pl:12):\n", R"j([{"current":true,"file":"script.pl","line":12}])j" },
        { "caller with arguments",
            "main::(script.pl:12):\n@ = main::greet('x', 2) called from file 'script.pl' line 30\n",
            R"j([{"current":true,"file":"script.pl","line":12,"name":"main::greet()"},)j"
            R"j({"current":false,"file":"script.pl","line":30}])j" },
        { "backtick before the file", "main::(a.pl:1):\n$ = main::f called from file `a.pl' line 7\n",
            R"j([{"current":true,"file":"a.pl","line":1,"name":"main::f"},{"current":false,"file":"a.pl","line":7}])j" },
        { "arguments holding parentheses",
            "main::(a.pl:1):\n@ = main::f(ARRAY(0x1), 'a)b') called from file 'a.pl' line 7\n",
            R"j([{"current":true,"file":"a.pl","line":1,"name":"main::f()"},{"current":false,"file":"a.pl","line":7}])j" },
        { "caller before the position line is ignored",
            "@ = main::f() called from file 'a.pl' line 7\nmain::(a.pl:1):\n",
            R"j([{"current":true,"file":"a.pl","line":1}])j" },
        { "line 0 has no file", "main::(a.pl:0):\n", R"j([{"current":true}])j" },
        { "DB::DB frames right below the current one go",
            "main::(a.pl:1):\n"
            "@ = DB::DB called from file 'a.pl' line 1\n"
            "@ = DB::DB called from file 'a.pl' line 1\n"
            "@ = main::f called from file 'a.pl' line 5\n"
            "@ = DB::DB called from file 'a.pl' line 9\n",
            R"j([{"current":true,"file":"a.pl","line":1,"name":"main::f"},)j"
            R"j({"current":false,"file":"a.pl","line":5,"name":"DB::DB"},{"current":false,"file":"a.pl","line":9}])j" },
    };
    expectEachCase(cases, where);
}

TEST(PerlVariables, RealDumpGivesNestedRecordsSortedByName)
{
    const Json records = variables(readDataFile("perl-variables.txt"));
    // The sigil is part of the sorted name: '$' (0x24) comes before '%' (0x25) and '@' (0x40),
    // which groups scalars, hashes and arrays.
    EXPECT_EQ(
        names(records), (std::vector<std::string> { "$crlf", "$empty", "$long", "$ref", "$scalar", "%hash", "@list" }));
    // Quotes belong to the value, which keeps a string distinguishable from a bare number or
    // reference.
    EXPECT_EQ(valueOf(records, "$scalar").toString(), "'Hi World'");
    EXPECT_EQ(valueOf(records, "$empty").toString(), "''");
    // The raw literal expects the characters \cM\cJ themselves: escapes stay as the debugger wrote
    // them and are not turned into CR and LF.
    EXPECT_EQ(valueOf(records, "$crlf").toString(), R"j("one\cM\cJtwo")j");
    EXPECT_TRUE(valueOf(records, "$ref").toString().starts_with("HASH(0x"));

    // Members of references that the dumper prints indented below them nest under their element instead of
    // replacing the list's own elements of the same index.
    EXPECT_EQ(compact(valueOf(records, "@list")),
        R"j([{"name":"0","value":"1"},{"name":"1","value":"'two'"},)j"
        R"j({"name":"2","value":[{"name":"0","value":"3"},{"name":"1","value":"4"}]}])j");
    EXPECT_EQ(compact(valueOf(records, "%hash")),
        R"j([{"name":"'it\\'s'","value":"'a \"q\"'"},)j"
        R"j({"name":"'langs'","value":[{"name":"0","value":"'perl'"},{"name":"1","value":"'c'"}]},)j"
        R"j({"name":"'name'","value":"'Ann'"},)j"
        R"j({"name":"'nested'","value":[{"name":"'deep'","value":"1"}]}])j");

    const std::string& longValue = valueOf(records, "$long").toString();
    // The opening quote counts towards the 1500 characters kept, which leaves room for 1499 x; the
    // closing quote is cut off with the rest.
    EXPECT_EQ(longValue, "'" + std::string(1499, 'x') + " [...]");
}

// perl -d on a pseudo-terminal: CRLF line ends, top-level references with members, empty references, a member
// value holding " = ", a quoted value over two lines and a Latin-1 byte.
TEST(PerlVariables, RealTerminalDumpNestsTopLevelReferences)
{
    const Json records = variables(readDataFile("perl-pty-variables.txt"));
    EXPECT_EQ(names(records),
        (std::vector<std::string> { "$latin", "$list", "$map", "$none", "$nothing", "$self", "$text" }));
    EXPECT_EQ(compact(valueOf(records, "$self")),
        R"j([{"name":"'count'","value":"0"},{"name":"'label'","value":"'x = y'"},{"name":"'step'","value":"2"}])j");
    EXPECT_EQ(compact(valueOf(records, "$map")), R"j([{"name":"'k'","value":"'v = w'"}])j");
    EXPECT_TRUE(valueOf(records, "$none").toString().starts_with("ARRAY(0x"));
    EXPECT_TRUE(valueOf(records, "$nothing").toString().starts_with("HASH(0x"));
    const Json& list = valueOf(records, "$list");
    // ASSERT leaves the test at once on a wrong size, so the indexing below cannot run past the
    // end.
    ASSERT_EQ(list.toArray().size(), 3u);
    EXPECT_EQ(
        compact(list.toArray()[1]), R"j({"name":"1","value":[{"name":"0","value":"2"},{"name":"1","value":"3"}]})j");
    EXPECT_TRUE(list.toArray()[2].find("value")->toString().starts_with("ARRAY(0x"));
    // The CR inside the quotes is kept, although the same CRLF at the end of a line is no part of
    // a value.
    EXPECT_EQ(valueOf(records, "$text").toString(), "'two\r\nlines'");
    EXPECT_EQ(valueOf(records, "$latin").toString(), "'caf\u00e9'");
}

TEST(PerlVariables, ValueLimitCountsCharactersAndSparesLists)
{
    const std::string accent = "e\xCC\x81"; // one character, two code points
    // 1500 accents make 3000 code points and 4500 bytes, so a limit counted in either unit would
    // already cut $a. One more character in $b brings the cut and the marker, and the x is lost.
    std::string exact;
    for (int i = 0; i < 1500; ++i)
        exact += accent;
    const Json records = variables("$a = " + exact + "\n$b = " + exact + "x\n$c = (\n   0  '" + exact + "x'\n)\n");
    EXPECT_EQ(valueOf(records, "$a").toString(), exact);
    EXPECT_EQ(valueOf(records, "$b").toString(), exact + " [...]");
    // The element has 1503 characters with its quotes and still comes back whole, because the
    // limit applies to top-level values and not to list members.
    EXPECT_EQ(valueOf(records, "$c").toArray()[0].find("value")->toString(), "'" + exact + "x'");
}

TEST(PerlVariables, ListAndValueShapes)
{
    // Only top-level variables are sorted; members stay in input order, as the repeated key shows
    // by giving 1 before 0. A quoted value ends at its first unescaped quote, so " tail" is
    // dropped, and without a closing quote it swallows the following lines, $t included. In the
    // last case each reference takes the deeper line below it as its member, giving 'r' a 0 that
    // itself holds 0 = 2, and the shallower 's' returns to %h.
    const TextCase cases[] = {
        { "sorted by code point", "$x = 5\n$name = 'Ann'\n$Z = 1\n",
            R"j([{"name":"$Z","value":"1"},{"name":"$name","value":"'Ann'"},{"name":"$x","value":"5"}])j" },
        { "escaped quote stays inside", "$s = 'it\\'s' tail\n", R"j([{"name":"$s","value":"'it\\'s'"}])j" },
        { "unclosed quote runs to the end", "$s = \"abc\n$t = 1\n", R"j([{"name":"$s","value":"\"abc\n$t = 1\n"}])j" },
        { "key without a value", "%h = (\n   'k' => \n   'm' => 2\n)\n",
            R"j([{"name":"%h","value":[{"name":"'k'","value":""},{"name":"'m'","value":"2"}]}])j" },
        { "repeated key keeps the later element at the end", "@a = (\n   0  'a'\n   1  'b'\n   0  'c'\n)\n",
            R"j([{"name":"@a","value":[{"name":"1","value":"'b'"},{"name":"0","value":"'c'"}]}])j" },
        { "a line starting with neither digit nor quote gets key 0", "@a = (\n   x  'v'\n)\n",
            R"j([{"name":"@a","value":[{"name":"0","value":"'v'"}]}])j" },
        { "unclosed list ends with the text", "@a = (\n   0  1\n",
            R"j([{"name":"@a","value":[{"name":"0","value":"1"}]}])j" },
        { "input ending after the separator", "$a = ", R"j([{"name":"$a","value":""}])j" },
        { "CRLF line ends", "$a = 1\r\n@b = (\r\n   0  'x'\r\n)\r\n$c = 'q\r\nr'\r\n",
            R"j([{"name":"$a","value":"1"},{"name":"$c","value":"'q\r\nr'"},)j"
            R"j({"name":"@b","value":[{"name":"0","value":"'x'"}]}])j" },
        { "indented lines under a quoted value start no variable", "$a = 'x'\n   junk = 1\n$b = 2\n",
            R"j([{"name":"$a","value":"'x'"},{"name":"$b","value":"2"}])j" },
        { "deeper lines after a nested block go back to the list",
            "%h = (\n   'r' => ARRAY(0x1)\n      0  ARRAY(0x2)\n         0  2\n   's' => 3\n)\n$z = 0\n",
            R"j([{"name":"$z","value":"0"},{"name":"%h","value":[{"name":"'r'","value":[{"name":"0","value":)j"
            R"j([{"name":"0","value":"2"}]}]},{"name":"'s'","value":"3"}]}])j" },
    };
    // variables returns Json while the table holds text, so the lambda converts the result before
    // the comparison.
    expectEachCase(cases, [](const std::string& input) { return compact(variables(input)); });
}

TEST(PerlVariables, DeepNestingDoesNotExhaustTheStack)
{
    // Opens 100000 lists and closes none, so a parser that used a stack frame per level would risk
    // overflowing. Comparing the name also requires the result to be destroyed without such
    // recursion.
    std::string deep = "@a = (\n";
    for (int i = 0; i < 100000; ++i)
        deep += "0 (\n";
    EXPECT_EQ(names(variables(deep)), std::vector<std::string> { "@a" });
}
