// The editing commands reached by their shipped keys in the assembled program.
#include "app/tests/e2e/e2e_program.h"
#include "controls/prompt_window.h"
#include "editor/view/editor.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace qv::e2e {
namespace {

// Presses the editing commands' keys in the running program and checks the text they leave, in the
// editor or on disk. A test starts with openIn, which opens a fresh file and waits for its
// grammar, because the comment marker and the Python indent asked for below go with the language.
// It then presses keys and compares the text in memory, or ends with saveAndExpect, which compares
// the bytes of the same file through m_path. Caret positions carry over from one key to the next,
// so the order of the presses is part of each test.
class EditingKeys : public E2ETest {
protected:
    // A wrong grammar is recorded as a failure, with the name found, but the test goes on with the
    // editor it got.
    Editor& openIn(const QString& name, const QByteArray& bytes, const QString& grammar)
    {
        m_path = writeFile(name, bytes);
        Editor& opened = open(m_path);
        EXPECT_TRUE(waitUntil([&] { return opened.grammar() == grammar; })) << opened.grammar().toStdString();
        return opened;
    }
    // The file is polled until it matches, so the save need not be finished when the key press
    // returns; on a timeout the message shows what the file holds.
    void saveAndExpect(const QByteArray& expected)
    {
        press(QStringLiteral("Ctrl+S"));
        EXPECT_TRUE(waitUntil([&] { return fileBytes(m_path) == expected; }))
            << fileBytes(m_path).toStdString() << "\nexpected:\n"
            << expected.toStdString();
    }

    // Set by the latest openIn, so a test that opens two files saves and checks the second.
    QString m_path;
};

TEST_F(EditingKeys, CtrlSlashTogglesTheLanguagesCommentMarker)
{
    openIn(QStringLiteral("c.py"), "x = 1\ny = 2\n", QStringLiteral("source.python"));
    press(QStringLiteral("Ctrl+Home"));
    press(QStringLiteral("Ctrl+/"));
    EXPECT_EQ(text(), QStringLiteral("#x = 1\ny = 2\n"));
    press(QStringLiteral("Ctrl+/"));
    EXPECT_EQ(text(), QStringLiteral("x = 1\ny = 2\n"));

    openIn(QStringLiteral("c.c"), "a();\nb();\n", QStringLiteral("source.c"));
    press(QStringLiteral("Ctrl+Home"));
    press(QStringLiteral("Ctrl+/"));
    saveAndExpect("//a();\nb();\n");
}

TEST_F(EditingKeys, LineKeysDuplicateDeleteAndMoveLines)
{
    openIn(QStringLiteral("lines.c"), "a();\nb();\nc();\n", QStringLiteral("source.c"));
    press(QStringLiteral("Ctrl+Home"));
    press(QStringLiteral("Ctrl+Shift+D"));
    EXPECT_EQ(text(), QStringLiteral("a();\na();\nb();\nc();\n"));
    press(QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(text(), QStringLiteral("a();\nb();\nc();\n"));
    // The deleted copy's place went to the next line; the caret goes back to the first.
    press(QStringLiteral("Ctrl+Home"));
    press(QStringLiteral("Alt+Down"));
    EXPECT_EQ(text(), QStringLiteral("b();\na();\nc();\n"));
    press(QStringLiteral("Alt+Up"));
    EXPECT_EQ(text(), QStringLiteral("a();\nb();\nc();\n"));
    press(QStringLiteral("Ctrl+]"));
    press(QStringLiteral("Ctrl+]"));
    // Two levels in and one out leave one level, which shows both keys at work in a single save.
    press(QStringLiteral("Ctrl+["));
    const TabMode mode = editor().tabMode();
    // The level is built from the editor's own tab mode, so the expected bytes hold for spaces of
    // a given width as well as for a tab.
    const QByteArray level = mode.usesSpaces ? QByteArray(int(mode.width), ' ') : QByteArray("\t");
    saveAndExpect(level + "a();\nb();\nc();\n");
}

TEST_F(EditingKeys, CtrlGGoesToTheLineTyped)
{
    openIn(QStringLiteral("go.txt"), "one\ntwo\nthree\nfour\n", QStringLiteral("text.plain"));
    press(QStringLiteral("Ctrl+G"));
    PromptWindow* asked = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The prompt is a window of its own, so it is looked for among the top-level widgets, and
        // a hidden one does not count.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* prompt = qobject_cast<PromptWindow*>(top); prompt && prompt->isVisible())
                asked = prompt;
        return asked != nullptr;
    }));
    QTest::keyClicks(asked->textField(), QStringLiteral("3"));
    QTest::keyClick(asked->textField(), Qt::Key_Return);
    processEvents();
    // "one\n" and "two\n" take 4 characters each, so line three starts at 8; "three\n" is 6 long,
    // its line break included. Left then drops the selection to its start, and the x lands before
    // "three".
    EXPECT_EQ(selections(), QList<Range>({ Range(8, 6) }));
    press(QStringLiteral("Left"));
    type(QStringLiteral("x"));
    EXPECT_EQ(text(), QStringLiteral("one\ntwo\nxthree\nfour\n"));
}

TEST_F(EditingKeys, ReturnIndentsAfterAPythonBlockOpener)
{
    openIn(QStringLiteral("f.py"), "", QStringLiteral("source.python"));
    type(QStringLiteral("def f():"));
    press(QStringLiteral("Return"));
    type(QStringLiteral("return 1"));
    const TabMode mode = editor().tabMode();
    const QByteArray level = mode.usesSpaces ? QByteArray(int(mode.width), ' ') : QByteArray("\t");
    // The typed text holds no spaces before "return", so the level in the saved file can come only
    // from the Return key.
    saveAndExpect("def f():\n" + level + "return 1");
}

} // namespace
} // namespace qv::e2e
