/*
 * Checks JavaScript completion through tern at two levels. The first tests call the module's
 * parsing steps directly: function types to insertions, JSON answers to items, project files, and
 * the script text and caret taken from an HTML page. The rest run a server process and follow its
 * life through its process id: start, reuse, the pause after a failed start, and stopping. Servers
 * are reached through static methods and not through one module object, so they are shared in the
 * process and have to be stopped after each test that may have started one.
 */
#include "completion/modules/tern_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"
#include "platform/user_defaults.h"
#include "run/run_helper.h"
#include "testsupport/qt_printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <signal.h>

namespace qv {
namespace {

// Serves both as the grammar the text is parsed with and as the key under which serverProcessId
// looks up the server.
const QString Js = QStringLiteral("source.js");

using TernGatherTest = test::ShippedGrammarScopes;

TEST(TernSignature, FunctionTypesBecomeTemplatesAndReturnTypes)
{
    struct Case {
        const char* type;
        const char* insertion;
        std::optional<QString> returns;
    };
    // An optional parameter opens a bracket inside the one before it, so b? and c? end in two
    // closing brackets. A parameter of type "?" shows its name alone, and a callback becomes a
    // function text that expandTemplate can unfold later. Without an arrow there is no return
    // type, which differs from the "?" of an unknown one.
    const Case cases[] = {
        { "fn(a: number, b?: string) -> bool", "(<#number a [, string b ]#>)", "bool" },
        { "fn(cb: fn(err: ?, data: string)) -> number", "(<#function (err, data) { cb }#>)", "number" },
        { "fn(x: ?) -> ?", "(<#x#>)", "?" },
        { "fn()", "()", std::nullopt },
        { "fn(a: number, b?: number, c?: number)", "(<#number a [, number b [, number c ]]#>)", std::nullopt },
    };
    for (const Case& c : cases) {
        QString insertion;
        std::optional<QString> returns;
        ASSERT_TRUE(TernCompletionModule::functionSignature(c.type, &insertion, &returns)) << c.type;
        EXPECT_EQ(insertion, c.insertion) << c.type;
        EXPECT_EQ(returns, c.returns) << c.type;
    }
    QString insertion;
    std::optional<QString> returns;
    // The parenthesis is never closed, so the type is refused as a whole and not read up to its
    // end.
    EXPECT_FALSE(TernCompletionModule::functionSignature("fn(a: number", &insertion, &returns));
}

TEST(TernAnswer, KindsTypesAndSkippedElements)
{
    // The isProperty flag belongs to the whole answer and makes length a property, while push is a
    // function because of its type. The types "?" and "<top>" tell the user nothing and come out
    // empty.
    const QByteArray answer = R"({"isProperty": true, "completions": [
        {"name": "push", "type": "fn(item: ?) -> number", "doc": "Adds <items>."},
        {"name": "length", "type": "number"},
        {"name": "broken", "type": "fn(a: number"},
        {"name": "unknown", "type": "?"},
        {"name": "ctor", "type": "<top>"},
        {"name": "bare"}]})";
    const std::optional<CompletionList> items = TernCompletionModule::completionsFromAnswer(answer);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 5) << "the element with unbalanced parentheses is skipped";
    EXPECT_EQ((*items)[0]->kind, "function");
    EXPECT_EQ((*items)[0]->insertion, "(<#item#>)");
    EXPECT_EQ((*items)[0]->type, "number");
    EXPECT_EQ((*items)[0]->description.toString(), "Adds &lt;items&gt;.");
    // Skipped elements leave no gap: from index 2 on, the items are one place ahead of the JSON,
    // where "broken" stood third.
    EXPECT_EQ((*items)[1]->kind, "property");
    EXPECT_EQ((*items)[1]->type, "number");
    EXPECT_EQ((*items)[2]->type, "");
    EXPECT_EQ((*items)[3]->type, "");
    EXPECT_EQ((*items)[4]->kind, "") << "no type, no kind";
    // Valid JSON without a completions list is no answer at all, which is not the same as an empty
    // list.
    EXPECT_FALSE(TernCompletionModule::completionsFromAnswer(R"({"start": 1})"));
}

// The first placeholder is the very text that functionSignature makes for a callback parameter.
// The name in its braces becomes the placeholder of the new body, and any other text comes back
// unchanged. Neither case needs the range, so null is passed.
TEST(TernTemplate, AnAnonymousFunctionPlaceholderExpandsToABody)
{
    TernCompletionModule module;
    EXPECT_EQ(module.expandTemplate("function (err, data) { cb }", nullptr, {}), "function (err, data) {\n\t<#cb#>\n}");
    EXPECT_EQ(module.expandTemplate("number a", nullptr, {}), "number a");
}

TEST(TernProject, GrammarsProjectFilesAndTheNearestProjectFolder)
{
    // The node grammar brings in the node plugin and names no browser library; plain JavaScript
    // gets the browser library and no plugin.
    EXPECT_EQ(TernCompletionModule::projectFileForGrammarName("source.js.node"), R"({"plugins":{"node":{}}})");
    EXPECT_EQ(TernCompletionModule::projectFileForGrammarName("source.js"), R"({"libs":["browser"],"plugins":{}})");
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("app/src");
    // Opening for writing is enough to create the file, and the temporary object closes it at
    // once. The search starts in app/src and has to climb two folders to reach it; main.js itself
    // need not exist.
    QFile(folder.filePath(".tern-project")).open(QIODevice::WriteOnly);
    EXPECT_EQ(TernCompletionModule::projectFolderForFile(folder.filePath("app/src/main.js")), folder.path());
}

// tern loads a project's plugins as code, a file of the project first: only plugins it ships, with no
// file of the project in their place, let a cloned project's settings be used.
TEST(TernProject, OnlyShippedPluginsThatNoProjectFileStandsInForAreAccepted)
{
    // Stands for the plugin folder of the installed tern, with node and doc_comment as the plugins
    // it ships. Their files are empty because just the names count.
    QTemporaryDir shipped;
    QFile(shipped.filePath("node.js")).open(QIODevice::WriteOnly);
    QFile(shipped.filePath("doc_comment.js")).open(QIODevice::WriteOnly);
    // A plugin set to false is not loaded, so evil.js beside the project file does no harm to that
    // case. A shipped name is still refused when the project holds a script of the same name. A
    // name with path parts, a name found nowhere, plugins given as a list and a file that is not
    // JSON are refused too.
    const struct {
        const char* projectFile;
        const char* projectScript; // a file the project holds beside its project file
        bool accepted;
    } cases[] = {
        { R"({"libs": ["browser"]})", nullptr, true },
        { R"({"plugins": {"node": {}, "doc_comment": true}})", nullptr, true },
        { R"({"plugins": {"evil": {}}})", "evil.js", false },
        { R"({"plugins": {"node": {}}})", "node.js", false },
        { R"({"plugins": {"../../tmp/x": {}}})", nullptr, false },
        { R"({"plugins": {"missing": {}}})", nullptr, false },
        { R"({"plugins": {"evil": false}})", "evil.js", true },
        { R"({"plugins": ["node"]})", nullptr, false },
        { "not json", nullptr, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.projectFile);
        // A new folder for each case keeps one case's script from standing beside the next project
        // file.
        QTemporaryDir project;
        QFile file(project.filePath(".tern-project"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.projectFile);
        file.close();
        if (c.projectScript)
            QFile(project.filePath(c.projectScript)).open(QIODevice::WriteOnly);
        EXPECT_EQ(TernCompletionModule::projectFileLoadsOnlyShippedPlugins(project.path(), shipped.path()), c.accepted);
    }
}

TEST_F(TernGatherTest, HtmlSendsOnlyItsScriptsAndTheCaretInCodePoints)
{
    // The caret lies inside the second script, straight after the dot, and the "x" that follows it
    // belongs to the script as well. Markup before, between and after the scripts must not be
    // sent.
    const QString before = QString::fromUtf8("<p>a</p>\n<script>var \xF0\x9D\x91\xA5 = 1;</script>\n<p>b</p><script>\xF0\x9D\x91\xA5.");
    const QString text = before + "x</script>";
    auto scopes = parsed(text, "text.html.basic");
    const TernCompletionModule::Request request = TernCompletionModule::gatherJavaScript(*scopes, before.size());
    EXPECT_FALSE(request.text.contains("<p>")) << request.text.toStdString();
    EXPECT_FALSE(request.text.contains("script")) << request.text.toStdString();
    const QString sent = QString::fromUtf8("var \xF0\x9D\x91\xA5 = 1;\n\xF0\x9D\x91\xA5.");
    // Compared by its start, since the "x" behind the caret is sent too. In this prefix the caret
    // is at 13 code points but 15 UTF-16 units, as the letter outside the BMP occurs twice and
    // takes two units each time.
    EXPECT_TRUE(request.text.startsWith(sent)) << request.text.toStdString();
    EXPECT_EQ(request.end, sent.toUcs4().size()) << "a character outside the BMP counts once";
}

// Against the real node and tern the build installs.
class TernServerTest : public test::ShippedGrammarScopes {
protected:
    // The skip returns from SetUp before the defaults are touched. gtest still calls TearDown
    // then, so the clean-up has to cope with settings that were never made.
    void SetUp() override
    {
        test::ShippedGrammarScopes::SetUp();
        if (TernCompletionModule::ternScript().isEmpty())
            GTEST_SKIP() << "the build installed no tern";
        UserDefaults::standard().setBool(false, QStringLiteral("AutomaticallyDeterminePATH"));
        UserDefaults::standard().setObject(path, QStringLiteral("PATH"));
        RunHelper::refreshAutomaticallyDeterminedPathVariable();
    }
    void TearDown() override
    {
        // Servers end first, while the settings they were started with and the temporary folder
        // still exist; the folder member goes only after TearDown. A server left running could
        // answer the next test in its place.
        TernCompletionModule::stopServers();
        UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyDeterminePATH"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("PATH"));
        RunHelper::refreshAutomaticallyDeterminedPathVariable();
        test::ShippedGrammarScopes::TearDown();
    }
    // The clock covers the request alone and not the parsing before it. No answer and an empty
    // answer both come back as an empty list.
    QStringList complete(TernCompletionModule& module, const QString& text, const QString& file, qint64* elapsed = nullptr)
    {
        auto scopes = parsed(text, Js);
        CompletionContext context;
        QElapsedTimer timer;
        timer.start();
        const auto entries = module.dynamicCompletions(Range(text.size(), 0), *scopes, file, std::nullopt, context);
        if (elapsed)
            *elapsed = timer.elapsed();
        return entries ? strings(*entries) : QStringList();
    }
    // The PATH of the test process itself, where node is expected to be found.
    QString path = qEnvironmentVariable("PATH");
    QTemporaryDir folder;
};

TEST_F(TernServerTest, ArrayMembersFromARealServerThatNoPlantedListenerSees)
{
    // Listeners on the ports a fixed-port server would use must receive nothing.
    std::vector<std::unique_ptr<QTcpServer>> planted;
    for (quint16 port = 61650; port <= 61654; ++port) {
        auto server = std::make_unique<QTcpServer>();
        // A port that something else already holds is passed over, so fewer than five listeners
        // may be watching.
        if (server->listen(QHostAddress::LocalHost, port))
            planted.push_back(std::move(server));
    }
    TernCompletionModule module;
    qint64 first = 0;
    const QStringList offered = complete(module, "var list = [];\nlist.", folder.filePath("a.js"), &first);
    EXPECT_TRUE(offered.contains("push") && offered.contains("map")) << offered.join(' ').toStdString();
    EXPECT_GE(first, 500) << "the first request after a start waits";
    // The next request is answered by the same server, with no start and no wait for one.
    const qint64 server = TernCompletionModule::serverProcessId(Js);
    EXPECT_GT(server, 0);
    // The text differs from the first request but the grammar and folder do not, so the same
    // server has to serve it. An unchanged process id rules out a restart.
    EXPECT_TRUE(complete(module, "[].", folder.filePath("a.js")).contains("push"));
    EXPECT_EQ(TernCompletionModule::serverProcessId(Js), server);
    for (const auto& server : planted) {
        // No event loop runs here, so a connection that arrived would stay unnoticed until this
        // call takes it in. With a timeout of 0 it looks once and does not wait.
        server->waitForNewConnection(0);
        EXPECT_FALSE(server->hasPendingConnections()) << server->serverPort();
    }
}

// The user's programs share the private folder that holds a server's project file. Each starts its
// server on it at the same moment (the test runs copies of itself); each must get its answers, none
// starting its server on a project file another has just emptied.
TEST_F(TernServerTest, ServersStartedAtOnceByTheUsersProgramsEachAnswer)
{
    // The variable marks a process as a copy. It makes one request and returns here, before the
    // code that starts copies, which would otherwise start more without end.
    if (qEnvironmentVariableIsSet("QV_TERN_COPY")) {
        TernCompletionModule module;
        const QStringList offered = complete(module, "var list = [];\nlist.", folder.filePath("a.js"));
        EXPECT_TRUE(offered.contains("push")) << offered.join(' ').toStdString();
        return;
    }
    std::vector<std::unique_ptr<QProcess>> copies;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_TERN_COPY"), QStringLiteral("1"));
    // Each start returns without waiting for the copy to finish, so the twelve overlap. Waiting
    // inside this loop would run them one after another and miss the clash.
    for (int i = 0; i < 12; ++i) {
        auto copy = std::make_unique<QProcess>();
        copy->setProcessEnvironment(environment);
        copy->setProcessChannelMode(QProcess::MergedChannels);
        // The filter has to match this test's name. By default gtest exits with 0 when a filter
        // selects nothing, so after a rename alone the copies would pass without making a request.
        copy->start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=TernServerTest.ServersStartedAtOnceByTheUsersProgramsEachAnswer") });
        copies.push_back(std::move(copy));
    }
    for (const auto& copy : copies) {
        // Up to four minutes for each copy in turn. Its exit code is non-zero if its own check
        // failed, and the merged output then shows why.
        ASSERT_TRUE(copy->waitForFinished(240000));
        EXPECT_EQ(copy->exitCode(), 0) << copy->readAll().toStdString();
    }
}

TEST_F(TernServerTest, AMissingNodeGivesTheErrorAndNoRestartForAWhile)
{
    // SetUp has already put the real PATH in place. The temporary folder is empty, so with it as
    // the whole PATH there is no node to find.
    path = folder.path();
    UserDefaults::standard().setObject(path, QStringLiteral("PATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    TernCompletionModule module;
    EXPECT_TRUE(complete(module, "[].", folder.filePath("a.js")).isEmpty());
    ASSERT_TRUE(module.completionError());
    EXPECT_EQ(module.completionError()->identifier, TernCompletionModule::MissingNodeIdentifier);
    EXPECT_TRUE(module.completionError()->message.startsWith("node is missing"));

    // With node back on the PATH, the next request within the delay starts nothing.
    UserDefaults::standard().setObject(qEnvironmentVariable("PATH"), QStringLiteral("PATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    EXPECT_TRUE(complete(module, "[].", folder.filePath("a.js")).isEmpty());
    // An id of 0 stands for no running server.
    EXPECT_EQ(TernCompletionModule::serverProcessId(Js), 0);

    // Taking the error's action lets the next request start the server.
    module.clearCompletionError();
    EXPECT_TRUE(complete(module, "[].", folder.filePath("a.js")).contains("push"));
    EXPECT_GT(TernCompletionModule::serverProcessId(Js), 0);
}

TEST_F(TernServerTest, AServerThatEndsAtOnceIsNotStartedAgainForAWhile)
{
    // A node that ends at once, as a server whose start breaks does; each start leaves a line.
    const QString node = folder.filePath("node");
    QFile script(node);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The PATH will hold this folder alone, so the script names its shell by full path and uses
    // only what the shell has built in. Appending keeps a line for every start, which is what the
    // test counts.
    script.write(QStringLiteral("#!/bin/sh\necho started >> '%1'\nexit 1\n").arg(folder.filePath("starts")).toUtf8());
    // Closing flushes the script and must come before the first request, as Linux will not execute
    // a file that is open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    UserDefaults::standard().setObject(folder.path(), QStringLiteral("PATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    TernCompletionModule module;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(complete(module, "[].", folder.filePath("a.js")).isEmpty());
    QFile starts(folder.filePath("starts"));
    ASSERT_TRUE(starts.open(QIODevice::ReadOnly));
    EXPECT_EQ(starts.readAll().count("started"), 1) << "one node process for three requests";
    ASSERT_TRUE(module.completionError()) << "the failing server is named";
    // Both kinds of message begin with "node ", so the identifier is what tells a failing server
    // from a missing program.
    EXPECT_NE(module.completionError()->identifier, TernCompletionModule::MissingNodeIdentifier) << "node is there";
    EXPECT_TRUE(module.completionError()->message.startsWith(QStringLiteral("node "))) << qPrintable(module.completionError()->message);
}

TEST_F(TernServerTest, AProjectFolderRunsItsOwnServerAndServersStop)
{
    QDir(folder.path()).mkpath("site/js");
    QFile project(folder.filePath("site/.tern-project"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    // The file asks for no plugin, so nothing in it speaks against using the project's settings.
    // Its browser library is where document and getElementById come from.
    project.write(R"({"libs": ["browser"], "plugins": {}})");
    project.close();
    TernCompletionModule module;
    const QStringList offered = complete(module, "document.", folder.filePath("site/js/page.js"));
    EXPECT_TRUE(offered.contains("getElementById")) << offered.join(' ').toStdString();
    // The page lies in site/js, but its server is filed under site, the nearest folder with a
    // project file. The id is read before the stop, since it is needed afterwards to look for the
    // process.
    const qint64 pid = TernCompletionModule::serverProcessId(Js, folder.filePath("site"));
    ASSERT_GT(pid, 0);
    // On Linux this link points to the working folder of the process, which shows that the server
    // runs in the project folder itself.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(), folder.filePath("site"));
    TernCompletionModule::stopServers();
    // Signal 0 is not delivered and just tests whether the process exists. An ended child that
    // nobody has waited for still counts as existing, so stopServers has to collect it before it
    // returns.
    EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the server is gone";
}

} // namespace
} // namespace qv
