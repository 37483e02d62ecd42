/*
 * Tests the program from outside and its parts from inside. Most tests write a small project into
 * a temporary folder, run the built program on it and compare the answer line; the parameterised
 * ones also hand that line to a real compiler and run the result. The framework tests call run or
 * SourceCollector directly, because only there can the frameworks folder be replaced by a
 * temporary one.
 */
#include "testsupport/tool_process.h"
#include "tools/hedrix/hedrix.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv::tools::hedrix {
namespace {

using qv::testing::findProgram;
using qv::testing::ProcessResult;
using qv::testing::runProcess;
using qv::testing::TemporaryFolder;

// Relative names such as main.c are looked up from folder, so tests that use them must pass the
// project's path. With an absolute file name it can be left out.
ProcessResult runHedrix(const std::vector<std::string>& arguments, const std::string& folder = {})
{
    std::vector<std::string> command { HEDRIX_PATH };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, {}, folder);
}

// Blanks do not separate, so "my shape.cpp" stays one item.
std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> items;
    std::stringstream stream(line);
    for (std::string item; std::getline(stream, item, separator);)
        items.push_back(item);
    return items;
}

// main.c reaches util.h and lib/x.h, which include each other; directives in comments and a comment opener
// inside a string must not change what is followed.
void writeCyclicProject(const TemporaryFolder& project)
{
    // The two includes outside comments are the only ones to follow. The string with the comment
    // opener stands before the include of util.h: if it were taken for a comment, that directive
    // would be lost. The program prints twice(21), which is 42, and then the string.
    project.write("main.c",
        "#include <stdio.h>\n"
        "#include \"lib/x.h\"\n"
        "// #include \"ghost.h\"\n"
        "/* #include \"ghost2.h\"\n"
        "#include \"ghost3.h\" */\n"
        "static const char *opener = \"/* not a comment\";\n"
        "#include \"util.h\"\n"
        "int main(void) { printf(\"%d %s\\n\", twice(x_value()), opener); return 0; }\n");
    project.write("util.h", "#pragma once\n#include \"lib/x.h\"\nint twice(int);\n");
    project.write("util.c", "#include \"util.h\"\nint twice(int v) { return 2 * v; }\n");
    // From lib/x.h this path becomes lib/../util.h and then util.h, which closes the cycle with
    // the include in util.h.
    project.write("lib/x.h", "#pragma once\n#include \"../util.h\"\nint x_value(void);\n");
    project.write("lib/x.c", "#include \"x.h\"\nint x_value(void) { return 21; }\n");
    // A missing header can still bring an implementation file, so ghost.c would show up in the
    // answer if the directive in the line comment were followed.
    project.write("ghost.c", "#include \"ghost.h\"\n");
}

// The walk reaches lib/x.h first and util.h through it. util.h includes lib/x.h, which is already
// listed, so util.h brings util.c; only then does lib/x.h bring lib/x.c. This gives util.c before
// lib/x.c although main.c names lib/x.h first.
TEST(Hedrix, FollowsCyclicIncludesInDiscoveryOrder)
{
    TemporaryFolder project;
    writeCyclicProject(project);
    const ProcessResult result = runHedrix({ "main.c" }, project.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "main.c:util.c:lib/x.c\n");

    // The start path is absolute, so the paths derived from it are too, and the option keeps those
    // in the project folder from being shortened.
    const ProcessResult absolute = runHedrix({ "--emit-absolute-paths", project.path() + "/main.c" });
    EXPECT_EQ(absolute.standardOutput,
        project.path() + "/main.c:" + project.path() + "/util.c:" + project.path() + "/lib/x.c\n");
}

using ProjectFiles = std::vector<std::pair<const char*, const char*>>;

// The header ends in hpp, so the C file beside it must not be chosen although it includes the
// header; its text does not compile, so a wrong choice would also break the build. The blank in
// the names checks that an item of the answer is not split there.
const ProjectFiles CppProject = {
    { "main.cpp",
        "#include <iostream>\n#include \"my shape.hpp\"\nint main() { std::cout << area(6, 7) << '\\n'; }\n" },
    { "my shape.hpp", "#pragma once\nint area(int, int);\n" },
    { "my shape.c", "#include \"my shape.hpp\"\nint broken = ;\n" },
    { "my shape.cpp", "#include \"my shape.hpp\"\nint area(int w, int h) { return w * h; }\n" },
};

// A program built as one unit: main.c includes the .c files themselves, so they must not be compiled again,
// while the header they include still brings its implementation file.
const ProjectFiles UnityProject = {
    { "main.c",
        "#include <stdio.h>\n#include \"parts/left.c\"\n#include \"right.c\"\n"
        "int main(void) { printf(\"%d\\n\", left() + right()); return 0; }\n" },
    { "parts/left.c", "#include \"../util.h\"\nint left(void) { return twice(10); }\n" },
    { "right.c", "int right(void) { return 22; }\n" },
    { "util.h", "#pragma once\nint twice(int);\n" },
    { "util.c", "#include \"util.h\"\nint twice(int v) { return 2 * v; }\n" },
};

// One project to build: mainFile is relative to the project folder, answer is the whole line with
// its line break, and output is what the built program must print.
struct BuildCase {
    const char* compiler;
    const char* mainFile;
    const ProjectFiles* files; // the cyclic project when null
    const char* answer;
    const char* output;
};

// One build per test, so that each stays short on a slow machine.
class HedrixBuild : public ::testing::TestWithParam<BuildCase> { };

// Proves that the answer is complete and free of duplicates: a source left out would leave a
// symbol undefined at the link, and one listed twice would define it twice.
TEST_P(HedrixBuild, AnswerBuildsWithTheCompiler)
{
    const BuildCase& row = GetParam();
    const std::string compiler = findProgram(row.compiler);
    if (compiler.empty())
        GTEST_SKIP() << row.compiler << " is not installed";
    TemporaryFolder project;
    if (!row.files)
        writeCyclicProject(project);
    else
        for (const auto& [path, text] : *row.files)
            project.write(path, text);
    const ProcessResult answer = runHedrix({ row.mainFile }, project.path());
    ASSERT_EQ(answer.exitCode, 0);
    EXPECT_EQ(answer.standardOutput, row.answer);
    std::vector<std::string> command { compiler };
    // The line break is cut off first, or it would become part of the last file name. The items
    // are passed on as separate arguments, so blanks in names need no quoting.
    for (const std::string& item : split(answer.standardOutput.substr(0, answer.standardOutput.size() - 1), ':'))
        command.push_back(item);
    command.insert(command.end(), { "-o", "program" });
    // Runs in the project folder, because the sources in the answer are relative and the program
    // is to be written there.
    const ProcessResult build = runProcess(command, {}, project.path());
    ASSERT_EQ(build.exitCode, 0) << answer.standardOutput << build.standardError;
    const ProcessResult program = runProcess({ project.path() + "/program" });
    // The projects reach 42 in different ways: 2 * 21, 6 * 7, and 2 * 10 + 22 for the one that
    // includes its C files.
    EXPECT_EQ(program.standardOutput, row.output);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Projects, HedrixBuild, ::testing::Values(
    BuildCase { "gcc", "main.c",   nullptr,       "main.c:util.c:lib/x.c\n",  "42 /* not a comment\n" },
    BuildCase { "g++", "main.cpp", &CppProject,   "main.cpp:my shape.cpp\n",  "42\n" },
    BuildCase { "gcc", "main.c",   &UnityProject, "main.c:util.c\n",          "42\n" }));
// clang-format on

TEST(Hedrix, ChoosesTheImplementationThatIncludesTheHeader)
{
    TemporaryFolder project;
    project.write("main.c", "#include \"util.h\"\n#include \"shape.hpp\"\n#include \"gone.h\"\n");
    project.write("util.h", "");
    // Has the right name but does not include util.h, so the search goes on to util.m, where
    // #import counts just as #include does.
    project.write("util.c", "#include \"other.h\"\n");
    project.write("util.m", "#import \"util.h\"\n");
    project.write("util.cc/keep", "a folder is never a candidate\n");
    project.write("shape.hpp", "");
    // Neither c nor m is an implementation extension for an hpp header, so including it does not
    // help these two files.
    project.write("shape.c", "#include \"shape.hpp\"\n");
    project.write("shape.m", "#include \"shape.hpp\"\n");
    // The extension fits, but the base name differs in case, so shape.hpp ends up without an
    // implementation file.
    project.write("Shape.cpp", "#include \"shape.hpp\"\n");
    // gone.h does not exist. It is still listed as a reached path, and the file beside it that
    // includes it is found.
    project.write("gone.c", "#include \"gone.h\"\n");

    const ProcessResult result = runHedrix({ "main.c" }, project.path());
    EXPECT_EQ(result.standardOutput, "main.c:util.m:gone.c\n");
}

TEST(Hedrix, GivenFileAndOptions)
{
    TemporaryFolder project;
    // The full path that write returns is needed for the absolute row of the table.
    const std::string lone = project.write("lone file.c", "int main(void) { return 0; }\n");
    project.write("only.h", "#include <stdio.h>\n");
    // A lone 0xE9 byte is not well-formed UTF-8, so the file counts as having no directives: the
    // answer keeps latin1.c but not util.c, which a readable include of util.h would bring.
    project.write("latin1.c", "#include \"util.h\"\n\xe9\n");
    project.write("util.h", "");
    project.write("util.c", "#include \"util.h\"\n");

    // The last two rows put the options where they are not recognised: the load option is not
    // directly before the file and the path option is not first, so both are ignored and the plain
    // source line is printed. The header and the missing file give an empty line.
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    // clang-format off
    const Case cases[] = {
        { { "lone file.c" },                                        "lone file.c\n" },
        { { "--emit-absolute-paths", lone },                        lone + "\n" },
        { { "only.h" },                                             "\n" },
        { { "missing.c" },                                          "\n" },
        { { "latin1.c" },                                           "latin1.c\n" },
        { { "--framework-load-commands-only", "lone file.c" },     "\n" },
        { { "--framework-load-commands-only", "--emit-absolute-paths", "lone file.c" }, "lone file.c\n" },
        { { "extra", "--framework-load-commands-only", "--emit-absolute-paths", "lone file.c" }, "lone file.c\n" },
    };
    // clang-format on
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arguments.back());
        const ProcessResult result = runHedrix(row.arguments, project.path());
        // The status is 0 even for the missing file; only a call without arguments gives 1.
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, row.output);
    }
}

// The program is started by HEDRIX_PATH, but the usage text shows only the last component of the
// name it was invoked by.
TEST(Hedrix, NoArgumentPrintsUsage)
{
    const ProcessResult result = runHedrix({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput,
        "Usage: hedrix [--emit-absolute-paths] [--framework-load-commands-only] <c/c++/objc file>\n");
}

TEST(Hedrix, ListsFrameworksThatExist)
{
    TemporaryFolder frameworks;
    // Only the .framework folder matters to the collector; the file inside is there so that the
    // folder exists.
    frameworks.write("Foundation.framework/Info.plist", "");
    frameworks.write("It's.framework/Info.plist", "");
    // This folder exists, so sys is kept out only by the rule that a framework name starts with a
    // capital letter.
    frameworks.write("sys.framework/Info.plist", "");
    // This one exists too, but its directive is the second on its line and is therefore not read.
    frameworks.write("Second.framework/Info.plist", "");
    TemporaryFolder project;
    // Foundation is included twice and must be listed once; Missing has no folder, and Hidden
    // stands in a comment.
    const std::string header = project.write("app.h",
        "#import <Foundation/Foundation.h>\n"
        "#include <sys/types.h>\n"
        "#include <Missing/Missing.h>\n"
        "// #import <Hidden/Hidden.h>\n"
        "#include <It's/Quote.h> #include <Second/Second.h>\n"
        "#import <Foundation/NSString.h>\n");
    // The collector puts the framework name directly behind this text, so the closing slash is
    // required.
    const std::string folder = frameworks.path() + "/";

    std::ostringstream defaultLine;
    EXPECT_EQ(run({ header }, "hedrix", defaultLine, folder), 0);
    // The given file is a header, so no source precedes the flags and the line starts with
    // -framework. The quote in It's stays as it is, because only the load commands are quoted for
    // a shell.
    EXPECT_EQ(defaultLine.str(), "-framework:Foundation:-framework:It's:-Wno-unused-command-line-argument\n");

    std::ostringstream loadLine;
    EXPECT_EQ(run({ "--framework-load-commands-only", header }, "hedrix", loadLine, folder), 0);
    EXPECT_EQ(loadLine.str(),
        "-load '" + folder + "Foundation.framework/Versions/Current/Foundation' -load '" + folder
            + "It'\\''s.framework/Versions/Current/It'\\''s'\n");

    // On this system the real frameworks folder does not exist.
    std::ostringstream system;
    EXPECT_EQ(run({ "--framework-load-commands-only", header }, "hedrix", system), 0);
    EXPECT_EQ(system.str(), "\n");
}

// view.m has the right name but does not include view.h, so it is not listed. It had to be scanned
// to find that out, and the scan has already registered Cocoa. The collector is used directly
// because its source list also shows the header, which the printed line leaves out.
TEST(Hedrix, FrameworkOfARejectedCandidateStaysRegistered)
{
    TemporaryFolder frameworks;
    frameworks.write("Cocoa.framework/Info.plist", "");
    TemporaryFolder project;
    const std::string main = project.write("main.m", "#import \"view.h\"\n");
    project.write("view.h", "");
    project.write("view.m", "#import <Cocoa/Cocoa.h>\n");

    SourceCollector collector(frameworks.path() + "/");
    collector.collect(main);
    EXPECT_EQ(collector.sources(), (std::vector<std::string> { main, project.path() + "/view.h" }));
    EXPECT_EQ(collector.frameworks(), std::vector<std::string> { "Cocoa" });
}

} // namespace
} // namespace qv::tools::hedrix
