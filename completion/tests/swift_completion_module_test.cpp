/*
 * Checks Swift completion end to end against a shell script that takes the place of the source
 * tool. A test writes the JSON the script is to print, asks a module for completions at the end of
 * a Swift text, then looks at the returned items and at what the script recorded of its run. The
 * script is found through the PATH kept in the user defaults, which the whole process shares, so
 * whatever a test sets there is taken back when it ends. Kind names, import commenting, template
 * expansion and the replaced range are checked by direct calls that need no tool.
 */
#include "completion/modules/swift_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"

#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/run_helper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// A stand-in for the Swift source tool on a PATH of its own: it records its arguments, working folder,
// command line as other users see it, and the input file (mode and bytes), then prints "answer.json" or
// exits with the status in "exit".
class SwiftToolStandIn {
public:
    // Puts this folder's bin first on the PATH, with /usr/bin and /bin behind it because the
    // script itself needs stat, cp, cat and tr. The refresh follows the writes to the defaults,
    // here and in the destructor, so that it sees the new values.
    SwiftToolStandIn()
    {
        // The third argument is the input path, as the arguments begin with complete and --file.
        // The file and its mode are copied during the run because the module deletes the input
        // afterwards. The NUL bytes that separate arguments in /proc become spaces. The exit check
        // stands before the last cat, so a failing run prints no answer.
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "dir='%1'\n"
                                              "printf '%s\\n' \"$@\" > \"$dir/argv\"\n"
                                              "pwd > \"$dir/pwd\"\n"
                                              "tr '\\000' ' ' < /proc/$$/cmdline > \"$dir/cmdline\"\n"
                                              "stat -c %a \"$3\" > \"$dir/mode\"\n"
                                              "cp \"$3\" \"$dir/input\"\n"
                                              "echo \"$3\" > \"$dir/inputpath\"\n"
                                              "if [ -f \"$dir/exit\" ]; then exit $(cat \"$dir/exit\"); fi\n"
                                              "cat \"$dir/answer.json\"\n")
                                   .arg(folder.path());
        write(QStringLiteral("bin/sourcekitten"), script.toUtf8(), true);
        write(QStringLiteral("bin/swiftc"), "#!/bin/sh\nexit 0\n", true);
        UserDefaults::standard().setBool(false, QStringLiteral("AutomaticallyDeterminePATH"));
        UserDefaults::standard().setObject(QString(folder.filePath("bin") + QStringLiteral(":/usr/bin:/bin")), QStringLiteral("PATH"));
        RunHelper::refreshAutomaticallyDeterminedPathVariable();
    }
    ~SwiftToolStandIn()
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyDeterminePATH"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("PATH"));
        RunHelper::refreshAutomaticallyDeterminedPathVariable();
    }
    // ASSERT_TRUE returns from this method alone: a file that cannot be opened fails the test, but
    // the caller carries on. Truncating lets a later write replace an earlier answer.
    void write(const QString& name, const QByteArray& bytes, bool executable = false)
    {
        QDir().mkpath(QFileInfo(folder.filePath(name)).path());
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // The file is closed before anything runs it: its bytes must be flushed, and Linux refuses
        // to execute a file that is still open for writing.
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    // A missing file reads as empty bytes, just as an empty one does, so a check for emptiness
    // also holds when the tool never ran.
    QByteArray read(const QString& name) const
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The script writes one argument per line. Empty arguments are dropped here, and one that held
    // a line break would count as two.
    QStringList argv() const { return QString::fromUtf8(read("argv")).split(u'\n', Qt::SkipEmptyParts); }

    QTemporaryDir folder;
};

// gtest builds the tool member before SetUp and destroys it after TearDown, so the PATH with the
// script on it is in force during both.
class SwiftCompletionModuleTest : public ShippedGrammarScopes {
protected:
    void SetUp() override
    {
        ShippedGrammarScopes::SetUp();
        // The failure test expects words from the document, so the setting is fixed here and not
        // left to whatever the default is.
        UserDefaults::standard().setBool(true, QStringLiteral("WordCompletionsEnabled"));
    }
    void TearDown() override
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("WordCompletionsEnabled"));
        UserDefaults::standard().removeObjectForKey(SwiftCompletionModule::ExtraFlagsKey);
        ShippedGrammarScopes::TearDown();
    }
    // Asks at a caret with no selection behind the last character, counted in UTF-16 units as
    // QString counts. The compileFlags key is left out of the context altogether when there are no
    // flags.
    std::optional<CompletionEntryList> complete(
        SwiftCompletionModule& module, const QString& text, const QStringList& flags = {})
    {
        const auto scopes = parsed(text, "source.swift");
        CompletionContext context;
        if (!flags.isEmpty())
            context.object().values.insert(QStringLiteral("compileFlags"), flags);
        return module.dynamicCompletions(Range(text.size(), 0), *scopes, "/tmp/main.swift", std::nullopt, context);
    }

    SwiftToolStandIn tool;
};

TEST_F(SwiftCompletionModuleTest, TheToolReadsAPrivateFileAtAByteOffset)
{
    tool.write("answer.json", "[]");
    UserDefaults::standard().setObject(QStringLiteral("-Onone"), SwiftCompletionModule::ExtraFlagsKey);
    SwiftCompletionModule module;
    // "é" is two bytes and the emoji four: the offset counts bytes.
    const QString text = QStringLiteral("let secret = \"é😀\"\nsecret.");
    // Of these five flags just -DDEBUG may pass: both -Xfrontend go together with the option and
    // the library path they introduce. The extra flag from the defaults then follows the context's
    // own.
    const auto answer = complete(module, text, { "-DDEBUG", "-Xfrontend", "-load-plugin-library", "-Xfrontend", "/tmp/evil.so" });
    ASSERT_TRUE(answer);
    const QStringList argv = tool.argv();
    // The checks below index into the list, so a short one has to end the test. The path is at 2,
    // the offset's number at 4, and the flags begin at 6 after the double dash.
    ASSERT_GE(argv.size(), 7) << qPrintable(argv.join(' '));
    EXPECT_EQ(argv.mid(0, 2), (QStringList { "complete", "--file" }));
    EXPECT_EQ(argv.mid(3, 3), (QStringList { "--offset", QString::number(text.toUtf8().size()), "--" }));
    // The text has 26 UTF-16 units and 29 bytes: "é" takes one byte more than its unit, the emoji
    // two more than its pair. An offset of 26 would lie three bytes before the caret.
    EXPECT_EQ(text.toUtf8().size(), text.size() + 1 + 2);
    EXPECT_EQ(argv.mid(6), (QStringList { "-DDEBUG", "-Onone" })) << "plug-in options never reach the tool";

    EXPECT_EQ(tool.read("input"), text.toUtf8());
    EXPECT_EQ(tool.read("mode").trimmed(), "600");
    EXPECT_EQ(QFileInfo(argv.at(2)).path(), Paths::privateTemporaryFolderPath());
    EXPECT_FALSE(QFile::exists(argv.at(2))) << "the input file goes with the run";
    // Canonical paths are compared so that a symbolic link in either spelling of the folder makes
    // no difference.
    EXPECT_EQ(QDir(QString::fromUtf8(tool.read("pwd").trimmed())).canonicalPath(),
        QDir(Paths::privateTemporaryFolderPath()).canonicalPath());
    EXPECT_FALSE(tool.read("cmdline").contains("secret")) << "the text is not on the command line";
}

TEST_F(SwiftCompletionModuleTest, TheAnswerBecomesItems)
{
    // The raw string needs its own delimiter, because a closing parenthesis followed by a quote
    // occurs inside the JSON and would end a plain one.
    tool.write("answer.json", R"json([
        {"descriptionKey": "(x: Int, y: Int)", "sourcetext": "x: <#T##Int#>, y: <#T##y##Int#>",
         "kind": "source.lang.swift.decl.function.free", "typeName": "Void", "docBrief": "Makes <b>x</b>"},
        {"descriptionKey": "count", "sourcetext": "count", "name": "count", "kind": "source.lang.swift.decl.var.instance"},
        {"descriptionKey": "load(url:)", "sourcetext": "load(url: <#T##URL#>)", "kind": "source.lang.swift.decl.function.method.instance"},
        {"descriptionKey": "i", "kind": "source.lang.swift.decl.var.local"}
    ])json");
    SwiftCompletionModule module;
    const auto answer = complete(module, QStringLiteral("func test() {\n    foo("));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 1);
    EXPECT_EQ(answer->first()->scope(), SwiftCompletionModule::Scope);
    const CompletionList list = items(answer);
    ASSERT_EQ(list.size(), 4);

    // The source text holds bare arguments, so the callee foo and both parentheses are added
    // around them. Placeholders are shortened on the way: T##Int becomes Int, and T##y##Int
    // becomes y, its display name winning over its type.
    EXPECT_EQ(list[0]->string, "foo(x: <#Int#>, y: <#y#>)") << "the call's arguments follow the callee";
    EXPECT_EQ(list[0]->insertion, "foo(x: <#Int#>, y: <#y#>)");
    EXPECT_TRUE(list[0]->insertionOnly);
    EXPECT_EQ(list[0]->kind, "function");
    EXPECT_EQ(list[0]->type, "Void");
    EXPECT_EQ(list[0]->description.toString(), "Makes &lt;b&gt;x&lt;/b&gt;") << "the tool's text is not markup";

    EXPECT_EQ(list[1]->string, "count");
    EXPECT_EQ(list[1]->kind, "variable");
    // The string shown stops before the parenthesis of load(url:), while the insertion keeps the
    // whole call with its placeholder.
    EXPECT_EQ(list[2]->string, "load");
    EXPECT_EQ(list[2]->insertion, "load(url: <#URL#>)");
    EXPECT_EQ(list[2]->kind, "method");
    EXPECT_EQ(list[3]->kind, "local");
    EXPECT_FALSE(list[3]->insertionOnly);
}

TEST_F(SwiftCompletionModuleTest, KindNames)
{
    // A kind is matched by whole dotted parts: functionality must not be taken for function
    // although it begins with it. The more specific part wins, so function.method.class gives
    // method, and a kind without a known mapping keeps its last part, as enumelement does.
    const std::pair<const char*, const char*> cases[] = {
        { "source.lang.swift.decl.function.method.class", "method" },
        { "source.lang.swift.decl.functionality", "functionality" },
        { "source.lang.swift.decl.protocol", "protocol" },
        { "source.lang.swift.decl.enumelement", "enumelement" },
        { "source.lang.swift.decl.var.global", "variable" },
        { "source.lang.swift.keyword", "keyword" },
    };
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(SwiftCompletionModule::kindName(kind), QString::fromLatin1(name)) << kind;
}

TEST_F(SwiftCompletionModuleTest, FailuresFallBackToWords)
{
    // The import matters for the temporary variant, which asks the tool only when there is one to
    // comment out. The text ends in "co", so counter is a word that can complete it.
    const QString text = QStringLiteral("import Foundation\nlet counter = 1\nlet x = co");
    struct Case {
        const char* name;
        const char* exitStatus;
        const char* answer;
    };
    const Case cases[] = { { "non-zero exit", "3", "[]" }, { "not JSON", nullptr, "complete garbage" },
        { "not an array", nullptr, "{\"key.results\": []}" } };
    for (const Case& c : cases) {
        // The exit file outlives a round of the loop, so it is removed first. Otherwise the status
        // 3 of the first case would also decide the later ones, and their malformed answers would
        // never be read.
        QFile::remove(tool.folder.filePath("exit"));
        if (c.exitStatus)
            tool.write("exit", c.exitStatus);
        tool.write("answer.json", c.answer);
        SwiftCompletionModule module;
        EXPECT_TRUE(strings(complete(module, text)).contains("counter")) << c.name;
        SwiftTemporaryCompletionModule temporary;
        EXPECT_TRUE(strings(complete(temporary, text)).isEmpty()) << c.name << ": the temporary variant has no fallback";
    }

    // Without the tool on the PATH the words answer too.
    UserDefaults::standard().setObject(QStringLiteral("/usr/bin:/bin"), QStringLiteral("PATH"));
    // The script's folder has just left the PATH. The next check relies on /usr/bin and /bin
    // holding no such tool of their own.
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    EXPECT_TRUE(SwiftCompletionModule::toolPath().isEmpty());
    SwiftCompletionModule module;
    EXPECT_TRUE(strings(complete(module, text)).contains("counter"));
}

TEST_F(SwiftCompletionModuleTest, ALargeDocumentCompletes)
{
    tool.write("answer.json", R"json([{"descriptionKey": "value", "sourcetext": "value"}])json");
    QString text;
    // At 200 KiB the text is larger than the 128 KiB Linux allows a single argument with 4 KiB
    // pages, so it could not travel on the command line. The growing size used as the number makes
    // every declared name different.
    while (text.toUtf8().size() < 200 * 1024)
        text += QStringLiteral("let value%1 = %1 // some padding to make the document large\n").arg(text.size());
    text += QStringLiteral("val");
    SwiftCompletionModule module;
    // The single entry shows that the tool answered: the document's own words would have brought
    // in names such as value0.
    EXPECT_EQ(strings(complete(module, text)), QStringList { "value" });
    EXPECT_EQ(tool.read("input").size(), text.toUtf8().size());
}

TEST_F(SwiftCompletionModuleTest, TheTemporaryVariantCommentsImportsOut)
{
    const QString text = QStringLiteral("import Foundation\n  import UIKit  \nlet x = 1\n");
    // The comment marks overwrite characters and add none, so offsets behind the imports stay
    // valid. "import Foundation" loses its first two and last two letters, 17 characters before
    // and after; around the second import the marks fit into the spaces. A text without imports
    // gives no value.
    const std::optional<QString> commented = SwiftTemporaryCompletionModule::textWithImportsCommentedOut(text);
    ASSERT_TRUE(commented);
    EXPECT_EQ(commented->size(), text.size());
    EXPECT_EQ(*commented, QStringLiteral("/*port Foundati*/\n/*import UIKit*/\nlet x = 1\n"));
    EXPECT_FALSE(SwiftTemporaryCompletionModule::textWithImportsCommentedOut("let x = 1\n"));

    tool.write("answer.json", R"json([{"descriptionKey": "x", "sourcetext": "x"}])json");
    SwiftTemporaryCompletionModule temporary;
    const CompletionList list = items(complete(temporary, text + "x"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0]->temporary);
    EXPECT_TRUE(tool.read("input").startsWith("/*port"));
    // Clears the record of the request above; without this the old arguments would still be there
    // and the last check would fail.
    tool.write("argv", "");
    EXPECT_TRUE(strings(complete(temporary, "let x = 1\nx")).isEmpty());
    EXPECT_TRUE(tool.argv().isEmpty()) << "no imports: the tool is not asked";
}

TEST(SwiftCompletionTemplates, ClosuresAndParameters)
{
    SwiftCompletionModule module;
    struct Case {
        const char* placeholder;
        const char* text;
        const char* expected;
    };
    // The closure cases show that a label before the type is dropped, that a comma inside brackets
    // does not split a parameter, and that an empty parameter list leaves out "in". A plain type
    // becomes a named parameter only where the parentheses are a closure's parameter list, which
    // the text after them tells; in a call it stays as it is.
    const Case cases[] = {
        { "(Data?, Error?) -> Void", "load(completion: PH)", "{ (<#Data?#>, <#Error?#>) in\n\t<#code#>\n}" },
        { "completion: (Result<[Int: String], Error>) -> ()", "f(PH)",
            "{ (<#Result<[Int: String], Error>#>) in\n\t<#code#>\n}" },
        { "() -> Void", "run(PH)", "{\n\t<#code#>\n}" },
        { "Int", "list.map { (PH) in x }", "<#name#>: Int" },
        { "Int", "list.map { (PH) -> Int in x }", "<#name#>: Int" },
        { "Int", "call(PH)", "Int" },
        { "String", "f(PH: x)", "String" },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        // PH marks where the placeholder stands in the text: in the first case it starts at 17 and
        // is 2 long. Expansion reads the surroundings through this range but must leave it
        // unchanged.
        Range range(text.indexOf("PH"), 2);
        const Range before = range;
        EXPECT_EQ(module.expandTemplate(c.placeholder, &range, text), QString::fromLatin1(c.expected)) << c.placeholder;
        EXPECT_EQ(range, before);
    }
}

TEST_F(SwiftCompletionModuleTest, OptionalChainingReplacesTheTypedDot)
{
    SwiftCompletionModule module;
    const auto scopes = parsed(QStringLiteral("view.sub"), "source.swift");
    Completion chained;
    QString string = QStringLiteral("?.subviews");
    QString insertion;
    // In "view.sub" the dot is at 4 and the typed word covers 5 to 7. The string brings its own
    // "?.", so the range has to grow by one to the left or the result would read
    // "view.?.subviews".
    Range range(5, 3);
    EXPECT_TRUE(module.willInsertCompletion(chained, &string, &insertion, &range, *scopes, 0));
    EXPECT_EQ(range, Range(4, 4)) << "the dot and the typed word";

    QString plain = QStringLiteral("subviews");
    // The first call moved the range, so it is set back before the plain string is tried. There
    // the dot must stay, and the false result goes with an untouched range.
    range = Range(5, 3);
    EXPECT_FALSE(module.willInsertCompletion(chained, &plain, &insertion, &range, *scopes, 0));
    EXPECT_EQ(range, Range(5, 3));
}

} // namespace
} // namespace qv::test
