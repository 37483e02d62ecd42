// Typing rules, clicks, drags, undo titles and the kill ring, driven through the assembled program.
#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "platform/event_funnel.h"

#include <QAccessible>
#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace qv::e2e {
namespace {

using Typing = E2ETest;

// The text typed holds both the opening and the closing quotes, so the buffer must end up with
// exactly the characters typed. A closing quote that was inserted instead of stepped over would
// leave an extra one behind.
TEST_F(Typing, AQuoteTypedAfterAJustTypedStringStepsOver)
{
    const QString path = writeFile(QStringLiteral("quotes.py"), "");
    open(path);
    ASSERT_TRUE(waitUntil([&] { return editor().grammar() == QStringLiteral("source.python"); }));
    type(QStringLiteral("r = \"x\" + f('y')"));
    EXPECT_EQ(text(), QStringLiteral("r = \"x\" + f('y')"));
    press(QStringLiteral("Ctrl+S"));
    // The save is polled for, since the bytes on disk may arrive after the key press returns.
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "r = \"x\" + f('y')"; })) << fileBytes(path).toStdString();
}

// Tab selects a placeholder; what is typed then replaces it, every key at the caret that follows the
// one before.
TEST_F(Typing, TextTypedIntoAPlaceholderReplacesIt)
{
    const QString path = writeFile(QStringLiteral("hole.py"), "v = <#one#> + 1\nw = <#two#>, <#three#>\n");
    open(path);
    ASSERT_TRUE(waitUntil([&] { return editor().grammar() == QStringLiteral("source.python"); }));
    press(QStringLiteral("Ctrl+Home"));
    press(QStringLiteral("Tab"));
    // A Range is a start and a length: "v = " takes offsets 0 to 3, and <#one#> is 7 characters
    // long.
    ASSERT_EQ(selections(), QList<Range>({ Range(4, 7) }));
    type(QStringLiteral("xyz"));
    EXPECT_EQ(text(), QStringLiteral("v = xyz + 1\nw = <#two#>, <#three#>\n"));
    // The caret stands behind the three characters typed, 4 + 3 = 7, with nothing selected.
    EXPECT_EQ(selections(), QList<Range>({ Range(7, 0) }));
    // The next placeholders, one after the other.
    press(QStringLiteral("Down"));
    // Home puts the caret before both placeholders of the second line, so the first Tab takes
    // <#two#> and the next one, pressed behind "buf", takes <#three#>.
    press(QStringLiteral("Home"));
    press(QStringLiteral("Tab"));
    type(QStringLiteral("buf"));
    press(QStringLiteral("Tab"));
    type(QStringLiteral("src"));
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "v = xyz + 1\nw = buf, src\n"; }))
        << fileBytes(path).toStdString();
}

// Column selection by keys: Alt+Shift+Down, which window managers leave alone, and Ctrl+Alt+Down as well.
TEST_F(Typing, ColumnSelectionKeysAddACaretOnTheNextLines)
{
    Editor& view = open(writeFile(QStringLiteral("columns.txt"), "abc\ndef\nghi\njkl\n"));
    for (const char* key : { "Alt+Shift+Down", "Ctrl+Alt+Down" }) {
        SCOPED_TRACE(key);
        // Back to a single caret for each key, otherwise the second round would start from the
        // three carets the first one left.
        view.setSelectedRange({ 1, 0 });
        press(QString::fromLatin1(key));
        press(QString::fromLatin1(key));
        // Each line is four characters with its break, so column 1 falls at 1, 5 and 9. Two
        // presses add two carets, and the fourth line gets none.
        EXPECT_EQ(selections(), QList<Range>({ Range(1, 0), Range(5, 0), Range(9, 0) }));
    }
    type(QStringLiteral("|"));
    EXPECT_EQ(text(), QStringLiteral("a|bc\nd|ef\ng|hi\njkl\n"));
}

// Assistive technologies read the editor's text and follow its caret through Qt's accessibility interfaces.
TEST_F(Typing, TheEditorAnswersTheAccessibleTextInterface)
{
    Editor& view = open(writeFile(QStringLiteral("spoken.txt"), "first line\nsecond line\n"));
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->role(), QAccessible::EditableText);
    QAccessibleTextInterface* textInterface = shown->textInterface();
    ASSERT_TRUE(textInterface);
    // 11 characters for "first line" and 12 for "second line", line breaks included.
    EXPECT_EQ(textInterface->characterCount(), 23);
    EXPECT_EQ(textInterface->text(0, 5), QStringLiteral("first"));
    int start = 0;
    int end = 0;
    // The second line starts at 11, so offset 13 lies inside "second". A line is returned with its
    // break, a word without the space after it.
    EXPECT_EQ(textInterface->textAtOffset(13, QAccessible::LineBoundary, &start, &end), QStringLiteral("second line\n"));
    EXPECT_EQ(textInterface->textAtOffset(13, QAccessible::WordBoundary, &start, &end), QStringLiteral("second"));
    view.setSelectedRange({ 0, 0 });
    press(QStringLiteral("Down"));
    press(QStringLiteral("Right"));
    // Down goes from 0 to 11, the start of the second line, and Right one further.
    EXPECT_EQ(textInterface->cursorPosition(), 12);
    press(QStringLiteral("Shift+End"));
    ASSERT_EQ(textInterface->selectionCount(), 1);
    textInterface->selection(0, &start, &end);
    // The accessible selection is a start and an end, not a start and a length. Shift+End stops at
    // 22, before the line break.
    EXPECT_EQ(QList<int>({ start, end }), QList<int>({ 12, 22 }));
    textInterface->setCursorPosition(3);
    // Setting the position also drops the selection made above.
    EXPECT_EQ(selections(), QList<Range>({ Range(3, 0) }));
}

TEST_F(Typing, TheUndoItemNamesTyping)
{
    open(writeFile(QStringLiteral("u.txt"), "abc"));
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("d"));
    ASSERT_TRUE(menuItemEnabled(QStringLiteral("Edit/Undo Typing")));
    menu(QStringLiteral("Edit/Undo Typing"));
    EXPECT_EQ(text(), QStringLiteral("abc"));
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Edit/Redo Typing")));
}

TEST_F(Typing, CtrlClickAddsACaretThatTypingWritesAt)
{
    open(writeFile(QStringLiteral("carets.txt"), "one\ntwo\n"));
    click(0);
    click(4, Qt::ControlModifier);
    ASSERT_EQ(selections(), QList<Range>({ Range(0, 0), Range(4, 0) }));
    type(QStringLiteral("x"));
    EXPECT_EQ(text(), QStringLiteral("xone\nxtwo\n"));
    // A second Ctrl-click on a caret takes it away again.
    click(6, Qt::ControlModifier);
    // Typing moved the carets to 1 and 6: the second one from 4, by its own "x" and the one
    // inserted before it. The click at 6 therefore hits that caret and leaves the first.
    EXPECT_EQ(selections(), QList<Range>({ Range(1, 0) }));
}

TEST_F(Typing, TheMiddleButtonDragsAColumn)
{
    open(writeFile(QStringLiteral("column.txt"), "abcd\nefgh\nijkl\n"));
    QWindow* handle = window()->windowHandle();
    // Lines are five characters with their break, so 1 is column 1 of the first line and 13 is
    // column 3 of the third. The column is two wide, at 1, 6 and 11.
    const QPoint from = program().windowPointOfCharacter(1);
    const QPoint to = program().windowPointOfCharacter(13);
    QTest::mousePress(handle, Qt::MiddleButton, Qt::NoModifier, from);
    // The pointer travels in quarters, with events handled after each, and the fourth step lands
    // exactly on the end point.
    for (int step = 1; step <= 4; ++step) {
        QTest::mouseMove(handle, from + (to - from) * step / 4);
        processEvents();
    }
    QTest::mouseRelease(handle, Qt::MiddleButton, Qt::NoModifier, to);
    processEvents();
    EXPECT_EQ(selections(), QList<Range>({ Range(1, 2), Range(6, 2), Range(11, 2) }));
}

TEST_F(Typing, KillThenYankRestoresAndYankAndSelectWalksBack)
{
    // By selector through the responder chain, as a key binding sends them.
    const auto send = [&](const char* selector) {
        EventFunnel::shared().sendAction(QString::fromLatin1(selector), nullptr, nullptr);
        processEvents();
    };
    open(writeFile(QStringLiteral("kills.txt"), "a\nb\nc\n"));
    for (Index line = 0; line < 3; ++line) {
        // The click separates the rounds, so each line becomes an entry of its own: "a", "b", then
        // "c" as the newest, each with its break.
        click(0);
        send("deleteToEndOfLine:"); // the line's text
        send("deleteToEndOfLine:"); // and, repeated in place, its line break joins the same entry
    }
    ASSERT_EQ(text(), QString());
    send("yank:");
    EXPECT_EQ(text(), QStringLiteral("c\n"));
    send("yank:");
    EXPECT_EQ(text(), QStringLiteral("c\nc\n"));
    click(0);
    send("yankAndSelect:");
    // With the caret back at 0, the first call inserts the newest entry. Each repeat replaces what
    // the last one inserted with the next older entry, "b" and then "a".
    EXPECT_EQ(text(), QStringLiteral("c\nc\nc\n"));
    send("yankAndSelect:");
    EXPECT_EQ(text(), QStringLiteral("b\nc\nc\n"));
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 2) }));
    send("yankAndSelect:");
    EXPECT_EQ(text(), QStringLiteral("a\nc\nc\n"));
}

TEST_F(Typing, ADragMoveUndoesInOneStep)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "drags need a window system (run under Xvfb with QT_QPA_PLATFORM=xcb)";
    open(writeFile(QStringLiteral("drag.txt"), "one two three"));
    click(4);
    click(8, Qt::ShiftModifier);
    // The selection is "two " with its trailing space, which is why the moved text reads "two one
    // three" without further spacing.
    ASSERT_EQ(selections(), QList<Range>({ Range(4, 4) }));
    // The drag runs its own loop: the landing is made from inside it.
    QWindow* handle = window()->windowHandle();
    const QPoint target = program().windowPointOfCharacter(0);
    // The timer has to be started before the drag, which does not return until the button is
    // released.
    QTimer::singleShot(200, [&] {
        QTest::mouseMove(handle, target);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, target);
    });
    // Character 5 lies inside the selection, so the press picks up the selected text.
    program().drag(5, 0);
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("two one three"); })) << text().toStdString();
    menu(QStringLiteral("Edit/Undo Drag"));
    EXPECT_EQ(text(), QStringLiteral("one two three"));
    // Taking the text out and putting it in form one undo step, so nothing is left to undo after
    // it.
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Edit/Undo")));
}

} // namespace
} // namespace qv::e2e
