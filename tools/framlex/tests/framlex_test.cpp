// Runs the built program over transcripts of real lldb sessions (tests/data/record.sh made them).
#include "testsupport/tool_process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using qv::testing::ProcessResult;
using qv::testing::runProcess;

// Binary mode hands the recorded bytes, line breaks included, to the program unchanged. A file
// that cannot be opened gives an empty string, not an error, so the name must match a file in
// QV_TEST_DATA_DIR.
std::string transcript(const std::string& name)
{
    std::ifstream file(std::string(QV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The program path leads the list because runProcess takes the command and its arguments in one
// vector. Nothing is checked here; exit code and output are left to the calling test.
ProcessResult runFramlex(const std::vector<std::string>& arguments, const std::string& input)
{
    std::vector<std::string> command { FRAMLEX_PATH };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, input);
}

// Compared in full, so the empty line at the end counts. The program writes it to standard output,
// not standard error, and exits with 1.
const char* const Usage = "Usage: framlex [--variables] [--stack] [--print-var]\n"
                          "This utility processes output from the lldb debugger into JSON format.\n\n";

// The JSON is compared as text, so key order matters as well as content. raw_value comes first
// where the line held an address, and an address with no text after it serves as value too, as for
// argv. In origin and values the value key stands last, because the parser adds a child list only
// after reading the children.
TEST(Framlex, VariablesOfACProgram)
{
    const ProcessResult result = runFramlex({ "--variables" }, transcript("variables_main.txt"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput,
        R"([{"name":"argc","value":"1","type":"int","kind":"parameter"},)"
        R"({"raw_value":"0x00007fffffffe698","name":"argv","value":"0x00007fffffffe698","type":"char **","kind":"parameter"},)"
        R"({"name":"number","value":"42","type":"int","kind":"variable"},)"
        R"({"raw_value":"0x0000555555556004","name":"text","value":"\"hello\"","type":"char *","kind":"variable"},)"
        R"({"name":"origin","type":"point","kind":"variable","value":[{"name":"x","value":"1"},{"name":"y","value":"2"},)"
        R"({"raw_value":"0x000055555555600a","name":"label","value":"\"origin\""}]},)"
        R"({"name":"values","type":"int[3]","kind":"variable","value":[{"name":"0","value":"7"},{"name":"1","value":"8"},)"
        R"({"name":"2","value":"9"}]},)"
        R"({"raw_value":"0x00007fffffffe550","name":"where","value":"0x00007fffffffe550","type":"point *","kind":"variable"},)"
        R"({"name":"result","value":"0","type":"int","kind":"variable"}])");
}

// In the first row p already has its address as value when its children are read, so the list
// takes that key's place and the address moves to description. The backtrace in the last row
// yields no record, which is an empty array with exit code 0, not an error.
TEST(Framlex, VariablesWithPointerChildrenElisionAndReturnValue)
{
    struct Case {
        const char* file;
        // Null means that the output is not compared as a whole, only searched for the record of
        // origin.
        const char* json;
    };
    // clang-format off
    const Case cases[] = {
        { "variables_pointer_children.txt",
            R"([{"raw_value":"0x00007fffffffe550","name":"p","value":[{"name":"x","value":"1"},{"name":"y","value":"2"},)"
            R"({"raw_value":"0x000055555555600a","name":"label","value":"\"origin\""}],"type":"point *","kind":"parameter",)"
            R"("description":"0x00007fffffffe550"},)"
            R"({"name":"scale","value":"42","type":"int","kind":"parameter"},)"
            R"({"name":"total","value":"0","type":"int","kind":"variable"}])" },
        { "variables_truncated.txt",
            R"([{"name":"values","type":"int[3]","kind":"variable","value":[{"name":"0","value":"7"},{"name":"1","value":"8"},)"
            R"({"name":"..."}]}])" },
        { "variables_one_line.txt", nullptr },
        { "variables_static.txt", R"([{"name":"counter","value":"3","type":"int","kind":"static"}])" },
        { "finish_return_value.txt",
            R"([{"name":"$0","display_name":"Return Value","value":"129","type":"int","kind":"return_value"}])" },
        { "bt_breakpoint.txt", "[]" },
    };
    // clang-format on
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        const ProcessResult result = runFramlex({ "--variables" }, transcript(row.file));
        EXPECT_EQ(result.exitCode, 0);
        if (row.json)
            EXPECT_EQ(result.standardOutput, row.json);
        else // one-line summaries stay values
            EXPECT_NE(result.standardOutput.find(R"x("name":"origin","value":"(x = 1, y = 2, label = \"origin\")")x"),
                std::string::npos);
    }
}

// Each of the five frames repeats the stop reason of its thread, while current is 1 only for frame
// 0. The record of _start has no line key, and its file is the program name instead of a source
// file.
TEST(Framlex, StackAfterABreakpointAndAStep)
{
    const ProcessResult breakpoint = runFramlex({ "--stack" }, transcript("bt_breakpoint.txt"));
    EXPECT_EQ(breakpoint.exitCode, 0);
    EXPECT_EQ(breakpoint.standardOutput,
        R"([{"thread":"1","frame_number":0,"name":"sum","current":1,"thread_description":"sample","file":"sample.c",)"
        R"("line":"14","stop_reason":"Stopped at Breakpoint 1.1","stop_type":"breakpoint"},)"
        R"({"thread":"1","frame_number":1,"name":"main","current":0,"thread_description":"sample","file":"sample.c",)"
        R"("line":"25","stop_reason":"Stopped at Breakpoint 1.1","stop_type":"breakpoint"},)"
        R"({"thread":"1","frame_number":2,"name":"__libc_start_call_main","current":0,"thread_description":"sample",)"
        R"("file":"libc_start_call_main.h","line":"58","stop_reason":"Stopped at Breakpoint 1.1","stop_type":"breakpoint"},)"
        R"({"thread":"1","frame_number":3,"name":"__libc_start_main_impl","current":0,"thread_description":"sample",)"
        R"("file":"libc-start.c","line":"360","stop_reason":"Stopped at Breakpoint 1.1","stop_type":"breakpoint"},)"
        R"({"thread":"1","frame_number":4,"name":"_start","current":0,"thread_description":"sample","file":"sample",)"
        R"("stop_reason":"Stopped at Breakpoint 1.1","stop_type":"breakpoint"}])");

    const ProcessResult step = runFramlex({ "--stack" }, transcript("bt_step_over.txt"));
    EXPECT_EQ(step.exitCode, 0);
    // The brace at the end of the searched text also checks that stop_type closes the record.
    EXPECT_NE(
        step.standardOutput.find(R"("line":"15","stop_reason":"Step Over","stop_type":"step"})"), std::string::npos);
}

// A stop report must differ from a text without frames: here the program prints nothing and exits
// with 1, while empty input gives "[]" and 0.
TEST(Framlex, StackOfAStopReportEndsWithoutAnswer)
{
    for (const char* file : { "run_stop.txt", "finish_return_value.txt" }) {
        SCOPED_TRACE(file);
        const ProcessResult result = runFramlex({ "--stack" }, transcript(file));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardOutput, "");
    }
}

// The second run reads the JSON the first one wrote, so this also checks that the two modes fit
// together. The cast joins the type and raw_value of the last record.
TEST(Framlex, PrintVarCastsTheLastRecord)
{
    const ProcessResult variables = runFramlex({ "--variables" }, transcript("variable_pointer.txt"));
    // Ends the test on failure, because the next run needs this output as its input.
    ASSERT_EQ(variables.exitCode, 0);
    const ProcessResult cast = runFramlex({ "--print-var" }, variables.standardOutput);
    EXPECT_EQ(cast.exitCode, 0);
    EXPECT_EQ(cast.standardOutput, "(point *)0x00007fffffffe550");

    // The last record here is result, an int without raw_value. Addresses in earlier records, such
    // as that of where, are not used in its place, so no cast is printed.
    const ProcessResult noAddress
        = runFramlex({ "--print-var" }, runFramlex({ "--variables" }, transcript("variables_main.txt")).standardOutput);
    EXPECT_EQ(noAddress.exitCode, 1);
    EXPECT_EQ(noAddress.standardOutput, "");
}

// The rows fix the order of the checks. Without an argument the usage text wins even over bad
// input; with one, input that is not UTF-8 gives exit code 2 before an unknown mode is reported.
// The byte \xff never occurs in UTF-8, and a\xc3 breaks off inside a two-byte character. A failing
// --print-var leaves both streams empty.
TEST(Framlex, UsageAndInputErrors)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
        std::string output;
        std::string error;
    };
    // clang-format off
    const Case cases[] = {
        { "no argument",                {},                "\xff",  1, Usage, "" },
        { "unknown mode",               { "--frames" },    "text",  1, Usage, "" },
        { "unknown mode, bad input",    { "--frames" },    "\xff",  2, "",    "Error: no input data.\n" },
        { "variables, bad input",       { "--variables" }, "a\xc3", 2, "",    "Error: no input data.\n" },
        { "empty input",                { "--stack" },     "",      0, "[]",  "" },
        { "print-var of no JSON",       { "--print-var" }, "[",     1, "",    "" },
        { "print-var of an empty array", { "--print-var" }, "[]",   1, "",    "" },
        { "print-var of an object",     { "--print-var" }, R"({"type":"int","raw_value":"0x1"})", 1, "", "" },
        { "print-var, last not object", { "--print-var" }, R"([{"type":"int","raw_value":"0x1"},2])", 1, "", "" },
        { "print-var, only last counts", { "--print-var" },
            R"([{"type":"int","raw_value":"0x1"},{"type":"char *","raw_value":"0x20"}])", 0, "(char *)0x20", "" },
        { "extra arguments ignored",    { "--variables", "x" }, "ARG: (int) a = 1", 0,
            R"([{"name":"a","value":"1","type":"int","kind":"parameter"}])", "" },
    };
    // clang-format on
    for (const Case& row : cases) {
        // The rows share the assertions below, so only this trace tells which one failed.
        SCOPED_TRACE(row.name);
        const ProcessResult result = runFramlex(row.arguments, row.input);
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_EQ(result.standardOutput, row.output);
        EXPECT_EQ(result.standardError, row.error);
    }
}

} // namespace
