/*
 * Runs Python programs under real pdb and checks what surrounds a pause: the value pop-up under
 * the mouse, an edit made in it, a command typed at the prompt, and the frame chosen when tabs are
 * switched. In the first test an edit travels from the pop-up through the console to pdb, and the
 * program's own output then proves that it arrived. In the second the stack spans two open files,
 * and bringing a tab forward must move the selection to that file's innermost frame. Each stage
 * waits for the one before it, as input sent while pdb is still busy would meet another state.
 */
#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "debugger/debugger_hover.h"
#include "debugger/theme_selection_outline_view.h"
#include "platform/text/layout_manager.h"

#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

namespace qv::e2e {
namespace {

// Python debugged with real pdb through the test bundle (debugger/tests/data/bundles/pdb.qvDebugger).
const QString Extension = QStringLiteral("hvpy");

// Imports the language and installs its bundle once for the process; each later SetUp returns from
// here at once.
bool installPdb()
{
    static bool installed = false;
    if (installed)
        return true;
    installed = true;
    // Has to outlive this function, since its destructor deletes the folder.
    static QTemporaryDir languages;
    importLanguage(languages.path(), QStringLiteral("Hover Python"), QStringLiteral("0B7E4D21-6C3A-4F59-8E12-7A9C4B2D5E31"),
        Extension, QStringLiteral("python3 \"$QV_FILE\""), QStringLiteral("hoverpdb"));
    installTestBundle(QStringLiteral("pdb"), QStringLiteral("hoverpdb"));
    return true;
}

const QByteArray Show = "def show(x):\n"
                        "    print(\"x is\", x)\n"
                        "    return x\n"
                        "\n"
                        "\n"
                        "show(5)\n";

// Adds the mouse's way to a character and safe access to the pop-up, which can be missing at any
// point of a polled wait.
class DebuggerPdb : public DebuggerE2ETest {
protected:
    void SetUp() override
    {
        if (!hasPrograms({ "python3" }))
            GTEST_SKIP() << "python3 is needed";
        ASSERT_TRUE(installPdb());
    }
    // Takes a character's offset in the text. Its glyph box is in the text container's
    // coordinates, so the container's origin is added and the centre converted to the widget's
    // point before the mouse is moved there.
    void hover(Index location)
    {
        Editor& view = editor();
        LayoutManager* layout = view.layoutManager();
        const QRectF box = layout->boundingRectForGlyphRange(layout->glyphRangeForCharacterRange({ location, 1 }, nullptr),
                                     view.textContainer())
                               .translated(view.textContainerOrigin());
        QTest::mouseMove(&view, view.convertPointToView(box.center(), &view).toPoint());
        processEvents(30);
    }
    DebuggerHover* hoverer() { return controller() ? controller()->hover() : nullptr; }
    // Tests each link in turn, so it answers false when there is no controller, no hover or no
    // pop-up yet.
    bool popupShown() { return hoverer() && hoverer()->popup() && hoverer()->popup()->isVisible(); }
    std::string paneState()
    {
        return state() + "\nvariables: " + (pane() ? pane()->variableRows(true).join(QLatin1String(" | ")).toStdString() : "");
    }
};

// Paused in a function, resting the mouse on its parameter shows its value; an edit to 42 in the pop-up
// reaches the program, whose next line prints 42; "p x" typed at the prompt answers 42 without its echo.
TEST_F(DebuggerPdb, HoverEditStepAndTypedPrint)
{
    const QString path = writeFile(QStringLiteral("show.") + Extension, Show);
    open(path);
    clickGutter(2);
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == 2; }, 30000))
        << paneState();
    // The pause can be visible before pdb has listed the variables, and the hover is started only
    // when they are there.
    ASSERT_TRUE(waitUntil([&] { return !controller()->variables().isEmpty(); }, 15000)) << paneState();

    // The first "x)" in the text is the parameter in "def show(x)", at offset 9, not the x in the
    // print call. The program is plain ASCII, so the byte offset is also the character offset.
    const Index parameter = Show.indexOf("x)");
    hover(parameter);
    ASSERT_TRUE(waitUntil([&] { return popupShown(); }, 3000)) << paneState();
    EXPECT_EQ(hoverer()->rows(), QStringList { QStringLiteral("x = (int) 5") });
    // To look at: QV_DEBUGGER_SHOT=<folder> keeps pictures of the window and the pop-up.
    if (const QString shots = qEnvironmentVariable("QV_DEBUGGER_SHOT"); !shots.isEmpty()) {
        window()->grab().save(shots + QStringLiteral("/debug-window.png"));
        hoverer()->popup()->grab().save(shots + QStringLiteral("/debug-hover.png"));
    }

    ThemeSelectionOutlineView* outline = hoverer()->outlineView();
    QMenu* actions = hoverer()->menuForRow(outline->model()->index(0, 0));
    // Picks the action by its title, so its place in the menu may change. The editor it opens is
    // looked for only after the menu is deleted and events have run, when the focus has settled.
    for (QAction* item : actions->actions()) {
        if (item->text() == QLatin1String("Edit Value")) {
            ASSERT_TRUE(item->isEnabled());
            item->trigger();
        }
    }
    delete actions;
    processEvents(50);
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The cast gives null when the focus is on anything but a line edit, which means that no
    // editor was opened.
    ASSERT_TRUE(field && outline->isEditing());
    // Makes the typed digits replace the old 5 instead of joining it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("42"));
    QTest::keyClick(field, Qt::Key_Return);
    // The edit is sent as a pdb command: "!" makes pdb run the rest of the line as a Python
    // statement in the current frame.
    ASSERT_TRUE(waitUntil([&] { return consoleText().contains(QLatin1String("!x = 42")); }, 5000)) << paneState();
    ASSERT_TRUE(waitUntil([&] { return controller()->isUserInterfacePaused() && markedLine() == 2; }, 10000)) << paneState();
    ASSERT_TRUE(waitUntil([&] { return pane()->variableRows().contains(QStringLiteral("x = (int) 42")); }, 10000))
        << paneState();

    // The mouse goes to the menu: the pop-up closes.
    QTest::mouseMove(&editor(), QPoint(2, 2));
    ASSERT_TRUE(waitUntil([&] { return !popupShown(); }, 3000));
    menu(QStringLiteral("Run/Step Over"));
    // The program prints on the debugger's terminal (this bundle runs it inside pdb).
    ASSERT_TRUE(waitUntil([&] { return controller()->debuggerLog().text().contains(QLatin1String("x is 42")); }, 10000))
        << paneState();
    ASSERT_TRUE(waitUntil([&] { return controller()->isUserInterfacePaused() && markedLine() == 3; }, 10000)) << paneState();

    Console& console = program().document()->console();
    // Typing has to wait until the console offers a debugger prompt, or the text would not be
    // taken as a command to pdb.
    ASSERT_TRUE(waitUntil([&] { return console.debuggerPromptRange().isValid(); }, 5000)) << paneState();
    console.makeTextViewFirstResponder();
    processEvents(50);
    type(QStringLiteral("p x"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return consoleText().contains(QLatin1String("p x\n42")); }, 10000)) << paneState();
    // Leaves time for late output, so that an echo of the command by pdb would be in the console
    // and raise the count to 2.
    processEvents(300);
    EXPECT_EQ(consoleText().count(QLatin1String("p x")), 1) << paneState();

    menu(QStringLiteral("Run/Stop"));
    EXPECT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));
}

// A frame in another open file: bringing that file's tab forward selects its first frame (and the
// debugger switches to it); back on the debugged file its own first frame is selected again.
TEST_F(DebuggerPdb, SwitchingTabsSelectsThatFilesFirstFrame)
{
    const QString helper = writeFile(QStringLiteral("helper.py"), "def apply(f, v):\n    return f(v)\n");
    const QString path = writeFile(QStringLiteral("main.") + Extension,
        "import os, sys\n"
        "sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))\n"
        "import helper\n"
        "\n"
        "def double(v):\n"
        "    return v * 2\n"
        "\n"
        "print(helper.apply(double, 5))\n");
    open(path);
    // Kept by pointer because program().document() gives another document once helper.py is
    // opened.
    Document* debugged = program().document();
    clickGutter(6);
    menu(QStringLiteral("Run/Debug"));
    ASSERT_TRUE(waitUntil([&] { return controller() && controller()->isUserInterfacePaused() && markedLine() == 6; }, 30000))
        << state();
    DebugController* debug = controller();
    // An empty name stands for no pane or no selected frame, so the lambda can be polled from the
    // start.
    auto selectedFrame = [&] {
        const std::optional<DebuggerFrame> frame = pane() ? pane()->selectedFrame() : std::nullopt;
        return frame ? frame->value(QStringLiteral("name")).toString() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return selectedFrame() == QLatin1String("double"); }, 5000));

    open(helper);
    Document* other = program().document();
    ASSERT_NE(other, debugged);
    // Both files as tabs of one window.
    menu(QStringLiteral("Window/Merge All Windows"));
    other->showWindows();
    // Frame 1, apply, is the innermost one in helper.py; frame 0 lies in the other file.
    ASSERT_TRUE(waitUntil([&] { return debug->selectedFrameIndex() == 1; }, 10000)) << state();
    // Fetched from the debugged document's console, as the pane belongs to that run and not to the
    // tab now in front.
    DebuggerPane* debuggedPane = debugged->console().findChild<DebuggerPane*>();
    ASSERT_TRUE(debuggedPane);
    auto paneFrame = [&] {
        const std::optional<DebuggerFrame> frame = debuggedPane->selectedFrame();
        return frame ? frame->value(QStringLiteral("name")).toString() : QString();
    };
    EXPECT_EQ(paneFrame(), QStringLiteral("apply"));
    debugged->showWindows();
    EXPECT_TRUE(waitUntil([&] { return debug->selectedFrameIndex() == 0; }, 10000)) << state();
    EXPECT_EQ(paneFrame(), QStringLiteral("double"));

    // The debugged document is brought forward so that Run/Stop meets its run, whose end is
    // awaited below.
    debugged->showWindows();
    menu(QStringLiteral("Run/Stop"));
    EXPECT_TRUE(waitUntil([&] { return !debugged->isProcessing(); }, 10000));
}

} // namespace
} // namespace qv::e2e
