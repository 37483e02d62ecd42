#include "app/tests/e2e/debugger_e2e_fixture.h"

#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>

namespace qv::e2e {
namespace {

// A debugger bundle "probe" whose adapter script drives gdb on the program that the test compiles
// beside the debugged file, and a language for files ".dbgc" that uses it. A second language names its
// debugger "../../x", where a script waits that must never run.
const QString ProbeExtension = QStringLiteral("dbgc");
const QString EscapeExtension = QStringLiteral("escd");
const QString FailingExtension = QStringLiteral("fdbg");

QString escapeMarker()
{
    return Paths::supportFolderPath() + QStringLiteral("/../x-ran");
}

// Once per test process.
bool installDebuggers()
{
    static bool installed = false;
    if (installed)
        return true;
    installed = true;
    static QTemporaryDir bundles;
    importLanguage(bundles.path(), QStringLiteral("Probe C"), QStringLiteral("6C0A1F6E-5D3B-4A55-9E1D-2B7C4E8F9A01"),
        ProbeExtension, QStringLiteral("true"), QStringLiteral("probe"));
    importLanguage(bundles.path(), QStringLiteral("Escape C"), QStringLiteral("6C0A1F6E-5D3B-4A55-9E1D-2B7C4E8F9A02"),
        EscapeExtension, QStringLiteral("echo plain-run"), QStringLiteral("../../x"));
    importLanguage(bundles.path(), QStringLiteral("Failing C"), QStringLiteral("6C0A1F6E-5D3B-4A55-9E1D-2B7C4E8F9A03"),
        FailingExtension, QStringLiteral("true"), QStringLiteral("failing"));
    writeExecutable(Paths::supportFolderPath() + QStringLiteral("/Debuggers/probe.qvDebugger/debugger.sh"),
        "#!/bin/bash\n"
        "case \"$1\" in\n"
        "  prompt-pattern) echo '^\\(gdb\\) $' ;;\n"
        "  options) echo 'prompt_indicates_paused=1,verbose_debugger=0' ;;\n"
        "  launch) printf 'break main\\nrun\\n' ;;\n"
        "  debugger-server) exec sleep 600 ;;\n"
        "  debugger-client) exec gdb -q -nx -iex 'set debuginfod enabled off' -ex 'set pagination off' \\\n"
        "                     -ex 'set confirm off' \"${QV_FILE%.*}\" ;;\n"
        "esac\n");
    writeExecutable(Paths::supportFolderPath() + QStringLiteral("/Debuggers/failing.qvDebugger/debugger.sh"),
        "#!/bin/bash\ncase \"$1\" in debugger-server|debugger-client) exec sleep 600 ;; options) exit 57 ;; esac\n");
    // What "../../x" would name if it were taken as a path inside the Debuggers folder.
    writeExecutable(Paths::supportFolderPath() + QStringLiteral("/Debuggers/../../x.qvDebugger/debugger.sh"),
        QStringLiteral("#!/bin/bash\ntouch '%1'\n").arg(escapeMarker()).toUtf8());
    return true;
}

using Debugger = DebuggerE2ETest;

// Debug on a C file whose language debugs with the "probe" bundle: the bundle's gdb starts on a terminal
// of its own, the launch commands stop it at main, gdb's output shows in the console, and a command
// sent through the prompt process gets gdb's answer; Stop ends gdb and takes the private pipe away.
TEST_F(Debugger, DebugDrivesGdbThroughTheBundlesScriptAndThePromptProcess)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        GTEST_SKIP() << "gdb is needed";
    ASSERT_TRUE(installDebuggers());
    const QString path = writeFile(QStringLiteral("counter.") + ProbeExtension,
        "#include <stdio.h>\n\nint main(void)\n{\n    int count = 41;\n    count += 1;\n    printf(\"count is %d\\n\", "
        "count);\n    return 0;\n}\n");
    compile(path);

    open(path);
    ASSERT_TRUE(menuItemEnabled(QStringLiteral("Run/Debug")));
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->promptProcess(); }, 15000));
    DebugController& debug = *controller();
    // Verbose (the option is there, whatever its value): the console shows what gdb prints.
    ASSERT_TRUE(waitUntil([&] { return consoleText().contains(QStringLiteral("Breakpoint 1, main () at")); }, 30000))
        << consoleText().toStdString() << "\nlog: " << debug.debuggerLog().text().toStdString() << "\nout: "
        << (debug.promptProcess() ? debug.promptProcess()->outputLog().toStdString() : std::string("none"));
    EXPECT_TRUE(debug.didLaunch());
    EXPECT_EQ(debug.promptString(), QStringLiteral("(gdb) "));

    const QString pipe = debug.script().stderrFilePath();
    ASSERT_FALSE(pipe.isEmpty());
    EXPECT_TRUE(pipe.startsWith(Paths::privateTemporaryFolderPath() + QLatin1Char('/'))) << pipe.toStdString();
    struct stat pipeStatus { };
    struct stat folderStatus { };
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &pipeStatus), 0);
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(pipe).path()).constData(), &folderStatus), 0);
    EXPECT_EQ(pipeStatus.st_mode & 07777, 0600u);
    EXPECT_EQ(folderStatus.st_mode & 07777, 0700u);

    QStringList answers;
    for (const char* command : { "next", "info locals" })
        debug.promptProcess()->sendCommand(
            QLatin1String(command), {}, {}, [&](const QString& answer) { answers.append(answer); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }, 15000)) << consoleText().toStdString();
    EXPECT_EQ(answers, (QStringList { QStringLiteral("6\t    count += 1;\n"), QStringLiteral("count = 41\n") }));
    EXPECT_TRUE(consoleText().contains(QStringLiteral("count = 41"))) << consoleText().toStdString();

    const pid_t gdb = debug.pid();
    ASSERT_GT(gdb, 0);
    menu(QStringLiteral("Run/Stop"));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
    EXPECT_FALSE(debug.promptProcess());
    EXPECT_FALSE(QFileInfo::exists(pipe));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(pipe).path()));
    EXPECT_TRUE(waitUntil([&] { return ::kill(gdb, 0) != 0; }, 10000)) << "gdb still runs";
}

// A bundle whose script answers an operation with status 57 cannot debug: the run stops and the
// debugger-failed alert comes up.
TEST_F(Debugger, AScriptThatExitsWith57StopsTheRunWithTheDebuggerFailedAlert)
{
    ASSERT_TRUE(installDebuggers());
    open(writeFile(QStringLiteral("broken.") + FailingExtension, "int main(void) { return 0; }\n"));
    QString alert;
    answerNextMessageBox(&alert, 1);
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return !alert.isEmpty(); }, 30000));
    EXPECT_TRUE(alert.startsWith(QStringLiteral("Something may have gone wrong when starting the debugger.")))
        << alert.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
    ASSERT_TRUE(controller());
    EXPECT_FALSE(controller()->promptProcess());
    EXPECT_TRUE(controller()->script().stderrFilePath().isEmpty());
    EXPECT_TRUE(controller()->debuggerLog().text().contains(QStringLiteral("debugger.sh exited with non-zero status 57")))
        << controller()->debuggerLog().text().toStdString();
}

// A debugger named "../../x" names no bundle: Debug is not offered, Run runs the program plainly, and the
// script that the name would reach outside the Debuggers folder never runs.
TEST_F(Debugger, ADebuggerNameThatLeavesTheDebuggersFolderRunsNothing)
{
    ASSERT_TRUE(installDebuggers());
    QFile::remove(escapeMarker());
    open(writeFile(QStringLiteral("plain.") + EscapeExtension, "int main(void) { return 0; }\n"));
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Run/Debug")));
    menu(QStringLiteral("Run/Run"));
    ASSERT_TRUE(waitUntil([&] { return consoleText().contains(QStringLiteral("plain-run")); }, 30000))
        << consoleText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
    EXPECT_FALSE(program().document()->runner().isDebugging());
    EXPECT_FALSE(QFileInfo::exists(escapeMarker()));
}

} // namespace
} // namespace qv::e2e
