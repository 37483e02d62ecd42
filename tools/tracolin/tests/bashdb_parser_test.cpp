/*
 * Feeds bashdb output to the where and variables parsers and compares the records with expected
 * JSON or name lists. The small helpers build a fake run from the input text, set its environment
 * where needed, and reduce the answer to a string. Part of the input is real listings from the
 * test data folder, the rest is short text written for one rule at a time. The environment decides
 * which names are hidden, so several tests parse the same listing under different settings.
 */
#include "test_support.h"
#include "tools/tracolin/bashdb_parser.h"
#include "tools/tracolin/grapheme_text.h"

#include <gtest/gtest.h>

using namespace qv::tracolin;
using namespace qv::tracolin::test;
using qv::tools::Json;

namespace {

std::string where(const std::string& input)
{
    FakeRun run(input);
    return compact(bashdb::where(run.context));
}

// The environment is set before parsing, since it steers which variables are shown. An empty map
// stands for a run without any of the QV_ settings.
Json variables(const std::string& input, std::map<std::string, std::string> environment = {})
{
    FakeRun run(input);
    run.environment = std::move(environment);
    return bashdb::variables(run.context);
}

// Joins the names in record order with a blank after each, the last one included, so expected
// strings end in a blank and also prove the sorting.
std::string names(const Json& records)
{
    std::string out;
    for (const auto& record : records.toArray())
        out += record.find("name")->toString() + " ";
    return out;
}

// Returns a pointer into records, so the records must outlive its use; a temporary passed in lasts
// until the end of the full expression. A name that is absent gives null, which the callers here
// dereference without a check.
const Json* valueOf(const Json& records, const std::string& name)
{
    for (const auto& record : records.toArray()) {
        if (record.find("name")->toString() == name)
            return record.find("value");
    }
    return nullptr;
}

} // namespace

TEST(BashdbWhere, BacktracesInTheDebuggersForm)
{
    const std::string placeholder = R"j([{"frame_number":0,"name":"bashdb"}])j";
    const TextCase cases[] = {
        { "empty", "", placeholder },
        { "two frames",
            "->0 in file `t.sh' at line 5\n"
            "##1 source(\"t.sh\") called from file `/x/bashdb' at line 200\n",
            placeholder },
        { "three frames",
            "->0 in file `t.sh' at line 5\n"
            "##1 main() called from file `t.sh' at line 9\n"
            "##2 source() called from file `/x/bashdb' at line 200\n",
            R"j([{"current":true,"frame_number":0,"file":"t.sh","name":"source()","line":5}])j" },
        { "four frames",
            "->0 in file `t.sh' at line 5\n"
            "##1 f() called from file `t.sh' at line 9\n"
            "##2 g() called from file `u.sh' at line 12\n"
            "##3 h() called from file `/x/bashdb' at line 200\n",
            R"j([{"current":true,"frame_number":0,"file":"t.sh","name":"f()","line":5},)j"
            R"j({"current":false,"frame_number":1,"file":"t.sh","name":"h()","line":9}])j" },
        { "line 0 and other lines",
            "Some header\n"
            "->0 in file `t.sh' at line 0\n"
            "##1 f() called from file `t.sh' at line 9\n"
            "   ##2 indented lines do not count\n"
            "##2 g() called from file `t.sh' at line 99999999999999999999\n"
            "##3 h() called from file `t.sh' at line 4\n",
            R"j([{"current":true,"frame_number":0,"file":"t.sh","name":"f()"},)j"
            R"j({"current":false,"frame_number":1,"file":"t.sh","name":"h()","line":9}])j" },
    };
    expectEachCase(cases, where);
}

TEST(BashdbVariables, RealSetListingParsesWhole)
{
    const std::string listing = readDataFile("bash-set.txt");
    // The value "0" does not switch show-all on, so names such as BASH_VERSION are absent from the
    // list below and turn up in the second parse.
    const Json shown = variables(listing, { { "QV_DEBUGGER_VARIABLES_SHOW_ALL", "0" } });
    EXPECT_EQ(names(shown),
        "BASH BASHOPTS DIRSTACK EUID GROUPS HOME HOSTNAME HOSTTYPE IFS MACHTYPE OPTERR OPTIND OSTYPE PATH "
        "PIPESTATUS PPID PS4 PWD SHELL SHELLOPTS SHLVL TERM UID _ arr empty h long path q x y ");
    // Values keep the shell quoting of the listing, so the text is what bash printed and not the
    // string It's.
    EXPECT_EQ(valueOf(shown, "x")->toString(), R"('It'\''s')");
    EXPECT_EQ(valueOf(shown, "y")->toString(), R"($'a\tb')");
    EXPECT_EQ(valueOf(shown, "q")->toString(), R"('say "hi" \ ok')");
    EXPECT_EQ(valueOf(shown, "IFS")->toString(), R"($' \t\n')");
    EXPECT_EQ(valueOf(shown, "empty")->toString(), "");
    // Array elements become records named by their subscript; associative keys keep their quotes,
    // as the next check shows, and there the quoted keys sort before the bare one.
    EXPECT_EQ(compact(*valueOf(shown, "arr")),
        R"j([{"name":"0","value":"\"a\""},{"name":"1","value":"\"b c\""},{"name":"2","value":"$'d\\ne'"}])j");
    EXPECT_EQ(compact(*valueOf(shown, "h")),
        R"j([{"name":"\"it's\"","value":"\"3\""},{"name":"\"two words\"","value":"\"2\""},)j"
        R"j({"name":"one","value":"\"1\""}])j");
    // The cut keeps 1,500 characters and then adds the marker, so the result is longer than the
    // limit.
    EXPECT_EQ(valueOf(shown, "long")->toString(), std::string(1500, 'z') + " [...]");
    EXPECT_EQ(valueOf(shown, "PIPESTATUS")->toArray().size(), 1u);

    const Json all = variables(listing, { { "QV_DEBUGGER_VARIABLES_SHOW_ALL", "1" } });
    EXPECT_EQ(valueOf(all, "BASH_VERSION")->toString(), "'5.2.15(1)-release'");
    EXPECT_EQ(valueOf(all, "BASH_VERSINFO")->toArray().size(), 6u);
    // An array without elements gives an empty list and not an empty string, hence toArray.
    EXPECT_EQ(valueOf(all, "BASH_ALIASES")->toArray().size(), 0u);
}

// A listing taken inside a debugger function whose locals (display, result) share the hidden names with the
// program's own variables (item, key, args, file, text_row): only the debugger's stay hidden.
TEST(BashdbVariables, TheProgramsOwnVariablesOfHiddenNamesShow)
{
    const std::string listing = readDataFile("bash-own-set.txt");
    // QV_FILE names the script itself, not the listing: the parser takes from its source which of
    // the hidden names the program sets.
    const std::string program = std::string(QV_TEST_DATA_DIR) + "/bash-own.sh";
    EXPECT_EQ(names(variables(listing, { { "QV_FILE", program } })),
        "BASH BASHOPTS DIRSTACK EUID FUNCNAME GROUPS HOME HOSTNAME HOSTTYPE IFS MACHTYPE OPTERR OPTIND OSTYPE "
        "PATH PIPESTATUS PPID PS4 PWD SHELL SHELLOPTS SHLVL TERM UID _ args count file item key text_row ");
    EXPECT_EQ(valueOf(variables(listing, { { "QV_FILE", program } }), "item")->toString(), "apple");
    // Without the program's source the fixed list holds.
    EXPECT_EQ(names(variables(listing)).find("item"), std::string::npos);
}

TEST(BashdbVariables, NamesTheProgramSets)
{
    // The expected names are sorted, not in source order: item, key, args comes back as args,
    // item, key. Options such as -r and -a after read are not taken for names. In the last case
    // items=1 and mykey=2 are assignments, yet nothing is reported, so a name that merely contains
    // item or key must not match.
    const TextCase cases[] = {
        { "assignments", "item=1\nkey+=x\nargs[2]=y\n", "args item key " },
        { "loops, reads and declarations", "for file in *; do :; done\nread -r -a text_row fmt\nlocal try\n",
            "file fmt text_row try " },
        { "uses, other names and expansions are not", "echo $item ${key}\nitems=1\nmykey=2\n$display=3\n", "" },
    };
    expectEachCase(cases, [](const std::string& source) {
        std::string out;
        for (const auto& name : bashdb::namesTheProgramSets(source))
            out += name + " ";
        return out;
    });
}

TEST(BashdbVariables, RealDeclareListingKeepsValuesWhole)
{
    const Json records = variables(readDataFile("bash-declare.txt"));
    // In a declare listing the word declare and its flags stay part of the record name, so lookups
    // have to spell them out.
    EXPECT_EQ(valueOf(records, "declare -- q")->toString(), R"("say \"hi\" \\ ok")");
    EXPECT_EQ(valueOf(records, "declare -- x")->toString(), R"("It's")");
    EXPECT_EQ(valueOf(records, "declare -A h")->toArray().size(), 3u);
    EXPECT_EQ(valueOf(records, "declare -- path")->toString(), R"("/usr/bin")");
}

TEST(BashdbVariables, NameRulesShowAllAndTheScriptsList)
{
    // Holds names of several kinds: some hidden by default (BASH_VERSION, COLUMNS, QV_FILE), two
    // that stay hidden even with show-all (_Dbg_stack, args), and ordinary ones. ZED, _under,
    // alpha is code unit order: Z is 5A, _ is 5F, a is 61.
    const std::string listing = "BASH_VERSION=x\nCOLUMNS=80\nQV_FILE=/a\n_Dbg_stack=1\nargs=2\nPATH=/bin\nHOME=/h\n"
                                "PWD=/w\nZED=1\n_under=2\nalpha=3\n";
    // The entry without a name checks that it is passed over while HOME and PWD beside it still
    // count.
    const std::string tmp = R"j([{"name":"HOME"},{"name":"PWD"},{"other":1}])j";
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const Case cases[] = {
        { "default", {}, "HOME PATH PWD ZED _under alpha " },
        { "show-all only for exactly 1", { { "QV_DEBUGGER_VARIABLES_SHOW_ALL", "true" } },
            "HOME PATH PWD ZED _under alpha " },
        { "show-all", { { "QV_DEBUGGER_VARIABLES_SHOW_ALL", "1" } },
            "BASH_VERSION COLUMNS HOME PATH PWD QV_FILE ZED _under alpha " },
        { "listed names left out", { { "QV_VARIABLES_TMP", tmp } }, "PATH ZED _under alpha " },
        { "listed names stay with show-all", { { "QV_VARIABLES_TMP", tmp }, { "QV_DEBUGGER_VARIABLES_SHOW_ALL", "1" } },
            "BASH_VERSION COLUMNS HOME PATH PWD QV_FILE ZED _under alpha " },
        { "invalid list drops nothing", { { "QV_VARIABLES_TMP", "[{\"name\":" } }, "HOME PATH PWD ZED _under alpha " },
        { "a list of other shape drops nothing", { { "QV_VARIABLES_TMP", R"j([["HOME"]])j" } },
            "HOME PATH PWD ZED _under alpha " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(variables(listing, c.environment)), c.expected);
    }
}

TEST(BashdbVariables, ValueShapes)
{
    // A value is read first and the rest of its line is judged afterwards. In the first case the
    // value of a stops at the closing quote; the left-over " z" is no assignment at a line start,
    // so the listing ends and b is not reported. An unquoted element has no such end: it takes
    // everything up to the line end, so [1]=b and the closing parenthesis become part of element
    // 0.
    const TextCase cases[] = {
        { "escaped double quote",
            R"(a="x\"y" z)"
            "\nb=1\n",
            R"j([{"name":"a","value":"\"x\\\"y\""}])j" },
        { "dollar quote with escaped quote", "y=$'a\\'b'\n", R"j([{"name":"y","value":"$'a\\'b'"}])j" },
        { "unquoted element swallows the rest of its line", "arr=([0]=a [1]=b)\n",
            R"j([{"name":"arr","value":[{"name":"0","value":"a [1]=b)"}]}])j" },
        { "empty and spaced arrays", "a=()\nb=( [0]=\"x\" )\n",
            R"j([{"name":"a","value":[]},{"name":"b","value":[{"name":"0","value":"\"x\""}]}])j" },
        { "dollar-quoted key", "h=([$'a\\tb']=1 )\n",
            R"j([{"name":"h","value":[{"name":"$'a\\tb'","value":"1 )"}]}])j" },
        { "a line starting with a blank ends the listing", "a=1\n b=2\nc=3\n", R"j([{"name":"a","value":"1"}])j" },
        { "a line without = ends the listing", "a=1\nfunc ()\nc=3\n", R"j([{"name":"a","value":"1"}])j" },
        { "input ending after =", "a=1\nb=", R"j([{"name":"a","value":"1"},{"name":"b","value":""}])j" },
        { "unclosed quote runs to the end", "a='abc\nb=2\n", R"j([{"name":"a","value":"'abc\nb=2\n"}])j" },
        { "sorted by code units", "b=1\nB=2\n_=3\n",
            R"j([{"name":"B","value":"2"},{"name":"_","value":"3"},)j"
            R"j({"name":"b","value":"1"}])j" },
    };
    expectEachCase(cases, [](const std::string& input) { return compact(variables(input)); });
}

TEST(BashdbVariables, DeepNestingDoesNotExhaustTheStack)
{
    // Opens 100,000 lists and closes none, about 500,000 characters. Only the top-level name is
    // checked, as the value's shape at that depth is not the point.
    std::string deep = "a=";
    for (int i = 0; i < 100000; ++i)
        deep += "([0]=";
    EXPECT_EQ(names(variables(deep + "\n")), "a ");
}
