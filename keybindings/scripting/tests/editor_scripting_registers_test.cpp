/*
 * Checks the commands that store numbers, texts and selections under names and use them again
 * later. A test loads a text and selections with start, then runs single commands through call or
 * a whole list through press, and compares the stored values, the editor's text and its
 * selections. Steps within a test build on each other: a register written early is often the input
 * of a later check, so their order matters. The tests with several selections show that a register
 * holds one entry per selection.
 */
#include "keybindings/scripting/tests/scripting_fixture.h"
#include "platform/pasteboard.h"
#include "testsupport/qt_printers.h"

namespace qv {
namespace {

using testing::ScriptingTest;
using Ranges = QList<Range>;

class ScriptingRegistersTest : public ScriptingTest {
protected:
    // Reads the number outside a run of a command list, where the tests below see the entry of the
    // first selection.
    qint64 get(const QString& name) { return scripting().number(name); }
};

TEST_F(ScriptingRegistersTest, NumbersTakeTheIntegerValueOfTheirArguments)
{
    start(QStringLiteral("abc"), { Range(0, 0) });
    struct Case {
        QVariant value;
        qint64 expected;
    };
    // The list and the missing value read as 0 because they are neither numbers nor strings. The
    // twenty nines exceed 64 bits and stop at the largest signed value instead of wrapping.
    const Case cases[] = { { "42abc", 42 }, { "abc", 0 }, { "  -17x", -17 }, { 2.9, 2 }, { -2.9, -2 }, { true, 1 },
        { false, 0 }, { QVariantList { 3 }, 0 }, { QVariant(), 0 }, { "99999999999999999999", 9223372036854775807 } };
    for (const Case& c : cases) {
        call(QStringLiteral("setNumber:withName:"), { c.value, "n" });
        EXPECT_EQ(get("n"), c.expected) << qPrintable(c.value.toString());
    }
    // A name that is not a string does nothing.
    call(QStringLiteral("setNumber:withName:"), { 5, 7 });
    EXPECT_EQ(call(QStringLiteral("testNumberWithNameExists:"), { 7 }), QVariant(false));
}

// Covers the arithmetic commands with a fresh start value per case, then the comparisons, which
// use what the last case left behind.
TEST_F(ScriptingRegistersTest, Arithmetic)
{
    start(QStringLiteral("abc"), { Range(0, 0) });
    struct Case {
        const char* command;
        qint64 start;
        QVariant value;
        qint64 expected;
    };
    // Division cuts towards zero, so -7 / 2 gives -3, and dividing by zero gives 0; the empty list
    // reads as 0 and ends there too. Unlike argument conversion, arithmetic wraps: the maximum
    // plus 1 becomes the minimum, and the minimum divided by -1 stays the minimum. Appending
    // writes a digit behind the number, 12 and 3 making 123, but leaves it alone when the number
    // is negative or the argument has no digit to offer.
    const Case cases[] = {
        { "addToNumberWithName:number:", 5, 3, 8 },
        { "subtractFromNumberWithName:number:", 5, "7", -2 },
        { "multiplyNumberWithName:number:", -4, 3, -12 },
        { "divideNumberWithName:number:", -7, 2, -3 },
        { "divideNumberWithName:number:", 7, 0, 0 },
        { "divideNumberWithName:number:", 7, QVariantList(), 0 },
        { "divideNumberWithName:number:", std::numeric_limits<qint64>::min(), -1, std::numeric_limits<qint64>::min() },
        { "addToNumberWithName:number:", std::numeric_limits<qint64>::max(), 1, std::numeric_limits<qint64>::min() },
        { "appendToNumberWithName:number:", 12, 3, 123 },
        { "appendToNumberWithName:number:", 0, 7, 7 },
        { "appendToNumberWithName:number:", 12, "x", 12 },
        { "appendToNumberWithName:number:", -5, 3, -5 },
        { "appendToNumberWithName:number:", 12, QVariant(), 12 },
    };
    for (const Case& c : cases) {
        call(QStringLiteral("setNumber:withName:"), { c.start, "n" });
        call(QString::fromLatin1(c.command), { "n", c.value });
        EXPECT_EQ(get("n"), c.expected) << c.command << " " << c.start;
    }
    call(QStringLiteral("setNumber:withName:"), { 6, "m" });
    // The last case left 12 in n, so dividing by the 6 in m gives the 2 that the following
    // comparisons rely on.
    call(QStringLiteral("divideNumberWithName:otherNumberName:"), { "n", "m" });
    EXPECT_EQ(get("n"), 2);
    EXPECT_EQ(call(QStringLiteral("testNumberWithName:isLessThanNumberWithName:"), { "n", "m" }), QVariant(true));
    // A number that was never set reads as 0, which is greater than -1.
    EXPECT_EQ(call(QStringLiteral("testNumberWithName:isGreaterThanNumber:"), { "missing", -1 }), QVariant(true));
    EXPECT_EQ(call(QStringLiteral("testNumberWithName:isEqualToNumber:"), { "n", "2" }), QVariant(true));
    call(QStringLiteral("discardNumberWithName:"), { "n" });
    EXPECT_EQ(call(QStringLiteral("testNumberWithNameExists:"), { "n" }), QVariant(false));
}

// Moves values both ways between numbers and the selection. The text has 21 characters: line two
// starts at 14 with a tab, its b is at 15 and its line break at 16, and the last line starts at
// 17.
TEST_F(ScriptingRegistersTest, NumbersAndTheSelection)
{
    start(QStringLiteral("0123456789abc\n\tb\nlast"), { Range(2, 3) });
    call(QStringLiteral("saveSelectionEndToNumberWithName:"), { "end" });
    call(QStringLiteral("saveSelectionLengthToNumberWithName:"), { "length" });
    EXPECT_EQ(get("end"), 5);
    EXPECT_EQ(get("length"), 3);

    struct Case {
        qint64 a, b;
        Range expected;
    };
    const Index length = editor->textLength();
    // An end before the start gives a caret at the end number: 10 and 4 select nothing at 4. A
    // negative start puts the caret at the end of the text, and an end of 1000 is cut to the text
    // length, so 4 and 1000 select the 17 characters from 4 on.
    for (const Case& c : { Case { 10, 4, Range(4, 0) }, Case { 4, 10, Range(4, 6) }, Case { -1, 4, Range(length, 0) },
             Case { 4, 1000, Range(4, length - 4) } }) {
        call(QStringLiteral("setNumber:withName:"), { c.a, "a" });
        call(QStringLiteral("setNumber:withName:"), { c.b, "b" });
        call(QStringLiteral("setSelectionFromNumberWithName:toNumberWithName:"), { "a", "b" });
        EXPECT_EQ(editor->selectedRanges(), Ranges { c.expected }) << c.a << " " << c.b;
    }

    for (const auto& [line, expected] : { std::pair<qint64, Index> { 0, 0 }, { 2, 14 }, { 99, 17 } }) {
        call(QStringLiteral("setNumber:withName:"), { line, "line" });
        call(QStringLiteral("moveToLineOfNumberWithName:"), { "line" });
        EXPECT_EQ(editor->selectedRanges(), Ranges { Range(expected, 0) }) << line;
    }
    // A tab counts its full width: column 3 falls inside it, the caret goes after it.
    editor->setTabMode({ false, 4 });
    for (const auto& [column, expected] : { std::pair<qint64, Index> { 3, 15 }, { 6, 16 }, { 99, 16 }, { -3, 14 } }) {
        // The column is looked up in the line that holds the caret, so the caret is put back on
        // line two before every case. Columns past the end stop at 16, before the line break, and
        // negative ones at the line start, 14.
        editor->setSelectedRange(Range(16, 0));
        call(QStringLiteral("setNumber:withName:"), { column, "column" });
        call(QStringLiteral("moveToColumnOfNumberWithName:"), { "column" });
        EXPECT_EQ(editor->selectedRanges(), Ranges { Range(expected, 0) }) << column;
    }
}

TEST_F(ScriptingRegistersTest, RegistersSetInOnePassLeaveZerosBefore)
{
    start(QStringLiteral("a b c"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    // The test sits in a nested list so that its failure at a and b ends that list alone, and
    // testIsEditable lets the pass succeed. Placed directly in the outer list, the failure at the
    // first selection would fail the whole run with 2.
    const QVariantList onlyAtC { "testSelectedText:", "c", "setNumber:withName:", 7, "n" };
    EXPECT_EQ(press({ onlyAtC, "testIsEditable" }), 1);
    // The 7 was stored for the third selection, and the two entries before it were filled with 0.
    EXPECT_EQ(get("n"), 0);
    // Every pass now finds an entry: 0, 0 and 7.
    start(QStringLiteral("a b c"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    EXPECT_EQ(press({ "testNumberWithNameExists:", "n", "testNumberWithName:isLessThanNumber:", "n", 7,
                  "setText:withName:", "lower", "t" }),
        1);
    EXPECT_EQ(sentNormally, 1); // the third pass: 7 is not below 7
    // The third pass stopped at the comparison, before setText, so the text has two entries and
    // not three.
    EXPECT_EQ(NamedTexts::shared().strings(QStringLiteral("t")), (QStringList { "lower", "lower" }));
}

// Covers editing, testing and joining named texts. The value of t from the last loop case is used
// again near the end.
TEST_F(ScriptingRegistersTest, NamedTexts)
{
    start(QStringLiteral("abcdef"), { Range(0, 6) });
    call(QStringLiteral("copyWithName:"), { "t" });
    struct Case {
        QVariant from, to;
        const char* expected;
    };
    // The numbers bound the replaced part, the end excluded: 2 and 4 take out cd. An end before
    // the start removes nothing and inserts at the start number. A start past the end of the text,
    // or a negative one, appends. Strings of digits work like numbers.
    for (const Case& c : { Case { 2, 4, "abXef" }, Case { 4, 2, "abcdXef" }, Case { 10, 12, "abcdefX" },
             Case { "2", "3", "abXdef" }, Case { -1, 2, "abcdefX" } }) {
        call(QStringLiteral("setText:withName:"), { "abcdef", "t" });
        call(QStringLiteral("replaceInTextWithName:fromNumber:toNumber:replacement:"), { "t", c.from, c.to, "X" });
        EXPECT_EQ(scripting().text("t"), QString::fromLatin1(c.expected)) << c.expected;
    }

    // An empty text counts as missing for the existence test and begins with nothing, not even an
    // empty string, yet it equals one.
    call(QStringLiteral("setText:withName:"), { "", "empty" });
    EXPECT_EQ(call(QStringLiteral("testTextWithName:beginsWith:"), { "empty", "" }), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("testTextWithName:equals:"), { "empty", "" }), QVariant(true));
    EXPECT_EQ(call(QStringLiteral("testTextWithNameExists:"), { "empty" }), QVariant(false));
    // Discarding a name that was never written must not create an entry for it.
    call(QStringLiteral("discardTextWithName:"), { "never" });
    EXPECT_FALSE(NamedTexts::shared().contains(QStringLiteral("never")));

    call(QStringLiteral("setText:withName:"), { "Hello World", "h" });
    EXPECT_EQ(call(QStringLiteral("testTextWithName:containsIgnoreCase:"), { "h", "WORLD" }), QVariant(true));
    EXPECT_EQ(call(QStringLiteral("testTextWithName:contains:"), { "h", "WORLD" }), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("testTextWithName:endsWith:"), { "h", "World" }), QVariant(true));
    EXPECT_EQ(call(QStringLiteral("testTextWithName:matchesRegularExpression:"), { "h", "W\\w+d" }), QVariant(true));
    // A pattern that doesn't compile answers false rather than raising an error.
    EXPECT_EQ(call(QStringLiteral("testTextWithName:matchesRegularExpression:"), { "h", "(" }), QVariant(false));
    // An empty search string replaces nothing and answers false. In the next call the replacement
    // is the number 0, which is inserted as the text "0".
    EXPECT_EQ(call(QStringLiteral("replaceInTextWithName:string:replacement:"), { "h", "", "x" }), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("replaceInTextWithName:string:replacement:"), { "h", "o", 0 }), QVariant(true));
    EXPECT_EQ(scripting().text("h"), QStringLiteral("Hell0 W0rld"));
    EXPECT_EQ(
        call(QStringLiteral("replaceInTextWithName:regularExpression:replacement:"), { "h", "(\\w+) (\\w+)", "$2 $1" }),
        QVariant(true));
    EXPECT_EQ(scripting().text("h"), QStringLiteral("W0rld Hell0"));
    // t still holds abcdefX from the last case of the loop above.
    call(QStringLiteral("appendToTextWithName:fromTextWithName:"), { "h", "t" });
    EXPECT_EQ(scripting().text("h"), QStringLiteral("W0rld Hell0abcdefX"));
    call(QStringLiteral("setNumberWithName:fromTextWithName:"), { "n", "nothing" });
    EXPECT_EQ(scripting().number("n"), 0);
}

// The change count of the general pasteboard shows whether a command touched the clipboard:
// copying to a name must leave it as it was.
TEST_F(ScriptingRegistersTest, NamedTextsStayInTheProcessUnlessSentToTheClipboard)
{
    start(QStringLiteral("secret"), { Range(0, 6) });
    Pasteboard& general = Pasteboard::generalPasteboard();
    const int before = general.changeCount();
    call(QStringLiteral("copyWithName:"), { "s" });
    call(QStringLiteral("copyWithName:"), { 5 }); // a name that is not a string: nothing
    EXPECT_EQ(general.changeCount(), before);
    EXPECT_FALSE(NamedTexts::shared().contains(QStringLiteral("5")));

    // The name is written as the string "5" so that the clipboard command, which accepts a name of
    // any kind, finds it through the number 5. copyWithName: above refused that same number.
    call(QStringLiteral("setText:withName:"), { "five", "5" });
    call(QStringLiteral("setTextWithNameToClipboard:"), { 5 });
    EXPECT_NE(general.changeCount(), before);
    EXPECT_EQ(general.stringForType(), QStringLiteral("five"));
    call(QStringLiteral("setTextWithNameFromClipboard:"), { "back" });
    EXPECT_EQ(scripting().text("back"), QStringLiteral("five"));

    // Cut, paste and swap.
    call(QStringLiteral("cutWithName:"), { "c" });
    // The whole text is still selected from the start of the test, so cutting empties the
    // document.
    EXPECT_EQ(editor->text(), QString());
    call(QStringLiteral("pasteAndSelectWithName:"), { "c" });
    EXPECT_EQ(editor->text(), QStringLiteral("secret"));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(0, 6) });
    // The selection left by the paste covers the whole text, so the swap exchanges all of it with
    // the named text.
    call(QStringLiteral("swapCopiedTextWithName:"), { "back" });
    EXPECT_EQ(editor->text(), QStringLiteral("five"));
    EXPECT_EQ(scripting().text("back"), QStringLiteral("secret"));
    editor->setSelectedRange(Range(4, 0));
    call(QStringLiteral("pasteWithName:"), { "back" });
    EXPECT_EQ(editor->text(), QStringLiteral("fivesecret"));
    // A plain paste leaves a caret behind the inserted text: 4 plus 6 characters is 10.
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(10, 0) });
}

// Follows one named range through edits, swapping, renaming and joining, with a single selection
// throughout.
TEST_F(ScriptingRegistersTest, NamedSelections)
{
    start(QStringLiteral("one two three"), { Range(4, 3) });
    call(QStringLiteral("saveSelectionWithName:"), { "s" });
    EXPECT_EQ(call(QStringLiteral("testSelectionIsEqualToSelectionWithName:"), { "s" }), QVariant(true));
    // The saved selection follows an edit before it.
    editor->performTextChangeInRange(Range(0, 0), QStringLiteral(">>"));
    editor->setSelectedRange(Range(0, 0));
    EXPECT_EQ(call(QStringLiteral("testSelectionIsEqualToSelectionWithName:"), { "s" }), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("testSelectionIsBeforeSelectionWithName:"), { "s" }), QVariant(true));
    call(QStringLiteral("restoreSelectionWithName:"), { "s" });
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(6, 3) });

    editor->setSelectedRange(Range(0, 0));
    // The result spans from the caret at 0 to the end of the named range, 6 + 3 = 9.
    call(QStringLiteral("selectToSelectionWithName:"), { "s" });
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(0, 9) });

    editor->setSelectedRange(Range(10, 5));
    // The selection and the named range change places: the editor gets 6 to 9 and the name keeps
    // 10 to 15, which the rename then carries over to r.
    call(QStringLiteral("swapSelectionWithName:"), { "s" });
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(6, 3) });
    call(QStringLiteral("renameSelectionWithName:toName:"), { "s", "r" });
    EXPECT_EQ(call(QStringLiteral("testSelectionWithNameExists:"), { "s" }), QVariant(false));
    EXPECT_EQ(scripting().savedRangesForName(QStringLiteral("r")), Ranges { Range(10, 5) });
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(6, 3) });
    call(QStringLiteral("unionSelectionWithName:"), { "r" });
    // The joined ranges come out in text order, although the one at 6 was added last.
    EXPECT_EQ(scripting().savedRangesForName(QStringLiteral("r")), (Ranges { Range(6, 3), Range(10, 5) }));
    call(QStringLiteral("discardSelectionWithName:"), { "r" });
    EXPECT_EQ(call(QStringLiteral("testSelectionWithNameExists:"), { "r" }), QVariant(false));
}

TEST_F(ScriptingRegistersTest, NamedSelectionsKeepOneRangePerSelectionInARun)
{
    start(QStringLiteral("a b c"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    EXPECT_EQ(press({ "saveSelectionWithName:", "s" }), 1);
    EXPECT_EQ(scripting().savedRangesForName(QStringLiteral("s")), (Ranges { Range(0, 1), Range(2, 1), Range(4, 1) }));
    // Each pass moves to its own named range and marks it; then the middle one is discarded.
    editor->setSelectedRanges({ Range(0, 0), Range(2, 0), Range(4, 0) });
    EXPECT_EQ(press({ "restoreSelectionWithName:", "s", "surroundSelectionWithString:endString:", "<", ">" }), 1);
    EXPECT_EQ(editor->text(), QStringLiteral("<a> <b> <c>"));
    // The opening mark is inserted right at the start of a saved range and pushes it along, so the
    // ranges still cover the bare letters at 1, 5 and 9.
    EXPECT_EQ(scripting().savedRangesForName(QStringLiteral("s")), (Ranges { Range(1, 1), Range(5, 1), Range(9, 1) }));
    editor->setSelectedRanges({ Range(1, 1), Range(5, 1), Range(9, 1) });
    const QVariantList atB { "testSelectedText:", "b", "discardSelectionWithName:", "s" };
    EXPECT_EQ(press({ atB, "testIsEditable" }), 1);
    EXPECT_EQ(sentNormally, 0);
    // Discarding during a pass removes that selection's entry alone, and the entry for c moves up
    // into its place.
    EXPECT_EQ(scripting().savedRangesForName(QStringLiteral("s")), (Ranges { Range(1, 1), Range(9, 1) }));
}

} // namespace
} // namespace qv
