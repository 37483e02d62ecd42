// The completion modules every language has, in the assembled program: typing in a real Python file offers
// the document's words, a one-word string offers the other one-word strings, a path typed in a C string
// lists the folder it names, and a shell command's words pick what follows them, in the real panel.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/panel/completion_panel_window.h"

namespace qv::e2e {
namespace {

using CompletionModulesE2E = CompletionPanelE2ETest;

TEST_F(CompletionModulesE2E, TypingInPythonOffersTheDocumentsWords)
{
    openAtEnd(QStringLiteral("words.py"), "def printer_total(values):\n    return sum(values)\n\nprint(printer_total([1]))\n");
    type(QStringLiteral("pri"));
    ASSERT_TRUE(panelShown()) << "the panel opens by itself";
    EXPECT_TRUE(rows().contains(QStringLiteral("print")));
    EXPECT_TRUE(rows().contains(QStringLiteral("printer_total")));
    EXPECT_TRUE(std::any_of(controller().completions().begin(), controller().completions().end(),
        [](const CompletionPtr& c) { return c->string == QLatin1String("printer_total") && c->wordCompletion; }))
        << "a word of the document";
}

TEST_F(CompletionModulesE2E, AOneWordStringOffersTheOtherOneWordStrings)
{
    openAtEnd(QStringLiteral("strings.py"), "mode = 'alpha'\nother = 'beta gamma'\nlast = 'al");
    press(QStringLiteral("Ctrl+Space"));
    ASSERT_TRUE(panelShown());
    const QStringList shown = rows();
    EXPECT_TRUE(shown.contains(QStringLiteral("alpha"))) << qPrintable(shown.join(u','));
    EXPECT_FALSE(shown.contains(QStringLiteral("beta gamma")));
    EXPECT_EQ(find(controller().completions(), QStringLiteral("alpha"))->kind, QStringLiteral("string"));
}

TEST_F(CompletionModulesE2E, APathInACStringListsTheFolderItNames)
{
    writeFile(QStringLiteral("proj/src/main.c"), "int main(void) { return 0; }\n");
    writeFile(QStringLiteral("proj/src/util.h"), "");
    writeFile(QStringLiteral("proj/notes.txt"), "");
    Editor& e = openAtEnd(QStringLiteral("proj/doc.c"), "const char *path = ");
    type(QStringLiteral("\"./"));
    press(QStringLiteral("Ctrl+Space"));
    ASSERT_TRUE(panelShown());
    const QStringList listed = rows();
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
        QSet<QString>({ QStringLiteral("src"), QStringLiteral("notes.txt"), QStringLiteral("doc.c") }))
        << "the document's folder";
    const CompletionPtr src = find(controller().completions(), QStringLiteral("src"));
    ASSERT_TRUE(src);
    EXPECT_EQ(src->kind, QStringLiteral("folder"));

    // Typing on narrows the list to the folder's entries that match, opening it by itself.
    type(QStringLiteral("sr"));
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(panel()->rowValue(0)->string, QStringLiteral("src"));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(text().startsWith(QStringLiteral("const char *path = \"./src"))) << qPrintable(text());

    // A path in a comment is not completed.
    controller().clearCompletions();
    e.setSelectedRanges({ Range(text().size(), 0) });
    type(QStringLiteral("\n// ./"));
    press(QStringLiteral("Ctrl+Space"));
    generationEnded();
    EXPECT_FALSE(find(controller().completions(), QStringLiteral("notes.txt")));
}

TEST_F(CompletionModulesE2E, AShellCommandsWordsBeforeTheCaretPickWhatIsOffered)
{
    openAtEnd(QStringLiteral("run.sh"), "#!/bin/sh\ngit ");
    press(QStringLiteral("Ctrl+Space"));
    ASSERT_TRUE(panelShown());
    QStringList shown = rows();
    EXPECT_TRUE(shown.contains(QStringLiteral("commit")) && shown.contains(QStringLiteral("remote"))) << qPrintable(shown.join(u','));
    EXPECT_FALSE(shown.contains(QStringLiteral("ls"))) << "commands are not offered after a command";
    const CompletionPtr commit = find(controller().completions(), QStringLiteral("commit"));
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->target, QStringLiteral("git"));

    press(QStringLiteral("Escape"));
    type(QStringLiteral("remote "));
    if (panel()->isVisible())
        press(QStringLiteral("Escape"));
    press(QStringLiteral("Ctrl+Space"));
    ASSERT_TRUE(panelShown());
    shown = rows();
    EXPECT_TRUE(shown.contains(QStringLiteral("add")) && shown.contains(QStringLiteral("remove"))) << qPrintable(shown.join(u','));
    EXPECT_FALSE(shown.contains(QStringLiteral("commit")));

    // At the start of a line the commands come back, and an option of ls is not among them.
    press(QStringLiteral("Escape"));
    type(QStringLiteral("\nl"));
    if (panel()->isVisible())
        press(QStringLiteral("Escape"));
    press(QStringLiteral("Ctrl+Space"));
    ASSERT_TRUE(panelShown());
    shown = rows();
    EXPECT_TRUE(shown.contains(QStringLiteral("ls"))) << qPrintable(shown.join(u','));
    EXPECT_FALSE(shown.contains(QStringLiteral("ls -l")));
}

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// The completion lists the program ships for languages without a tool of their own.
TEST_F(CompletionPanelE2ETest, ShippedListsForHtmlCssPhpAndLua)
{
    struct Case {
        const char* file;
        const char* text;
        const char* offered;
    };
    const Case cases[] = {
        { "page.html", "<html><body>\n<sp", "span" },
        { "style.css", "p {\n  backg", "background" },
        { "code.php", "<?php\n$s = str_rep", "str_replace" },
        { "code.lua", "local s = string.fo", "format" },
    };
    for (const Case& c : cases) {
        openAtEnd(QString::fromLatin1(c.file), c.text);
        const QStringList shown = requestRows();
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.offered))) << c.file << ": " << qPrintable(shown.join(u' '));
        controller().setMode(CompletionModeIdle);
        program().closeAllWindows();
    }
}

// A Lua keyword typed in full at a line's end stays as typed when Return ends the line, although the list
// that typing it opened offers library functions it begins ("dofile" for "do").
TEST_F(CompletionPanelE2ETest, ReturnAfterALuaKeywordEndsTheLineWithTheKeyword)
{
    openAtEnd(QStringLiteral("loop.lua"), "local function f(t)\n    for i = 1, #t ");
    type(QStringLiteral("do"));
    ASSERT_TRUE(panelShown());
    ASSERT_FALSE(rows().isEmpty());
    EXPECT_EQ(rows().first(), QStringLiteral("do")) << qPrintable(rows().join(u' '));
    press(QStringLiteral("Return"));
    type(QStringLiteral("x"));
    EXPECT_EQ(text(), QStringLiteral("local function f(t)\n    for i = 1, #t do\n        x"));
}

} // namespace
} // namespace qv::e2e
