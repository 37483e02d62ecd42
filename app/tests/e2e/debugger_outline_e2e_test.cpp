/*
 * Works the variables outline with the mouse while gdb holds a small C program, and checks which
 * rows are shown, which stay expanded or selected over steps, and what is forgotten on collapse.
 * The fixture's debugTo brings the program to a given line; after that the click helpers find a
 * row by its variable's identifier, and the tests poll the pane's rows until gdb's answers have
 * arrived. A second test selects the caller's frame and prints a member into the console. The
 * theme is shared by the application, so the test that changes it sets it again before going on.
 */
#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "debugger/debugger_split_view.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"
#include "preferences/color_controller.h"

#include <QTemporaryDir>

namespace qv::e2e {
namespace {

const QString Extension = QStringLiteral("outc");

// Does its work on the first call only; later tests in the same process find the language and its
// bundle installed.
bool installLanguage()
{
    static bool installed = false;
    if (installed)
        return true;
    installed = true;
    // Kept until the process ends, because the folder and the imported language in it are removed
    // with this object.
    static QTemporaryDir bundles;
    importLanguage(bundles.path(), QStringLiteral("Outline C"), QStringLiteral("5A0B7E21-3C4D-4E8F-9A1B-2C3D4E5F6A71"),
        Extension, QStringLiteral("true"), QStringLiteral("outlinegdb"));
    installTestBundle(QStringLiteral("gdb"), QStringLiteral("outlinegdb"));
    return true;
}

const QByteArray BoxC = "struct box { int id; int cells[3]; };\n"
                        "\n"
                        "int twice(int n)\n"
                        "{\n"
                        "    int doubled = n * 2;\n"
                        "    return doubled;\n"
                        "}\n"
                        "\n"
                        "int main(void)\n"
                        "{\n"
                        "    struct box b = { 7, { 1, 2, 3 } };\n"
                        "    int i = 1;\n"
                        "    i = twice(i);\n"
                        "    i++;\n"
                        "    i++;\n"
                        "    i++;\n"
                        "    return i + b.id;\n"
                        "}\n";

// Finds rows by identifier rather than by position, because expanding a container moves the rows
// below it. A member's identifier is its parent's, a slash and its own name, as in "b/cells".
class DebuggerOutline : public DebuggerE2ETest {
protected:
    // A skip here also keeps the test's body from running, so the tests need no check of their own
    // for the programs.
    void SetUp() override
    {
        if (!hasPrograms({ "gdb", "gcc", "python3" }))
            GTEST_SKIP() << "gdb, gcc and python3 are needed";
        ASSERT_TRUE(installLanguage());
    }
    // Unlike a call with true, this leaves out the children of collapsed containers, so a
    // collapsed struct is the single row "b".
    QStringList rows() { return pane() ? pane()->variableRows() : QStringList(); }
    std::string paneState()
    {
        return state() + "\nframes: " + (pane() ? pane()->stackRows().join(QLatin1String(" | ")).toStdString() : "")
            + "\nvariables: " + rows().join(QLatin1String(" | ")).toStdString();
    }
    ThemeSelectionOutlineView* variablesView() { return pane()->variablesView(); }
    // The shown row whose record has the identifier.
    QModelIndex rowOf(const QString& identifier)
    {
        // Walks only the rows on show, so a member of a collapsed struct is not found; its parent
        // must be expanded before it can be clicked.
        for (const QModelIndex& index : variablesView()->shownIndexes()) {
            // A row may have no record behind it, so the pointer is tested before its identifier
            // is read.
            const DebuggerVariable* variable = pane()->variablesModel()->variableAt(index);
            if (variable && variable->identifier == identifier)
                return index;
        }
        return {};
    }
    // Clicks the expansion arrow, which toggles the row. The row is scrolled into view first and
    // its rectangle taken afterwards, since scrolling changes where it lies in the viewport.
    void clickBranch(const QString& identifier, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = rowOf(identifier);
        ASSERT_TRUE(index.isValid()) << identifier.toStdString() << "\n" << paneState();
        variablesView()->scrollTo(index);
        QTest::mouseClick(variablesView()->viewport(), Qt::LeftButton, modifiers, variablesView()->branchRect(index).center());
        processEvents(20);
    }
    // Aims at the row itself instead of its arrow, so the click selects the variable and doesn't
    // expand it.
    void clickRow(const QString& identifier, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = rowOf(identifier);
        ASSERT_TRUE(index.isValid()) << identifier.toStdString() << "\n" << paneState();
        variablesView()->scrollTo(index);
        QTest::mouseClick(variablesView()->viewport(), Qt::LeftButton, modifiers, variablesView()->visualRect(index).center());
        processEvents(20);
    }
    QStringList selectedIdentifiers()
    {
        QStringList selected;
        for (const QModelIndex& index : variablesView()->selectionModel()->selectedIndexes()) {
            // The selection holds an index for each selected column; keeping column 0 counts a row
            // once.
            if (index.column() == 0)
                selected.append(pane()->variablesModel()->variableAt(index)->identifier);
        }
        return selected;
    }
    // Writes, builds and opens the program and returns once it is paused on the line. The ASSERT
    // ends only this helper, so after a failed start the calling test still goes on to its own
    // checks.
    void debugTo(quint64 line)
    {
        const QString path = writeFile(QStringLiteral("box.") + Extension, BoxC);
        compile(path);
        open(path);
        clickGutter(line);
        menu(QStringLiteral("Run/Debug"));
        ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == line; }, 30000))
            << state();
    }
};

// The struct's members are listed only once it is expanded, and the nested array's once that is; both
// stay expanded, and the selected row selected, while the program is stepped.
TEST_F(DebuggerOutline, AStructWithANestedArrayExpandsLazilyAndStaysExpandedAcrossSteps)
{
    debugTo(14);
    ASSERT_TRUE(pane() && pane()->isVisible());
    EXPECT_TRUE(pane()->findChild<DebuggerSplitView*>());
    EXPECT_EQ(pane()->stackRows(), QStringList { QStringLiteral("0 main box.outc:14") }) << paneState();
    // b has no value yet: its "2 items" is known only when the members have been fetched.
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList { "b", "i = 2" }; }, 15000)) << paneState();

    clickBranch(QStringLiteral("b"));
    // Answered while the click waited: the members are there at once, not "Loading...".
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList { "b = 2 items", "  id = 7", "  cells", "i = 2" }; }, 15000))
        << paneState();
    clickBranch(QStringLiteral("b/cells"));
    // All rows with both containers open. The loop below reuses this list and replaces only the
    // last row, as stepping changes i and leaves b alone.
    const QStringList expanded { "b = 2 items", "  id = 7", "  cells = 3 items", "    [0] = 1", "    [1] = 2", "    [2] = 3",
        "i = 2" };
    ASSERT_TRUE(waitUntil([&] { return rows() == expanded; }, 15000)) << paneState();
    // One level for b's members and a second for the elements of b/cells.
    EXPECT_EQ(controller()->activeVariablesDepth(), 2u);
    clickRow(QStringLiteral("i"));
    ASSERT_EQ(selectedIdentifiers(), QStringList { QStringLiteral("i") });

    for (int step = 1; step <= 3; ++step) {
        menu(QStringLiteral("Run/Step Over"));
        ASSERT_TRUE(waitUntil([&] { return markedLine() == quint64(14 + step); }, 15000)) << paneState();
        QStringList now = expanded;
        now.last() = QStringLiteral("i = %1").arg(2 + step);
        ASSERT_TRUE(waitUntil([&] { return rows() == now; }, 15000)) << "step " << step << "\n" << paneState();
        EXPECT_EQ(selectedIdentifiers(), QStringList { QStringLiteral("i") }) << "step " << step;
    }

    // The outlines take the theme's colours (renders of both themes go to QV_RENDER_DIR when it is set).
    ColorController& colors = ColorController::shared();
    // Remembered so the theme can be set back after the loop; an empty name falls back to the
    // light theme there.
    const QString theme = colors.currentTheme().value(QStringLiteral("name")).toString();
    for (const QString& name : { QStringLiteral("Quorvel Light"), QStringLiteral("Quorvel Dark") }) {
        colors.setTheme(name);
        // A theme change can still be pending after setTheme returns, and the colours read before
        // it is done could be the old theme's.
        ASSERT_TRUE(waitUntil([&] { return !colors.isPendingThemeChange(); }, 3000));
        processEvents(100);
        EXPECT_EQ(variablesView()->palette().color(QPalette::Base), colors.currentBackgroundColor()) << name.toStdString();
        EXPECT_EQ(pane()->stackView()->palette().color(QPalette::Base), colors.currentBackgroundColor());
        if (!qEnvironmentVariableIsEmpty("QV_RENDER_DIR"))
            pane()->grab().save(qEnvironmentVariable("QV_RENDER_DIR") + QStringLiteral("/debugger-pane-%1.png")
                                                                            .arg(colors.isDarkTheme() ? "dark" : "light"));
    }
    colors.setTheme(theme.isEmpty() ? QStringLiteral("Quorvel Light") : theme);

    // Collapsing the struct forgets it; the array inside stays remembered but asks for no depth.
    clickBranch(QStringLiteral("b"));
    EXPECT_EQ(rows(), (QStringList { "b = 2 items", "i = 5" }));
    // With b collapsed no element of cells can be seen, so nothing below the top level needs
    // fetching even though b/cells is still remembered.
    EXPECT_EQ(controller()->desiredVariablesDepth(), 0u);
    // Alt-collapsing forgets every expansion.
    clickBranch(QStringLiteral("b"));
    // The click before this one opens b again, so that the Alt-click has something to collapse. It
    // must drop b/cells as well as b, which the empty set shows.
    clickBranch(QStringLiteral("b"), Qt::AltModifier);
    EXPECT_TRUE(controller()->expandedVariables().isEmpty());

    menu(QStringLiteral("Run/Stop"));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
}

// A click on the caller's frame switches gdb to it: its line is marked and its own locals are listed. A
// Ctrl-click on a variable prints it into the console (the bundle has no print command: its value).
TEST_F(DebuggerOutline, SelectingTheCallersFrameShowsItsLocalsAndCtrlClickPrints)
{
    debugTo(6);
    EXPECT_EQ(pane()->stackRows(), (QStringList { "0 twice box.outc:6", "1 main box.outc:13" })) << paneState();
    // twice was called with 1, so doubled is 2. The parameter n is not among the rows expected
    // from this bundle.
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList { "doubled = 2" }; }, 15000)) << paneState();

    ThemeSelectionOutlineView* stack = pane()->stackView();
    QTest::mouseClick(stack->viewport(), Qt::LeftButton, {}, stack->visualRect(stack->model()->index(1, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return markedLine() == 13; }, 15000)) << paneState();
    // i is still 1 in main, because the result of twice is stored only after the call returns.
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList { "b", "i = 1" }; }, 15000)) << paneState();
    ASSERT_TRUE(pane()->selectedFrame());
    EXPECT_EQ(pane()->selectedFrame()->value(QStringLiteral("name")).toString(), QStringLiteral("main"));

    // The member must be on show before it can be clicked, as rowOf looks at shown rows only.
    clickBranch(QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return rows().contains(QStringLiteral("  id = 7")); }, 15000)) << paneState();
    clickRow(QStringLiteral("b/id"), Qt::ControlModifier);
    // Compares whole console lines: a plain search for "7" could be met by a digit inside other
    // output, such as a process number.
    EXPECT_TRUE(waitUntil([&] { return consoleText().split(QLatin1Char('\n')).contains(QStringLiteral("7")); }, 5000))
        << paneState();

    menu(QStringLiteral("Run/Stop"));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
}

} // namespace
} // namespace qv::e2e
