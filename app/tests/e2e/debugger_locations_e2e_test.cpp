/*
 * Debugs one small computation in C under gdb and in Python under pdb, driving the application
 * through its gutter and Run menu, and compares the marked line, the frames list and the variables
 * pane with what the program must hold at its breakpoint. Both tests install the languages first,
 * write a source file, click a breakpoint into the gutter, start Run/Debug and wait for the pause
 * before they read the pane. The debugger answers at its own pace, so results that depend on it
 * are polled with a time limit. Expected line numbers and values are worked out from the two
 * program texts, which therefore must change together with the tests.
 */
#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"

#include <QMenu>
#include <QTemporaryDir>
#include <QTreeView>

namespace qv::e2e {
namespace {

// Languages debugged by the test bundles of real gdb and pdb (debugger/tests/data/bundles).
const QString CExtension = QStringLiteral("frmc");
const QString PythonExtension = QStringLiteral("frmpy");

bool installLanguages()
{
    // Lasts for the whole process, so the second test's call returns at once instead of importing
    // the same languages again.
    static bool installed = false;
    if (installed)
        return true;
    installed = true;
    // Static because QTemporaryDir deletes its folder when destroyed; a plain local would take the
    // language files away on return.
    static QTemporaryDir bundles;
    importLanguage(bundles.path(), QStringLiteral("Frames C"), QStringLiteral("3E51A0C2-9B7D-4C1E-8F20-6A4D2B9C7E11"),
        CExtension, QStringLiteral("true"), QStringLiteral("framesgdb"));
    importLanguage(bundles.path(), QStringLiteral("Frames Python"), QStringLiteral("3E51A0C2-9B7D-4C1E-8F20-6A4D2B9C7E12"),
        PythonExtension, QStringLiteral("python3 \"$QV_FILE\""), QStringLiteral("framespdb"));
    // The second arguments repeat the names given last to importLanguage above; a language and its
    // debugger bundle are paired by them, so change both places together.
    installTestBundle(QStringLiteral("gdb"), QStringLiteral("framesgdb"));
    installTestBundle(QStringLiteral("pdb"), QStringLiteral("framespdb"));
    return true;
}

// The test counts lines here: 9 is "return result", reached with result already set, and 15 is the
// call in main. With p = { 3, 4 } doubled is { 6, 8 }, and 6 * 8 * 2 gives the expected 96. A line
// added above either of them shifts the numbers in the test.
const QByteArray AreaC = "#include <stdio.h>\n"
                         "\n"
                         "struct point { int x; int y; };\n"
                         "\n"
                         "int area(struct point corner, int scale)\n"
                         "{\n"
                         "    struct point doubled = { corner.x * 2, corner.y * 2 };\n"
                         "    int result = doubled.x * doubled.y * scale;\n"
                         "    return result;\n"
                         "}\n"
                         "\n"
                         "int main(void)\n"
                         "{\n"
                         "    struct point p = { 3, 4 };\n"
                         "    int total = area(p, 2);\n"
                         "    printf(\"area %d\\n\", total);\n"
                         "    return 0;\n"
                         "}\n";

// The same computation, with other line numbers: 4 is "return result", 9 the call in main() and 13
// the call of main() at module level. These are the lines of the three expected frames.
const QByteArray AreaPython = "def area(corner, scale):\n"
                              "    doubled = [corner[0] * 2, corner[1] * 2]\n"
                              "    result = doubled[0] * doubled[1] * scale\n"
                              "    return result\n"
                              "\n"
                              "\n"
                              "def main():\n"
                              "    point = (3, 4)\n"
                              "    total = area(point, 2)\n"
                              "    print(\"area\", total)\n"
                              "\n"
                              "\n"
                              "main()\n";

// Turns the pane into lists of strings for comparison and adds a click on a frame. The list
// helpers give an empty list while there is no pane, so they can be polled at any time of a run.
class DebuggerLocations : public DebuggerE2ETest {
protected:
    // The variables as the pane draws them, members (of collapsed containers too) indented by two blanks.
    QStringList variableRows() { return pane() ? pane()->variableRows(true) : QStringList(); }
    QStringList stackRows() { return pane() ? pane()->stackRows() : QStringList(); }
    // Used as the message of failed checks. GoogleTest evaluates the streamed part only on
    // failure, so it shows the pane as it was when the check gave up.
    std::string paneState()
    {
        return state() + "\nframes: " + stackRows().join(QLatin1String(" | ")).toStdString()
            + "\nvariables: " + variableRows().join(QLatin1String(" | ")).toStdString();
    }
    // Row 0 is the innermost frame, row 1 its caller. The ASSERT inside leaves only this helper,
    // not the calling test, which notices a missed click by the waits that follow it.
    void clickFrame(int row)
    {
        ThemeSelectionOutlineView* view = pane()->stackView();
        const QModelIndex index = view->model()->index(row, 0);
        const QRect rect = view->visualRect(index);
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        processEvents(50);
    }
};

// Paused at a breakpoint in a function that main calls: the line is marked in the editor, the frames list
// names both functions with the paused one selected, and the variables show the struct's members. A
// click on main's frame switches gdb to it: its line is marked and its variables shown.
TEST_F(DebuggerLocations, GdbPausedInAFunctionShowsItsLineFramesAndVariables)
{
    if (!hasPrograms({ "gdb", "gcc", "python3" }))
        GTEST_SKIP() << "gdb, gcc and python3 are needed";
    ASSERT_TRUE(installLanguages());
    const QString path = writeFile(QStringLiteral("area.") + CExtension, AreaC);
    // The C file has to be built before Run/Debug, as gdb runs the compiled program; the Python
    // test has no such step.
    compile(path);
    open(path);
    clickGutter(9);
    ASSERT_EQ(breakpointLines(), QList<quint64> { 9 });

    menu(QStringLiteral("Run/Debug"));
    // The controller is tested first because the condition is also polled before the run has one.
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused(); }, 30000)) << state();
    EXPECT_EQ(markedLine(), 9u) << state();
    ASSERT_TRUE(controller()->shownLocation());
    EXPECT_EQ(controller()->shownLocation()->annotation, QStringLiteral("Stopped at Breakpoint"));
    ASSERT_TRUE(pane());
    EXPECT_TRUE(pane()->isVisible());
    // The caller's frame shows the line of the call it is waiting in, 15, not the line after it.
    EXPECT_EQ(stackRows(), (QStringList { QStringLiteral("0 area area.frmc:9"), QStringLiteral("1 main area.frmc:15") }))
        << paneState();
    ASSERT_TRUE(pane()->selectedFrame());
    EXPECT_EQ(pane()->selectedFrame()->value(QStringLiteral("name")).toString(), QStringLiteral("area"));
    // Nothing is expanded: the struct's members are not listed yet.
    ASSERT_TRUE(waitUntil([&] { return variableRows().size() == 3; }, 15000)) << paneState();
    // Three rows for two variables: the collapsed struct has a placeholder child, which
    // variableRows(true) lists too. It stands there until the members are asked for.
    EXPECT_EQ(variableRows(),
        (QStringList { QStringLiteral("doubled"), QStringLiteral("  Loading..."), QStringLiteral("result = 96") }))
        << paneState();

    // The marked line and the variables of the new frame are awaited separately, since one can be
    // up to date before the other.
    clickFrame(1);
    ASSERT_TRUE(waitUntil([&] { return markedLine() == 15; }, 15000)) << paneState();
    ASSERT_TRUE(waitUntil([&] { return variableRows().contains(QStringLiteral("p")); }, 15000)) << paneState();
    EXPECT_EQ(variableRows().mid(0, 2), (QStringList { QStringLiteral("p"), QStringLiteral("  Loading...") })) << paneState();
    EXPECT_EQ(pane()->selectedFrame()->value(QStringLiteral("name")).toString(), QStringLiteral("main"));

    menu(QStringLiteral("Run/Stop"));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
    EXPECT_EQ(markedLine(), 0u);
    EXPECT_TRUE(stackRows().isEmpty());
    EXPECT_TRUE(variableRows().isEmpty());
}

// pdb stops before the first line; the setup continues to the breakpoint in the function main calls.
TEST_F(DebuggerLocations, PdbPausedInAFunctionShowsItsLineFramesAndVariables)
{
    if (!hasPrograms({ "python3" }))
        GTEST_SKIP() << "python3 is needed";
    ASSERT_TRUE(installLanguages());
    const QString path = writeFile(QStringLiteral("area.") + PythonExtension, AreaPython);
    open(path);
    clickGutter(4);

    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == 4; }, 30000))
        << paneState();
    // One frame more than in C, because Python runs the module's own code in a frame named
    // <module>.
    EXPECT_EQ(stackRows(),
        (QStringList { QStringLiteral("0 area area.frmpy:4"), QStringLiteral("1 main area.frmpy:9"),
            QStringLiteral("2 <module> area.frmpy:13") }))
        << paneState();
    // Eight rows are four variables plus two members each for corner and doubled. Waiting for the
    // full number keeps the comparison below from seeing a half-filled list.
    ASSERT_TRUE(waitUntil([&] { return variableRows().size() == 8; }, 15000)) << paneState();
    EXPECT_EQ(variableRows(),
        (QStringList { "corner = (tuple) 2 items", "  0 = (int) 3", "  1 = (int) 4", "doubled = (list) 2 items",
            "  0 = (int) 6", "  1 = (int) 8", "result = (int) 96", "scale = (int) 2" }))
        << paneState();

    // The variable's menu names it; its "Show Types" setting only redraws the rows.
    QMenu* variableMenu = pane()->variableMenu(pane()->variablesModel()->index(2, 0));
    // The index (2, 0) used for the menu counts top-level rows only: corner is 0, doubled 1 and
    // result 2. The members are children of their containers and don't shift it.
    QStringList titles;
    QAction* showTypes = nullptr;
    for (QAction* item : variableMenu->actions()) {
        titles.append(item->text());
        if (item->text() == QLatin1String("Show Types"))
            showTypes = item;
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Print Description of \"result\""))) << titles.join(", ").toStdString();
    ASSERT_TRUE(showTypes && showTypes->isChecked());
    // The rows are compared right after this without a wait, since leaving out the types needs no
    // new answer from pdb.
    showTypes->trigger();
    delete variableMenu;
    EXPECT_EQ(variableRows(),
        (QStringList { "corner = 2 items", "  0 = 3", "  1 = 4", "doubled = 2 items", "  0 = 6", "  1 = 8", "result = 96",
            "scale = 2" }));
    // Switches the types on again, so that the setting is left as the test found it.
    controller()->toggleShowTypes();

    menu(QStringLiteral("Run/Stop"));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
}

} // namespace
} // namespace qv::e2e
