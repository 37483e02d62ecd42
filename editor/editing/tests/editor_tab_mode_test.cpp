/*
 * Checks the text functions behind indentation on plain strings, with no editor or history. A tab
 * mode is a flag for blanks and the width of a level in columns, and the same modes are passed to
 * the functions that build, guess, convert and measure indentation. Existing white space is
 * rounded to the nearest level, and half a level counts as a full one. The last test reads level
 * changes out of scope names.
 */
#include "editor/editing/editor_tab_mode.h"
#include "editor/editing/indentation_info.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

const EditorTabMode Tabs { false, 4 };
const EditorTabMode Blanks4 { true, 4 };

// Every line gets its own break, the last one too, so strings from several calls can be joined
// without running lines together.
QString lines(int count, const QString& line)
{
    QString text;
    for (int n = 0; n < count; ++n)
        text += line + u'\n';
    return text;
}

EditorTabMode guess(const QString& text, bool entire = false)
{
    // Tabs is also the mode handed back when the text gives no evidence, as with single blanks
    // only.
    return guessTabMode(text, { 0, text.size() }, Tabs, entire);
}

} // namespace

TEST(EditorTabMode, LevelStrings)
{
    // A negative level gives the same result as level 0, so a caller may subtract levels without a
    // check of its own.
    EXPECT_EQ(indentStringForIndentLevel(-1, Blanks4), QString());
    EXPECT_EQ(indentStringForIndentLevel(0, Tabs), QString());
    EXPECT_EQ(indentStringForIndentLevel(3, Blanks4), QString(12, u' '));
    EXPECT_EQ(indentStringForIndentLevel(2, Tabs), QStringLiteral("\t\t"));
    EXPECT_EQ(indentStringForIndentLevel(1, { true, 3 }), QString(3, u' '));
    EXPECT_EQ(indentStringForIndentLevel(3, Tabs), QStringLiteral("\t\t\t"));
    // Levels 1 and 2 of the common modes are one shared string.
    EXPECT_EQ(indentStringForIndentLevel(2, Tabs).constData(), indentStringForIndentLevel(2, Tabs).constData());
    // Compares addresses, not characters: equal pointers mean that both calls gave the same
    // buffer.
    EXPECT_EQ(
        indentStringForIndentLevel(1, { true, 2 }).constData(), indentStringForIndentLevel(1, { true, 2 }).constData());
}

TEST(EditorTabMode, GuessFromLeadingWhiteSpace)
{
    struct Case {
        QString text;
        EditorTabMode expected;
    };
    // A line of four blanks also fits a width of 2, so 2 can never score less than 4. It therefore
    // has to win by a margin: with 19 lines of four and one of two, 20 against 19 is not enough
    // and 4 stays.
    const Case cases[] = {
        { lines(10, "    x") + lines(10, "  x"), { true, 2 } }, // 2 scores 20 >= 10 + 2
        { lines(9, "    x") + lines(1, "  x"), { true, 2 } }, // 10 >= 9 + 1
        { lines(19, "    x") + lines(1, "  x"), { true, 4 } }, // 20 < 19 + 2
        { lines(5, "\tx") + lines(5, "    x"), { false, 4 } }, // half tabs counts for tabs
        { lines(8, " x"), Tabs }, // single blanks only
        { lines(6, "\t  x") + lines(3, "   x"), { true, 3 } }, // mixed lines are not counted
        { lines(4, "x") + QStringLiteral("        "), Tabs }, // a run with nothing after it is not counted
    };
    for (const Case& c : cases)
        EXPECT_EQ(guess(c.text), c.expected) << c.text.left(40).toStdString();
    // Only the first 500 or so indented lines count unless the whole range is asked for.
    const QString capped = lines(501, "  x") + lines(2000, "\tx");
    // The 501 lines with blanks at the front settle the capped guess before the tabs behind them
    // can weigh in.
    EXPECT_EQ(guess(capped), EditorTabMode({ true, 2 }));
    // Over the whole range 2000 of the 2501 indented lines begin with a tab, well over half.
    EXPECT_EQ(guess(capped, true), EditorTabMode({ false, 4 }));
}

TEST(EditorTabMode, ConvertKeepsLevels)
{
    QString text = QStringLiteral("      a\n     b\n x\n  y\n\tz\n");
    // In columns of 4, six blanks are 1.5 levels and become two tabs, five are 1.25 and become
    // one, one blank is dropped and two become a tab. The range is taken from the text anew for
    // each call, as a conversion changes its size.
    convertIndentationInString(text, { 0, text.size() }, Blanks4, Tabs);
    EXPECT_EQ(text, QStringLiteral("\t\ta\n\tb\nx\n\ty\n\tz\n"));
    // One tab stands for one level in both modes, so a new width alone leaves the text as it is.
    convertIndentationInString(text, { 0, text.size() }, Tabs, { false, 8 });
    EXPECT_EQ(text, QStringLiteral("\t\ta\n\tb\nx\n\ty\n\tz\n"));
    convertIndentationInString(text, { 0, text.size() }, Tabs, { true, 2 });
    EXPECT_EQ(text, QStringLiteral("    a\n  b\nx\n  y\n  z\n"));
}

TEST(EditorTabMode, BlankIndentationUnits)
{
    const QString eight = QStringLiteral("        x");
    for (Index at : { 1, 2, 3 })
        EXPECT_EQ(blankIndentationUnitAtIndex(eight, at, Blanks4), Range(0, 4));
    EXPECT_EQ(blankIndentationUnitAtIndex(eight, 4, Blanks4), Range(4, 4));
    // The unit at 4 would need blanks up to 8, but the text has six, so there is no full unit to
    // return.
    EXPECT_FALSE(blankIndentationUnitAtIndex(QStringLiteral("      x"), 5, Blanks4).isValid());
    EXPECT_FALSE(blankIndentationUnitAtIndex(eight, 1, Tabs).isValid());
}

TEST(IndentationInfo, ExistingLevels)
{
    const QString text = QStringLiteral(" a\n  a\n     a\n      a\n  \ta\n   \n");
    const IndentationInfo info = indentationInfoInString(text, { 0, text.size() }, Blanks4);
    QList<Index> levels;
    for (const LineIndentation& line : info.lines())
        levels.append(line.existingLevel);
    // Widths 1, 2, 5 and 6 give 0, 1, 1 and 2. The line of three blanks has a level although it is
    // empty.
    EXPECT_EQ(levels, QList<Index>({ 0, 1, 1, 2, 1, 1, 0 }));
    // The tab after two blanks runs to the next stop, at 4, and does not add a full four columns.
    EXPECT_EQ(info.lines()[4].existingVisualWidth, 4);
    EXPECT_EQ(info.lines()[1].existingWhitespace, Range(3, 2));
    EXPECT_TRUE(info.lines()[5].emptyLine);
    EXPECT_TRUE(info.lines().last().emptyLine); // the line after the final break
    EXPECT_EQ(info.lines().last().line, Range(text.size(), 0));
    // An index past the end gives the last line, not null.
    EXPECT_EQ(info.lineAt(text.size() + 5), &info.lines().last());

    const IndentationInfo empty = indentationInfoInString(QString(), { 0, 0 }, Blanks4);
    // Even an empty text has one line. The assertion keeps first() from being called on an empty
    // list.
    ASSERT_EQ(empty.lines().size(), 1);
    EXPECT_EQ(empty.lines().first().existingLevel, 0);
    EXPECT_TRUE(empty.lines().first().emptyLine);
}

TEST(IndentationInfo, LevelDeltaFromScopeNames)
{
    // The number comes right after the kind, with or without a sign, and parts behind it are
    // ignored. A missing or unreadable number gives 0, as does a scope of another kind.
    const std::pair<const char*, Index> cases[] = {
        { "indentation.level.+2", 2 },
        { "indentation.level.2.block", 2 },
        { "indentation.level.-1", -1 },
        { "indentation.level.x", 0 },
        { "indentation.level", 0 },
        { "indentation.shift.-1", -1 },
        { "indentation.align.1.previous", 1 },
        { "meta.block", 0 },
    };
    for (const auto& [name, delta] : cases)
        EXPECT_EQ(indentationLevelDeltaFromScopeName(QString::fromUtf8(name)), delta) << name;
}
