/*
 * Runs the script, Python and Go completion modules against real child processes: scripts and a
 * fake gocode written into a temporary folder, and the shipped jedi.py. A test typically writes an
 * executable, asks a module for completions at a location, and learns from the candidates or a log
 * what the child was given. The scripts folder, the time-out, the Python servers and the user
 * defaults outlive a single module, so the fixtures set or reset them around each test. Further
 * tests cover failing, slow and cancelled scripts, and a jedi.py that either stays running as a
 * server or is started anew for each request.
 */
#include "completion/modules/completion_server.h"
#include "completion/modules/go_completion_module.h"
#include "completion/modules/python_completion_module.h"
#include "completion/modules/script_completion_module.h"

#include "completion/tests/completion_modules_test_support.h"
#include "platform/background_thread.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/run_helper.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

namespace qv::test {
namespace {

void writeExecutable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    // Closing writes out the buffered text and gives up the write handle before anything runs the
    // file; Linux can refuse to execute a file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A file that is missing or cannot be opened reads as empty, which lets callers poll for one that
// a child has yet to write.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ScriptModulesTest : public ShippedGrammarScopes {
protected:
    void SetUp() override
    {
        ShippedGrammarScopes::SetUp();
        ASSERT_TRUE(folder.isValid());
        ScriptCompletionModule::setCompletionScriptsDirectory(folder.path());
    }
    void TearDown() override
    {
        ScriptCompletionModule::setCompletionScriptsDirectory({});
        ScriptCompletionModule::setTimeoutSeconds(0);
        UserDefaults::standard().removeObjectForKey(QStringLiteral("Environment"));
        PythonCompletionModule::stopServers();
        // A stored PATH means that the jedi test has run. Both keys have to go before the refresh,
        // or it would pick up the test's value again; the other tests skip this step.
        if (UserDefaults::standard().objectForKey(QStringLiteral("PATH")).isValid()) {
            UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyDeterminePATH"));
            UserDefaults::standard().removeObjectForKey(QStringLiteral("PATH"));
            RunHelper::refreshAutomaticallyDeterminedPathVariable();
        }
        ShippedGrammarScopes::TearDown();
    }
    // Runs one request with a new module, parsing the text as Python whatever language the script
    // is in. The module ends with this call, so its failure is copied out first when the caller
    // asks for it.
    std::optional<CompletionEntryList> run(const QString& script, const QString& text, Index location, const QString& filePath,
        std::optional<CompletionError>* failure = nullptr)
    {
        ScriptCompletionModule module;
        module.setScript(script);
        if (failure) {
            auto entries = module.dynamicCompletions(Range(location, 0), *parsed(text, "source.python"), filePath, std::nullopt, context);
            *failure = module.toolFailure();
            return entries;
        }
        return module.dynamicCompletions(Range(location, 0), *parsed(text, "source.python"), filePath, std::nullopt, context);
    }
    // A script that answers its arguments, its input and its folder as one candidate each.
    QString echoScript(const QString& name, const QByteArray& firstLine)
    {
        const QString path = folder.path() + u'/' + name;
        writeExecutable(path, firstLine + "\n" + R"(import json, os, sys
data = sys.stdin.read()
print(json.dumps([{"string": "argv", "display": json.dumps(sys.argv[1:])}, {"string": "stdin", "display": data},
                  {"string": "pwd", "display": os.environ.get("PWD", "")}, {"string": "exe", "display": sys.executable},
                  {"string": "mode", "display": oct(os.stat(sys.argv[1]).st_mode & 0o777)}]))
)");
        return path;
    }
    // Returns an empty string both for a missing candidate and for one with an empty display.
    static QString display(const std::optional<CompletionEntryList>& entries, const QString& string)
    {
        for (const CompletionPtr& item : items(entries))
            if (item->string == string)
                return item->display;
        return {};
    }

    QTemporaryDir folder;
    CompletionContext context;
};

TEST_F(ScriptModulesTest, InterpretersComeFromTheFirstLineOrTheExtension)
{
    // The first line wins over the extension, and its arguments are dropped: "#!/opt/ruby/bin/ruby
    // -w" gives the bare path. A bare "python3" becomes its full path, while "node" is passed on
    // as written. With neither a first line nor a known extension the result is empty.
    EXPECT_EQ(ScriptCompletionModule::interpreterForScript("a.py", "import x"), QStringLiteral("/usr/bin/python3"));
    EXPECT_EQ(ScriptCompletionModule::interpreterForScript("a.rb", "puts 1"), QStringLiteral("/usr/bin/ruby"));
    EXPECT_EQ(ScriptCompletionModule::interpreterForScript("a.rb", "#!/opt/ruby/bin/ruby -w"), QStringLiteral("/opt/ruby/bin/ruby"));
    EXPECT_EQ(ScriptCompletionModule::interpreterForScript("a.perl", ""), QStringLiteral("/usr/bin/perl"));
    EXPECT_EQ(ScriptCompletionModule::interpreterForScript("a.php", ""), QStringLiteral("/usr/bin/php"));
    EXPECT_EQ(ScriptCompletionModule::interpreterForScript("a.sh", ""), QStringLiteral("/bin/bash"));
    EXPECT_EQ(ScriptCompletionModule::interpreterForScript("a.py", "#!python3"), QStringLiteral("/usr/bin/python3"));
    EXPECT_EQ(ScriptCompletionModule::interpreterForScript("a.js", "#!node"), QStringLiteral("node"));
    EXPECT_EQ(ScriptCompletionModule::interpreterForScript("a.js", "x"), QString());
}

TEST_F(ScriptModulesTest, ScriptNamesStayInsideTheFolder)
{
    // The file really exists one level above the scripts folder, so an empty path below means that
    // the name was refused and not that nothing was found.
    writeExecutable(folder.path() + "/../outside.py", "print('[]')");
    ScriptCompletionModule module;
    for (const QString& name : { "../outside.py", "/etc/passwd", "..", "a/b.py", "" }) {
        module.setScript(name);
        EXPECT_TRUE(module.scriptPath().isEmpty()) << qPrintable(name);
    }
    // The name itself is harmless and lies in the folder; the refusal has to come from where the
    // link leads.
    QFile::link(folder.path() + "/../outside.py", folder.path() + "/link.py");
    module.setScript("link.py");
    EXPECT_TRUE(module.scriptPath().isEmpty()) << "a link out of the folder";
    QFile::remove(folder.path() + "/../outside.py");
    echoScript("in.py", "");
    module.setScript("in.py");
    // Compared in canonical form, because the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(module.scriptPath(), QFileInfo(folder.path() + "/in.py").canonicalFilePath());
}

TEST_F(ScriptModulesTest, TheScriptGetsArgumentsInputAndFolder)
{
    QTemporaryDir documents;
    const QString file = documents.path() + "/doc.py";
    const QString text = QStringLiteral("import os\n\u00e9t\u00e9 = 1\n\u00e9t");
    writeExecutable(file, text.toUtf8());
    echoScript("plain.py", "");
    const auto entries = run("plain.py", text, text.size(), file);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->first()->scope(), QStringLiteral("- string - comment"));
    // The script prints its arguments through json.dumps, which writes the accented letter as an
    // escape, hence the doubled backslash here.
    EXPECT_EQ(display(entries, "argv"), QStringLiteral("[\"%1\", \"3\", \"3\", \"\\u00e9t\"]").arg(file));
    EXPECT_EQ(display(entries, "stdin"), text);
    EXPECT_EQ(display(entries, "pwd"), documents.path());

    // The very start: line 1, column 1, nothing before the caret.
    EXPECT_EQ(display(run("plain.py", text, 0, file), "argv"), QStringLiteral("[\"%1\", \"1\", \"1\", \"\"]").arg(file));
}

TEST_F(ScriptModulesTest, AnAbsoluteFirstLineIsHonouredAndAnEmptyAnswerIsAnEntry)
{
    // The extension says Ruby, but the first line names /bin/sh, and the script can answer only if
    // that line is followed.
    writeExecutable(folder.path() + "/empty.rb", "#!/bin/sh\necho '[]'\n");
    const auto entries = run("empty.rb", "x", 1, QStringLiteral("/tmp/x.py"));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1);
    // An empty array is a valid answer: one entry without items, unlike the failures below, which
    // give no list at all.
    EXPECT_TRUE(items(entries).isEmpty());

    // Three ways to fail: output that is no JSON, JSON that is an object instead of an array, and
    // an exit status other than 0.
    writeExecutable(folder.path() + "/bad.sh", "#!/bin/sh\necho 'not json'\n");
    EXPECT_FALSE(run("bad.sh", "x", 1, QStringLiteral("/tmp/x.py")));
    writeExecutable(folder.path() + "/object.sh", "#!/bin/sh\necho '{\"string\": 1}'\n");
    EXPECT_FALSE(run("object.sh", "x", 1, QStringLiteral("/tmp/x.py")));
    writeExecutable(folder.path() + "/failing.sh", "#!/bin/sh\nexit 3\n");
    EXPECT_FALSE(run("failing.sh", "x", 1, QStringLiteral("/tmp/x.py")));
}

TEST_F(ScriptModulesTest, AnUnsavedDocumentIsAPrivateCopyRemovedAfterwards)
{
    echoScript("plain.py", "");
    // The document path is a bare name, so there is no file to hand to the script and the module
    // has to write the text out.
    const auto entries = run("plain.py", "abc", 3, QStringLiteral("untitled.py"));
    ASSERT_TRUE(entries);
    // The display of "argv" is itself a JSON array, whose first element is the path of the copy.
    const QJsonArray argv = QJsonDocument::fromJson(display(entries, "argv").toUtf8()).array();
    const QString copy = argv.at(0).toString();
    EXPECT_TRUE(copy.startsWith(Paths::privateTemporaryFolderPath() + u'/')) << qPrintable(copy);
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("untitled.py"));
    // Only the owner may read or write the copy. The script had to report the mode while it ran,
    // because the file is gone by now.
    EXPECT_EQ(display(entries, "mode"), QStringLiteral("0o600"));
    EXPECT_FALSE(QFileInfo::exists(copy));
    // The copy has a folder of its own, which is removed along with it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
}

TEST_F(ScriptModulesTest, ATimeOutAndACancellationKillTheScript)
{
    const QString pidFile = folder.path() + "/pid";
    // The script outlives the test's own limit: only the time-out or the cancel ends it in time.
    writeExecutable(folder.path() + "/slow.sh", QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 3600\n").arg(pidFile).toUtf8());
    // Signal 0 is not delivered; it just tests whether the process exists. An ended child that has
    // not been waited for still exists, so this also demands that the module reaps it. The check
    // for an empty file matters because an empty id would read as 0, which addresses the test's
    // own process group.
    auto childGone = [&] {
        const QByteArray pid = readAll(pidFile).trimmed();
        return !pid.isEmpty() && ::kill(pid.toInt(), 0) != 0;
    };

    ScriptCompletionModule::setTimeoutSeconds(0.5);
    std::optional<CompletionError> failure;
    EXPECT_FALSE(run("slow.sh", "x", 1, QStringLiteral("/tmp/x.py"), &failure));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message.contains(QLatin1String("timed out"))) << qPrintable(failure->message);
    EXPECT_TRUE(childGone());

    // Without this the wait below would be satisfied at once by the id of the first run.
    QFile::remove(pidFile);
    ScriptCompletionModule::setTimeoutSeconds(0);
    // Starts out holding a value, so that finding it empty at the end proves the cancelled request
    // returned and assigned nothing to offer.
    std::optional<CompletionEntryList> answer { CompletionEntryList {} };
    BackgroundThread thread("Completion");
    thread.start([&] { answer = run("slow.sh", "x", 1, QStringLiteral("/tmp/x.py")); });
    // The cancel has to hit a running script, and the id in the file is the sign that it has
    // started.
    ASSERT_TRUE(waitUntil([&] { return !readAll(pidFile).isEmpty(); }, 60000));
    thread.cancel();
    // `answer` is written by the other thread, so it may be read only after the join.
    thread.join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(childGone());
}

TEST_F(ScriptModulesTest, JediCompletesAttributesOfAModule)
{
    // execute() returns the exit code, or a negative number if Python cannot be started, so
    // anything but 0 means that jedi cannot be imported.
    if (!QFileInfo::exists("/usr/bin/python3") || QProcess::execute("/usr/bin/python3", { "-c", "import jedi" }) != 0)
        GTEST_SKIP() << "python3-jedi is not installed";
    // The module looks in the temporary scripts folder set by the fixture, so the shipped script
    // has to be copied there.
    QFile::copy(Paths::sharedSupportFolder() + "/Completion/jedi.py", folder.path() + "/jedi.py");
    // A PATH that does not change while the login shell's is found: another environment is another server.
    UserDefaults::standard().setBool(false, QStringLiteral("AutomaticallyDeterminePATH"));
    UserDefaults::standard().setObject(QStringLiteral("/usr/bin:/bin"), QStringLiteral("PATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    PythonCompletionModule module;
    const QString text = QStringLiteral("import os\nos.pa");
    // The run command names the Python to use.
    {
        // The block ends the lock before the request, which is handed the same context.
        std::lock_guard lock(context);
        context.object().values.insert("runCommand", "/usr/bin/python3 $filename");
    }
    const auto entries = module.dynamicCompletions(Range(text.size() - 2, 2), *parsed(text, "source.python"),
        QStringLiteral("untitled.py"), std::nullopt, context);
    ASSERT_TRUE(entries);
    const QStringList found = strings(entries);
    EXPECT_TRUE(found.contains("path") && found.contains("pardir")) << qPrintable(found.join(u' '));
    EXPECT_EQ(entries->first()->scope(), QStringLiteral("- string - comment"));
    for (const CompletionPtr& item : items(entries))
        EXPECT_FALSE(item->description.toString().contains("<script")) << "docstrings are escaped";

    // Every candidate the tool can describe, not only the first ones, comes with its arguments, and gives
    // its signature when the panel asks.
    const CompletionList all = items(entries);
    const auto pathconf = std::find_if(all.begin(), all.end(), [](const CompletionPtr& c) { return c->string == "pathconf"; });
    ASSERT_NE(pathconf, all.end());
    EXPECT_GT(pathconf - all.begin(), 20);
    // Two placeholders in the order of the parameters. "[^#]*" lets each name be followed by
    // whatever annotation or default the installed Python reports.
    EXPECT_TRUE(QRegularExpression("^\\(<#path[^#]*#>, <#name[^#]*#>\\)$").match((*pathconf)->insertion).hasMatch())
        << qPrintable((*pathconf)->insertion);
    EXPECT_EQ(module.shouldProvideDescriptionForCompletion(**pathconf), true);
    std::optional<QVariant> described;
    EXPECT_TRUE(module.describeCompletion(**pathconf, [&](const QVariant& d) { described = d; }));
    // The description comes from the server process and may reach the handler later, through the
    // event loop, so events are processed while waiting. 3000 rounds of 10 ms give it at least 30
    // seconds.
    for (int i = 0; i < 3000 && !described; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    ASSERT_TRUE(described);
    EXPECT_TRUE(described->toString().contains("pathconf(path")) << qPrintable(described->toString());

    // A second request finds the same process.
    const pid_t pid = PythonCompletionModule::serverForInterpreter("/usr/bin/python3")->pid();
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(module.dynamicCompletions(Range(text.size() - 2, 2), *parsed(text, "source.python"),
        QStringLiteral("untitled.py"), std::nullopt, context));
    EXPECT_EQ(PythonCompletionModule::serverForInterpreter("/usr/bin/python3")->pid(), pid);
}

// A jedi.py from before the server, kept in the user's folder, prints one answer to its arguments and ends:
// it is run once per request.
TEST_F(ScriptModulesTest, AJediScriptThatDoesNotServeIsRunOncePerRequest)
{
    // Answers only when it gets the script name and four arguments; started in any other way it
    // prints an empty list and ends. The second argument is the line, so a caret on the second
    // line gives "line2".
    writeExecutable(folder.path() + "/jedi.py", R"(import json, sys
print(json.dumps([{"string": "line" + sys.argv[2]}] if len(sys.argv) >= 5 else []))
)");
    {
        std::lock_guard lock(context);
        context.object().values.insert("runCommand", "/usr/bin/python3 $filename");
    }
    PythonCompletionModule module;
    const QString text = QStringLiteral("import os\nos.pa");
    for (int i = 0; i < 2; ++i) {
        const auto entries = module.dynamicCompletions(Range(text.size() - 2, 2), *parsed(text, "source.python"),
            QStringLiteral("/tmp/old.py"), std::nullopt, context);
        EXPECT_EQ(strings(entries), QStringList { "line2" }) << i;
        // A script that does not serve is not reported as a failure, since running it once still
        // brings an answer.
        EXPECT_FALSE(module.toolFailure());
    }
}

// The shipped script as a server: it answers framed requests (with or without jedi) and ends when its input
// closes, as it does when the program ends however it ends.
TEST_F(ScriptModulesTest, TheJediServerAnswersFramedRequestsAndEndsWithItsInput)
{
    if (!QFileInfo::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3";
    QProcess server;
    server.start("/usr/bin/python3", { Paths::sharedSupportFolder() + "/Completion/jedi.py", "--serve" });
    ASSERT_TRUE(server.waitForStarted(20000));
    // Two requests at once: the first was given up by the time the second came, and is answered with nothing.
    const auto frame = [](const QByteArray& body) -> QByteArray { return QByteArray::number(body.size()) + '\n' + body; };
    server.write(frame(R"({"id": 7, "op": "describe", "of": 1, "index": 0})") + frame(R"({"id": 8, "op": "describe", "of": 1, "index": 0})"));
    // Nothing was completed under number 1, so neither request has anything to describe. The first
    // answer also carries an empty "items", the second does not.
    const QByteArray expected = frame(R"({"id": 7, "items": [], "description": null})") + frame(R"({"id": 8, "description": null})");
    QByteArray answer;
    // The answers may arrive in pieces, so output is gathered until it has the expected length,
    // for at most 300 waits of 100 ms, about 30 seconds.
    for (int i = 0; i < 300 && answer.size() < expected.size(); ++i) {
        server.waitForReadyRead(100);
        answer += server.readAllStandardOutput();
    }
    EXPECT_EQ(answer, expected) << answer.constData();
    server.closeWriteChannel();
    EXPECT_TRUE(server.waitForFinished(20000)) << "the server ends once its input closes";
    EXPECT_EQ(server.exitCode(), 0);
}

// -- Go --

class GoModuleTest : public ScriptModulesTest {
protected:
    void SetUp() override
    {
        ScriptModulesTest::SetUp();
        // gocode is configured once and later requests skip that step, so the state has to be
        // reset for each test to start from the same point.
        GoCompletionModule::resetConfiguration();
        log = folder.path() + "/log";
        // Makes the name "gocode" lead to the fake in the temporary folder. The base fixture
        // removes this default again.
        UserDefaults::standard().setObject(QVariantMap { { "PATH", folder.path() } }, QStringLiteral("Environment"));
    }
    // Writes a fake gocode that appends its arguments to the log, one line per call. A "set" call
    // ends there; any other stores its input next to the log and prints `answer`. The quoted 'EOF'
    // keeps the shell from expanding anything in the answer, and appending it after arg() keeps a
    // "%1" in it untouched.
    void fakeTool(const QByteArray& answer)
    {
        writeExecutable(folder.path() + "/gocode",
            QStringLiteral("#!/bin/bash\nprintf '%s\\n' \"$*\" >> '%1'\n[ \"$1\" = set ] && exit 0\ncat > '%1.in'\ncat <<'EOF'\n")
                    .arg(log)
                    .toUtf8()
                + answer + "\nEOF\n");
    }
    // Uses a new module for each call, so whatever carries over from one call to the next is held
    // outside the instance.
    std::optional<CompletionEntryList> complete(const QString& text, Index location, const QString& path = "/tmp/main.go")
    {
        GoCompletionModule module;
        return module.dynamicCompletions(Range(location, 0), *parsed(text, "source.go"), path, std::nullopt, context);
    }
    // Path of the fake tool's call log; the input of its latest completion call is in the same
    // name with ".in" added.
    QString log;
};

TEST_F(GoModuleTest, SignaturesBecomePlaceholders)
{
    struct Case {
        QString type;
        QString insertion;
        QString result;
    };
    // Commas split parameters only at the outermost level: those inside "func(x, y int) bool",
    // "struct{ a, b int }" or a quoted default stay within one placeholder. What follows the
    // closing parenthesis remains as the type. Without a closing parenthesis the type is left as
    // it was and nothing is inserted.
    const QList<Case> cases {
        { "func(a int, b string) (int, error)", "(<#a int#>, <#b string#>)", "(int, error)" },
        { "func(f func(x, y int) bool, m map[string]int)", "(<#f func(x, y int) bool#>, <#m map[string]int#>)", "" },
        { "func()", "()", "" },
        { "func(s struct{ a, b int }, c chan<- string) error", "(<#s struct{ a, b int }#>, <#c chan<- string#>)", "error" },
        { "func(sep string = \",\")", "(<#sep string = \",\"#>)", "" },
        { "func(a int", "", "func(a int" },
    };
    for (const Case& c : cases) {
        Completion item;
        item.type = c.type;
        GoCompletionModule::applySignature(item);
        EXPECT_EQ(item.insertion, c.insertion) << qPrintable(c.type);
        EXPECT_EQ(item.type, c.result) << qPrintable(c.type);
    }
    Range range;
    GoCompletionModule module;
    // A parameter of function type expands to a function literal: its name "callback" is dropped
    // and the body becomes a placeholder. Other parameters come back unchanged.
    EXPECT_EQ(module.expandTemplate("callback func(err error)", &range, {}), QStringLiteral("func(err error) {\n\t<#code#>\n}"));
    EXPECT_EQ(module.expandTemplate("a int", &range, {}), QStringLiteral("a int"));
}

TEST_F(GoModuleTest, TheFakeToolAnswersThroughItsCommandLine)
{
    // Five candidates go in and four come out, as the one of class PANIC is dropped. "func" and
    // "const" become "function" and "constant", and the type "built-in" is cleared.
    fakeTool(R"json([6, [{"class": "func", "name": "Println", "type": "func(a ...interface{}) (n int, err error)"},
        {"class": "PANIC", "name": "PANIC", "type": "PANIC"}, {"class": "const", "name": "Pi", "type": "untyped float"},
        {"class": "type", "name": "int", "type": "built-in"}, {"class": "package", "name": "fmt", "type": ""}]])json");
    const QString text = QStringLiteral("package main\n// \u00e9\nfunc main() { fmt. }");
    const Index location = text.indexOf("fmt.") + 4;
    auto entries = complete(text, location);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->first()->scope(), QStringLiteral(" - comment"));
    const CompletionList found = items(entries);
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found.at(0)->kind, QStringLiteral("function"));
    EXPECT_EQ(found.at(0)->insertion, QStringLiteral("(<#a ...interface{}#>)"));
    EXPECT_EQ(found.at(0)->type, QStringLiteral("(n int, err error)"));
    EXPECT_EQ(found.at(1)->kind, QStringLiteral("constant"));
    EXPECT_TRUE(found.at(2)->type.isEmpty());
    EXPECT_EQ(found.at(3)->kind, QStringLiteral("package"));

    // The second request shows which calls are repeated: the log must then hold two autocomplete
    // calls but a single configuring one.
    complete(text, location);
    const QStringList calls = QString::fromUtf8(readAll(log)).split(u'\n', Qt::SkipEmptyParts);
    // The tool is given the caret as a byte offset in UTF-8 and not as a character index.
    const qsizetype bytes = text.left(location).toUtf8().size();
    ASSERT_EQ(bytes, location + 1) << "the é takes two bytes";
    const QStringList expected { QStringLiteral("-sock=none -f=json autocomplete /tmp/main.go %1").arg(bytes) };
    // The configuring call is checked only where the home folder has no gocode configuration of
    // its own.
    if (!QFileInfo::exists(QDir::homePath() + "/.config/gocode")) {
        EXPECT_EQ(calls.count("set propose-builtins true"), 1) << qPrintable(calls.join(u'|'));
    }
    EXPECT_EQ(calls.count(expected.first()), 2) << qPrintable(calls.join(u'|'));
    // The tool gets the whole document through its input, so text that has not been saved is
    // completed too.
    EXPECT_EQ(QString::fromUtf8(readAll(log + ".in")), text);
}

TEST_F(GoModuleTest, StringsCompleteOnlyImportPaths)
{
    fakeTool(R"([0, [{"class": "package", "name": "fmt", "type": ""}]])");
    QString text = QStringLiteral("package main\nimport (\n\t\"os\"\n\t\"f\"\n)\nvar s = \"f\"\n");
    // Both carets stand after the "f" inside the quotes. The same text is completed in the import
    // block and refused in the string assigned to `s`.
    EXPECT_TRUE(complete(text, text.indexOf("\"f\"") + 2));
    EXPECT_FALSE(complete(text, text.lastIndexOf("\"f\"") + 2));
    fakeTool("not json");
    // The caret is at the end, outside any string, so it is the unreadable answer that leaves
    // nothing to offer.
    EXPECT_FALSE(complete("package main\n", 13));
}

} // namespace
} // namespace qv::test
