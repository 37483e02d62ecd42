#include "tools/common/text_encoding.h"
#include "tools/framlex/stack_parser.h"

#include <gtest/gtest.h>

namespace qv::tools::framlex {
namespace {

TEST(StackParser, RewritesStopReasons)
{
    struct Case {
        const char* reason;
        const char* text;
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
    EXPECT_EQ(toUtf8(titleCase(u"THE Call to main_loop is in x86_64")), "the Call to main_loop is in x86_64");
}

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

TEST(StackParser, StopReportsGiveNoAnswer)
{
    EXPECT_FALSE(parseStack(u"* thread #1\nProcess 12 stopped\n"));
    EXPECT_FALSE(parseStack(u"   ->  26  \tprintf(x);\n"));
    EXPECT_TRUE(parseStack(u"Process 12 stopped and more\n"));
    EXPECT_EQ(writeJson(*parseStack(u"")), "[]");
}

} // namespace
} // namespace qv::tools::framlex
