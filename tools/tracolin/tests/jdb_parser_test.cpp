/*
 * Checks the jdb parsers for stack listings and local variables, and the resolver that turns a
 * bare Java file name into a path. The where tests share a fixture with a project folder and a
 * temporary folder, because the parser remembers its last answer there and fills later listings
 * from it. Within a test the order of calls therefore matters: an earlier where decides what a
 * later one can add. The variables tests need no such state and use a plain fake run.
 */
#include "test_support.h"
#include "tools/common/private_files.h"
#include "tools/tracolin/jdb_parser.h"
#include "tools/tracolin/md5.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv::tracolin;
using namespace qv::tracolin::test;
using qv::tools::Json;

namespace {

// A run of "jdb where" inside a project folder, with its private temporary folder.
struct JdbRun {
    // Both folders live as long as the fixture, so answers remembered in tmp carry over between
    // where calls of one test but not to another test.
    TempDir project;
    TempDir tmp;

    JdbRun()
    {
        std::filesystem::create_directories(project.path() + "/com/acme");
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before any lookup.
        std::ofstream(project.path() + "/com/acme/Main.java") << "package com.acme;\n";
    }

    // The prompt, such as "main[1] ", tells the parser the current thread and frame. file is the
    // source path under which the answer is remembered; two calls with the same path share it.
    Json where(const std::string& input, const std::string& prompt, const std::string& file = "/p/com/acme/Main.java")
    {
        FakeRun run(input, { "tracolin", "jdb", "where", prompt });
        run.context.currentDirectory = project.path();
        run.environment = { { "QV_TMPDIR", tmp.path() }, { "QV_FILENAME", "Main.java" }, { "QV_FILE", file } };
        return jdb::where(run.context);
    }
};

// Writes each frame as thread[number], followed by * when current is true, - when it is false, and
// nothing when the member is absent. thread and frame_number must be present in each frame.
std::string summary(const Json& frames)
{
    std::string out;
    for (const auto& f : frames.toArray()) {
        const Json* current = f.find("current");
        out += f.find("thread")->toString() + "[" + std::to_string(f.find("frame_number")->toInteger()) + "]"
            + (current ? (current->toBool() ? "*" : "-") : "") + " ";
    }
    return out;
}

} // namespace

TEST(JdbWhere, RealListingOfAllThreadsGivesFramesWithResolvedFiles)
{
    JdbRun run;
    const Json frames = run.where(readDataFile("jdb-where-all.txt"), "main[1] ");
    EXPECT_EQ(summary(frames),
        "main[1]* main[2] main[3] Reference Handler[1] Reference Handler[2] "
        "Reference Handler[3] Finalizer[1] Finalizer[2] Finalizer[3] Finalizer[4] "
        "Common-Cleaner[1] Common-Cleaner[2] Common-Cleaner[3] Common-Cleaner[4] "
        "Common-Cleaner[5] ");
    const auto& f = frames.toArray();
    // Line numbers are text here ("10"), unlike the frame number. The file is the full path in the
    // project folder, since the package com.acme leads to an existing Main.java.
    EXPECT_EQ(compact(f[0]),
        R"({"thread":"main","frame_number":1,"name":"com.acme.Main.inner","file":")" + run.project.path()
            + R"(/com/acme/Main.java","line":"10","current":true})");
    EXPECT_EQ(f[2].find("name")->toString(), "com.acme.Main.main");
    EXPECT_EQ(f[2].find("line")->toString(), "18");
    // A native method has no location; the system threads and java.* frames keep the bare file name.
    EXPECT_EQ(f[3].find("file"), nullptr);
    EXPECT_EQ(f[4].find("file")->toString(), "Reference.java");
    EXPECT_EQ(f[13].find("file")->toString(), "Thread.java");
}

TEST(JdbWhere, ABlockStartingAboveFrameOneIsFilledFromThePreviousAnswer)
{
    JdbRun run;
    // Called for its side effect: it stores the answer that the next calls start from.
    run.where(readDataFile("jdb-where.txt"), "main[1] ");
    // The usual "where" prints no thread header: the prompt's thread is the listing's.
    EXPECT_EQ(summary(run.where(readDataFile("jdb-where.txt"), "main[1] ")), "main[1]* main[2] main[3] ");
    // After "up 2" jdb lists the stack from frame 3.
    const Json frames = run.where(readDataFile("jdb-where-up2.txt"), "main[3] ");
    // Frames 1 and 2 come from the remembered answer and are marked as not current, although frame
    // 1 was current when it was stored. Frame 3 is from the new listing and matches the prompt.
    EXPECT_EQ(summary(frames), "main[1]- main[2]- main[3]* ");
    EXPECT_EQ(frames.toArray()[1].find("name")->toString(), "com.acme.Main.middle");

    // The same block starting at frame 1 takes nothing from before.
    EXPECT_EQ(summary(run.where("main:\n  [1] A.b (A.java:1)\n", "main[1]")), "main[1]* ");
}

TEST(JdbWhere, PreviousAnswerIsKeptPerSourcePathAndOnlyInAPrivateFolder)
{
    JdbRun run;
    // Without a prompt there is no thread name and no current frame, so the summaries below start
    // with an empty thread, and the new frame 3 carries no mark.
    run.where(readDataFile("jdb-where.txt"), "", "/one/Main.java");
    // Another Main.java in another folder does not see the first one's stack.
    EXPECT_EQ(summary(run.where(readDataFile("jdb-where-up2.txt"), "", "/two/Main.java")), "[3] ");
    // This must follow the first call: frames 1 and 2 can only come from the answer stored for
    // /one/Main.java.
    EXPECT_EQ(summary(run.where(readDataFile("jdb-where-up2.txt"), "", "/one/Main.java")), "[1]- [2]- [3] ");

    const std::string answerFile = run.tmp.path() + "/.qv_java_tmp_" + md5Hex("/one/Main.java") + ".json";
    // A stored answer that starts with "[{" is an array with at least one frame; an absent or
    // refused file would show as "missing".
    EXPECT_EQ(qv::tools::readPrivateFile(answerFile).value_or("missing").substr(0, 2), "[{");

    // Empty input answers [] and still replaces the remembered answer.
    EXPECT_EQ(compact(run.where("", "", "/one/Main.java")), "[]");
    EXPECT_EQ(qv::tools::readPrivateFile(answerFile), "[]");

    // A folder others can write to is not used at all.
    ASSERT_EQ(::chmod(run.tmp.path().c_str(), 0777), 0);
    run.where(readDataFile("jdb-where.txt"), "", "/three/Main.java");
    EXPECT_FALSE(std::filesystem::exists(run.tmp.path() + "/.qv_java_tmp_" + md5Hex("/three/Main.java") + ".json"));
    // Restores the private mode, because the link check below needs a folder that the parser is
    // willing to write to.
    ASSERT_EQ(::chmod(run.tmp.path().c_str(), 0700), 0);

    // A link planted at the answer's name is replaced, never written through.
    const std::string target = run.tmp.path() + "/target";
    std::ofstream(target) << "keep";
    const std::string planted = run.tmp.path() + "/.qv_java_tmp_" + md5Hex("/four/Main.java") + ".json";
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    run.where(readDataFile("jdb-where.txt"), "", "/four/Main.java");
    std::ifstream in(target);
    // Writing through the link would have replaced this content with the JSON answer.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST(JdbWhere, FrameLineShapes)
{
    JdbRun run;
    // Frame 4 comes before any header and so gets the thread of the prompt. The listing starts
    // above frame 1, but nothing was remembered in this new folder, so nothing is filled in. The
    // thousands separator is dropped from 1,234, while a location with two colons, an empty one or
    // "native method" gives neither file nor line.
    const Json frames = run.where("  [4] a.B.c (Big.java:1,234)\n"
                                  "Thread-1:\n"
                                  "  [1] x.Y.z (native method)\n"
                                  "  [2] x.Y.w (Y.java:1:2)\n"
                                  "  [3] x.Y.v ()\n"
                                  "not a frame\n",
        "Thread-1[2]");
    EXPECT_EQ(summary(frames), "Thread-1[4] Thread-1[1] Thread-1[2]* Thread-1[3] ");
    const auto& f = frames.toArray();
    EXPECT_EQ(f[0].find("line")->toString(), "1234");
    EXPECT_EQ(f[0].find("file")->toString(), "Big.java");
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(f[i].find("file"), nullptr);
        EXPECT_EQ(f[i].find("line"), nullptr);
    }
}

TEST(JdbSourceResolver, FollowsThePackageFoldersAndAsksOncePerPath)
{
    TempDir base;
    std::filesystem::create_directories(base.path() + "/com/acme");
    std::ofstream(base.path() + "/com/acme/Main.java") << "";
    jdb::SourceResolver resolver(base.path());
    // The package part of the method name, com.acme, becomes the folders com/acme under the base.
    // When a step fails, as in the next four calls, the bare file name comes back: no such file,
    // no such folder, no package, or a thread other than main.
    EXPECT_EQ(resolver.resolve("Main.java", "com.acme.Main.main", "main"), base.path() + "/com/acme/Main.java");
    EXPECT_EQ(resolver.resolve("Other.java", "com.acme.Other.run", "main"), "Other.java");
    EXPECT_EQ(resolver.resolve("Main.java", "org.x.Main.main", "main"), "Main.java"); // org is missing
    EXPECT_EQ(resolver.resolve("Main.java", "Main", "main"), "Main.java");
    EXPECT_EQ(resolver.resolve("Main.java", "com.acme.Main.main", "Finalizer"), "Main.java");

    // Answers come from the cache once a path was asked about.
    std::filesystem::remove(base.path() + "/com/acme/Main.java");
    // The file is gone by now, so a fresh look at the disk would give the bare name.
    EXPECT_EQ(resolver.resolve("Main.java", "com.acme.Main.main", "main"), base.path() + "/com/acme/Main.java");
}

TEST(JdbVariables, RealLocalsGiveParametersTypesAndJoinedStrings)
{
    FakeRun run(readDataFile("jdb-locals.txt"));
    // Parameters carry a kind, other locals have none. The string in text spans two lines of the
    // listing and is joined with a line feed, which compact shows as \n.
    EXPECT_EQ(compact(jdb::variables(run.context)),
        R"([{"name":"who","value":"\"World\"","kind":"parameter"},)"
        R"({"name":"depth","value":"2","kind":"parameter"},)"
        R"({"name":"text","value":"\"Hello\\nWorld\""},)"
        R"({"name":"nums","value":"int[3]"},)"
        R"({"name":"box","value":"com.acme.Main"}])");

    FakeRun main(readDataFile("jdb-locals-up2.txt"));
    EXPECT_EQ(
        compact(jdb::variables(main.context)), R"([{"name":"args","value":"java.lang.String[0]","kind":"parameter"}])");
}

TEST(JdbVariables, SkipsOtherLinesAndDropsAnUnclosedString)
{
    // "weird line" is no single name, so that line is skipped and n after it is still read. The
    // string of s has no closing quote, so s and the lines it took in are dropped, while the
    // records before it stay.
    FakeRun run("No local variables\n"
                "x = \"a/b \"q\"\"\n" // jdb prints inner quotes as they are
                "weird line = 3\n"
                "n = 5\n"
                "s = \"never closed\n"
                "more\n");
    EXPECT_EQ(
        compact(jdb::variables(run.context)), R"([{"name":"x","value":"\"a/b \\\"q\\\"\""},{"name":"n","value":"5"}])");
}
