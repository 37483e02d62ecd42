/*
 * Checks the composed search commands: testing the text around the selection, finding matches and
 * selecting them, and replacing them, bounded by lines, named selections or scopes. Tests load a
 * document with start and send a command name with its arguments through call, whose answer is a
 * boolean or, for a dictionary argument, the value of the matching key. A successful find moves
 * the selection, and the next search starts from there, so consecutive calls in a test depend on
 * each other.
 */
#include "keybindings/scripting/tests/scripting_fixture.h"
#include "syntax/scope.h"
#include "syntax/scoped_text_storage.h"
#include "testsupport/qt_printers.h"

namespace qv {
namespace {

using testing::ScriptingTest;
using Ranges = QList<Range>;

class ComposedSearchTest : public ScriptingTest { };

// Builds a dictionary argument. QVariantMap sorts by key, so the order of the entries here has no
// influence on which key is tried first.
QVariantMap dictionary(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto& [key, value] : entries)
        map.insert(key, value);
    return map;
}

TEST_F(ComposedSearchTest, AnchoredTestsOfTheTextAroundTheSelection)
{
    struct Case {
        const char* text;
        Index caret;
        Index length;
        const char* command;
        QVariant argument;
        bool expected;
    };
    // Anchored tests need the match to touch the selection. With the caret at 4, xfoo has foo
    // ending right there, but in foox an x lies between. The Contains forms accept a match
    // anywhere on that side. A list succeeds when one of its strings is found, so q and c match in
    // bc while q and r don't; a dictionary with no key found is expected to give the default
    // answer, true.
    const Case cases[] = {
        { "xfoo", 4, 0, "testPrecedingText:", "foo", true },
        { "foox", 4, 0, "testPrecedingText:", "foo", false },
        { "foox", 4, 0, "testPrecedingTextNot:", "foo", true },
        { "foox", 0, 0, "testSucceedingText:", "foo", true },
        { "xfoo", 0, 0, "testSucceedingText:", "foo", false },
        { "xfoo", 0, 0, "testSucceedingTextContains:", "foo", true },
        { "XFOO", 0, 0, "testSucceedingTextIgnoreCaseContains:", "foo", true },
        { "XFOO", 0, 0, "testSucceedingTextContains:", "foo", false },
        // Both anchors: the selection must be the text, not merely end with it.
        { "xfoo", 0, 4, "testSelectedText:", "foo", false },
        { "foo", 0, 3, "testSelectedText:", "foo", true },
        { "xfoo", 0, 4, "testSelectedTextNot:", "foo", true },
        { "aaa", 0, 3, "testSelectedRegularExpression:", "a+", true },
        { "baaa", 0, 4, "testSelectedRegularExpression:", "a+", false },
        { "baaa", 0, 4, "testSelectedRegularExpressionUnanchored:", "a+", true },
        { "ab12", 4, 0, "testPrecedingRegularExpression:", "\\d+", true },
        { "12ab", 4, 0, "testPrecedingRegularExpression:", "\\d+", false },
        { "abc", 1, 0, "testSucceedingRegularExpression:", "(", false }, // does not compile
        { "abc", 1, 0, "testSucceedingText:", 5, false }, // nothing to look for
        { "abc", 1, 0, "testSucceedingTextContains:", QVariantList { "q", "r" }, false },
        { "abc", 1, 0, "testSucceedingTextContains:", QVariantList { "q", "c" }, true },
        { "abc", 1, 0, "testSucceedingTextContains:", dictionary({ { "q", 1 }, { "r", 2 } }), true },
    };
    for (const Case& c : cases) {
        start(QString::fromLatin1(c.text), { Range(c.caret, c.length) });
        EXPECT_EQ(call(QString::fromLatin1(c.command), { c.argument }), QVariant(c.expected))
            << c.command << " " << c.text;
    }
}

TEST_F(ComposedSearchTest, DictionariesAnswerTheValueOfTheFirstMatchInTheSearchDirection)
{
    // The selected c is at 4. Forwards, b at 6 comes before a at 8; backwards, b at 2 is nearer
    // than a at 0. Both directions therefore answer the value of b.
    start(QStringLiteral("a b c b a"), { Range(4, 1) });
    const QVariantMap both = dictionary({ { "a", "left" }, { "b", "right" } });
    EXPECT_EQ(call(QStringLiteral("testSucceedingTextContains:"), { both }), QVariant("right"));
    EXPECT_EQ(call(QStringLiteral("testPrecedingTextContains:"), { both }), QVariant("right"));
    // Both keys match at index 2, so position can't decide between them.
    start(QStringLiteral("x ab"), { Range(0, 0) });
    // Equal positions: the key enumerated first.
    EXPECT_EQ(
        call(QStringLiteral("testSucceedingTextContains:"), { dictionary({ { "a", 1 }, { "ab", 2 } }) }), QVariant(1));
    // Negated: a found key gives the default answer.
    EXPECT_EQ(call(QStringLiteral("testSucceedingTextContainsNot:"), { dictionary({ { "a", 1 }, { "q", 2 } }) }),
        QVariant(true));
}

// Walks through one document with successive finds; a failed find must leave the selection where
// it was.
TEST_F(ComposedSearchTest, FindSelectsTheNextOrPreviousMatch)
{
    start(QStringLiteral("foo bar foo bar foo"), { Range(8, 3) });
    // The search starts behind the selected foo at 8, so it reaches the one at 16 instead of
    // finding the selection again.
    EXPECT_EQ(call(QStringLiteral("findTextToEndOfDocument:"), { "foo" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(16, 3) });
    EXPECT_EQ(call(QStringLiteral("findTextBackwards:"), { "foo" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(8, 3) });
    EXPECT_EQ(call(QStringLiteral("findTextBackwards:"), { "bar" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(4, 3) });
    EXPECT_EQ(call(QStringLiteral("findTextBackwards:"), { "baz" }), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("findTextToEndOfDocument:"), { "zzz" }), QVariant(false));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(4, 3) });
    // The selection ends at 7, where the space before foo begins, so the anchored search matches
    // at once. The next one starts at 11, before another space, and fails although foo occurs
    // later.
    EXPECT_EQ(call(QStringLiteral("findTextForwardsAnchored:"), { " foo" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(7, 4) });
    EXPECT_EQ(call(QStringLiteral("findTextForwardsAnchored:"), { "foo" }), QVariant(false));

    // The caret is inside the first two of the middle line, so forwards only the two at 8
    // qualifies. The words one and three lie on other lines, out of reach for the line-bound
    // searches.
    start(QStringLiteral("one\ntwo two\nthree"), { Range(5, 0) });
    EXPECT_EQ(call(QStringLiteral("findTextToEndOfLine:"), { "three" }), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("findTextToEndOfLine:"), { "two" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(8, 3) });
    EXPECT_EQ(call(QStringLiteral("findTextToBeginningOfLine:"), { "one" }), QVariant(false));
    // Takes its search string from the selection, the two at 8, and finds the earlier one at 4.
    EXPECT_EQ(call(QStringLiteral("findSelectedTextBackwards")), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(4, 3) });
}

// The named selection sets both the limit of the search and its direction.
TEST_F(ComposedSearchTest, FindTowardsANamedSelection)
{
    // The range runs from the selection to the end of the named range: three of the four.
    start(QStringLiteral("ab ab ab ab"), { Range(8, 0) });
    call(QStringLiteral("saveSelectionWithName:"), { "mark" });
    editor->setSelectedRange(Range(0, 0));
    // The occurrences at 0, 3 and 6 end by the mark at 8; the one at 9 lies beyond it and stays.
    EXPECT_EQ(call(QStringLiteral("findText:toSelectionWithName:replace:"), { "ab", "mark", "X" }), QVariant(true));
    EXPECT_EQ(editor->text(), QStringLiteral("X X X ab"));
    // Backwards when the named range lies before the selection; the selection itself without one.
    start(QStringLiteral("ab ab ab ab"), { Range(3, 0) });
    call(QStringLiteral("saveSelectionWithName:"), { "mark" });
    editor->setSelectedRange(Range(11, 0));
    EXPECT_EQ(call(QStringLiteral("findText:toSelectionWithName:"), { "ab", "mark" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(9, 2) });
    // The previous find left the ab at 9 selected, so searching the selection itself succeeds, for
    // an unknown name as well as for one that isn't a string.
    EXPECT_EQ(call(QStringLiteral("findText:toSelectionWithName:"), { "ab", "none" }), QVariant(true));
    EXPECT_EQ(call(QStringLiteral("findText:toSelectionWithName:"), { "ab", 5 }), QVariant(true));
    // With a bare caret and no named range there is no text to search, so the answer is false.
    editor->setSelectedRange(Range(2, 0));
    EXPECT_EQ(call(QStringLiteral("findText:toSelectionWithName:"), { "ab", "none" }), QVariant(false));
}

TEST_F(ComposedSearchTest, ReplacingMatches)
{
    // Two search strings, two replacements: the winner's replacement, at every occurrence.
    start(QStringLiteral("x cat dog cat"), { Range(0, 0) });
    // Strings and replacements pair up by position. The first match is cat at 2, so cat wins with
    // CAT and is replaced at both places, while dog stays although it has a replacement too.
    EXPECT_EQ(call(QStringLiteral("findTextToEndOfDocument:replace:"),
                  { QVariantList { "dog", "cat" }, QVariantList { "DOG", "CAT" } }),
        QVariant(true));
    EXPECT_EQ(editor->text(), QStringLiteral("x CAT dog CAT"));

    // The later replace modifier decides: only the first match, by its replacement.
    start(QStringLiteral("a-a-a"), { Range(0, 0) });
    call(QStringLiteral("findTextToEndOfDocument:replace:replaceOnce:"), { "a", "x", "b" });
    EXPECT_EQ(editor->text(), QStringLiteral("b-a-a"));

    // A regular-expression replace is one text change; a plain one a change per match.
    start(QStringLiteral("k1 k2 k3"), { Range(0, 0) });
    // The history position is taken after start, so that the count below covers the changes of the
    // replace command alone.
    Index before = editor->history().historyIndex();
    call(QStringLiteral("findRegularExpressionToEndOfDocument:replace:"), { "k(\\d)", "$1" });
    EXPECT_EQ(editor->text(), QStringLiteral("1 2 3"));
    EXPECT_EQ(textChangeCount(before), 1);

    start(QStringLiteral("k1 k2 k3"), { Range(0, 0) });
    before = editor->history().historyIndex();
    call(QStringLiteral("findTextToEndOfDocument:replace:"), { "k", "" });
    EXPECT_EQ(editor->text(), QStringLiteral("1 2 3"));
    EXPECT_EQ(textChangeCount(before), 3);

    // After an empty match the search moves on, so that replacing every match ends.
    start(QStringLiteral("ab"), { Range(0, 0) });
    // The pattern x* matches nothing at 0, 1 and 2, which gives three dashes around the two
    // letters. Without the step forward the search would find the same empty match again and
    // again.
    call(QStringLiteral("findRegularExpressionToEndOfDocument:replace:"), { "x*", "-" });
    EXPECT_EQ(editor->text(), QStringLiteral("-a-b-"));
    start(QStringLiteral("ab"), { Range(2, 0) });
    call(QStringLiteral("findRegularExpressionBackwards:replace:"), { "x*", "-" });
    EXPECT_EQ(editor->text(), QStringLiteral("-a-b-"));
}

// Calls testStrings directly, without a command name, to set the search range and negation by
// hand.
TEST_F(ComposedSearchTest, EmptySearchesAndTheTypedCharacter)
{
    start(QStringLiteral("abc"), { Range(1, 0) });
    ComposedSearch search;
    search.strings = QString();
    search.range = Range(1, 0);
    // An empty search string matches an empty range, so the negated search fails there. Over the
    // range of three characters it doesn't match, and the negated search succeeds.
    EXPECT_EQ(scripting().testStrings(search), QVariant(true));
    search.negated = true;
    EXPECT_EQ(scripting().testStrings(search), QVariant(false));
    search.range = Range(0, 3);
    EXPECT_EQ(scripting().testStrings(search), QVariant(true));

    start(QStringLiteral("one\ntwo"), { Range(0, 0) });
    int asked = 0;
    // Stands in for the keyboard: the find command asks this source for the character to look for.
    // It returns a carriage return, which has to find the line feed at 3.
    EditorScripting::setTypedKeySource([&asked] {
        ++asked;
        return QStringLiteral("\r");
    });
    EXPECT_EQ(call(QStringLiteral("findTypedCharacterToEndOfDocument")), QVariant(true));
    // The key is read once per command, and the unchanged text below shows that it is used for the
    // search and not typed.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(3, 1) });
    EXPECT_EQ(editor->text(), QStringLiteral("one\ntwo"));
}

TEST_F(ComposedSearchTest, ScopeSearchesAndLocalSearches)
{
    // {a "a" {a} a} a: a block with a string and an inner block nested in it.
    const QString text = QStringLiteral("{a \"a\" {a} a} a");
    start(text, { Range(1, 0) });
    ScopedTextStorage* storage = editor->scopedTextStorage();
    const QString syntax = QStringLiteral("syntax");
    // The block covers 0 to 13, the string 3 to 6 and the inner group 7 to 10. The letter a stands
    // at 1, 4, 8, 11 and 14, the last one outside the block.
    storage->addManualScopes({ Scope::manualScopeWithName(u"meta.block", { 0, 13 }, 0),
                                 Scope::manualScopeWithName(u"string.quoted", { 3, 3 }, 0),
                                 Scope::manualScopeWithName(u"meta.group", { 7, 3 }, 0) },
        syntax);

    // The selector string also covers the more specific scope string.quoted, and the find selects
    // the full extent of the scope, quotes included.
    EXPECT_EQ(call(QStringLiteral("findScopeToEndOfDocument:"), { "string" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(3, 3) });
    EXPECT_EQ(call(QStringLiteral("testSelectedScope:"), { "string" }), QVariant(true));

    // Only the "a" in the block itself: the string and the inner block are skipped.
    editor->setSelectedRange(Range(2, 0));
    EXPECT_EQ(call(QStringLiteral("findTextLocallyForwards:"), { "a" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(11, 1) });
    // The block ends before the last "a".
    EXPECT_EQ(call(QStringLiteral("findTextLocallyForwards:"), { "a" }), QVariant(false));
    // The same search without the local limit reaches the a at 14, so the failure above comes from
    // the end of the block.
    EXPECT_EQ(call(QStringLiteral("findTextToEndOfDocument:"), { "a" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(14, 1) });

    // inScope: restricts matches to a selector.
    editor->setSelectedRange(Range(0, 0));
    // The a at 1 comes first but isn't in a string, so the match is the one between the quotes at
    // 4.
    EXPECT_EQ(call(QStringLiteral("findTextToEndOfDocument:inScope:"), { "a", "string" }), QVariant(true));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(4, 1) });
}

} // namespace
} // namespace qv
