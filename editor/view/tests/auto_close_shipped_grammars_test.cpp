// Typing with the grammars the program ships, parsed by the grammar engine as the program parses them:
// openers and quotes close, and their closers are stepped over when typed.
#include "editor/view/editor.h"
#include "platform/event.h"
#include "platform/event_funnel.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

class ShippedGrammarTyping : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScopesParser::setShared(std::make_shared<GrammarScopesParser>(GrammarController::sharedInstance()));
    }
    void TearDown() override { ScopesParser::setShared(nullptr); }

    static bool hasGrammar(const QString& name)
    {
        return GrammarController::sharedInstance().grammarWithName(name, true, true) != nullptr;
    }

    std::unique_ptr<Editor> editorWith(const QString& grammar, const QString& text = QString())
    {
        auto editor = std::make_unique<Editor>(QRectF(0, 0, 800, 600));
        editor->setGrammar(grammar);
        editor->setString(text);
        EditorPreferences& p = *editor->preferences();
        for (const char* name : { "closeBracketsEnabled", "closeParens", "closeSquareBrackets", "closeCurlyBrackets",
                 "closeDoubleQuote", "closeSingleQuote", "closeBacktick", "jumpPastParens", "jumpPastSquareBrackets",
                 "jumpPastCurlyBrackets", "jumpPastDoubleQuote", "jumpPastSingleQuote", "jumpPastBacktick" })
            p.setPreference(QString::fromLatin1(name), true, true);
        p.setPreference(QStringLiteral("autoIndentWhileTyping"), false, true);
        editor->setSelectedRange({ text.size(), 0 });
        editor->endEditorEventGrouping();
        return editor;
    }

    // Each character as one key event through the editor's key handling.
    static void type(Editor& editor, const QString& characters)
    {
        for (QChar c : characters) {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            EventFunnel::shared().sendEvent(&editor, &event, [&editor](QObject*, QEvent* e) {
                editor.keyDown(Event::fromQEvent(e, &editor));
                return true;
            });
            editor.endEditorEventGrouping();
        }
    }
};

// A line typed from left to right comes out as typed: each opener is closed when typed, and the closer
// typed later steps over the inserted one.
TEST_F(ShippedGrammarTyping, TypedLinesComeOutAsTyped)
{
    struct Case {
        const char* grammar;
        const char* line;
    } cases[] = {
        { "source.python", "r = \"x\"" },
        { "source.python", "print(f(\"a\", 'b'), [1, {2: 3}])" },
        { "source.python", "s = \"it's\"" },
        { "source.python", "# don't" },
        { "source.c", "int main() { printf(\"%d\\n\", a[0]); }" },
        { "source.c", "char c = 'x';" },
        { "source.js", "const s = f('x', \"y\", [1]);" },
        { "source.shell", "echo \"$x\" 'y' | grep \"z\"" },
        { "source.shell", "if [ -f \"$f\" ]; then echo ok; fi" },
    };
    for (const Case& c : cases) {
        const QString grammar = QString::fromLatin1(c.grammar);
        ASSERT_TRUE(hasGrammar(grammar)) << c.grammar;
        const QString line = QString::fromUtf8(c.line);
        auto editor = editorWith(grammar);
        type(*editor, line);
        EXPECT_EQ(editor->text(), line) << c.grammar;
        EXPECT_EQ(editor->selectedRange(), Range(line.size(), 0)) << c.line;
    }
}

// What one typed character does at a caret: the text after it and where the caret stands.
TEST_F(ShippedGrammarTyping, OpenersCloseAndClosersStepOver)
{
    struct Case {
        const char* grammar;
        const char* before; // "|" marks the caret
        const char* typed;
        const char* after;
    } cases[] = {
        { "source.python", "r = |", "\"", "r = \"|\"" },
        { "source.python", "r = \"x|\"", "\"", "r = \"x\"|" }, // the closing quote is stepped over
        { "source.python", "x = \"\"|", "\"", "x = \"\"\"|\"\"\"" }, // the third quote of a docstring opener
        { "source.python", "f(|)", "'", "f('|')" },
        { "source.python", "f('a|')", "'", "f('a'|)" },
        { "source.python", "f(x|)", ")", "f(x)|" },
        { "source.python", "|word", "(", "(|word" }, // no closer before a word
        { "source.python", "# it|\n", "'", "# it'|\n" }, // no pair in a comment
        { "source.c", "f(\"a|\");", "\"", "f(\"a\"|);" },
        { "source.c", "a[i|]", "]", "a[i]|" },
        { "source.c", "x = |;", "'", "x = '|';" },
        { "source.js", "f(|)", "\"", "f(\"|\")" },
        { "source.js", "f(\"a|\")", "\"", "f(\"a\"|)" },
        { "source.js", "o = {a: 1|}", "}", "o = {a: 1}|" },
        { "source.shell", "echo |", "\"", "echo \"|\"" },
        { "source.shell", "echo \"a|\"", "\"", "echo \"a\"|" },
        { "source.shell", "echo 'a|'", "'", "echo 'a'|" },
    };
    for (const Case& c : cases) {
        const QString grammar = QString::fromLatin1(c.grammar);
        ASSERT_TRUE(hasGrammar(grammar)) << c.grammar;
        QString before = QString::fromUtf8(c.before);
        const Index caret = before.indexOf(u'|');
        before.remove(caret, 1);
        auto editor = editorWith(grammar, before);
        editor->setSelectedRange({ caret, 0 });
        editor->endEditorEventGrouping();
        type(*editor, QString::fromUtf8(c.typed));
        QString shown = editor->text();
        shown.insert(editor->selectedRange().location, u'|');
        EXPECT_EQ(shown, QString::fromUtf8(c.after)) << c.grammar << ": " << c.before;
    }
}

} // namespace
} // namespace qv
