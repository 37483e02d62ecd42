/*
 * Tests how compiler flags for libclang are found and filtered: from the grammar, from a
 * compiler's verbose output, from a compilation database and from libclang's own resource folder.
 * Parsing is tried both on fixed text and on the output of real programs, which are looked up on
 * the machine; tests that depend on a missing tool skip themselves. One test puts a shell script
 * in the compiler's place to see which file it is given. The filter that keeps unlisted flags from
 * libclang has a test of its own.
 */
#include "diagnostics/clang/clang_compile_flags.h"
#include "diagnostics/tests/clang_test_support.h"
#include "platform/paths.h"
#include "syntax/tokenizers/clang_translation_units.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ClangFixture;

// Runs a program to its end; its standard error, or nullopt when it did not end well.
std::optional<QString> errorOutputOf(const QString& program, const QStringList& arguments)
{
    // Waits up to two minutes. The exit status is tested before the exit code, since the code
    // means nothing after a crash. The failure is recorded here without ending the test, so
    // callers must still check for nullopt.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardError());
}

// True when the items stand next to each other in this order, which a plain contains() for each
// flag and its value would not show. An empty sequence is found in any list.
bool containsSequence(const QStringList& list, const QStringList& sequence)
{
    for (qsizetype i = 0; i + sequence.size() <= list.size(); ++i)
        if (list.mid(i, sequence.size()) == sequence)
            return true;
    return false;
}

// Returns void because ASSERT_TRUE needs that; a failed copy ends this function only, and the
// calling test goes on.
void copyFolder(const QString& from, const QString& to)
{
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // Keeps the slash after the folder name: from "/data/p", the file "/data/p/app/main.c"
        // gives "/app/main.c". A "from" that ended in a slash would glue the two names together.
        const QString target = to + file.mid(from.size());
        // QFile::copy makes no folders, so the target's folder must exist first.
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
}

TEST(ClangCompileFlags, LanguageFlagsFollowTheGrammar)
{
    // The word after "source." decides, and further words are ignored. Without that prefix, as in
    // "text.c", or without a known language there are no flags.
    const struct {
        const char* grammar;
        QStringList flags;
    } cases[] = {
        { "source.c", { "-x", "c" } },
        { "source.c.embedded", { "-x", "c" } },
        { "source.c++", { "-x", "c++" } },
        { "source.cpp", { "-x", "c++" } },
        { "source.objc", { "-ObjC" } },
        { "source.objc++", { "-ObjC++" } },
        { "source.python", {} },
        { "source", {} },
        { "text.c", {} },
    };
    for (const auto& row : cases)
        EXPECT_EQ(ClangCompileFlags::defaultFlagsForGrammar(QString::fromUtf8(row.grammar)), row.flags) << row.grammar;
}

// What clang and gcc print when they preprocess verbosely gives the quoted and the system search lists.
TEST(ClangCompileFlags, RealCompilerOutputGivesTheSearchFolders)
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("probe.c"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("int x;\n");
    file.close();
    const QString quoted = folder.filePath(QStringLiteral("quoted"));
    // The folder has to exist, because compilers leave missing folders out of the search list they
    // print.
    QDir().mkpath(quoted);
    int compilers = 0;
    for (const char* name : { "clang", "gcc" }) {
        const QString compiler = QStandardPaths::findExecutable(QLatin1String(name));
        if (compiler.isEmpty())
            continue;
        SCOPED_TRACE(name);
        ++compilers;
        // With -v the search lists go to standard error, which is what the helper returns; the
        // preprocessed text itself is thrown away.
        const std::optional<QString> output = errorOutputOf(compiler,
            { "-v", "-E", "-x", "c", "-iquote", quoted, "-o", "/dev/null", source });
        ASSERT_TRUE(output);
        const std::optional<QStringList> flags = ClangCompileFlags::flagsFromVerboseOutput(
            *output, { "-x", "c" }, [](const QString& path) { return QFileInfo(path).isFile(); });
        ASSERT_TRUE(flags);
        EXPECT_TRUE(flags->contains(QStringLiteral("-iquote") + quoted)) << flags->join(u' ').toStdString();
        // A folder from the printed search list is joined to its flag, while one from the
        // compiler's inner command line stays a separate item, as the clang check below expects.
        EXPECT_TRUE(flags->contains(QStringLiteral("-isystem/usr/include"))) << flags->join(u' ').toStdString();
        EXPECT_TRUE(containsSequence(*flags, { "-x", "c" }));
        if (QLatin1String(name) == QLatin1String("clang")) // its front end's own folders, from -internal-isystem
            EXPECT_TRUE(containsSequence(*flags, { "-isystem", "/usr/include" })) << flags->join(u' ').toStdString();
    }
    // One compiler is enough for the test to count; it is skipped only when the loop found
    // neither.
    if (compilers == 0)
        GTEST_SKIP() << "neither clang nor gcc is installed";
}

TEST(ClangCompileFlags, TheCompilerCommandLineGivesItsIncludeAndWarningFlags)
{
    // Of the command line, -Wall, -Wno-shadow and the -I pair stay, and -internal-externc-isystem
    // turns into -isystem. "-Wl,", the bare -W, -o and the -Xclang pair go. Of the search list
    // only /usr/local/include counts, since reading stops at "End of search list."
    const QString output = QStringLiteral(
        "clang version 14.0.6\n"
        " \"/usr/lib/llvm-14/bin/clang\" -cc1 -triple x86_64-pc-linux-gnu -Wall -Wl,-dead_strip -Wno-shadow "
        "-internal-externc-isystem /usr/include/x86_64-linux-gnu -cxx-isystem /opt/cxx -o /dev/null -I /proj/inc -W "
        "-Xclang -load -x c x.c\n"
        "#include \"...\" search starts here:\n"
        "#include <...> search starts here:\n"
        " /usr/local/include\n"
        " /Library/Frameworks (framework directory)\n"
        "End of search list.\n"
        " /after/the/end\n");
    // The file test answers no to each path, so the expected flags cannot depend on what this
    // machine has on disk.
    const std::optional<QStringList> flags
        = ClangCompileFlags::flagsFromVerboseOutput(output, { "-x", "c" }, [](const QString&) { return false; });
    ASSERT_TRUE(flags);
    // -cxx-isystem is kept by the compiler rule but is no flag that may reach libclang; nor are framework
    // folders.
    EXPECT_EQ(*flags,
        (QStringList { "-Wno-unknown-warning-option", "-x", "c", "-Wall", "-Wno-shadow", "-isystem",
            "/usr/include/x86_64-linux-gnu", "-I", "/proj/inc", "-isystem/usr/local/include" }));
}

TEST(ClangCompileFlags, OutputWithoutCommandLineOrSearchListTellsNothing)
{
    // Here the file test answers yes, so the missing result can only come from the output.
    const auto exists = [](const QString&) { return true; };
    EXPECT_FALSE(ClangCompileFlags::flagsFromVerboseOutput(QStringLiteral("cc: error: no input files\n"), {}, exists));
    EXPECT_FALSE(ClangCompileFlags::flagsFromVerboseOutput(QString(), {}, exists));
}

// A document that is not on disk is preprocessed through a copy with its extension in the private
// temporary folder, readable by this user only and gone afterwards.
TEST(ClangCompileFlags, AnUnsavedDocumentIsDiscoveredThroughAPrivateCopy)
{
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("compiler.log"));
    const QString compiler = folder.filePath(QStringLiteral("clang"));
    QFile script(compiler);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The empty loop leaves the last argument in $last, so the script relies on the source file
    // being passed last. It logs the file's mode, path and content in that order, then prints a
    // search list with one made-up folder.
    script.write("#!/bin/sh\n"
                 "for last; do :; done\n"
                 "{ stat -c %a \"$last\"; echo \"$last\"; cat \"$last\"; } > \"$QV_TEST_COMPILER_LOG\"\n"
                 "echo '#include <...> search starts here:' >&2\n"
                 "echo ' /fake/include' >&2\n"
                 "echo 'End of search list.' >&2\n");
    script.close();
    // Without the execute bit the script could not be started as a compiler.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script inherits this variable from the test process, so it must be set before the call
    // below.
    qputenv("QV_TEST_COMPILER_LOG", log.toLocal8Bit());

    const std::optional<QStringList> flags = ClangCompileFlags::systemCompileFlagsForFilePath(
        QStringLiteral("/no/such/folder/unsaved.cpp"), QStringLiteral("source.c++"), QStringLiteral("int é;\n"), compiler);
    ASSERT_TRUE(flags);
    // The script prints no command line of an inner compiler, so only the language flags and the
    // one search folder come back.
    EXPECT_EQ(*flags, (QStringList { "-x", "c++", "-isystem/fake/include" }));

    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n');
    ASSERT_GE(lines.size(), 3);
    // The mode was read while the compiler ran, so it shows the rights the copy had during use:
    // reading and writing for the owner, nothing for others.
    EXPECT_EQ(lines.at(0), QStringLiteral("600"));
    const QString copy = lines.at(1);
    EXPECT_EQ(QFileInfo(copy).absolutePath(), *Paths::privateTemporaryFolder());
    EXPECT_TRUE(copy.endsWith(QLatin1String(".cpp")));
    EXPECT_EQ(lines.at(2), QStringLiteral("int é;"));
    // The path comes from the log, so this looks for the very file the script was given.
    EXPECT_FALSE(QFileInfo::exists(copy));

    // A compiler that fails tells nothing.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Rewriting the file keeps its execute permission, so the script still runs. Its output has
    // the start of a search list, which must not be used after an exit code of 1.
    script.write("#!/bin/sh\necho 'search starts here:' >&2\nexit 1\n");
    script.close();
    EXPECT_FALSE(ClangCompileFlags::systemCompileFlagsForFilePath(
        QStringLiteral("/no/such/folder/unsaved.c"), QStringLiteral("source.c"), QString(), compiler));
}

TEST(ClangCompileFlags, ACompileCommandKeepsOnlyWhatLibclangNeeds)
{
    QTemporaryDir folder;
    const QString project = folder.path();
    // An -include is kept only if its header exists, so this one is created and missing.h is not.
    QFile header(project + QStringLiteral("/prefix.h"));
    ASSERT_TRUE(header.open(QIODevice::WriteOnly));
    header.close();
    // Relative paths are resolved against the project whether joined or separate: "-Iinc" becomes
    // "-I" with project/inc, and "-I", "rel" stays a pair. Flags that take a value, such as -o,
    // -MF and -MT, must take it along when they go, or "x.o" would be left as if it were a source
    // file.
    const QStringList command { "/usr/bin/cc", "-DA=1", "-Iinc", "-I", "rel", "-isystem", "/abs/sys", "-o", "x.o", "-c",
        "main.c", "-MF", "x.d", "-MT", "x.o", "-MMD", "-MD", "-Xclang", "-load", "-Xclang", "p.so", "-fplugin=p.so",
        "-include", "missing.h", "-include", "prefix.h", "-std=c11", "-mllvm", "-B/tmp/x", "@rsp", "-Wall" };
    EXPECT_EQ(ClangCompileFlags::editedCompileCommand(command, project, project + QStringLiteral("/main.c")),
        (QStringList { "-DA=1", "-I" + project + "/inc", "-I", project + "/rel", "-isystem", "/abs/sys", "-include",
            project + "/prefix.h", "-std=c11", "-Wall" }));
}

// The safety rule every source of flags goes through.
TEST(ClangCompileFlags, OnlyListedFlagsReachLibclang)
{
    QStringList refused;
    EXPECT_EQ(allowedCompileFlags({ "-Xclang", "-load", "-Xclang", "x.so", "-DX=1" }, &refused), QStringList { "-DX=1" });
    // Refused items are listed in their original order, and the value after -Xclang is refused
    // with it.
    EXPECT_EQ(refused, (QStringList { "-Xclang", "-load", "-Xclang", "x.so" }));
    // Covers joined and separate spellings. /dev/null serves as a header that exists, so the
    // -include pair passes the check that the last line of this test sees fail.
    const QStringList kept { "-I", "/a", "-isystem/b", "-iquote", "/c", "-idirafter", "/d", "-DX", "-UY", "-std=c++20",
        "-Wextra", "-x", "c", "-fno-exceptions", "-march=native", "-O2", "-g3", "-include", "/dev/null" };
    EXPECT_EQ(allowedCompileFlags(kept), kept);
    for (const char* flag : { "-fplugin=x.so", "-fpass-plugin=x.so", "-mllvm", "-B/opt", "--config=x.cfg", "@flags",
             "-load", "-Wl,-z", "-Xlinker", "--driver-mode=cl" })
        EXPECT_TRUE(allowedCompileFlags({ QString::fromUtf8(flag) }).isEmpty()) << flag;
    EXPECT_TRUE(allowedCompileFlags({ "-include", "/no/such/header.h" }).isEmpty());
}

// A project built by CMake with its compilation database: the flags of the file's command give its
// include folder and macros.
TEST(ClangCompileFlags, ACMakeCompilationDatabaseGivesTheProjectFlags)
{
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    if (cmake.isEmpty() || !Libclang::get())
        GTEST_SKIP() << "cmake or libclang is missing";
    ClangFixture f;
    const QString project = f.folder.filePath(QStringLiteral("project"));
    // CMake writes its build folder into the project, so it works on a copy and leaves the test
    // data as it was.
    copyFolder(QStringLiteral(QV_TEST_DATA_DIR "/clang_project"), project);
    // Configuring is enough to write the compilation database; nothing is built.
    ASSERT_TRUE(errorOutputOf(
        cmake, { "-S", project, "-B", project + "/build", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "-DCMAKE_C_COMPILER=cc" }));

    const QString main = project + QStringLiteral("/app/main.c");
    // The source is in app and the database in build beside it, so the search has to look beyond
    // the file's own folder.
    EXPECT_EQ(ClangCompileFlags::compilationDatabaseFolderForFile(main), project + QStringLiteral("/build"));
    EXPECT_EQ(ClangCompileFlags::compilationDatabaseFolderForFile(f.folder.filePath(QStringLiteral("elsewhere/x.c"))),
        QString());
    const QStringList flags = ClangCompileFlags::compilationDatabaseFlagsForFile(Libclang::get(), main);
    EXPECT_TRUE(flags.contains(QStringLiteral("-I") + project + QStringLiteral("/lib/include"))) << flags.join(u' ').toStdString();
    EXPECT_TRUE(flags.contains(QStringLiteral("-DSHAPES_SIDES=4"))) << flags.join(u' ').toStdString();
    // What the command says about output and input must be gone, since the parse is given its own
    // file.
    for (const QString& flag : flags)
        EXPECT_FALSE(flag == QLatin1String("-o") || flag == QLatin1String("-c") || flag.endsWith(QLatin1String("main.c")))
            << flag.toStdString();

    // The linter's parse finds the header and the macro through them: only the unused variable is left.
    f.defaults.setBool(true, ClangController::AutomaticFlagsKey);
    QFile source(main);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // -Wall is what turns on the warning about the unused variable. A lost include folder or macro
    // would add messages of its own to the list.
    const QVariantList records = f.records(main, QString::fromUtf8(source.readAll()), { QStringLiteral("-Wall") });
    EXPECT_EQ(test::messages(records), QStringList { "unused variable 'unused' [-Wunused-variable]" });
}

// The mended fallback: the resource folder is the loaded libclang's own, not the last of a listing
// sorted as strings (which puts 9.0.0 after 10.0.0).
TEST(ClangCompileFlags, FallbackFlagsUseTheLoadedLibclangsOwnHeaders)
{
    const Libclang* clang = Libclang::get();
    if (!clang)
        GTEST_SKIP() << "libclang is missing";
    const QString folder = ClangCompileFlags::resourceIncludeFolder(clang);
    ASSERT_FALSE(folder.isEmpty());
    // The folder must really hold the compiler's headers, and stddef.h is one of them.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/stddef.h")));
    CXString spelled = clang->clang_getClangVersion();
    const QString version = QString::fromUtf8(clang->clang_getCString(spelled));
    // The string belongs to libclang and has to be given back; the QString made above is a copy
    // and stays valid.
    clang->clang_disposeString(spelled);
    const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("(\\d+)\\.\\d+\\.\\d+")).match(version);
    ASSERT_TRUE(number.hasMatch());
    // The folder may be named after the full version or the major number alone, such as "14.0.6"
    // or "14". The slashes on both sides keep "4" from matching inside "14".
    EXPECT_TRUE(folder.contains(QStringLiteral("/") + number.captured(0) + QStringLiteral("/"))
        || folder.contains(QStringLiteral("/") + number.captured(1) + QStringLiteral("/")))
        << folder.toStdString();
    const QString sameClang = QStandardPaths::findExecutable(QStringLiteral("clang-") + number.captured(1));
    if (!sameClang.isEmpty()) {
        QProcess process;
        process.start(sameClang, { QStringLiteral("-print-resource-dir") });
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString resources = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        // Symbolic links are resolved before comparing, because the compiler may print its folder
        // through one. A folder that does not exist would give an empty path and fail here.
        EXPECT_EQ(folder, QFileInfo(resources + QStringLiteral("/include")).canonicalFilePath());
    }
    EXPECT_EQ(ClangCompileFlags::fallbackCompileFlagsForFilePath(clang, QStringLiteral("source.c")),
        (QStringList { "-x", "c", "-isystem", folder }));
    // Without a loaded libclang there is no resource folder to add, and the language flags are
    // still given.
    EXPECT_EQ(ClangCompileFlags::fallbackCompileFlagsForFilePath(nullptr, QStringLiteral("source.c")),
        (QStringList { "-x", "c" }));
}

} // namespace
} // namespace qv
