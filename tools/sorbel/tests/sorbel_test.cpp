#include "testsupport/tool_process.h"

#include <gtest/gtest.h>

namespace {

using qv::testing::findProgram;
using qv::testing::ProcessResult;
using qv::testing::runProcess;
using qv::testing::TemporaryFolder;

const char* const Usage
    = "Usage: sorbel [--package] [--line line] file\n"
      "Looks for classes, packages and main methods in java files.\n\n"
      "Without any arguments, prints <Package>.<Class> or <Class> where the main method is located.\n"
      "With --package supplied, prints only the package name.\n"
      "With --line supplied, prints the package/class name of the specified line.\n";

const char* const PackagedMain = "package a.b;\n"
                                 "\n"
                                 "public class Main {\n"
                                 "    public static void main(String[] args) {\n"
                                 "        System.out.println(\"ran\");\n"
                                 "    }\n"
                                 "}\n";

ProcessResult runSorbel(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { SORBEL_PATH };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command);
}

TEST(Sorbel, Answers)
{
    TemporaryFolder folder;
    const std::string packaged = folder.write("Main.java", PackagedMain);
    const std::string plain = folder.write("Plain.java", "class Plain { public static void main(String[] a) {} }");
    const std::string noMain = folder.write("NoMain.java", "package x.y;\nclass Helper {}\n");
    const std::string noPackage = folder.write("Helper.java", "class Helper {}\n");
    const std::string unicode = folder.write("Ünïcode.java",
        "/* Ein Kommentar über class Falsch { */\n"
        "// class Auch { nicht\n"
        "package übung.größe;\n"
        "public class Größe {\n"
        "    static String s = \"class Nein {\";\n"
        "    public static void main(String[] args) { int straße = 1; }\n"
        "}\n");
    const std::string latin1 = folder.write("Latin1.java", "class L { String s = \"\xe9\"; }\n");

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
    };
    // clang-format off
    const Case cases[] = {
        { { packaged },                      0, "a.b.Main" },
        { { plain },                         0, "Plain" },
        { { noMain },                        1, "x.y" },
        { { noPackage },                     1, "" },
        { { "--package", packaged },         0, "a.b" },
        { { "--package", noPackage },        0, "" },
        { { "--line", "3", packaged },       0, "a.b.Main" },
        { { "--line", "1", packaged },       0, "a.b.Main" },
        { { packaged, "--line", "99", packaged }, 1, "Error: invalid line\n" },
        { { unicode },                       0, "übung.größe.Größe" },
        { { "--line", "4", unicode },        0, "übung.größe.Größe" },
        { { folder.path() + "/Missing.java" }, 1, "Cannot read \"" + folder.path() + "/Missing.java\": No such file or directory\n" },
        { { latin1 },                        1, "Cannot read \"" + latin1 + "\": the file is not UTF-8 text\n" },
        { {},                                1, Usage },
        { { "--line", packaged },            1, Usage },
        { { "--line", "0", "Missing.java" }, 1, Usage },
        { { "--line", "x", "Missing.java" }, 1, Usage },
        { { "--line" },                      1, Usage },
    };
    // clang-format on
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arguments.empty() ? "no arguments" : row.arguments.front() + " " + row.arguments.back());
        const ProcessResult result = runSorbel(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_EQ(result.standardOutput, row.output);
        EXPECT_EQ(result.standardError, "");
    }
}

TEST(Sorbel, AnswerRunsWithJava)
{
    const std::string javac = findProgram("javac");
    const std::string java = findProgram("java");
    if (javac.empty() || java.empty())
        GTEST_SKIP() << "no Java development kit installed";
    TemporaryFolder folder;
    const std::string source = folder.write("Main.java", PackagedMain);
    const ProcessResult answer = runSorbel({ source });
    ASSERT_EQ(answer.exitCode, 0);
    const ProcessResult compile = runProcess({ javac, "-d", "out", "Main.java" }, {}, folder.path());
    ASSERT_EQ(compile.exitCode, 0) << compile.standardError;
    const ProcessResult run = runProcess({ java, "-cp", "out", answer.standardOutput }, {}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "ran\n");
}

} // namespace
