/*
 * Tests inserting snippets, turning selection tokens into selections and back, widening a replaced
 * range over repeated punctuation, and expanding placeholders. Tokens such as <|word|>, <||> and
 * <##> disappear from the text and leave a selection or a caret, while a placeholder such as
 * <#arg#> stays in the text until its cell is expanded. Expansion runs through snippet insertion
 * again, so the tests compare both the text and the selections that remain.
 */
#include "editor/view/editor.h"
#include "editor/view/editor_placeholder_cell.h"
#include "editor/view/snippet_fudging.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Passed to fudgedReplacementLength as its notion of a word; the underscore counts as part of one.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Sets text and tab mode and ends the first event group, so that a test starts from a settled
// editor.
struct SnippetEditor {
    Editor editor;
    explicit SnippetEditor(const QString& text, TabMode mode = { true, 4 })
    {
        editor.setString(text);
        editor.setTabMode(mode);
        editor.endEditorEventGrouping();
    }
};

TEST(EditorSnippets, AThreeLineSnippetTakesTheLinesIndentationAndResolvesItsTokens)
{
    SnippetEditor fixture(QStringLiteral("    "));
    Editor& editor = fixture.editor;
    const Range inserted = editor.insertSnippet(QStringLiteral("if (<|condition|>) {\n\t<##>\n}"), Range(4, 0));
    // Without a grammar's indentation rules the emptied middle line takes the indentation of its place.
    EXPECT_EQ(editor.text(), QStringLiteral("    if (condition) {\n    \n    }"));
    EXPECT_EQ(inserted.end(), editor.text().size());
    // The indentation and "if (" take 8 units, so the condition starts at 8. The first line has 20
    // units and a line break, so the second starts at 21, and its four spaces put the caret at 25.
    EXPECT_EQ(editor.selectedRanges(), (QList<Range> { Range(8, 9), Range(25, 0) }));
}

TEST(EditorSnippets, WhiteSpaceOnlySnippetsAreInsertedVerbatim)
{
    SnippetEditor fixture(QStringLiteral("    x"));
    Editor& editor = fixture.editor;
    // The tab stays one unit although the editor indents with spaces: tab, space and line break
    // make the length 3.
    EXPECT_EQ(editor.insertSnippet(QStringLiteral("\t \n"), Range(5, 0)), Range(5, 3));
    EXPECT_EQ(editor.text(), QStringLiteral("    x\t \n"));
}

TEST(EditorSnippets, AddingThenResolvingSelectionTokensReproducesTheSelections)
{
    SnippetEditor fixture(QStringLiteral("alpha beta\ngamma delta"));
    Editor& editor = fixture.editor;
    const QList<Range> selections { Range(0, 5), Range(11, 0), Range(17, 5) };
    editor.setSelectedRanges(selections);
    const QString tokens = editor.stringByAddingSelectionTokens();
    EXPECT_EQ(tokens, QStringLiteral("<|alpha|> beta\n<||>gamma <|delta|>"));

    // Drops the three selections, so that the ones compared below can come from the tokens alone.
    editor.setSelectedRange({ 0, 0 });
    editor.insertSnippet(tokens, Range(0, editor.text().size()));
    EXPECT_EQ(editor.text(), QStringLiteral("alpha beta\ngamma delta"));
    EXPECT_EQ(editor.selectedRanges(), selections);
}

TEST(EditorSnippets, ResolvingAnswersTheRangeWithoutTheTokensAndLeavesLoneTokens)
{
    SnippetEditor fixture(QStringLiteral("a <|b|> <##> c|> d"));
    Editor& editor = fixture.editor;
    // The range may reach past the text and is cut to its 18 units. The two pairs take 4 units
    // each, which leaves 10; the lone |> after c stays.
    EXPECT_EQ(editor.resolveSelectionTokensInRange(Range(0, 100)), Range(0, 18 - 8));
    EXPECT_EQ(editor.text(), QStringLiteral("a b  c|> d"));
    EXPECT_EQ(editor.selectedRanges(), (QList<Range> { Range(2, 1), Range(4, 0) }));
    // No pair: nothing changes.
    EXPECT_EQ(editor.resolveSelectionTokensInRange(Range(0, 4)), Range(0, 4));
    EXPECT_EQ(editor.text(), QStringLiteral("a b  c|> d"));
}

TEST(EditorSnippets, FudgingSwallowsRepeatedPunctuationButNeitherUnrelatedTextNorLineBreaks)
{
    struct Case {
        const char* text; // "|" marks the end of the replaced range, which starts at 0
        const char* replacement;
        // Units after the marker that the replacement already brings along. For "();" and a line
        // break it is 3, as the break is left; for "(a)" it is 0, because the bracket that would
        // match is not directly followed by its partner.
        Index swallowed;
    };
    const Case cases[] = {
        { "pri|;", "printf;", 1 },
        { "pri|()", "printf()", 2 },
        { "pri|();\n", "printf();", 3 },
        { "pri|x = 1", "printf()", 0 },
        { "pri|f(x)", "printf()", 0 },
        { "pri|\n\n", "print\n\n", 0 },
        { "pri|", "printf()", 0 },
        { "pri|(a)", "printf()", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromUtf8(c.text);
        const Index end = text.indexOf(u'|');
        // Once the marker is gone, its index is also the length of the replaced range: "pri|;"
        // gives 3, and the expected result is 3 + 1.
        text.remove(end, 1);
        EXPECT_EQ(fudgedReplacementLength(text, Range(0, end), QString::fromUtf8(c.replacement), isWordCharacter),
            end + c.swallowed);
    }

    SnippetEditor fixture(QStringLiteral("pri;"));
    EXPECT_EQ(fixture.editor.fudgeReplacementRange(Range(0, 3), QStringLiteral("printf;")), Range(0, 4));
}

TEST(EditorSnippets, ExpandingAPlaceholderInsertsItsTextAsASnippet)
{
    SnippetEditor fixture(QStringLiteral("call(<#arg#>)"));
    Editor& editor = fixture.editor;
    // "call(" takes five units, so 5 is the first character of the token, where the cell is looked
    // up.
    EditorPlaceholderCell* cell = editor.hiddenRangesAttachmentCellAtCharacterIndex(5);
    ASSERT_NE(cell, nullptr);
    editor.expandEditorPlaceholderCell(cell);
    EXPECT_EQ(editor.text(), QStringLiteral("call(arg)"));

    // The plain text "arg" brings no selection of its own, so the inserted text itself ends up
    // selected.
    EXPECT_EQ(editor.selectedRanges(), QList<Range> { Range(5, 3) });

    // A template with further placeholders keeps the selection the insertion left.
    struct Templates : EditorCompletionController {
        std::optional<QString> expandTemplate(const QString& content, Range*, const QString&) override
        {
            // For the placeholder g this yields g(<|a|>, <#b#>).
            return QStringLiteral("%1(<|a|>, <#b#>)").arg(content);
        }
    };
    editor.setCompletionController(std::make_unique<Templates>());
    editor.setString(QStringLiteral("x = <#g#>;"));
    editor.endEditorEventGrouping();
    cell = editor.hiddenRangesAttachmentCellAtCharacterIndex(4);
    ASSERT_NE(cell, nullptr);
    editor.expandEditorPlaceholderCell(cell);
    EXPECT_EQ(editor.text(), QStringLiteral("x = g(a, <#b#>);"));
    // "x = g(" takes six units, so the selected a is at 6. The new placeholder b is neither
    // selected nor expanded.
    EXPECT_EQ(editor.selectedRanges(), QList<Range> { Range(6, 1) });
}

} // namespace
} // namespace qv
