/*
 * Checks the stack parser by calling its functions directly, without starting the program. UTF-8
 * test text goes through toUtf16 on the way in, and results come back through toUtf8 or writeJson,
 * so the assertions compare ordinary strings. Most inputs are written by hand to hold one special
 * case each; the C++ frame names come from recorded backtraces. The tests share no state and can
 * run in any order.
 */
#include "tools/common/text_encoding.h"
#include "tools/framlex/stack_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qv::tools::framlex {
namespace {

// A reason of no known kind changes only before its first colon: "the end: of a day" becomes "the
// End: of a day", while "the end of a day" has no colon and stays whole. "step in" keeps its small
// word in lower case, and the row with "über" shows that upper-casing is not limited to ASCII.
TEST(StackParser, RewritesStopReasons)
{
    struct Case {
        const char* reason;
        const char* text;
        // An empty string stands for a type of nullopt, which value_or("") below turns into the
        // same text.
        const char* type;
    };
    // clang-format off
    const Case cases[] = {
        { "breakpoint 1.1",                    "Stopped at Breakpoint 1.1",          "breakpoint" },
        { "signal SIGSTOP",                    "Signal SIGSTOP",                     "signal" },
        { "EXC_BAD_ACCESS (code=1)",           "EXC_BAD_ACCESS (code=1)",            "error" },
        { "step over",                         "Step Over",                          "step" },
        { "step in",                           "Step in",                            "step" },
        { "watchpoint 1: old value: 0",        "Watchpoint 1: old value: 0",         "" },
        { "the end of a day",                  "the end of a day",                   "" },
        { "the end: of a day",                 "the End: of a day",                  "" },
        { ":leading colon",                    ":leading colon",                     "" },
        { "exec",                              "exec",                               "" },
        { "breakpoint über 2",                 "Stopped at Breakpoint Über 2",       "breakpoint" },
    };
    // clang-format on
    for (const Case& row : cases) {
        SCOPED_TRACE(row.reason);
        const StopReason rewritten = rewriteStopReason(toUtf16(row.reason));
        EXPECT_EQ(toUtf8(rewritten.text), row.text);
        EXPECT_EQ(rewritten.type.value_or(""), row.type);
    }
    // Small words are lowered even when they arrive in capitals, so THE becomes "the". main_loop
    // and x86_64 are not made of lower-case letters alone and stay as they are.
    EXPECT_EQ(toUtf8(titleCase(u"THE Call to main_loop is in x86_64")), "the Call to main_loop is in x86_64");
}

// One text covers what is kept and what is reset from thread to thread. Description and stop
// reason belong to a single thread, so thread 3 has neither. The stop type carries over: "trace"
// sets none and thread 3 gives no reason, yet both keep "signal" from thread 1.
TEST(StackParser, ReadsThreadsAndFrames)
{
    const char* text = "    frame #9: 0x0000000000000001 early`before_any_thread\n"
                       "* thread #1, queue = 'main-queue', stop reason = signal SIGSEGV\r\n"
                       "  * frame #0: 0x00000000000000aa libfoo.so`crash + 12\r\n"
                       "    frame #1: 0x00000000000000bb app`run(x=1) at dir with blanks/run.c:7\n"
                       "  thread #2, name = 'worker', stop reason = trace\n"
                       "    frame #0: 0x00000000000000cc app`wait at C:12/w.c:3:9 [opt]\n"
                       "  thread #3\n"
                       "    frame #0: 0x00000000000000dd app`idle\n";
    const std::optional<Json> frames = parseStack(toUtf16(text));
    ASSERT_TRUE(frames);
    EXPECT_EQ(writeJson(*frames),
        R"([{"thread":"1","frame_number":0,"name":"crash","current":1,"thread_description":"main-queue","file":"libfoo.so",)"
        R"("stop_reason":"Signal SIGSEGV","stop_type":"signal"},)"
        R"({"thread":"1","frame_number":1,"name":"run","current":0,"thread_description":"main-queue",)"
        R"("file":"dir with blanks/run.c","line":"7","stop_reason":"Signal SIGSEGV","stop_type":"signal"},)"
        R"({"thread":"2","frame_number":0,"name":"wait","current":0,"thread_description":"worker","file":"C:12/w.c",)"
        R"("line":"3","stop_reason":"trace","stop_type":"signal"},)"
        R"({"thread":"3","frame_number":0,"name":"idle","current":0,"file":"app","stop_type":"signal"}])");
}

// Real backtraces through a template called by std::invoke, an operator and a lambda, built by g++ and by
// clang++: lldb writes the argument values over the first parenthesised group after the base name.
TEST(StackParser, CppFramesAreNamedWithoutTheirArgumentValues)
{
    // Innermost frame first, as in the backtrace. The parentheses inside the template arguments
    // and return types belong to the names and must survive.
    const std::vector<std::string> shared
        = { "Box::operator+=", "void touch<int>", "void std::__invoke_impl<void, void (*)(int*), int*>",
              "std::__invoke_result<void (*)(int*), int*>::type std::__invoke<void (int*), int*>",
              "std::invoke_result<void (*)(int*), int*>::type std::invoke<void (int*), int*>" };
    // Only the name of the lambda differs: the gcc build shows a bare "operator()", the clang
    // build puts main::$_0 before it.
    for (const auto& [compiler, lambda] : { std::pair { "gcc", "operator()" }, { "clang", "main::$_0::operator()" } }) {
        SCOPED_TRACE(compiler);
        std::ifstream file(std::string(QV_TEST_DATA_DIR) + "/bt_templates_" + compiler + ".txt", std::ios::binary);
        const std::string text { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        const std::optional<Json> frames = parseStack(toUtf16(text));
        ASSERT_TRUE(frames);
        std::vector<std::string> names;
        for (const Json& frame : frames->toArray())
            names.push_back(frame.find("name")->toString());
        std::vector<std::string> expected = shared;
        // The lambda follows the five shared frames, which puts it at index 5; its callers come
        // after it.
        expected.insert(
            expected.end(), { lambda, "main", "__libc_start_call_main", "__libc_start_main_impl", "_start" });
        EXPECT_EQ(names, expected);
        // Index 2 is std::__invoke_impl, so the file is a library header, not the sample. Index 5
        // is the lambda.
        EXPECT_EQ(frames->toArray()[2].find("file")->toString(), "invoke.h");
        EXPECT_EQ(frames->toArray()[5].find("line")->toString(), "23");
    }
}

// The argument list cannot be found by taking the first parenthesis. In std::function<void
// (int)>::operator()(this=0x1, __args=1) the first pair sits in a template argument, the second
// belongs to the operator's name, and only the third is cut, along with the const after it. The
// "<" of operator< and operator<< must not count as an opening template bracket.
TEST(StackParser, FunctionNames)
{
    // clang-format off
    const std::pair<const char16_t*, const char*> cases[] = {
        { u"sum(p=0x1, scale=42)",                             "sum" },
        { u"main",                                             "main" },
        { u"foo(int) const",                                   "foo" },
        { u"main::$_0::operator()(int) const",                 "main::$_0::operator()" },
        { u"Box::operator<(this=0x1, other=0x2)",             "Box::operator<" },
        { u"bool std::operator<< <char>(os=0x1, s=\"a\")",    "bool std::operator<< <char>" },
        { u"Vec<Vec<int> >::size(this=0x1)",                   "Vec<Vec<int> >::size" },
        { u"std::function<void (int)>::operator()(this=0x1, __args=1) const", "std::function<void (int)>::operator()" },
    };
    // clang-format on
    for (const auto& [function, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(toUtf8(functionName(function)), name);
    }
}

// These assertions look at whether the optional holds a value; an empty array still counts as an
// answer.
TEST(StackParser, StopReportsGiveNoAnswer)
{
    // The stop line decides even after a thread line has been read.
    EXPECT_FALSE(parseStack(u"* thread #1\nProcess 12 stopped\n"));
    EXPECT_FALSE(parseStack(u"   ->  26  \tprintf(x);\n"));
    // Words after "stopped" make it an ordinary line, which is skipped.
    EXPECT_TRUE(parseStack(u"Process 12 stopped and more\n"));
    EXPECT_EQ(writeJson(*parseStack(u"")), "[]");
}

} // namespace
} // namespace qv::tools::framlex
