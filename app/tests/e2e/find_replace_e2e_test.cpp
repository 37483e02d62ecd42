// Replace, replace all and select all, the background match list with its label, and the finder's walk
// over matches, driven through the Find menu and its keys in the assembled program.
#include "app/tests/e2e/e2e_program.h"

#include "editor/history/editor_history.h"
#include "editor/view/editor.h"
#include "find/bar/editor_find_bar.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tokenizers/token.h"

#include <QApplication>

namespace qv::e2e {
namespace {

// Most tests follow one path: the search text comes from the selection with Ctrl+E, the
// replacement is typed into the bar, the focus returns to the text, and a replace command runs
// from a key or the menu. The search text and the replacement live in the finder, so they stay in
// force between these steps. Document changes are checked through the text, the history, the saved
// bytes or the finder's label and match list.
class FindReplace : public E2ETest {
protected:
    // Takes whole ranges, not just a caret, because some tests must start from an exact piece of
    // text.
    Editor& openText(const QString& name, const QByteArray& bytes, QList<Range> selection)
    {
        Editor& opened = open(writeFile(name, bytes));
        opened.setSelectedRanges(selection);
        processEvents();
        return opened;
    }
    EditorFindBar& findBar() const { return dynamic_cast<EditorFindBar&>(editor().textFinder()); }
    TextFinder& finder() const { return findBar().finder(); }
    // Opens the find bar with its replace row (Edit > Find > Find and Replace…), types the replacement
    // into the replace field and goes back to the text with Tab, all from the keyboard.
    void showReplaceRow(const QString& replacement)
    {
        menu(QStringLiteral("Edit/Find/Find and Replace…"));
        FindBarViewController* bar = findBar().driver().findBarViewController();
        // The ASSERT macros leave the function with a plain return, so a helper that uses them has
        // to return void.
        ASSERT_TRUE(bar);
        FindBarFieldEditor* field = bar->replaceField();
        // Either field may get the focus when the bar opens, so both are accepted here and the
        // next step evens out the difference.
        ASSERT_TRUE(waitUntil([&] {
            return QApplication::focusWidget() == field || QApplication::focusWidget() == bar->findSearchField();
        }));
        if (QApplication::focusWidget() != field)
            press(QStringLiteral("Tab")); // from the search field to the replace field
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
        // Selecting everything first makes the typed text replace an earlier replacement instead
        // of being added to it.
        field->selectAll();
        type(replacement);
        press(QStringLiteral("Tab"));
        ASSERT_TRUE(waitUntil([&] { return editor().hasFocus(); }));
        // Proves that the typed text has reached the finder, since the replace commands take it
        // from there and not from the field.
        ASSERT_EQ(finder().replacement(), replacement);
    }
    // Types the search text into the find bar's search field (Ctrl+F puts the focus there).
    void searchFor(const QString& search)
    {
        press(QStringLiteral("Ctrl+F"));
        FindBarViewController* bar = findBar().driver().findBarViewController();
        ASSERT_TRUE(bar);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == bar->findSearchField(); }));
        // Clears the way for the new text as above. Unlike showReplaceRow, this helper leaves the
        // focus in the search field.
        bar->findSearchField()->selectAll();
        type(search);
        ASSERT_EQ(finder().searchString(), search);
    }
    int countBeeps()
    {
        m_beeps = 0;
        // Call this once per test: a second call would add a second connection and count every
        // beep twice. The finder is the context object, so the connection ends with it. The tally
        // is read from m_beeps, not from the return value.
        QObject::connect(&finder(), &TextFinder::beep, &finder(), [this] { ++m_beeps; });
        return 0;
    }
    int m_beeps = 0;
};

TEST_F(FindReplace, ReplaceAllRewritesTheFileInOneUndoStep)
{
    const QString path = writeFile(QStringLiteral("all.txt"), "cat dog cat bird cat\n");
    open(path);
    editor().setSelectedRanges({ Range(1, 0) });
    press(QStringLiteral("Ctrl+E"));
    showReplaceRow(QStringLiteral("lion"));
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Edit/Find/Replace All")));
    // Only the difference counts, so the test does not depend on what the history held before the
    // replace. Three matches must add three items, which a single undo then takes back together.
    const Index historyBefore = editor().history().historyIndex();
    press(QStringLiteral("Ctrl+Alt+Shift+R"));
    EXPECT_EQ(text(), QStringLiteral("lion dog lion bird lion\n"));
    EXPECT_EQ(editor().history().historyIndex() - historyBefore, 3) << "one history item per match";
    press(QStringLiteral("Ctrl+Z"));
    EXPECT_EQ(text(), QStringLiteral("cat dog cat bird cat\n")) << "one undo takes back every replacement";
    // Redo comes before the save, so the file on disk must hold the replaced text again, not the
    // state after the undo.
    press(QStringLiteral("Ctrl+Shift+Z"));
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "lion dog lion bird lion\n"; }));
}

// Many matches of a word in a file with characters of every width: after Replace All with a longer word,
// Undo and Save, the file holds exactly the bytes it was opened with; Redo and Save give the replaced ones.
TEST_F(FindReplace, UndoOfALargeReplaceAllSavesTheOriginalBytes)
{
    QByteArray original;
    QByteArray replaced;
    // Every third line, 1000 in all, holds "cat" three times, which gives 3000 matches. The
    // characters in the other lines take two, three and four bytes in UTF-8, and the last one
    // takes two units in UTF-16, so a mix-up of byte and character offsets would show in the saved
    // file.
    for (int line = 0; line < 3000; ++line) {
        const QByteArray number = QByteArray::number(line);
        const QByteArray plain = "x" + number + " = \"é€𝄞\"; // plain\n";
        const QByteArray match = "cat" + number + " = \"ü\" + cat; // cat\n";
        original += line % 3 == 0 ? match : plain;
        // The replace works in place and the match line is constant, so it runs on a copy. Each
        // match grows by three characters, which shifts all text after it.
        replaced += line % 3 == 0 ? QByteArray(match).replace("cat", "tigers") : plain;
    }
    const QString path = writeFile(QStringLiteral("many.txt"), original);
    open(path);
    // Selects just "cat" at the start of the first line. A caret would not do here, because the
    // word at that place is "cat0".
    editor().setSelectedRanges({ Range(0, 3) });
    press(QStringLiteral("Ctrl+E"));
    showReplaceRow(QStringLiteral("tigers"));
    press(QStringLiteral("Ctrl+Alt+Shift+R"));
    ASSERT_TRUE(waitUntil([&] { return text().toUtf8() == replaced; }));
    press(QStringLiteral("Ctrl+Z"));
    press(QStringLiteral("Ctrl+S"));
    // The first save comes after the undo and the second after the redo, so both directions are
    // compared byte by byte on disk.
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == original; })) << "undo gave back other bytes";
    press(QStringLiteral("Ctrl+Shift+Z"));
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == replaced; })) << "redo gave other bytes";
}

TEST_F(FindReplace, ReplaceAndFindWalksTheMatchesAndReplaceOffAMatchBeeps)
{
    openText(QStringLiteral("walk.txt"), "ab x ab y ab\n", { Range(0, 0) });
    press(QStringLiteral("Ctrl+E"));
    ASSERT_EQ(selections(), QList<Range>({ Range(0, 2) }));
    showReplaceRow(QStringLiteral("Q"));
    // Counting starts after the setup, so the beeps counted are those of the replace commands
    // below.
    countBeeps();
    ASSERT_EQ(selections(), QList<Range>({ Range(0, 2) }));
    ASSERT_EQ(text(), QStringLiteral("ab x ab y ab\n"));
    // The matches start at 0, 5 and 10. The replacement is one character shorter, so the next
    // match moves from 5 to 4, and the selection must follow the changed text.
    press(QStringLiteral("Ctrl+Alt+N"));
    EXPECT_EQ(text(), QStringLiteral("Q x ab y ab\n"));
    EXPECT_EQ(selections(), QList<Range>({ Range(4, 2) })) << "the next match is selected";
    // Plain Replace changes the selected match but does not go on to the next one, which is why
    // the following replace finds no match under the selection.
    menu(QStringLiteral("Edit/Find/Replace"));
    EXPECT_EQ(text(), QStringLiteral("Q x Q y ab\n"));
    EXPECT_EQ(m_beeps, 0);
    // The selection now is no match: replace beeps and changes nothing.
    press(QStringLiteral("Ctrl+Alt+R"));
    EXPECT_EQ(text(), QStringLiteral("Q x Q y ab\n"));
    EXPECT_EQ(m_beeps, 1);
    // After two replacements the last match has moved from 10 to 8.
    editor().setSelectedRanges({ Range(8, 2) });
    press(QStringLiteral("Ctrl+Alt+Shift+N"));
    EXPECT_EQ(text(), QStringLiteral("Q x Q y Q\n"));
    EXPECT_EQ(m_beeps, 1) << "no match left to find: replaced without a beep";
}

TEST_F(FindReplace, RegexTemplatesAndTheSelectionVariants)
{
    openText(QStringLiteral("swap.txt"), "one two\nthree four\nfive six\n", { Range(0, 0) });
    // The pattern is set on the finder directly, and only the replacement goes through the bar.
    // The two groups catch the two words of a line.
    finder().setSearchString(QStringLiteral("(\\w+) (\\w+)"));
    finder().setMatchingType(TextFinderMatchingType::RegularExpression);
    // The template writes the second word in capitals, ends the capitals, and adds the first word
    // as it is: "three four" becomes "FOUR three".
    showReplaceRow(QStringLiteral("\\U$2\\E $1"));
    // Only the middle line is selected.
    editor().setSelectedRanges({ Range(8, 10) });
    menu(QStringLiteral("Edit/Find/Replace All in Selection"));
    EXPECT_EQ(text(), QStringLiteral("one two\nFOUR three\nfive six\n"));
    press(QStringLiteral("Ctrl+Z"));
    EXPECT_EQ(text(), QStringLiteral("one two\nthree four\nfive six\n")) << "one undo step";
    press(QStringLiteral("Ctrl+Shift+Z"));
    EXPECT_EQ(text(), QStringLiteral("one two\nFOUR three\nfive six\n"));
    // The middle line was swapped before and is swapped once more: "FOUR three" becomes "THREE
    // FOUR". The other two lines change for the first time.
    menu(QStringLiteral("Edit/Find/Replace All"));
    EXPECT_EQ(text(), QStringLiteral("TWO one\nTHREE FOUR\nSIX five\n"));
    EXPECT_EQ(findBar().driver().findBarViewController()->findSearchField()->label(), QStringLiteral("3 replaced"))
        << "Replace All says how many it replaced";

    // The finder still matches by regular expression, so this finds empty matches. The lines are
    // 8, 11 and 9 characters long with their breaks, giving starts at 0, 8 and 19. The end of the
    // text at 28, after the last break, is not among them.
    searchFor(QStringLiteral("^"));
    press(QStringLiteral("Ctrl+Alt+A"));
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 0), Range(8, 0), Range(19, 0) })) << "every line start";
    // The range runs from 5 to 15, and the only line start in it is 8.
    editor().setSelectedRanges({ Range(5, 10) });
    menu(QStringLiteral("Edit/Find/Select All Matches in Selection"));
    EXPECT_EQ(selections(), QList<Range>({ Range(8, 0) }));
}

// The count of a replace is said only while the text is what the replace left: after its undo the label
// goes with the highlights, and the next search counts the matches that are back.
TEST_F(FindReplace, TheReplacedCountGoesWithAnUndoOfTheReplace)
{
    const QByteArray original = "cat cat\ncat cat\ncat cat\ncat\n";
    openText(QStringLiteral("undo-count.txt"), original, { Range(0, 0) });
    press(QStringLiteral("Ctrl+E"));
    showReplaceRow(QStringLiteral("dog"));
    FindBarFieldEditor* field = findBar().driver().findBarViewController()->findSearchField();
    // The first three lines take 8 characters each, so the range of 24 holds six matches and
    // leaves the seventh on the last line untouched.
    editor().setSelectedRanges({ Range(0, 24) });
    menu(QStringLiteral("Edit/Find/Replace All in Selection"));
    ASSERT_EQ(text(), QStringLiteral("dog dog\ndog dog\ndog dog\ncat\n"));
    ASSERT_TRUE(waitUntil([&] { return field->label() == QStringLiteral("6 replaced"); }))
        << field->label().toStdString();

    press(QStringLiteral("Ctrl+Z"));
    ASSERT_EQ(text().toUtf8(), original);
    EXPECT_TRUE(waitUntil([&] { return field->label().isEmpty(); })) << "still shown: " << field->label().toStdString();
    EXPECT_TRUE(editor().textFinder().incrementalMatchRanges().isEmpty());

    // The new search covers the whole text again, so it counts seven: the six that the undo
    // brought back and the one outside the old selection.
    press(QStringLiteral("Ctrl+G"));
    EXPECT_TRUE(waitUntil([&] { return field->label() == QStringLiteral("7 matches"); })) << field->label().toStdString();
    EXPECT_EQ(editor().textFinder().incrementalMatchRanges().size(), 7);
}

TEST_F(FindReplace, TheMatchesAreGatheredInTheBackgroundHighlightedAndCounted)
{
    openText(QStringLiteral("count.txt"), "word one word two word\n", { Range(1, 0) });
    press(QStringLiteral("Ctrl+E"));
    press(QStringLiteral("Ctrl+G"));
    // The list is built apart from the find itself, so the ranges and the label are read only
    // after it is complete.
    ASSERT_TRUE(waitUntil([&] { return finder().hasCompleteMatches(); }));
    EXPECT_EQ(editor().textFinder().incrementalMatchRanges(), QList<Range>({ Range(0, 4), Range(9, 4), Range(18, 4) }))
        << "the editor highlights every match";
    EXPECT_EQ(finder().label(), QStringLiteral("3 matches"));
    // Editing the text drops the list and its count.
    type(QStringLiteral("x"));
    EXPECT_TRUE(editor().textFinder().incrementalMatchRanges().isEmpty());
    // A null string is asked for here, which is stricter than an empty one: the finder has no
    // label at all.
    EXPECT_TRUE(finder().label().isNull());
}

TEST_F(FindReplace, SelectAllOccurrencesFirstEditsTheHighlightedWordThenSelectsEveryMatch)
{
    Editor& e = openText(QStringLiteral("occ.txt"), "foo bar foo baz foobar\n", { Range(0, 0) });
    // The tokens a tokenizer would mark: "foo" twice as one name; "foobar" is no token.
    const auto token = [](Index at, const char* id) {
        // Each token is three characters long, which fits these four words. Both "foo" tokens
        // share one identifier, and that makes them occurrences of the same name.
        return Token { TokenTypeLocalVariable, std::nullopt, QString::fromUtf8(id), Range(at, 3) };
    };
    ScopedTextStorage& storage = *e.scopedTextStorage();
    storage.replaceManualScopesForKey(QStringLiteral("token"),
        scopesForTokens({ token(0, "foo"), token(4, "bar"), token(8, "foo"), token(12, "baz") }, storage.string()),
        QVariant(1));
    // The click puts the caret inside the first "foo". The highlight follows later, so it is
    // awaited before the key is pressed.
    click(1);
    ASSERT_TRUE(waitUntil([&] { return e.highlightedRanges().has_value(); })) << "the editor highlights foo";
    press(QStringLiteral("Ctrl+Shift+E"));
    ASSERT_TRUE(e.blueFindRanges().has_value()) << "the first press edits every occurrence of the name";
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 3), Range(8, 3) }));
    press(QStringLiteral("Ctrl+Shift+E"));
    // The finder searches the text and not the tokens, so it adds the "foo" at 16, which the
    // editor's own editing of the name left out.
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 3), Range(8, 3), Range(16, 3) }))
        << "the second press selects every match of the finder, inside foobar too";
    EXPECT_EQ(text(), QStringLiteral("foo bar foo baz foobar\n"));
}

TEST_F(FindReplace, EachReversedFindAndSelectStepTakesBackOneStep)
{
    // "w" words at 0, 4, 8 and 12.
    openText(QStringLiteral("steps.txt"), "ww. ww. ww. ww.\n", { Range(0, 0) });
    press(QStringLiteral("Ctrl+E"));
    const struct {
        const char* keys;
        QList<Range> expected;
    } steps[] = {
        { "Ctrl+Alt+G", { Range(0, 2), Range(4, 2) } },
        { "Ctrl+Alt+G", { Range(0, 2), Range(4, 2), Range(8, 2) } },
        { "Ctrl+Alt+G", { Range(0, 2), Range(4, 2), Range(8, 2), Range(12, 2) } },
        { "Ctrl+Alt+Shift+G", { Range(0, 2), Range(4, 2), Range(8, 2) } },
        { "Ctrl+Alt+Shift+G", { Range(0, 2), Range(4, 2) } },
        { "Ctrl+Alt+G", { Range(0, 2), Range(4, 2), Range(8, 2) } },
    };
    // Each step works on the selection left by the one before. After three steps forward all four
    // matches are selected; two steps back drop 12 and then 8, and the last step forward brings 8
    // back.
    for (const auto& step : steps) {
        press(QString::fromLatin1(step.keys));
        EXPECT_EQ(selections(), step.expected) << step.keys;
    }
    EXPECT_EQ(text(), QStringLiteral("ww. ww. ww. ww.\n"));
}

} // namespace
} // namespace qv::e2e
