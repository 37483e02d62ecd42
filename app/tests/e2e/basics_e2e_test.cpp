/*
 * Drives the program through keys, clicks and menu items on files each test writes for itself,
 * then checks the saved bytes, text, selection or grammar.
 */
#include "app/tests/e2e/e2e_program.h"

#include "documents/document.h"

#include <QMainWindow>

namespace qv::e2e {
namespace {

using Basics = E2ETest;

TEST_F(Basics, TypedTextIsSavedWithTheSaveKey)
{
    const QString path = writeFile(QStringLiteral("notes.txt"), "first\n");
    open(path);
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("notes.txt")));
    // The text ends in a newline, so the caret lands on the empty second line.
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("second"));
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "first\nsecond"; }))
        << fileBytes(path).toStdString();
}

TEST_F(Basics, TheEditMenuUndoesTyping)
{
    const QString path = writeFile(QStringLiteral("a.txt"), "abc");
    open(path);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("def"));
    // Stops here if typing failed, since the text would still be "abc" and the last check would
    // pass without any undo.
    ASSERT_EQ(text(), QStringLiteral("abcdef"));
    // One undo must take back all three letters.
    menu(QStringLiteral("Edit/Undo Typing")); // the item names the change
    EXPECT_EQ(text(), QStringLiteral("abc"));
}

TEST_F(Basics, AClickPlacesTheCaretAndShiftClickExtendsTheSelection)
{
    open(writeFile(QStringLiteral("b.txt"), "one two three\n"));
    click(4);
    EXPECT_EQ(selections(), QList<Range>({ Range(4, 0) }));
    click(7, Qt::ShiftModifier);
    // A range is location and length: 7 - 4 = 3, the word "two".
    EXPECT_EQ(selections(), QList<Range>({ Range(4, 3) }));
}

TEST_F(Basics, AFileOpensInTheShippedGrammarOfItsLanguage)
{
    open(writeFile(QStringLiteral("script.py"), "def f():\n    return 1\n"));
    EXPECT_TRUE(waitUntil([&] { return program().document()->editor()->grammar() == QStringLiteral("source.python"); }))
        << program().document()->editor()->grammar().toStdString();
    EXPECT_FALSE(program().document()->currentLanguageUUID().isEmpty());
}

} // namespace
} // namespace qv::e2e
