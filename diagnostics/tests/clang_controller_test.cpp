/*
 * Exercises ClangController on real libclang parses: when a unit is reused, reparsed or built
 * anew, how its lock is handed over and given back, which flags reach the parser, how controllers
 * are shared by path, and how lint passes answer. Most tests build a ClangFixture and call
 * translationUnitWithString, often through request(), then read the parse counters and
 * lastParseArguments() to see what happened inside. Lint answers arrive later, so those tests wait
 * for an optional to be filled. A few tests also change process-wide state, such as the standard
 * defaults and the registry.
 */
#include "diagnostics/tests/clang_test_support.h"
#include "diagnostics/tests/lint_test_support.h"
#include "foundation/shell_words.h"
#include "diagnostics/clang/clang_compile_flags.h"
#include "platform/paths.h"
#include "run/run_environment.h"
#include "run/run_helper.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace qv {
namespace {

using test::ClangFixture;

// Asks for the unit and tells whether there was one.
bool request(ClangFixture& f, const QString& text, const QString& path, const QStringList& flags = {},
    const QString& grammar = QStringLiteral("source.c"), QString* parsedPath = nullptr)
{
    // Stays false when the block gets a null unit or does not run at all. The block writes to
    // locals by reference, which works because it has finished by the time
    // translationUnitWithString returns.
    bool unit = false;
    f.controller->translationUnitWithString(
        text, grammar, path, flags, [&](CXTranslationUnit tu, const QString& parsed, const ClangController::Release&) {
            unit = tu != nullptr;
            // The path is reported even when the unit is null; the test without libclang relies on
            // that.
            if (parsedPath)
                *parsedPath = parsed;
        });
    return unit;
}

TEST(ClangController, TheSameTextIsParsedOnceAndAnEditReparses)
{
    ClangFixture f;
    const QString path = f.folder.filePath(QStringLiteral("unit.c"));
    ASSERT_TRUE(request(f, QStringLiteral("int a;\n"), path));
    // Nothing differs from the first request, so the cached unit is handed out and neither counter
    // moves.
    ASSERT_TRUE(request(f, QStringLiteral("int a;\n"), path));
    EXPECT_EQ(f.controller->parseCount(), 1);
    EXPECT_EQ(f.controller->reparseCount(), 0);

    // Only the text differs, so the existing unit is reparsed in place: the parse count stays at 1
    // and the reparse count goes from 0 to 1.
    ASSERT_TRUE(request(f, QStringLiteral("int ab;\n"), path));
    EXPECT_EQ(f.controller->parseCount(), 1);
    EXPECT_EQ(f.controller->reparseCount(), 1);

    // Another grammar, path or flag set builds a new unit.
    ASSERT_TRUE(request(f, QStringLiteral("int ab;\n"), path, {}, QStringLiteral("source.cpp")));
    EXPECT_EQ(f.controller->parseCount(), 2);
    ASSERT_TRUE(request(f, QStringLiteral("int ab;\n"), path, { QStringLiteral("-DX") }, QStringLiteral("source.cpp")));
    EXPECT_EQ(f.controller->parseCount(), 3);
    // Each request here changes one thing against the one before it: first the grammar (2 parses),
    // then the flags (3), now the path (4). Repeating the flags and grammar leaves the path as the
    // only cause of the last step.
    ASSERT_TRUE(request(f, QStringLiteral("int ab;\n"), f.folder.filePath(QStringLiteral("other.c")),
        { QStringLiteral("-DX") }, QStringLiteral("source.cpp")));
    EXPECT_EQ(f.controller->parseCount(), 4);
    // Still 1 from the earlier edit, so the three new units were full parses and not reparses.
    EXPECT_EQ(f.controller->reparseCount(), 1);
}

TEST(ClangController, ABareNameIsParsedInThePrivateTemporaryFolder)
{
    ClangFixture f;
    QString parsed;
    ASSERT_TRUE(request(f, QStringLiteral("int a;\n"), QStringLiteral("Untitled 3"), {}, QStringLiteral("source.c"), &parsed));
    const Result<QString> folder = Paths::privateTemporaryFolder();
    ASSERT_TRUE(folder);
    // The name is appended as it stands, space included, and the block is told the full path
    // instead of the bare name it was given.
    EXPECT_EQ(parsed, *folder + QStringLiteral("/Untitled 3"));
}

// Releasing early twice gives the lock back once: the same thread can ask again inside its block, and the
// lock taken then is given back as the nested block returns.
TEST(ClangController, TheReleaseGuardReleasesOnce)
{
    ClangFixture f;
    const QString path = f.folder.filePath(QStringLiteral("release.c"));
    bool nested = false;
    f.controller->translationUnitWithString(QStringLiteral("int a;\n"), QStringLiteral("source.c"), path, {},
        [&](CXTranslationUnit unit, const QString&, const ClangController::Release& release) {
            // A failed ASSERT leaves only this lambda, not the test; nested then stays false and
            // the check after the call fails as well.
            ASSERT_NE(unit, nullptr);
            release();
            release();
            // Runs on the thread that is still inside the outer block, so it can only succeed if
            // the first release() really freed the lock.
            nested = request(f, QStringLiteral("int a;\n"), path);
        });
    EXPECT_TRUE(nested);
    // Shows that the outer block's return, coming after an early release, left the lock usable.
    EXPECT_TRUE(request(f, QStringLiteral("int a;\n"), path));

    // A block that throws is stopped there, and the unit is free again.
    EXPECT_NO_THROW(f.controller->translationUnitWithString(QStringLiteral("int a;\n"), QStringLiteral("source.c"),
        path, {}, [](CXTranslationUnit, const QString&, const ClangController::Release&) {
            throw std::runtime_error("a user's mistake");
        }));
    EXPECT_TRUE(request(f, QStringLiteral("int a;\n"), path));
}

// While one user holds the unit, another thread's request waits until the holder's block returns.
TEST(ClangController, OneUserAtATime)
{
    ClangFixture f;
    const QString path = f.folder.filePath(QStringLiteral("shared.c"));
    std::atomic<bool> holding { false };
    std::atomic<bool> otherEntered { false };
    // Declared outside the block on purpose. The destructor of a future from std::async waits for
    // its task, so a future local to the block would wait for a thread that is itself waiting for
    // this block to return.
    std::future<void> other;
    f.controller->translationUnitWithString(QStringLiteral("int a;\n"), QStringLiteral("source.c"), path, {},
        [&](CXTranslationUnit, const QString&, const ClangController::Release&) {
            holding = true;
            other = std::async(std::launch::async, [&] {
                f.controller->translationUnitWithString(QStringLiteral("int a;\n"), QStringLiteral("source.c"), path, {},
                    [&](CXTranslationUnit, const QString&, const ClangController::Release&) {
                        otherEntered = true;
                        EXPECT_FALSE(holding);
                    });
            });
            // Gives the other thread time to start and reach the lock; if requests were not
            // exclusive, it would enter its block during this pause.
            QThread::msleep(200);
            EXPECT_FALSE(otherEntered);
            // Cleared while the unit is still held. Clearing it after the call would race with the
            // other thread, which may enter and check the flag as soon as the lock is free.
            holding = false;
        });
    // Waiting is possible only here, once the outer block has returned and given the unit up.
    other.wait();
    EXPECT_TRUE(otherEntered);
}

TEST(ClangController, WithoutLibclangThereIsNoUnitAndTheLintAnswersNothing)
{
    // The fixture takes a function that supplies the library; a null result stands for a machine
    // without libclang.
    ClangFixture f([]() -> const Libclang* { return nullptr; });
    QString parsed;
    EXPECT_FALSE(request(f, QStringLiteral("int a = ;\n"), QStringLiteral("Untitled"), {}, QStringLiteral("source.c"), &parsed));
    // The block still runs, with a null unit, and the bare name comes back unchanged rather than
    // moved into the private temporary folder.
    EXPECT_EQ(parsed, QStringLiteral("Untitled"));
    EXPECT_EQ(f.controller->parseCount(), 0);

    test::FakeDocument document(QStringLiteral("doc"));
    document.path = f.folder.filePath(QStringLiteral("broken.c"));
    document.text = QStringLiteral("int a = ;\n");
    // The optional tells "no answer yet" from "answered with an empty list", which is the result
    // expected here although the text has a syntax error.
    std::optional<QVariant> answer;
    f.controller->lintDocument(document, [&](const QVariant& output) { answer = output; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_TRUE(answer->toList().isEmpty());
}

TEST(ClangController, CallerFlagsCountOnlyWhileTheUserAllowsThem)
{
    ClangFixture f;
    f.defaults.setBool(false, ClangController::FlagsFromUserKey);
    const QString path = f.folder.filePath(QStringLiteral("flags.c"));
    ASSERT_TRUE(request(f, QStringLiteral("int a;\n"), path, { QStringLiteral("-DFIRST") }));
    ASSERT_TRUE(request(f, QStringLiteral("int a;\n"), path, { QStringLiteral("-DSECOND") }));
    // Both macros are dropped before the flags are compared, so the two requests look the same and
    // the second reuses the first unit.
    EXPECT_EQ(f.controller->parseCount(), 1);
    // The language pair comes from the grammar "source.c", not from the caller, so it remains when
    // caller flags are refused.
    EXPECT_EQ(f.controller->lastParseArguments(), (QStringList { "-x", "c" }));

    f.defaults.setBool(true, ClangController::FlagsFromUserKey);
    // The flags are the same as in the previous request, but now they count, so the argument list
    // differs from the cached unit's and a second parse follows.
    ASSERT_TRUE(request(f, QStringLiteral("int a;\n"), path, { QStringLiteral("-DSECOND") }));
    EXPECT_EQ(f.controller->parseCount(), 2);
    EXPECT_EQ(f.controller->lastParseArguments(), (QStringList { "-x", "c", "-DSECOND" }));
}

// A file's attributes asking libclang to load a library: only the macro gets through, and the library
// (which writes a marker file when loaded) never runs. The compiler itself does load it from the same
// flags, which shows the marker works.
TEST(ClangController, FlagsFromAFileCannotLoadAPlugin)
{
    ClangFixture f;
    const QString plugin = QStringLiteral(QV_CLANG_MARKER_PLUGIN);
    const QString marker = f.folder.filePath(QStringLiteral("plugin-was-loaded"));
    // Set before any parse, since the library reads it when loaded. The compiler process started
    // below inherits it too.
    qputenv("QV_CLANG_PLUGIN_MARKER", marker.toLocal8Bit());
    // One arg() call fills both places marked %1, so the library is named once through -load and
    // once through -fplugin.
    const QStringList attribute
        = argumentsArrayWithUnclosedQuote(QStringLiteral("-Xclang -load -Xclang %1 -DX=1 -fplugin=%1").arg(plugin));
    const QString path = f.folder.filePath(QStringLiteral("attributes.c"));
    const QString text = QStringLiteral("int values[X];\n");
    // The array size depends on X. If -DX=1 were filtered out as well, the undeclared name would
    // produce a record and the list would not be empty.
    EXPECT_TRUE(f.records(path, text, attribute).isEmpty());
    EXPECT_EQ(f.controller->lastParseArguments(), (QStringList { "-x", "c", "-DX=1" }));
    // Has to be checked before the compiler runs, because that run creates the same marker file.
    EXPECT_FALSE(QFileInfo::exists(marker));

    // The compiler run is only a control; without clang on the search path the test ends with the
    // checks already made.
    const QString clang = QStandardPaths::findExecutable(QStringLiteral("clang"));
    if (clang.isEmpty())
        return;
    QProcess compiler;
    compiler.start(clang, QStringList { "-fsyntax-only", "-x", "c", "-" } + attribute);
    compiler.write(text.toUtf8());
    // The "-" argument makes clang read its source from standard input, so it needs this end of
    // input before it can finish.
    compiler.closeWriteChannel();
    ASSERT_TRUE(compiler.waitForFinished(60000));
    EXPECT_TRUE(QFileInfo::exists(marker)) << "the marker library does not mark its loading";
}

// "-qv-compdb" names the compilation database (with "~" expanded) and never reaches libclang; a flag
// that only begins with the name selects nothing.
TEST(ClangController, TheCompilationDatabaseFlagChoosesTheDatabase)
{
    ClangFixture f;
    const QString source = f.write(QStringLiteral("src/db.c"), "int a;\n");
    // Placed in the home folder because the flag below names it through "~".
    const QString databaseFolder = QDir::homePath() + QStringLiteral("/clang-controller-test-db");
    QDir().mkpath(databaseFolder);
    QFile database(databaseFolder + QStringLiteral("/compile_commands.json"));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.write(QStringLiteral("[{\"directory\": \"%1\", \"file\": \"%2\", \"arguments\": [\"cc\", \"-DFROM_DB=1\", "
                                  "\"-Xclang\", \"-load\", \"-c\", \"%2\"]}]")
                       .arg(f.folder.path(), source)
                       .toUtf8());
    // Closing flushes the file, so the controller finds the whole JSON text when it looks the
    // source up.
    database.close();

    ASSERT_TRUE(request(f, QStringLiteral("int a;\n"), source, { QStringLiteral("-qv-compdb=~/clang-controller-test-db"), "-DMINE" }));
    // From the database entry only the macro survives: the compiler name, -Xclang, -load, -c and
    // the source path are all dropped. The caller's own flags come after those of the database.
    EXPECT_EQ(f.controller->lastParseArguments(), (QStringList { "-x", "c", "-DFROM_DB=1", "-DMINE" }));

    ASSERT_TRUE(request(f, QStringLiteral("int a;\n"), source, { QStringLiteral("-qv-compdbx"), "-DMINE" }));
    // FROM_DB is gone, so no database was used, and the misspelt flag itself was not passed on
    // either.
    EXPECT_EQ(f.controller->lastParseArguments(), (QStringList { "-x", "c", "-DMINE" }));
    QDir(databaseFolder).removeRecursively();
}

TEST(ClangController, AClosingDocumentTakesOnlyItsOwnControllerOutOfTheRegistry)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("registered.c"));
    const std::shared_ptr<ClangController> controller = ClangController::clangControllerForDocumentFilePath(path);
    EXPECT_EQ(ClangController::clangControllerForDocumentFilePath(path), controller);
    controller->translationUnitWithString(QStringLiteral("int a;\n"), QStringLiteral("source.c"), path, {},
        [](CXTranslationUnit, const QString&, const ClangController::Release&) {});

    // Closing a path that has no controller must not disturb the entry of another path.
    ClangController::documentWillClose(folder.filePath(QStringLiteral("other.c")));
    EXPECT_TRUE(ClangController::isRegistered(path));
    ClangController::documentWillClose(path);
    EXPECT_FALSE(ClangController::isRegistered(path));
    // The test still owns the old controller, so its address cannot be used again and the
    // inequality really means a new object.
    EXPECT_NE(ClangController::clangControllerForDocumentFilePath(path), controller);
    // Removes what the lookup above may have registered, so the next isRegistered check depends on
    // the units request alone.
    ClangController::documentWillClose(path);

    // The tokenizer's requests share the registry for file paths only.
    ClangControllerUnits units;
    const auto noBlock = [](CXTranslationUnit, const QString&, const ClangTranslationUnits::Release&) {};
    units.translationUnitWithString(UTF8String(QStringLiteral("int a;\n")), QStringLiteral("source.c"), path, {}, noBlock);
    EXPECT_TRUE(ClangController::isRegistered(path));
    ClangController::documentWillClose(path);
    // A name that is not a file path still gets its request served, but leaves no entry that a
    // closing document would have to remove.
    units.translationUnitWithString(UTF8String(QStringLiteral("int a;\n")), QStringLiteral("source.c"),
        QStringLiteral("7f00beef"), {}, noBlock);
    EXPECT_FALSE(ClangController::isRegistered(QStringLiteral("7f00beef")));
}

// When the system compiler cannot be asked, the unit is parsed with libclang's own headers only; a pass
// in which a header is then not found says nothing at all, since its other findings may be wrong too.
TEST(ClangController, WithFallbackFlagsAMissingHeaderSilencesThePass)
{
    // Asked before the search path is emptied: the answer is remembered, so the tools still count
    // as present afterwards.
    ASSERT_TRUE(RunEnvironment::hasDeveloperTools()); // remembered from here on
    UserDefaults& standard = UserDefaults::standard();
    QTemporaryDir emptyFolder;
    // With automatic detection off, the PATH setting is what counts, and it names an empty folder.
    // The refresh must come after both settings to pick them up.
    standard.setBool(false, QStringLiteral("AutomaticallyDeterminePATH"));
    standard.setObject(emptyFolder.path(), QStringLiteral("PATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    ASSERT_TRUE(ClangCompileFlags::discoveryCompiler().isEmpty());

    ClangFixture f;
    f.defaults.setBool(true, ClangController::AutomaticFlagsKey);
    test::FakeDocument document(QStringLiteral("fallback"));
    document.path = f.folder.filePath(QStringLiteral("fallback.c"));
    document.flags = QStringLiteral("-Wall");
    // Runs one whole pass and waits for it. The document is captured by reference, so each call
    // sees the text set just before it. A timeout fails the EXPECT and yields an empty list.
    const auto lint = [&] {
        std::optional<QVariant> answer;
        f.controller->lintDocument(document, [&](const QVariant& output) { answer = output; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
        return answer.value_or(QVariant()).toList();
    };
    // Holds two findings, the missing header and the unused variable; neither may be reported.
    document.text = QStringLiteral("#include \"nowhere.h\"\nint main(void) { int spare; return 0; }\n");
    EXPECT_TRUE(lint().isEmpty());
    EXPECT_TRUE(f.controller->usesFallbackFlags());
    // The same function without the include. Its warning is reported, so the silence above came
    // from the missing header and not from the fallback flags as such.
    document.text = QStringLiteral("int main(void) { int spare; return 0; }\n");
    EXPECT_EQ(test::messages(lint()), QStringList { "unused variable 'spare' [-Wunused-variable]" });

    // The standard defaults outlive this test, so the overrides are cleared and the search path is
    // worked out again for the tests that follow.
    standard.setObject(QVariant(), QStringLiteral("AutomaticallyDeterminePATH"));
    standard.setObject(QVariant(), QStringLiteral("PATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
}

// The lint pass parses on its own thread and answers the records on the main thread.
TEST(ClangController, ALintAnswersTheRecordsOnTheMainThread)
{
    ClangFixture f;
    test::FakeDocument document(QStringLiteral("lint"));
    document.path = f.folder.filePath(QStringLiteral("lint.c"));
    document.text = QStringLiteral("int main(void)\n{\n    int unused;\n    return 0;\n}\n");
    document.flags = QStringLiteral("-Wall '-DNAME=two words'");
    std::optional<QVariant> answer;
    bool onMainThread = false;
    f.controller->lintDocument(document, [&](const QVariant& output) {
        answer = output;
        // Recorded inside the callback, the only place where the answering thread can be seen.
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(test::messages(answer->toList()), QStringList { "unused variable 'unused' [-Wunused-variable]" });
    // The quotes are removed and the space inside them kept, giving two arguments and not three.
    // No "-x" pair is added in this pass, unlike in the requests that name a grammar.
    EXPECT_EQ(f.controller->lastParseArguments(), (QStringList { "-Wall", "-DNAME=two words" }));
}

// Passes of one document share the controller; withdrawing an earlier pass (as its late answer does)
// leaves the later one running.
TEST(ClangController, WithdrawingOnePassLeavesTheNextOneRunning)
{
    ClangFixture f;
    test::FakeDocument document(QStringLiteral("passes"));
    document.path = f.folder.filePath(QStringLiteral("passes.c"));
    document.flags = QStringLiteral("-Wall");
    document.text = QStringLiteral("int main(void) { return 0; }\n");
    ClangLinter first(f.controller);
    ClangLinter second(f.controller);
    std::optional<QVariant> firstAnswer;
    std::optional<QVariant> secondAnswer;
    first.lintDocument(document, [&](const QVariant& output) { firstAnswer = output; });
    document.text = QStringLiteral("int main(void) { int spare; return 0; }\n");
    second.lintDocument(document, [&](const QVariant& output) { secondAnswer = output; });
    // Withdrawn only after the second pass has been asked for, so a cancel that reached the shared
    // controller as a whole would stop both.
    first.cancelLint();
    // A withdrawn pass still answers, so both callbacks are awaited; only the content of the
    // second answer is checked.
    ASSERT_TRUE(waitUntil([&] { return firstAnswer && secondAnswer; }, 30000));
    EXPECT_EQ(test::messages(secondAnswer->toList()), QStringList { "unused variable 'spare' [-Wunused-variable]" });
}

} // namespace
} // namespace qv
