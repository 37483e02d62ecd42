// What the debugged program itself meets under the shipped debuggers: typed input, signals, its end.
#include "app/tests/e2e/debugger_bundle_programs.h"
#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"

namespace qv::e2e {
namespace {

// A program that says whether its standard input is a terminal, prompts, reads one line and echoes it.
// "@prompt" marks the line a breakpoint goes on.
using PromptCase = ProgramCase;

const char* const PromptC = R"(#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    char line[64] = "";
    printf("input is %s\n", isatty(0) ? "a terminal" : "no terminal"); // @prompt
    printf("name? ");
    fflush(stdout);
    if (fgets(line, sizeof line, stdin))
        line[strcspn(line, "\n")] = 0;
    printf("you typed: %s\n", line);
    return 0;
}
)";

const PromptCase Prompts[] = {
    { "C_gdb", "gdb", "gdb cc", "prompt.c", PromptC },
    { "C_lldb", "lldb", "lldb cc", "prompt.c", PromptC, "5A1E0000-0000-4000-8000-000000000001" },
    { "Python_pdb", "pdb", "python3", "prompt.py",
        "import os\n"
        "print('input is', 'a terminal' if os.isatty(0) else 'no terminal')  # @prompt\n"
        "line = input('name? ')\n"
        "print('you typed: ' + line)\n" },
    { "Perl_perl", "perl", "perl", "prompt.pl",
        "$| = 1;\n"
        "print 'input is ', (-t STDIN ? 'a terminal' : 'no terminal'), \"\\n\"; # @prompt\n"
        "print 'name? ';\n"
        "my $line = <STDIN>;\n"
        "chomp $line;\n"
        "print \"you typed: $line\\n\";\n" },
};

class DebuggerTypedInput : public DebuggerE2ETest, public ::testing::WithParamInterface<PromptCase> { };

// Stopped at a breakpoint and continued, the program prompts in the console and reads what the user types
// there, from a terminal, as it does when it is run without the debugger; typed at once, while the paused
// look has not gone yet, the line is still the program's.
TEST_P(DebuggerTypedInput, TheProgramReadsTheLineTypedInTheConsole)
{
    const PromptCase& prompt = GetParam();
    if (const QString missing = missingProgram(prompt.bundle()); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed";
    const BundleLanguageSetting setting(prompt.bundle());
    ASSERT_FALSE(setting.languageMissing());
    const quint64 promptLine = lineWith(prompt.source, "@prompt");
    open(writeFile(QLatin1String(prompt.fileName), prompt.source));
    clickGutter(promptLine);
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == promptLine; }, 60000))
        << state();
    EXPECT_EQ(controller()->debugger(), QLatin1String(prompt.debugger));
    menu(QStringLiteral("Run/Continue Execution"));
    ASSERT_TRUE(waitUntil([&] { return consoleText().contains(QLatin1String("name? ")); }, 30000)) << state();
    EXPECT_TRUE(consoleText().contains(QLatin1String("input is a terminal"))) << state();

    Console& console = program().document()->console();
    console.makeTextViewFirstResponder();
    processEvents(50);
    type(QStringLiteral("hello"));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return consoleText().contains(QLatin1String("you typed: hello")); }, 30000)) << state();
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000)) << state();
    if (program().document()->isProcessing())
        menu(QStringLiteral("Run/Stop"));
}

INSTANTIATE_TEST_SUITE_P(Shipped, DebuggerTypedInput, ::testing::ValuesIn(Prompts),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

const char* const NullDereference = R"(#include <stdio.h>

int main(void)
{
    int *missing = NULL;
    printf("before\n"); // @break
    *missing = 1; // @fault
    printf("after\n");
    return 0;
}
)";

const ProgramCase Faults[] = {
    { "C_gdb", "gdb", "gdb cc", "fault.c", NullDereference },
    { "C_lldb", "lldb", "lldb cc", "fault.c", NullDereference, "5A1E0000-0000-4000-8000-000000000001" },
};

class DebuggerSignal : public DebuggerE2ETest, public ::testing::WithParamInterface<ProgramCase> { };

// A signal stops the program on its line with the signal named in the runtime-error style; Continue then
// ends the run as the signal ends it, and the stack and variables go.
TEST_P(DebuggerSignal, ASegmentationFaultStopsNamedAndContinueEndsTheRun)
{
    const ProgramCase& fault = GetParam();
    if (const QString missing = missingProgram(fault.bundle()); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed";
    const BundleLanguageSetting setting(fault.bundle());
    ASSERT_FALSE(setting.languageMissing());
    const quint64 breakLine = lineWith(fault.source, "@break");
    const quint64 faultLine = lineWith(fault.source, "@fault");
    open(writeFile(QLatin1String(fault.fileName), fault.source));
    clickGutter(breakLine);
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == breakLine; }, 60000))
        << state();
    menu(QStringLiteral("Run/Continue Execution"));
    ASSERT_TRUE(waitUntil([&] { return controller()->isUserInterfacePaused() && markedLine() == faultLine; }, 30000)) << state();
    ASSERT_TRUE(controller()->shownLocation());
    const QString annotation = controller()->shownLocation()->annotation;
    if (fault.debugger == std::string("gdb"))
        EXPECT_EQ(annotation, QStringLiteral("SIGSEGV, Segmentation fault"));
    EXPECT_TRUE(annotation.contains(QLatin1String("SIGSEGV"))) << annotation.toStdString();
    EXPECT_EQ(controller()->shownLocation()->annotationType, 1);

    menu(QStringLiteral("Run/Continue Execution"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 15000)) << state();
    EXPECT_EQ(statusText(), QStringLiteral("Run Ended"));
    EXPECT_FALSE(consoleText().contains(QLatin1String("after"))) << state();
    if (fault.debugger == std::string("gdb")) {
        EXPECT_TRUE(consoleText().contains(QLatin1String("Terminated due to signal: SEGMENTATION FAULT (11)"))) << state();
        EXPECT_EQ(Document::itemString(qobject_cast<EditorBarItem*>(visibleChild(QStringLiteral("exitStatusItem")))),
            QStringLiteral("Exit Status 139"));
    }
    EXPECT_TRUE(pane()->stackRows().isEmpty()) << pane()->stackRows().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(pane()->variableRows().isEmpty()) << pane()->variableRows().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shipped, DebuggerSignal, ::testing::ValuesIn(Faults),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

// lldb: the breakpoint removed in the gutter while paused is gone from the debugger too, so Continue runs
// the loop to its end instead of stopping again on its next round.
using DebuggerLldb = DebuggerE2ETest;

TEST_F(DebuggerLldb, ABreakpointRemovedWhilePausedIsForgotten)
{
    const ProgramCase loop { "C_lldb", "lldb", "lldb cc", "it's a loop.c",
        "#include <stdio.h>\n\nint main(void)\n{\n    for (int round = 0; round < 3; round++)\n"
        "        printf(\"round %d\\n\", round); // @break\n    return 0;\n}\n",
        "5A1E0000-0000-4000-8000-000000000001" };
    if (const QString missing = missingProgram(loop.bundle()); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed";
    const BundleLanguageSetting setting(loop.bundle());
    ASSERT_FALSE(setting.languageMissing());
    const quint64 breakLine = lineWith(loop.source, "@break");
    open(writeFile(QLatin1String(loop.fileName), loop.source));
    clickGutter(breakLine);
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == breakLine; }, 60000))
        << state();
    clickGutter(breakLine);
    ASSERT_TRUE(breakpointLines().isEmpty());
    // The removal reaches lldb (the debugger log shows the command) before the program goes on.
    ASSERT_TRUE(waitUntil([&] { return controller()->debuggerLog().text().contains(QLatin1String("breakpoint delete 1")); }, 15000))
        << state();
    menu(QStringLiteral("Run/Continue Execution"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000)) << state();
    EXPECT_TRUE(consoleText().contains(QLatin1String("round 2"))) << state();
    EXPECT_EQ(statusText(), QStringLiteral("Run Succeeded")) << state();
}

// node: a program that ends by itself succeeds, one that exits with a status ends with it.
using DebuggerNode = DebuggerE2ETest;

TEST_F(DebuggerNode, TheRunEndsWithTheProgramsOwnStatus)
{
    if (!hasPrograms({ "node" }))
        GTEST_SKIP() << "node is not installed";
    const struct {
        const char* fileName;
        const char* ending;
        const char* status;
        const char* exitStatus; // empty: none shown
    } cases[] = { { "clean.js", "", "Run Succeeded", "" }, { "three.js", "process.exit(3);\n", "Run Ended", "Exit Status 3" } };
    for (const auto& ending : cases) {
        SCOPED_TRACE(ending.status);
        const QByteArray source = QByteArray("const words = ['one', 'two'];\nconsole.log(words.join(' '));\n") + ending.ending;
        open(writeFile(QLatin1String(ending.fileName), source));
        clickGutter(2);
        menu(QStringLiteral("Run/Debug"));
        ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == 2; }, 60000))
            << state();
        menu(QStringLiteral("Run/Continue Execution"));
        ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000)) << state();
        EXPECT_TRUE(consoleText().contains(QLatin1String("one two"))) << state();
        EXPECT_EQ(statusText(), QLatin1String(ending.status)) << state();
        QWidget* exitStatus = visibleChild(QStringLiteral("exitStatusItem"));
        EXPECT_EQ(exitStatus ? Document::itemString(qobject_cast<EditorBarItem*>(exitStatus)) : QString(), QLatin1String(ending.exitStatus));
    }
}

// gdb: a text array shows its text without the zeros after it, a pointer expands to what it points to, and
// the rows carry their types until Show Types is turned off.
TEST_F(DebuggerE2ETest, GdbShowsTextArraysPointersAndTypes)
{
    if (!hasPrograms({ "gdb", "cc" }))
        GTEST_SKIP() << "gdb and a C compiler are needed";
    const char* const source = R"(#include <stdio.h>

struct box {
    int width;
    int height;
};

int main(void)
{
    struct box b = { 3, 4 };
    struct box *p = &b;
    char name[16] = "origin";
    printf("%s %d\n", name, p->width); // @break
    return 0;
}
)";
    const quint64 breakLine = lineWith(source, "@break");
    open(writeFile(QStringLiteral("pointers.c"), source));
    clickGutter(breakLine);
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == breakLine; }, 60000))
        << state();
    const auto rows = [&] { return pane()->variableRows(true); };
    const auto shown = [&] { return rows().join(QLatin1String(" | ")).toStdString(); };
    ASSERT_TRUE(waitUntil([&] { return rows().contains(QStringLiteral("name = (char [16]) \"origin\"")); }, 15000)) << shown();

    // Expanded, the pointer lists the members of the structure it points to.
    ThemeSelectionOutlineView* view = pane()->variablesView();
    DebuggerVariablesModel* model = pane()->variablesModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->variableAt(index) && model->variableAt(index)->name == QLatin1String("p"))
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->branchRect(index).center());
    }
    ASSERT_TRUE(waitUntil([&] {
        const QStringList all = rows();
        const qsizetype pointer = all.indexOf(QRegularExpression(QStringLiteral("^p = \\(struct box \\*\\) 0x[0-9a-f]+$")));
        return pointer >= 0 && all.mid(pointer + 1, 2) == QStringList { QStringLiteral("  width = 3"), QStringLiteral("  height = 4") };
    }, 15000)) << shown();

    controller()->toggleShowTypes();
    EXPECT_TRUE(waitUntil([&] { return rows().contains(QStringLiteral("name = \"origin\"")); })) << shown();
    controller()->toggleShowTypes();
    menu(QStringLiteral("Run/Stop"));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
}

} // namespace
} // namespace qv::e2e
