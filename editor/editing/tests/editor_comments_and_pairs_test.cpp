/*
 * Exercises the commenting, surrounding and pair-deleting commands on a fake editor that holds a
 * short text. Where a command depends on syntax, the test places the scopes by hand, since no
 * grammar runs here. Most commands go through run(), which supplies the selections; the text, and
 * in places the selection left behind, is then compared.
 */
#include "editor/editing/editor_comments_and_pairs.h"
#include "editor/editing/tests/fake_editing_editor.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeEditingEditor;

namespace {

// A fake editor that owns the object under test and lets a test change the comment markers, the
// auto-indent setting and the prompt's answer.
class CommentingEditor : public FakeEditingEditor {
public:
    using FakeEditingEditor::FakeEditingEditor;
    QString lineMarker = QStringLiteral("//");
    std::pair<QString, QString> blockMarkers { QStringLiteral("/*"), QStringLiteral("*/") };
    // Must stay ahead of `pairs`, which is constructed with it: members are initialized in the
    // order of their declaration.
    EditorSavedRangesTable saved { FakeEditor::history, *this };
    EditorCommentsAndPairs pairs { *this, commands, saved };

    QString lineCommentMarker(Index) const override { return lineMarker; }
    std::pair<QString, QString> blockCommentMarkers(Index) const override { return blockMarkers; }
    bool autoIndentWhileTyping() const override { return autoIndent; }
    bool autoIndent = true;
    QString answer;
    QString askedPlaceholder;
    void promptForString(
        const QString& placeholder, const QString&, const std::function<void(const QString&)>& done) override
    {
        askedPlaceholder = placeholder;
        // An empty answer plays the cancelled prompt: the callback is not called.
        if (!answer.isEmpty())
            done(answer);
    }

    // Marks a line comment at `at`; `length` includes the two characters of the marker, which get
    // a punctuation scope of their own.
    void addLineComment(Index at, Index length)
    {
        fakeScopes.add("syntax", "comment.line", { at, length });
        fakeScopes.add("syntax", "punctuation.definition.comment", { at, 2 }, 2);
    }
};

} // namespace

TEST(EditorCommentsAndPairs, UncommentingACaretsComment)
{
    CommentingEditor editor("a\n    //x\n");
    editor.addLineComment(6, 3);
    // The comment covers 6 to 8 and the caret at 8 stands just behind its marker, with nothing
    // selected.
    editor.run({ Range(8, 0) }, [&] { editor.pairs.toggleCommentedSelection(); });
    EXPECT_EQ(editor.text(), QStringLiteral("a\nx\n")); // re-indented while typing indents

    CommentingEditor kept("a\n    //x\n");
    kept.autoIndent = false;
    kept.addLineComment(6, 3);
    kept.run({ Range(8, 0) }, [&] { kept.pairs.toggleCommentedSelection(); });
    // The four blanks plus two in place of the marker leave x at column 6.
    EXPECT_EQ(kept.text(), QStringLiteral("a\n      x\n")); // x keeps its column
}

TEST(EditorCommentsAndPairs, Commenting)
{
    // The marker overwrites leading blanks of its own width so the code keeps its column.
    CommentingEditor editor("a\n    b\n");
    editor.run({ Range(0, 7) }, [&] { editor.pairs.toggleCommentedSelection(); });
    // The second line gives up two of its four blanks, so b stays at column 4; the first has none
    // to give and a moves right.
    EXPECT_EQ(editor.text(), QStringLiteral("//a\n//  b\n"));

    // A language with block comments only wraps each line.
    CommentingEditor block("a\nb");
    // An empty line marker stands for a language without line comments.
    block.lineMarker.clear();
    block.run({ Range(0, 3) }, [&] { block.pairs.toggleCommentedSelection(); });
    EXPECT_EQ(block.text(), QStringLiteral("/*a*/\n/*b*/"));

    // Lines that all begin with "//" lose it even when the grammar does not call them comments.
    CommentingEditor slashed("//a\n//b");
    slashed.run({ Range(0, 7) }, [&] { slashed.pairs.toggleCommentedSelection(); });
    EXPECT_EQ(slashed.text(), QStringLiteral("a\nb"));
}

TEST(EditorCommentsAndPairs, SurroundingTogglesThePair)
{
    CommentingEditor editor("x abc y");
    editor.run({ Range(2, 3) }, [&] { editor.pairs.parenthesizeSelection(); });
    EXPECT_EQ(editor.text(), QStringLiteral("x (abc) y"));
    // The selection still covers abc, one further right because of the opening parenthesis, so
    // running the command again finds the pair just outside it.
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(3, 3) }));
    editor.run(editor.selectedRanges(), [&] { editor.pairs.parenthesizeSelection(); });
    EXPECT_EQ(editor.text(), QStringLiteral("x abc y"));
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(2, 3) }));
    // With the pair inside the selection.
    editor.run({ Range(2, 3) }, [&] { editor.pairs.doubleQuoteSelection(); });
    // The five characters from 2 are abc with both quotes, so here the pair to remove is inside
    // the selection, and the selection shrinks to abc.
    editor.run({ Range(2, 5) }, [&] { editor.pairs.doubleQuoteSelection(); });
    EXPECT_EQ(editor.text(), QStringLiteral("x abc y"));
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(2, 3) }));

    // A custom string at both ends; a cancelled prompt changes nothing.
    editor.run({ Range(2, 3) }, [&] {
        editor.pairs.surroundSelectionWithCustomString(
            [&](const QString& s) { editor.pairs.surroundSelectionWithString(s, s); });
    });
    // `answer` is still empty, so the prompt was shown, as the recorded placeholder proves, but
    // nothing was inserted.
    EXPECT_EQ(editor.text(), QStringLiteral("x abc y"));
    EXPECT_EQ(editor.askedPlaceholder, QStringLiteral("Surround Selection"));
    editor.answer = QStringLiteral("**");
    editor.run({ Range(2, 3) }, [&] {
        editor.pairs.surroundSelectionWithCustomString(
            [&](const QString& s) { editor.pairs.surroundSelectionWithString(s, s); });
    });
    EXPECT_EQ(editor.text(), QStringLiteral("x **abc** y"));
}

TEST(EditorCommentsAndPairs, PairBackspace)
{
    CommentingEditor brackets("f()");
    // Index 2 lies between the parentheses, and the characters on both sides go.
    EXPECT_TRUE(brackets.pairs.deleteCharacterPairAtIndex(2));
    EXPECT_EQ(brackets.text(), QStringLiteral("f"));
    // At the text's start there is no character before the index to pair up.
    EXPECT_FALSE(brackets.pairs.deleteCharacterPairAtIndex(0));

    CommentingEditor empty("s = \"\"");
    // Opening and closing quotes are the same character, so the scopes tell them apart: the string
    // covers 4 and 5, and index 5 is between its quotes.
    empty.fakeScopes.add("syntax", "string.quoted", { 4, 2 });
    empty.fakeScopes.add("syntax", "punctuation.definition.string.begin", { 4, 1 }, 2);
    empty.fakeScopes.add("syntax", "punctuation.definition.string.end", { 5, 1 }, 2);
    EXPECT_TRUE(empty.pairs.deleteCharacterPairAtIndex(5));
    EXPECT_EQ(empty.text(), QStringLiteral("s = "));

    // Between the closing quote of one string and the opening quote of the next: nothing.
    CommentingEditor two("\"a\"\"b\"");
    // The strings start at 0 and 3, each three characters long. Index 3 thus has a closing quote
    // before it and an opening one after it, which look like an empty string but belong to
    // different ones.
    for (Index s : { 0, 3 }) {
        two.fakeScopes.add("syntax", "string.quoted", { s, 3 });
        two.fakeScopes.add("syntax", "punctuation.definition.string.begin", { s, 1 }, 2);
        two.fakeScopes.add("syntax", "punctuation.definition.string.end", { s + 2, 1 }, 2);
    }
    EXPECT_FALSE(two.pairs.deleteCharacterPairAtIndex(3));
    EXPECT_EQ(two.text(), QStringLiteral("\"a\"\"b\""));

    // Mirrored delimiters: the quotes go first, the rest of both at the next backspace.
    CommentingEditor raw("#\"\"#");
    raw.fakeScopes.add("syntax", "string.quoted.raw", { 0, 4 });
    // The opening delimiter is the two characters #" and the closing one is "#, so index 2 falls
    // between the quotes.
    raw.fakeScopes.add("syntax", "punctuation.definition.string.begin", { 0, 2 }, 2);
    raw.fakeScopes.add("syntax", "punctuation.definition.string.end", { 2, 2 }, 2);
    EXPECT_TRUE(raw.pairs.deleteCharacterPairAtIndex(2));
    EXPECT_EQ(raw.text(), QStringLiteral("##"));
    EXPECT_TRUE(raw.pairs.deleteCharacterPairAtIndex(1));
    EXPECT_EQ(raw.text(), QString());
}
