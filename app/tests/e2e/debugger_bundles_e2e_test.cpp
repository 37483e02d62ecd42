/*
 * Runs real programs under the shipped debuggers through the editor's own menus, gutter and panes,
 * and checks what a user would see. One parameterised test takes a BundleCase from its breakpoint
 * to its exit status, a second stops a SpinCase in mid-loop and searches /proc for processes left
 * behind, and a plain test runs shellcheck over the adapter scripts. The debugger answers while
 * events are processed, so a step is followed by a waitUntil on its visible effect before the next
 * one is taken. The markers in the program sources tie each case to the lines where it has to
 * stop.
 */
#include "app/tests/e2e/debugger_bundle_programs.h"
#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"

#include <signal.h>

namespace qv::e2e {
namespace {

class DebuggerBundles : public DebuggerE2ETest, public ::testing::WithParamInterface<BundleCase> {
protected:
    // The top-level variable row of `name` ("name = value" as drawn), the debugger's sigil in front.
    QString variableRow(const QString& bare)
    {
        const QString name = QLatin1String(GetParam().sigil) + bare;
        for (const QString& row : pane()->variableRows()) {
            // The blank after the name keeps a short name from matching a longer one: "b" must not
            // find "box = ...", nor "sum" find "sum_ = 1".
            if (row == name || row.startsWith(name + QLatin1Char(' ')))
                return row;
        }
        // An empty row means "not listed (yet)", which the waits below poll for.
        return {};
    }
    // Clicks the triangle of the top-level variable `name`, as a user expands it.
    void expandVariable(const QString& bare)
    {
        const QString name = QLatin1String(GetParam().sigil) + bare;
        ThemeSelectionOutlineView* view = pane()->variablesView();
        DebuggerVariablesModel* model = pane()->variablesModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const DebuggerVariable* variable = model->variableAt(index);
            if (!variable || variable->name != name)
                continue;
            // The click goes to a point of the viewport, so the row has to be scrolled into view
            // before its triangle is measured.
            view->scrollTo(index);
            const QRect triangle = view->branchRect(index);
            ASSERT_TRUE(triangle.isValid()) << name.toStdString() << " has no triangle";
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, triangle.center());
            return;
        }
        // FAIL and ASSERT leave only this helper, not the test that called it; the caller notices
        // through its own wait for the members.
        FAIL() << "no variable " << name.toStdString();
    }
    QString itemText(const char* name)
    {
        QWidget* item = visibleChild(QLatin1String(name));
        return item ? Document::itemString(qobject_cast<EditorBarItem*>(item)) : QString();
    }
    std::string debugState()
    {
        // Used in failure messages, also before a debugger has started, so a missing pane gives
        // empty lists instead of a crash.
        return state() + "\nstack: " + (pane() ? pane()->stackRows().join(QLatin1String(" | ")).toStdString() : "")
            + "\nvariables: " + (pane() ? pane()->variableRows(true).join(QLatin1String(" | ")).toStdString() : "");
    }
    bool pausedAt(quint64 line)
    {
        // Polled from the moment Debug is chosen, when there may be no controller yet. The paused
        // look and the marked line must agree, so a mark on the right line does not count while
        // the program runs.
        return controller() && controller()->isUserInterfacePaused() && markedLine() == line;
    }
    void step(const char* item)
    {
        // Checking the item first tells a step that was not offered from one that was taken and
        // went wrong.
        ASSERT_TRUE(menuItemEnabled(QLatin1String(item))) << item << "\n" << debugState();
        menu(QLatin1String(item));
    }
};

TEST_P(DebuggerBundles, ABreakpointStopsInTheFunctionWhoseStackVariablesAndStepsShowAndTheRunEnds)
{
    const BundleCase& bundle = GetParam();
    if (const QString missing = missingProgram(bundle); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed: the " << bundle.debugger
                     << " bundle cannot be tried here";
    const quint64 breakLine = lineWith(bundle.source, "@break");
    const quint64 innerLine = lineWith(bundle.source, "@inner");
    const quint64 callLine = lineWith(bundle.source, "@call");
    // Has to exist before the file is opened and debugged. Its destructor puts the old value back
    // even when an ASSERT or a skip leaves the test early.
    const BundleLanguageSetting setting(bundle);
    ASSERT_FALSE(setting.languageMissing());
    const QString path = writeFile(QLatin1String(bundle.fileName), bundle.source);
    open(path);
    program().document()->setInputString(QStringLiteral("hello\n"));
    clickGutter(breakLine);
    ASSERT_EQ(breakpointLines(), QList<quint64> { breakLine });

    // Debug stops in total() with its line marked; the stack shows main() as its caller, at the call.
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine); }, 60000)) << debugState();
    ASSERT_TRUE(controller());
    EXPECT_EQ(controller()->debugger(), QLatin1String(bundle.debugger));
    // The stack is waited for on its own, since the pause may show before the frames are listed.
    ASSERT_TRUE(waitUntil([&] { return pane()->stackRows().size() >= 2; }, 15000)) << debugState();
    const QString fileName = QFileInfo(path).fileName();
    // Escaping matters for names such as "(anonymous)" and "Shop.main", whose signs mean something
    // in a pattern. With no caller name, the row is just the number and the file with its line.
    const QString caller = *bundle.callerName ? QRegularExpression::escape(QLatin1String(bundle.callerName)) + QStringLiteral("\\s+") : QString();
    // For the C case a row such as "1 main it's a box.c:30" matches. The file stands without its
    // folder, which counts for the cases that lie in "box dir's".
    const QRegularExpression callerRow(
        QStringLiteral("^\\d+\\s+%1%2:%3$").arg(caller, QRegularExpression::escape(fileName)).arg(callLine));
    EXPECT_TRUE(pane()->stackRows().size() >= 2 && callerRow.match(pane()->stackRows()[1]).hasMatch())
        << "no caller row like " << callerRow.pattern().toStdString() << "\n" << debugState();
    // The parameters, the structure among them with its members.
    ASSERT_TRUE(waitUntil([&] { return !variableRow(QStringLiteral("factor")).isEmpty(); }, 15000)) << debugState();
    EXPECT_TRUE(variableRow(QStringLiteral("factor")).contains(QLatin1String("2"))) << debugState();
    // The C and C++ programs call the parameter "b", the others "box".
    const QString structure = QLatin1String(bundle.fileName).endsWith(QLatin1String(".c")) || QLatin1String(bundle.fileName).endsWith(QLatin1String(".cpp")) ? QStringLiteral("b") : QStringLiteral("box");
    ASSERT_FALSE(variableRow(structure).isEmpty()) << debugState();
    if (bundle.nested) {
        // Expanded, the structure lists its members, the list among them.
        expandVariable(structure);
        // Two blanks in front mark a row one level down, so a top-level "items" would not do. The
        // quote is optional because a member's name may be listed as a quoted key.
        ASSERT_TRUE(waitUntil([&] { return !pane()->variableRows().filter(QRegularExpression(QStringLiteral("^  '?items\\b"))).isEmpty(); }, 15000))
            << debugState();
    }

    // Step Over: the next line, with the new value shown.
    step("Run/Step Over");
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine + 1); }, 30000)) << debugState();
    // The Python program names its variable "sum_". Comparing with a std::string compares the
    // text; two char pointers would compare addresses.
    const QString sum = bundle.debugger == std::string("pdb") ? QStringLiteral("sum_") : QStringLiteral("sum");
    ASSERT_TRUE(waitUntil([&] { return variableRow(sum).contains(QLatin1String("1")); }, 15000)) << debugState();

    // Setting factor to 10 changes what the program prints.
    const DebuggerVariables& variables = controller()->variables();
    // The change needs the debugger's own record, not the drawn row, and the record's name carries
    // the sigil, as in "$factor". It has to happen before the line that calls scale(): sum is then
    // 1 + 1, and scale(2, 10) adds 20, giving the 22 expected below.
    const auto factor = std::find_if(variables.cbegin(), variables.cend(),
        [&](const DebuggerVariablePtr& variable) { return variable->name == QLatin1String(bundle.sigil) + QLatin1String("factor"); });
    ASSERT_NE(factor, variables.cend()) << debugState();
    controller()->setVariableValue(DebuggerVariables { *factor }, QStringLiteral("10"));
    ASSERT_TRUE(waitUntil([&] { return variableRow(QStringLiteral("factor")).contains(QLatin1String("10")); }, 15000))
        << debugState();

    // Step Over, Step In into scale(), Step Out back into total().
    step("Run/Step Over");
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine + 2); }, 30000)) << debugState();
    step("Run/Step Into");
    ASSERT_TRUE(waitUntil([&] { return pausedAt(innerLine); }, 30000)) << debugState();
    step("Run/Step Out");
    // Debuggers differ in where they stop after leaving a function: still on the calling line,
    // with the result not yet assigned, or already on the next one. Both are right.
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine + 2) || pausedAt(breakLine + 3); }, 30000)) << debugState();

    // Continue: the program reads its input, prints and ends with its status.
    step("Run/Continue Execution");
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 60000)) << debugState();
    // The output and the exit status get waits of their own, as they may be drawn after the run
    // has ended.
    EXPECT_TRUE(waitUntil([&] { return consoleText().contains(QStringLiteral("read hello total 22")); }, 10000))
        << debugState();
    EXPECT_TRUE(waitUntil([&] { return itemText("exitStatusItem") == QStringLiteral("Exit Status 3"); }, 10000))
        << debugState();
    EXPECT_EQ(statusText(), QStringLiteral("Run Ended"));
    EXPECT_FALSE(controller()->promptProcess());
}

INSTANTIATE_TEST_SUITE_P(Shipped, DebuggerBundles, ::testing::Values(C, Cpp, Python, Java, Perl, CLldb, JavaScript),
    [](const ::testing::TestParamInfo<BundleCase>& info) {
        // The name becomes part of the test's name, where googletest takes only letters, digits
        // and underscores, and it must be unique in the suite.
        return std::string(info.param.name);
    });

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// Programs that never end, some forking a child first, for each shipped bundle.
using SpinCase = ProgramCase;

// The child sleeps for ever while the parent counts. With volatile, each increment is really
// carried out.
const char* const ForkingC = "#include <unistd.h>\n\nint main(void)\n{\n    if (fork() == 0)\n        for (;;)\n"
                             "            sleep(1);\n    volatile long n = 0;\n    for (;;)\n        n++;\n}\n";

// The C, Python and Perl programs fork; the Java and JavaScript ones only loop.
const SpinCase Spins[] = {
    { "C_gdb", "gdb", "gdb cc", "spin.c", ForkingC },
    { "C_lldb", "lldb", "lldb cc", "spin.c", ForkingC, "5A1E0000-0000-4000-8000-000000000001" },
    { "Python_pdb", "pdb", "python3", "spin.py",
        "import os\nimport time\n\nif os.fork() == 0:\n    while True:\n        time.sleep(1)\nn = 0\nwhile True:\n"
        "    n += 1\n" },
    { "Java_jdb", "jdb", "jdb javac java", "Spin.java",
        "public class Spin {\n    public static void main(String[] args) {\n        long n = 0;\n"
        "        while (true)\n            n++;\n    }\n}\n" },
    { "JavaScript_node", "node", "node", "spin.js", "let n = 0;\nwhile (true)\n    n++;\n" },
    { "Perl_perl", "perl", "perl", "spin.pl", "my $n = 0;\nif (fork() == 0) {\n    sleep 1 while 1;\n}\n$n++ while 1;\n" },
};

// The processes whose environment names the run: the debugger, the program and their children.
QList<pid_t> processesOfRun(quint64 runId)
{
    QList<pid_t> found;
    // Children inherit the environment, so this entry also finds a forked child whose parent is
    // already gone.
    const QByteArray entry = "QV_RUNID=" + QByteArray::number(runId);
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = name.toInt(&number);
        // Skips entries of /proc that are no process, such as "self", and the test itself.
        if (!number || pid == ::getpid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(name));
        // A process may have ended since the listing, or belong to another user; neither can be
        // read.
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        // The entries are separated by zero bytes. Comparing whole entries keeps run 7 from
        // matching "QV_RUNID=71".
        if (environ.readAll().split('\0').contains(entry))
            found.append(pid);
    }
    return found;
}

class DebuggerBundleStop : public DebuggerE2ETest, public ::testing::WithParamInterface<SpinCase> { };

// Stop while the program loops (after forking a child, where it does): no process of the run is left.
TEST_P(DebuggerBundleStop, StopInAnEndlessLoopLeavesNoProcessOfTheRun)
{
    const SpinCase& spin = GetParam();
    for (const QString& name : QString::fromLatin1(spin.programs).split(QLatin1Char(' '))) {
        if (QStandardPaths::findExecutable(name).isEmpty())
            GTEST_SKIP() << name.toStdString() << " is not installed: the " << spin.debugger
                         << " bundle cannot be tried here";
    }
    QVariant saved;
    if (spin.languageUUID) {
        saved = LanguageController::shared().languageWithUUID(QLatin1String(spin.languageUUID))->value(LanguageKey::Debugger);
        LanguageController::shared().setValue(QString::fromLatin1(spin.debugger), LanguageKey::Debugger,
            QLatin1String(spin.languageUUID));
    }
    // No breakpoint is set, so nothing holds the program before its loop.
    open(writeFile(QLatin1String(spin.fileName), spin.source));
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->didLaunch(); }, 60000)) << state();
    EXPECT_EQ(controller()->debugger(), QLatin1String(spin.debugger));
    // Taken while the run is alive, because the searches after Stop need the same number.
    const quint64 runId = program().document()->runner().runId();
    // The program runs and forks, and goes on running for two seconds at least (the time shown at the end).
    EXPECT_TRUE(waitUntil([&] { return processesOfRun(runId).size() >= 3; }, 60000)) << state();
    processEvents(2000);
    // Had the program ended by itself, finding no processes later would prove nothing about Stop.
    ASSERT_TRUE(program().document()->isProcessing()) << state();

    menu(QStringLiteral("Run/Stop"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 15000)) << state();
    EXPECT_TRUE(waitUntil([&] { return processesOfRun(runId).isEmpty(); }, 10000))
        << processesOfRun(runId).size() << " processes of the run are left\n" << state();
    // Nothing of the run is left in the private folder, and the time shown is the time the run took (the
    // debugger's server itself only waits).
    const QStringList left = QDir(Paths::privateTemporaryFolder().value()).entryList(
        { QStringLiteral("*_debug_*%1.*").arg(runId) }, QDir::Files | QDir::System | QDir::Hidden);
    // QDir::System makes the listing include pipes and sockets, which QDir::Files alone leaves
    // out.
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    QString shownTime;
    // The result is not checked here: the last text read stays in shownTime for the checks below,
    // which print it when they fail.
    waitUntil([&] {
        QWidget* time = visibleChild(QStringLiteral("infoItem1"));
        shownTime = time ? Document::itemString(qobject_cast<EditorBarItem*>(time)) : QString();
        return shownTime.startsWith(QLatin1String("Time "));
    });
    const QRegularExpressionMatch milliseconds
        = QRegularExpression(QStringLiteral("^Time ([\\d ]+) ms$")).match(shownTime);
    // Blanks group the digits, so "Time 2 345 ms" is read as 2345 and passes, while "Time 40 ms"
    // fails against the two seconds waited above. A time in another form than milliseconds only
    // needs the "Time " in front.
    EXPECT_TRUE(shownTime.startsWith(QLatin1String("Time "))
        && (!milliseconds.hasMatch() || milliseconds.captured(1).remove(QLatin1Char(' ')).toInt() >= 2000))
        << shownTime.toStdString();
    if (spin.languageUUID)
        LanguageController::shared().setValue(saved, LanguageKey::Debugger, QLatin1String(spin.languageUUID));
}

INSTANTIATE_TEST_SUITE_P(Shipped, DebuggerBundleStop, ::testing::ValuesIn(Spins),
    [](const ::testing::TestParamInfo<SpinCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// Every shipped adapter script passes shellcheck (where it is installed).
TEST(DebuggerBundleScripts, PassShellcheck)
{
    const QString shellcheck = QStandardPaths::findExecutable(QStringLiteral("shellcheck"));
    if (shellcheck.isEmpty())
        GTEST_SKIP() << "shellcheck is not installed";
    // The scripts are read from the source tree, whose path is built in at compile time.
    const QDir folder(QStringLiteral(QV_SOURCE_DIR "/resources/Debuggers"));
    const QStringList bundles = folder.entryList({ QStringLiteral("*.qvDebugger") }, QDir::Dirs);
    // Without a minimum, a wrong folder would give an empty list and the loop would pass with
    // nothing checked. Six is the number of debuggers the cases above name.
    ASSERT_GE(bundles.size(), 6);
    for (const QString& bundle : bundles) {
        QProcess check;
        check.start(shellcheck, { folder.filePath(bundle + QStringLiteral("/debugger.sh")) });
        // The exit code means something only once the process has finished, so this one is fatal.
        ASSERT_TRUE(check.waitForFinished(60000)) << bundle.toStdString();
        // Not fatal, so that one script's findings do not hide those of the next.
        EXPECT_EQ(check.exitCode(), 0) << bundle.toStdString() << "\n" << check.readAllStandardOutput().toStdString();
    }
}

} // namespace
} // namespace qv::e2e
