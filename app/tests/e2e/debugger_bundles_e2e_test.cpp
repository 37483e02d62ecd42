#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"

#include <signal.h>

namespace qv::e2e {
namespace {

// One small program per shipped debugger, debugged through the language's own "Debugger" setting with the
// shipped bundle. Every program reads a line, loops, holds a structure with a nested list and calls
// total(), which calls scale(). Comments mark the lines: "@break" (where the breakpoint goes; the next
// two lines follow it in order), "@inner" (the first line of scale()) and "@call" (main's call of total()).
// With `factor` set to 10 at the line after "@break", the program prints "read hello total 22"
// (instead of 6) and exits with status 3.
struct BundleCase {
    const char* name; // of the test
    const char* debugger;
    const char* programs; // the commands it needs, separated by blanks
    const char* fileName;
    const char* source;
    const char* callerName; // main's name in the stack (none: the stack shows the file alone)
    bool nested = true; // the debugger lists the members of the structure
    const char* sigil = ""; // in front of the variables' names
    const char* languageUUID = nullptr; // a language whose "Debugger" the test sets to `debugger`
};

const BundleCase C { "C_gdb", "gdb", "gdb cc", "it's a box.c",
    R"(#include <stdio.h>
#include <string.h>

struct box {
    const char *name;
    int items[3];
};

static int scale(int value, int factor)
{
    int doubled = value * factor; // @inner
    return doubled;
}

static int total(struct box b, int factor)
{
    int sum = 1; // @break
    sum = sum + b.items[0];
    sum = sum + scale(b.items[1], factor);
    return sum;
}

int main(void)
{
    char line[32] = "";
    struct box b = { "crate", { 1, 2, 3 } };
    if (fgets(line, sizeof line, stdin))
        line[strcspn(line, "\n")] = 0;
    for (int round = 0; round < 1; round++)
        printf("read %s total %d\n", line, total(b, 2)); // @call
    return 3;
}
)",
    "main" };

const BundleCase CLldb { "C_lldb", "lldb", "lldb cc", "it's a box.c",
    R"(#include <stdio.h>
#include <string.h>

struct box {
    const char *name;
    int items[3];
};

static int scale(int value, int factor)
{
    int doubled = value * factor; // @inner
    return doubled;
}

static int total(struct box b, int factor)
{
    int sum = 1; // @break
    sum = sum + b.items[0];
    sum = sum + scale(b.items[1], factor);
    return sum;
}

int main(void)
{
    char line[32] = "";
    struct box b = { "crate", { 1, 2, 3 } };
    if (fgets(line, sizeof line, stdin))
        line[strcspn(line, "\n")] = 0;
    for (int round = 0; round < 1; round++)
        printf("read %s total %d\n", line, total(b, 2)); // @call
    return 3;
}
)",
    "main", true, "", "5A1E0000-0000-4000-8000-000000000001" };

const BundleCase Cpp { "Cpp_gdb", "gdb", "gdb c++", "it's a box.cpp",
    R"(#include <iostream>
#include <string>
#include <vector>

struct Box {
    std::string name;
    int items[3];
};

static int scale(int value, int factor)
{
    int doubled = value * factor; // @inner
    return doubled;
}

static int total(Box b, int factor)
{
    int sum = 1; // @break
    sum = sum + b.items[0];
    sum = sum + scale(b.items[1], factor);
    return sum;
}

int main()
{
    std::string line;
    std::getline(std::cin, line);
    Box b { "crate", { 1, 2, 3 } };
    for (int round = 0; round < 1; round++)
        std::cout << "read " << line << " total " << total(b, 2) << std::endl; // @call
    return 3;
}
)",
    "main" };

const BundleCase Python { "Python_pdb", "pdb", "python3", "it's a box.py",
    R"(import sys


class Box:
    def __init__(self):
        self.name = "crate"
        self.items = [1, 2, 3]


def scale(value, factor):
    doubled = value * factor  # @inner
    return doubled


def total(box, factor):
    sum_ = 1  # @break
    sum_ = sum_ + box.items[0]
    sum_ = sum_ + scale(box.items[1], factor)
    return sum_


def main():
    line = sys.stdin.readline().strip()
    box = Box()
    for _ in range(1):
        print("read", line, "total", total(box, 2))  # @call
    return 3


sys.exit(main())
)",
    "main" };

const BundleCase Java { "Java_jdb", "jdb", "jdb javac java", "box dir's/Shop.java",
    R"(import java.util.*;

public class Shop {
    static class Box {
        String name = "crate";
        List<Integer> items = new ArrayList<>(List.of(1, 2, 3));
    }

    static int scale(int value, int factor) {
        int doubled = value * factor; // @inner
        return doubled;
    }

    static int total(Box box, int factor) {
        int sum = 1; // @break
        sum = sum + box.items.get(0);
        sum = sum + scale(box.items.get(1), factor);
        return sum;
    }

    public static void main(String[] args) {
        Scanner in = new Scanner(System.in);
        String line = in.hasNextLine() ? in.nextLine() : "";
        Box box = new Box();
        for (int round = 0; round < 1; round++)
            System.out.println("read " + line + " total " + total(box, 2)); // @call
        System.exit(3);
    }
}
)",
    "Shop.main", false };

const BundleCase Perl { "Perl_perl", "perl", "perl", "box dir's/it's a box.pl",
    R"(use strict;
use warnings;

sub scale {
    my ($value, $factor) = @_; # @inner
    my $doubled = $value * $factor;
    return $doubled;
}

sub total {
    my ($box, $factor) = @_;
    my $sum = 1; # @break
    $sum = $sum + $box->{items}[0];
    $sum = $sum + scale($box->{items}[1], $factor);
    return $sum;
}

my $line = <STDIN> // "";
chomp $line;
my $box = { name => "crate", items => [1, 2, 3] };
for my $round (0 .. 0) {
    print "read $line total ", total($box, 2), "\n"; # @call
}
exit 3;
)",
    "", true, "$" };

const BundleCase JavaScript { "JavaScript_node", "node", "node", "it's a box.js",
    R"(const fs = require('fs');

class Box {
    constructor() {
        this.name = 'crate';
        this.items = [1, 2, 3];
    }
}

function scale(value, factor) {
    const doubled = value * factor; // @inner
    return doubled;
}

function total(box, factor) {
    let sum = 1; // @break
    sum = sum + box.items[0];
    sum = sum + scale(box.items[1], factor);
    return sum;
}

const line = fs.readFileSync(0, 'utf8').split('\n')[0];
for (let round = 0; round < 1; round++)
    console.log(`read ${line} total ${total(new Box(), 2)}`); // @call
process.exit(3);
)",
    "(anonymous)" };

void PrintTo(const BundleCase& bundle, std::ostream* out)
{
    *out << bundle.name;
}

quint64 lineWith(const char* source, const char* marker)
{
    const QStringList lines = QString::fromUtf8(source).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QLatin1String(marker)))
            return quint64(i + 1);
    }
    return 0;
}

class DebuggerBundles : public DebuggerE2ETest, public ::testing::WithParamInterface<BundleCase> {
protected:
    // The top-level variable row of `name` ("name = value" as drawn), the debugger's sigil in front.
    QString variableRow(const QString& bare)
    {
        const QString name = QLatin1String(GetParam().sigil) + bare;
        for (const QString& row : pane()->variableRows()) {
            if (row == name || row.startsWith(name + QLatin1Char(' ')))
                return row;
        }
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
            view->scrollTo(index);
            const QRect triangle = view->branchRect(index);
            ASSERT_TRUE(triangle.isValid()) << name.toStdString() << " has no triangle";
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, triangle.center());
            return;
        }
        FAIL() << "no variable " << name.toStdString();
    }
    QString itemText(const char* name)
    {
        QWidget* item = visibleChild(QLatin1String(name));
        return item ? Document::itemString(qobject_cast<EditorBarItem*>(item)) : QString();
    }
    std::string debugState()
    {
        return state() + "\nstack: " + (pane() ? pane()->stackRows().join(QLatin1String(" | ")).toStdString() : "")
            + "\nvariables: " + (pane() ? pane()->variableRows(true).join(QLatin1String(" | ")).toStdString() : "");
    }
    bool pausedAt(quint64 line)
    {
        return controller() && controller()->isUserInterfacePaused() && markedLine() == line;
    }
    void step(const char* item)
    {
        ASSERT_TRUE(menuItemEnabled(QLatin1String(item))) << item << "\n" << debugState();
        menu(QLatin1String(item));
    }
};

TEST_P(DebuggerBundles, ABreakpointStopsInTheFunctionWhoseStackVariablesAndStepsShowAndTheRunEnds)
{
    const BundleCase& bundle = GetParam();
    for (const QString& name : QString::fromLatin1(bundle.programs).split(QLatin1Char(' '))) {
        if (QStandardPaths::findExecutable(name).isEmpty())
            GTEST_SKIP() << name.toStdString() << " is not installed: the " << bundle.debugger
                         << " bundle cannot be tried here";
    }
    const quint64 breakLine = lineWith(bundle.source, "@break");
    const quint64 innerLine = lineWith(bundle.source, "@inner");
    const quint64 callLine = lineWith(bundle.source, "@call");
    struct Setting {
        const char* uuid;
        QVariant saved;
        ~Setting()
        {
            if (uuid)
                LanguageController::shared().setValue(saved, LanguageKey::Debugger, QLatin1String(uuid));
        }
    } setting { bundle.languageUUID, {} };
    if (bundle.languageUUID) {
        const LanguageRef language = LanguageController::shared().languageWithUUID(QLatin1String(bundle.languageUUID));
        ASSERT_TRUE(language);
        setting.saved = language->value(LanguageKey::Debugger);
        LanguageController::shared().setValue(
            QString::fromLatin1(bundle.debugger), LanguageKey::Debugger, QLatin1String(bundle.languageUUID));
    }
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
    ASSERT_TRUE(waitUntil([&] { return pane()->stackRows().size() >= 2; }, 15000)) << debugState();
    const QString fileName = QFileInfo(path).fileName();
    const QString caller = *bundle.callerName ? QRegularExpression::escape(QLatin1String(bundle.callerName)) + QStringLiteral("\\s+") : QString();
    const QRegularExpression callerRow(
        QStringLiteral("^\\d+\\s+%1%2:%3$").arg(caller, QRegularExpression::escape(fileName)).arg(callLine));
    EXPECT_TRUE(pane()->stackRows().size() >= 2 && callerRow.match(pane()->stackRows()[1]).hasMatch())
        << "no caller row like " << callerRow.pattern().toStdString() << "\n" << debugState();
    // The parameters, the structure among them with its members.
    ASSERT_TRUE(waitUntil([&] { return !variableRow(QStringLiteral("factor")).isEmpty(); }, 15000)) << debugState();
    EXPECT_TRUE(variableRow(QStringLiteral("factor")).contains(QLatin1String("2"))) << debugState();
    const QString structure = QLatin1String(bundle.fileName).endsWith(QLatin1String(".c")) || QLatin1String(bundle.fileName).endsWith(QLatin1String(".cpp")) ? QStringLiteral("b") : QStringLiteral("box");
    ASSERT_FALSE(variableRow(structure).isEmpty()) << debugState();
    if (bundle.nested) {
        // Expanded, the structure lists its members, the list among them.
        expandVariable(structure);
        ASSERT_TRUE(waitUntil([&] { return !pane()->variableRows().filter(QRegularExpression(QStringLiteral("^  '?items\\b"))).isEmpty(); }, 15000))
            << debugState();
    }

    // Step Over: the next line, with the new value shown.
    step("Run/Step Over");
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine + 1); }, 30000)) << debugState();
    const QString sum = bundle.debugger == std::string("pdb") ? QStringLiteral("sum_") : QStringLiteral("sum");
    ASSERT_TRUE(waitUntil([&] { return variableRow(sum).contains(QLatin1String("1")); }, 15000)) << debugState();

    // Setting factor to 10 changes what the program prints.
    const DebuggerVariables& variables = controller()->variables();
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
    ASSERT_TRUE(waitUntil([&] { return pausedAt(breakLine + 2) || pausedAt(breakLine + 3); }, 30000)) << debugState();

    // Continue: the program reads its input, prints and ends with its status.
    step("Run/Continue Execution");
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 60000)) << debugState();
    EXPECT_TRUE(waitUntil([&] { return consoleText().contains(QStringLiteral("read hello total 22")); }, 10000))
        << debugState();
    EXPECT_TRUE(waitUntil([&] { return itemText("exitStatusItem") == QStringLiteral("Exit Status 3"); }, 10000))
        << debugState();
    EXPECT_EQ(statusText(), QStringLiteral("Run Ended"));
    EXPECT_FALSE(controller()->promptProcess());
}

INSTANTIATE_TEST_SUITE_P(Shipped, DebuggerBundles, ::testing::Values(C, Cpp, Python, Java, Perl, CLldb, JavaScript),
    [](const ::testing::TestParamInfo<BundleCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// Programs that never end, some forking a child first, for each shipped bundle.
struct SpinCase {
    const char* name; // of the test
    const char* debugger;
    const char* programs;
    const char* fileName;
    const char* source;
    const char* languageUUID = nullptr;
};

void PrintTo(const SpinCase& spin, std::ostream* out)
{
    *out << spin.name;
}

const char* const ForkingC = "#include <unistd.h>\n\nint main(void)\n{\n    if (fork() == 0)\n        for (;;)\n"
                             "            sleep(1);\n    volatile long n = 0;\n    for (;;)\n        n++;\n}\n";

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
    const QByteArray entry = "QV_RUNID=" + QByteArray::number(runId);
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = name.toInt(&number);
        if (!number || pid == ::getpid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(name));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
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
    open(writeFile(QLatin1String(spin.fileName), spin.source));
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->didLaunch(); }, 60000)) << state();
    EXPECT_EQ(controller()->debugger(), QLatin1String(spin.debugger));
    const quint64 runId = program().document()->runner().runId();
    // The program runs (and has forked) for a while.
    processEvents(2000);
    ASSERT_TRUE(program().document()->isProcessing()) << state();
    EXPECT_GE(processesOfRun(runId).size(), 3) << state();

    menu(QStringLiteral("Run/Stop"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 15000)) << state();
    EXPECT_TRUE(waitUntil([&] { return processesOfRun(runId).isEmpty(); }, 10000))
        << processesOfRun(runId).size() << " processes of the run are left\n" << state();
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
    const QDir folder(QStringLiteral(QV_SOURCE_DIR "/resources/Debuggers"));
    const QStringList bundles = folder.entryList({ QStringLiteral("*.qvDebugger") }, QDir::Dirs);
    ASSERT_GE(bundles.size(), 6);
    for (const QString& bundle : bundles) {
        QProcess check;
        check.start(shellcheck, { folder.filePath(bundle + QStringLiteral("/debugger.sh")) });
        ASSERT_TRUE(check.waitForFinished(60000)) << bundle.toStdString();
        EXPECT_EQ(check.exitCode(), 0) << bundle.toStdString() << "\n" << check.readAllStandardOutput().toStdString();
    }
}

} // namespace
} // namespace qv::e2e
