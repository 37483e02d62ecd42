/*
 * Runs the sorbel program as a child process on small Java sources and checks what it prints and
 * how it exits. The first test walks a table of command lines with the exact output and exit code
 * of each. The second compiles its own sources, asks sorbel where each main method is and hands
 * the answers to a JVM, so a name that merely looks right still fails. Both write their sources to
 * a TemporaryFolder and call sorbel through runSorbel.
 */
#include "testsupport/tool_process.h"

#include <gtest/gtest.h>

namespace {

using qv::testing::findProgram;
using qv::testing::ProcessResult;
using qv::testing::runProcess;
using qv::testing::TemporaryFolder;

// Compared with the program's output in full, so any change to the help wording has to be made
// here as well.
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

// The program path goes first and each argument stays an element of its own, so paths need no
// quoting.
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
    // No package and no line feed at the end: the answer is then the bare class name.
    const std::string plain = folder.write("Plain.java", "class Plain { public static void main(String[] a) {} }");
    // A package without a main method: the row below expects the package name on output and still
    // exit code 1.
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
    // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the file cannot
    // be decoded.
    const std::string latin1 = folder.write("Latin1.java", "class L { String s = \"\xe9\"; }\n");

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        // The whole standard output: answers carry no line feed, while error messages and the
        // usage end with one.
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
        // The empty check comes first because front() and back() are undefined on an empty vector.
        SCOPED_TRACE(row.arguments.empty() ? "no arguments" : row.arguments.front() + " " + row.arguments.back());
        const ProcessResult result = runSorbel(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_EQ(result.standardOutput, row.output);
        // Holds for the failing rows too: their messages are expected on standard output.
        EXPECT_EQ(result.standardError, "");
    }
}

// Each source holds its main method in another kind of type; java must run the class that sorbel names. One
// JVM runs them all as its launcher would (the class by its binary name, then its public static main), since
// a JVM per class takes long.
TEST(Sorbel, AnswerRunsWithJava)
{
    const std::string javac = findProgram("javac");
    const std::string java = findProgram("java");
    if (javac.empty() || java.empty())
        GTEST_SKIP() << "no Java development kit installed";
    struct Case {
        const char* file;
        // All sources are compiled together and share package a.b, so each top-level type needs a
        // name of its own across the rows; a second Helper would be a duplicate class error.
        const char* source;
        // A binary name, as Class.forName takes it: a nested class is joined with "$", as in
        // a.b.Outer$Inner.
        const char* answer;
    };
    // clang-format off
    const Case cases[] = {
        { "Main.java", PackagedMain, "a.b.Main" },
        { "Outer.java",
            "package a.b;\nclass Helper {}\npublic class Outer {\n    static class Inner {\n"
            "        public static void main(String[] args) { System.out.println(\"ran\"); }\n    }\n}\n",
            "a.b.Outer$Inner" },
        { "Color.java",
            "package a.b;\nclass Paint {}\nenum Color {\n    RED;\n"
            "    public static void main(String[] args) { System.out.println(\"ran\"); }\n}\n",
            "a.b.Color" },
        { "Point.java",
            "package a.b;\nclass Unit {}\nrecord Point(int x, int y) {\n"
            "    public static void main(String[] args) { System.out.println(\"ran\"); }\n}\n",
            "a.b.Point" },
        { "Tool.java",
            "package a.b;\nclass Impl implements Tool {}\ninterface Tool {\n"
            "    static public void main(String[] args) { System.out.println(\"ran\"); }\n}\n",
            "a.b.Tool" },
    };
    // clang-format on
    TemporaryFolder folder;
    // The relative "out" resolves against the folder passed to runProcess. RunAll needs
    // setAccessible because some of the types are not public and lie in another package. The cast
    // to Object passes the empty array as main's one argument; without it the array would be
    // spread into no arguments.
    std::vector<std::string> compile { javac, "-d", "out",
        folder.write("RunAll.java",
            "public class RunAll {\n"
            "    public static void main(String[] names) throws Exception {\n"
            "        for (String name : names) {\n"
            "            java.lang.reflect.Method main = Class.forName(name).getMethod(\"main\", String[].class);\n"
            "            main.setAccessible(true);\n"
            "            main.invoke(null, (Object) new String[0]);\n"
            "        }\n"
            "    }\n"
            "}\n") };
    for (const Case& row : cases)
        compile.push_back(folder.write(row.file, row.source));
    const ProcessResult compiled = runProcess(compile, {}, folder.path());
    // Stops here on failure, since the JVM run below has nothing to load without the class files.
    ASSERT_EQ(compiled.exitCode, 0) << compiled.standardError;
    // Stopping at the first compiler tier shortens such a brief run.
    std::vector<std::string> run { java, "-XX:TieredStopAtLevel=1", "-cp", "out", "RunAll" };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        const ProcessResult answer = runSorbel({ folder.path() + "/" + row.file });
        ASSERT_EQ(answer.exitCode, 0);
        EXPECT_EQ(answer.standardOutput, row.answer);
        // The printed answer is used untouched as the class name, so even a stray line feed would
        // make the lookup fail.
        run.push_back(answer.standardOutput);
    }
    const ProcessResult ran = runProcess(run, {}, folder.path());
    EXPECT_EQ(ran.exitCode, 0) << ran.standardError;
    // One "ran" per row of the table; a new row needs one more here.
    EXPECT_EQ(ran.standardOutput, "ran\nran\nran\nran\nran\n");
}

} // namespace
