// Return, Tab and Shift-Tab with the languages' indentation, and the line, comment and surround commands
// of the Edit menu, in the assembled program; results are checked in the bytes saved.
#include "app/tests/e2e/e2e_program.h"
#include "controls/prompt_window.h"
#include "documents/document.h"
#include "editor/document/document_editor.h"
#include "editor/document/pop_up_button_editor_bar_item.h"
#include "editor/margins/editor_ruler_view.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "platform/responder.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace qv::e2e {
namespace {

class Editing : public E2ETest {
protected:
    // Opens a file and waits until its language's grammar colours it.
    Editor& openIn(const QString& name, const QByteArray& bytes, const QString& grammar)
    {
        m_path = writeFile(name, bytes);
        Editor& opened = open(m_path);
        EXPECT_TRUE(waitUntil([&] { return opened.grammar() == grammar; })) << opened.grammar().toStdString();
        return opened;
    }
    // Saves with the key and waits for the bytes.
    void saveAndExpect(const QString& expected)
    {
        press(QStringLiteral("Ctrl+S"));
        EXPECT_TRUE(waitUntil([&] { return fileBytes(m_path) == expected.toUtf8(); }))
            << fileBytes(m_path).toStdString() << "\nexpected:\n"
            << expected.toStdString();
    }
    // A menu item of the main menu found by its command, validated as its menu would be and chosen.
    // ("Un/Comment Lines" cannot be written as a path of titles.)
    void chooseItemWithAction(const QString& selector)
    {
        QAction* found = nullptr;
        const std::function<void(const QList<QAction*>&)> search = [&](const QList<QAction*>& items) {
            for (QAction* item : items) {
                if (Responder::itemAction(item) == selector)
                    found = item;
                else if (item->menu())
                    search(item->menu()->actions());
            }
        };
        search(window()->menuBar()->actions());
        ASSERT_TRUE(found) << selector.toStdString();
        // As its menu would when opened: an item left disabled by an earlier validation ignores trigger().
        found->setEnabled(Responder::validateMenuItem(found));
        ASSERT_TRUE(found->isEnabled()) << selector.toStdString();
        found->trigger();
        processEvents();
    }

    QString m_path;
};

TEST_F(Editing, ReturnIndentsPythonAfterAColonAndKeepsTheBlock)
{
    openIn(QStringLiteral("f.py"), "def f():", QStringLiteral("source.python"));
    press(QStringLiteral("Ctrl+End"));
    press(QStringLiteral("Return"));
    type(QStringLiteral("x = 1"));
    press(QStringLiteral("Return"));
    type(QStringLiteral("return x"));
    // Python's own setting (4 spaces) for a file that indents nothing yet.
    saveAndExpect(QStringLiteral("def f():\n    x = 1\n    return x"));
}

// A branch of a Python statement (else, elif, except, finally) typed in the statement's block moves back to
// the statement's own level as its colon is typed; a name that only begins like one stays in the block.
TEST_F(Editing, BranchesTypedInABlockMoveBackToTheirStatement)
{
    struct Case {
        const char* text;
        QStringList lines; // typed after a Return at the end, a Return between them
        const char* saved;
    };
    const Case cases[] = {
        { "if x:\n    a = 1", { "else:", "b = 2" }, "if x:\n    a = 1\nelse:\n    b = 2" },
        { "try:\n    a()", { "except ValueError as e:", "pass", "finally:", "done()" },
            "try:\n    a()\nexcept ValueError as e:\n    pass\nfinally:\n    done()" },
        { "def f(x):\n    if x:\n        a = 1", { "elif y:", "b = 2" },
            "def f(x):\n    if x:\n        a = 1\n    elif y:\n        b = 2" },
        { "for i in r:\n    f(i)", { "else: g()" }, "for i in r:\n    f(i)\nelse: g()" },
        { "if x:\n    a = 1", { "elsewhere = 2", "finally_: int = 3" },
            "if x:\n    a = 1\n    elsewhere = 2\n    finally_: int = 3" },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        openIn(QStringLiteral("branch%1.py").arg(index++), c.text, QStringLiteral("source.python"));
        press(QStringLiteral("Ctrl+End"));
        for (const QString& line : c.lines) {
            press(QStringLiteral("Return"));
            type(line);
        }
        saveAndExpect(QString::fromLatin1(c.saved));
    }

    // The languages whose blocks end with a word move their branches back the same way.
    const struct {
        const char* name;
        const char* grammar;
        const char* text;
        QStringList lines;
        const char* saved;
    } worded[] = {
        { "branch.rb", "source.ruby", "if x\n  a = 1", { "else", "b = 2", "end" }, "if x\n  a = 1\nelse\n  b = 2\nend" },
        { "branch.lua", "source.lua", "if x then\n  a = 1", { "elseif y then", "b = 2", "end" },
            "if x then\n  a = 1\nelseif y then\n  b = 2\nend" },
        { "branch.sh", "source.shell", "if [ -n \"$x\" ]; then\n  a=1", { "else", "b=2", "fi" },
            "if [ -n \"$x\" ]; then\n  a=1\nelse\n  b=2\nfi" },
    };
    for (const auto& c : worded) {
        SCOPED_TRACE(c.name);
        openIn(QString::fromLatin1(c.name), c.text, QString::fromLatin1(c.grammar));
        press(QStringLiteral("Ctrl+End"));
        for (const QString& line : c.lines) {
            press(QStringLiteral("Return"));
            type(line);
        }
        saveAndExpect(QString::fromLatin1(c.saved));
    }

    // Branches already where they belong, of an inner statement too, stay there when the file is re-indented.
    const QByteArray nested = "if a:\n    if b:\n        x()\n    else:\n        y()\n    z()\nelse:\n    w()\n";
    openIn(QStringLiteral("nested.py"), nested, QStringLiteral("source.python"));
    press(QStringLiteral("Ctrl+A"));
    chooseItemWithAction(QStringLiteral("autoIndent:"));
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("#"));
    saveAndExpect(QString::fromLatin1(nested) + u'#');
}

TEST_F(Editing, ReturnBetweenCBracesOpensAnIndentedLine)
{
    openIn(QStringLiteral("m.c"), "int main() {}", QStringLiteral("source.c"));
    press(QStringLiteral("Ctrl+End"));
    press(QStringLiteral("Left"));
    press(QStringLiteral("Return"));
    type(QStringLiteral("return 0;"));
    saveAndExpect(QStringLiteral("int main() {\n\treturn 0;\n}")); // C indents with tabs by default
}

// A closing brace typed on the line that Return opened inside an inserted pair types over the brace pushed
// down to the next line instead of doubling it; where a block opened inside is still open, the typed brace
// closes that one.
TEST_F(Editing, AClosingBraceOnTheLineReturnOpenedTypesOverThePushedDownOne)
{
    openIn(QStringLiteral("pair.c"), "int main() ", QStringLiteral("source.c"));
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("{"));
    press(QStringLiteral("Return"));
    type(QStringLiteral("}"));
    type(QStringLiteral(" x"));
    saveAndExpect(QStringLiteral("int main() {\n} x"));
    press(QStringLiteral("Ctrl+Z"));
    press(QStringLiteral("Ctrl+Z"));
    saveAndExpect(QStringLiteral("int main() {\n\t\n}"));

    openIn(QStringLiteral("inner.c"), "void f() {\n\tif (b) {\n\t\tx();\n\t\t\n}\n", QStringLiteral("source.c"));
    press(QStringLiteral("Ctrl+Home"));
    for (int i = 0; i < 3; ++i)
        press(QStringLiteral("Down"));
    press(QStringLiteral("End"));
    type(QStringLiteral("}"));
    saveAndExpect(QStringLiteral("void f() {\n\tif (b) {\n\t\tx();\n\t}\n}\n"));
}

// Return follows the indentation the file already has, else its language's setting; the editor bar
// names the mode.
TEST_F(Editing, ReturnWritesTheIndentationOfTheFileOrElseOfItsLanguage)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* grammar;
        QByteArray saved;
        const char* bar;
    };
    const Case cases[] = {
        { "spaced.py", "def g():\n    pass\n\ndef f():", "source.python",
            "def g():\n    pass\n\ndef f():\n    x = 1", "Spaces: 4" },
        { "empty.py", "", "source.python", "def f():\n    x = 1", "Spaces: 4" },
        { "tabbed.c", "void g() {\n\tg();\n}\nvoid f() {}", "source.c",
            "void g() {\n\tg();\n}\nvoid f() {\n\tx = 1\n}", "Tabs: 4" },
        { "spaced.c", "void g() {\n  g();\n  g();\n}\nvoid f() {}", "source.c",
            "void g() {\n  g();\n  g();\n}\nvoid f() {\n  x = 1\n}", "Spaces: 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openIn(QString::fromLatin1(c.name), c.bytes, QString::fromLatin1(c.grammar));
        press(QStringLiteral("Ctrl+End"));
        if (c.bytes.isEmpty())
            type(QStringLiteral("def f():"));
        else if (c.bytes.endsWith('}'))
            press(QStringLiteral("Left"));
        press(QStringLiteral("Return"));
        type(QStringLiteral("x = 1"));
        saveAndExpect(QString::fromLatin1(c.saved));
        auto* shown = dynamic_cast<DocumentEditor*>(&editor());
        ASSERT_TRUE(shown && shown->tabPopUpItem());
        EXPECT_EQ(shown->tabPopUpItem()->button()->title(), QString::fromLatin1(c.bar));
        program().closeAllWindows();
    }
}

TEST_F(Editing, TabJumpsToTheLevelInCAndShiftTabOutdents)
{
    openIn(QStringLiteral("t.c"), "void f() {\n    if (x) {\n\n    }\n}", QStringLiteral("source.c"));
    editor().setSelectedRange({ 24, 0 });
    press(QStringLiteral("Tab"));
    type(QStringLiteral("y();"));
    // The file's own 4 blanks, not the tabs C uses by default.
    ASSERT_EQ(text(), QStringLiteral("void f() {\n    if (x) {\n        y();\n    }\n}"));
    press(QStringLiteral("Shift+Tab"));
    saveAndExpect(QStringLiteral("void f() {\n    if (x) {\n    y();\n    }\n}"));
}

// The line, comment and Go to Line commands, reached by the Edit menu's item and by the shipped key.
class EditingCommands : public Editing, public ::testing::WithParamInterface<bool> {
protected:
    void command(const QString& selector, const QString& key)
    {
        if (GetParam())
            press(key);
        else
            chooseItemWithAction(selector);
    }
};

TEST_P(EditingCommands, CommentsToggleInTheLanguagesStyle)
{
    openIn(QStringLiteral("c.py"), "x = 1\ny = 2\n", QStringLiteral("source.python"));
    press(QStringLiteral("Ctrl+Home"));
    command(QStringLiteral("toggleCommentedSelection:"), QStringLiteral("Ctrl+/"));
    EXPECT_EQ(text(), QStringLiteral("#x = 1\ny = 2\n"));
    command(QStringLiteral("toggleCommentedSelection:"), QStringLiteral("Ctrl+/"));
    EXPECT_EQ(text(), QStringLiteral("x = 1\ny = 2\n"));

    openIn(QStringLiteral("c.c"), "a();\nb();\n", QStringLiteral("source.c"));
    press(QStringLiteral("Ctrl+Home"));
    press(QStringLiteral("Shift+Down"));
    press(QStringLiteral("Shift+Down"));
    command(QStringLiteral("toggleCommentedSelection:"), QStringLiteral("Ctrl+/"));
    saveAndExpect(QStringLiteral("//a();\n//b();\n"));
}

TEST_P(EditingCommands, LinesAreDuplicatedDeletedMovedAndShifted)
{
    openIn(QStringLiteral("lines.c"), "a();\nb();\nc();\n", QStringLiteral("source.c"));
    press(QStringLiteral("Ctrl+Home"));
    command(QStringLiteral("duplicateLine:"), QStringLiteral("Ctrl+Shift+D"));
    EXPECT_EQ(text(), QStringLiteral("a();\na();\nb();\nc();\n"));
    // The caret moved onto the copy; deleting it brings the next line up under the caret.
    command(QStringLiteral("deleteLine:"), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(text(), QStringLiteral("a();\nb();\nc();\n"));
    command(QStringLiteral("moveLineDown:"), QStringLiteral("Alt+Down"));
    EXPECT_EQ(text(), QStringLiteral("a();\nc();\nb();\n"));
    command(QStringLiteral("moveLineUp:"), QStringLiteral("Alt+Up"));
    EXPECT_EQ(text(), QStringLiteral("a();\nb();\nc();\n"));
    // The first line moves nowhere up.
    press(QStringLiteral("Ctrl+Home"));
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Edit/Move Line Up")));
    command(QStringLiteral("shiftRightSelection:"), QStringLiteral("Ctrl+]"));
    command(QStringLiteral("shiftRightSelection:"), QStringLiteral("Ctrl+]"));
    command(QStringLiteral("shiftLeftSelection:"), QStringLiteral("Ctrl+["));
    saveAndExpect(QStringLiteral("\ta();\nb();\nc();\n"));
}

TEST_P(EditingCommands, GoToLinePutsWhatIsTypedNextOnThatLine)
{
    openIn(QStringLiteral("go.txt"), "one\ntwo\nthree\nfour\n", QStringLiteral("text.plain"));
    command(QStringLiteral("goToLine:"), QStringLiteral("Ctrl+J"));
    PromptWindow* asked = prompt();
    ASSERT_TRUE(asked);
    QTest::keyClicks(asked->textField(), QStringLiteral("3"));
    QTest::keyClick(asked->textField(), Qt::Key_Return);
    processEvents();
    // The line is selected, as the text of a search result is.
    EXPECT_EQ(selections(), QList<Range>({ Range(8, 6) }));
    press(QStringLiteral("Left"));
    type(QStringLiteral("3rd "));
    saveAndExpect(QStringLiteral("one\ntwo\n3rd three\nfour\n"));
}

// Backspace between a pair of brackets deletes both; with Shift held it deletes the character before the
// caret alone, as the key's own event says (the keys held are read from the key, not asked of the window
// system, which knows nothing of a key that was not typed on its keyboard).
TEST_F(Editing, ShiftBackspaceDeletesOneCharacterWhereBackspaceDeletesAPair)
{
    openIn(QStringLiteral("pairs.c"), "int a = f();\nint b = g();\n", QStringLiteral("source.c"));
    press(QStringLiteral("Ctrl+Home"));
    for (int i = 0; i < 10; ++i)
        press(QStringLiteral("Right"));
    press(QStringLiteral("Backspace"));
    // Down keeps the caret's column, now before "(": Right puts it between the brackets again.
    press(QStringLiteral("Down"));
    press(QStringLiteral("Right"));
    press(QStringLiteral("Shift+Backspace"));
    saveAndExpect(QStringLiteral("int a = f;\nint b = g);\n"));
}

// What the window shows of a short text and its gutter after each Return, letter and Backspace at the
// text's end is what they draw afresh: a key repaints only the lines it changes and the room the text gains
// or loses, and nothing shown before is left behind where the text grew or shrank.
TEST_F(Editing, TheEndOfAShortTextShowsWhatItsEditorDrawsAfterEachKeyThere)
{
    QByteArray lines;
    for (int i = 1; i <= 12; ++i)
        lines += "line " + QByteArray::number(i) + " of a short text\n";
    Editor& editor = openIn(QStringLiteral("short.txt"), lines, QStringLiteral("text.plain"));
    EditorRulerView* gutter = editor.viewManager() ? editor.viewManager()->rulerView() : nullptr;
    ASSERT_TRUE(gutter);
    press(QStringLiteral("Ctrl+End"));
    processEvents(200);
    // What the editor paints: a key at the end of the text paints the few rows it changed or moved.
    struct PaintedArea : QObject {
        qint64 area = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                    area += qint64(rect.width()) * rect.height();
            }
            return false;
        }
    } painted;
    editor.installEventFilter(&painted);
    const qint64 rowArea
        = qint64(editor.width()) * qint64(std::ceil(editor.firstRectForCharacterRange({ 0, 0 }, nullptr).height()));
    const auto rgb = [](const QImage& picture) { return picture.convertToFormat(QImage::Format_RGB32); };
    for (const QString& key : { QStringLiteral("Return"), QStringLiteral("x"), QStringLiteral("Return"),
             QStringLiteral("Return"), QStringLiteral("Backspace"), QStringLiteral("Backspace"),
             QStringLiteral("Backspace"), QStringLiteral("Backspace") }) {
        painted.area = 0;
        if (key.size() == 1)
            type(key);
        else
            press(key);
        processEvents(200);
        EXPECT_LE(painted.area, 4 * rowArea) << "rows painted after " << key.toStdString();
        // The caret blinks: its place is left out of both pictures.
        const QRectF caret = editor.firstRectForCharacterRange({ editor.selectedRange().location, 0 }, nullptr);
        const QRect blink
            = QRect(editor.mapFromGlobal(caret.topLeft().toPoint()), caret.size().toSize()).adjusted(-4, -1, 4, 1);
        QImage shown = rgb(shownPicture(&editor, editor.rect()));
        QImage drawn = rgb(editor.grab().toImage());
        ASSERT_EQ(shown.size(), drawn.size());
        for (QImage* picture : { &shown, &drawn })
            QPainter(picture).fillRect(blink, Qt::black);
        EXPECT_EQ(shown, drawn) << "the text after " << key.toStdString();
        EXPECT_EQ(rgb(shownPicture(gutter, gutter->rect())), rgb(gutter->grab().toImage()))
            << "the gutter after " << key.toStdString();
    }
    EXPECT_EQ(text(), QString::fromUtf8(lines));
}

INSTANTIATE_TEST_SUITE_P(ByMenuAndByKey, EditingCommands, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Key" : "Menu"; });

} // namespace
} // namespace qv::e2e
