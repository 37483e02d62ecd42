/*
 * Checks which syntax scopes an editor reports for a range, and how the panel listing them opens
 * and closes. Each test starts from a shown editor whose two-line text is already parsed by a test
 * grammar, then asks the editor for scopes or has it show the panel, which is read through the
 * shared color controller. The parser and the panel outlive a single test, so TearDown dismisses
 * the one and unsets the other.
 */
#include "editor/view/editor.h"
#include "editor/view/tests/line_grammar_parser.h"
#include "platform/action_registry.h"
#include "preferences/color_controller.h"
#include "preferences/scopes_panel.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace qv {
namespace {

class ColorScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScopesParser::setShared(parser);
        window.resize(500, 300);
        editor = new Editor(QRectF(0, 0, 500, 300), &window);
        editor->preferences()->setPreference(QStringLiteral("syntaxHighlightingEnabled"), true, true);
        editor->setGrammar(QStringLiteral("source.test"));
        editor->setString(QStringLiteral("x = 1 # note\ny"));
        // Parses the whole text now, so that the tests find its scopes without waiting for a
        // background parse.
        editor->scopedTextStorage()->resolveHolesForKey(QStringLiteral("syntax"), { 0, editor->textLength() });
        editor->endEditorEventGrouping();
        window.show();
    }
    void TearDown() override
    {
        panels().dismissScopesPanel();
        ScopesParser::setShared(nullptr);
    }
    static ScopesPanelController& panels() { return ColorController::shared().scopesPanelController(); }
    QStringList scopeNames(Range range) const
    {
        QStringList names;
        for (const ScopeDescriptor& scope : editor->colorScopesForRange(range))
            names.append(scope.name()->text());
        return names;
    }

    std::shared_ptr<testing::LineGrammarParser> parser = std::make_shared<testing::LineGrammarParser>();
    // Parent of the editor, which is therefore destroyed with it; a test that deletes the editor
    // earlier takes it out of the window's children, so it is not deleted twice.
    QWidget window;
    Editor* editor = nullptr;
};

TEST_F(ColorScopeTest, ListsTheScopesEnclosingTheRangeOutermostFirst)
{
    const QString source = QStringLiteral("source.test");
    const QString comment = QStringLiteral("comment.line.number-sign.test");
    // The number sign is character 6 of "x = 1 # note". So 9+1 is the "o" of the comment, 6+1 is
    // the sign itself with one scope more, and 5+3 starts on the space before the comment, which
    // leaves only the source scope.
    const struct {
        Range range;
        QStringList expected;
    } cases[] = {
        { { 9, 1 }, { source, comment } },
        { { 6, 1 }, { source, comment, QStringLiteral("punctuation.definition.comment.test") } },
        { { 5, 3 }, { source } }, // reaches out of the comment
        { { 0, 0 }, { source } },
    };
    // The "syntax" scopes come first; other keys that colour text follow with theirs.
    for (const auto& c : cases)
        EXPECT_EQ(scopeNames(c.range).mid(0, c.expected.size()), c.expected) << c.range.location << "+" << c.range.length;
}

// The command reaches the editor by its action name and toggles the panel; a caret shows the scopes of the
// character before it.
TEST_F(ColorScopeTest, TheCommandOpensThePanelForTheCharacterBeforeTheCaretAndClosesItAgain)
{
    // The caret stands between "o" and "t", so the character before it is 9, inside the comment.
    editor->setSelectedRange({ 10, 0 });
    ASSERT_TRUE(ActionRegistry::shared().respondsToSelector(editor, QStringLiteral("showColorScope:")));
    ActionRegistry::shared().perform(editor, QStringLiteral("showColorScope:"), nullptr);
    ASSERT_TRUE(panels().scopesPanel());
    EXPECT_TRUE(panels().scopesPanel()->isVisible());
    QStringList lines;
    for (const ScopesPanelLine& line : panels().lines())
        lines.append(line.indentation + line.text);
    EXPECT_EQ(lines.mid(0, 2), QStringList({ "source.test", "  comment.line.number-sign.test" }));

    ActionRegistry::shared().perform(editor, QStringLiteral("showColorScope:"), nullptr);
    EXPECT_FALSE(panels().scopesPanel());
}

TEST_F(ColorScopeTest, ThePanelClosesWithItsEditor)
{
    editor->setSelectedRange({ 0, 0 });
    editor->showColorScope(nullptr);
    ASSERT_TRUE(panels().scopesPanel());
    delete editor;
    editor = nullptr;
    EXPECT_FALSE(panels().scopesPanel());
}

} // namespace
} // namespace qv
