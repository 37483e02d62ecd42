/*
 * Tests which spell checker results an editor keeps, how the checking switches relate to the
 * preferences, and which marks and menu items come out of it. The first two tests call static
 * filters on plain strings; the others use a fixture that installs a shared line parser and a
 * dictionary before it builds an editor. Results pass through spellCheckerWillUseResults, which
 * edits the batch in place, judging it by document tag, by the scope at each range, by the prose
 * test and by word boundaries. Continuous checking finishes later, so that test waits before it
 * reads the marks.
 */
#include "editor/view/editor.h"
#include "editor/view/editor_spelling.h"
#include "editor/view/tests/line_grammar_parser.h"
#include "platform/spell_checker.h"
#include "syntax/scoped_text_storage.h"
#include "platform/event.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "testsupport/wait_until.h"

#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Type = TextCheckingResult::Type;

TEST(EditorSpellingProse, LinesThatLookLikeProse)
{
    struct Case {
        const char* text;
        bool prose;
    };
    const Case cases[] = {
        { "The cat sat.", true },
        { "getValue(x) + 1", false },
        { "", false },
        { "word", false }, // no letter, space, letter
        { "Hello, world! How are you?", true },
        { "a_b c_d e_f", false },
        { "see http://example.org/a now", false },
        { "i = j + k", false },
        { "Done. Next step", true },
        { "Give 50% of the items - fine", true },
        { "Grüße aus Köln", true },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(EditorSpelling::shouldUseSpellCheckerResultsInRange(text, Range(0, text.size())), c.prose) << c.text;
    }
    // Only the first 64 characters count.
    const QString longLine
        = QStringLiteral("The cat sat on the mat and looked at the dog for a long while ok ") + QString(40, u'+');
    // The sentence has 65 characters with its last space, so all forty plus signs lie beyond the
    // first 64 and cannot tip the verdict.
    EXPECT_TRUE(EditorSpelling::shouldUseSpellCheckerResultsInRange(longLine, Range(0, longLine.size())));
}

TEST(EditorSpellingWords, ResultsMustCoverWholeWordsOfLetters)
{
    struct Case {
        const char* name;
        const char* string;
        // Relative to the string. Both neighbours of the range matter as well as its content: in
        // "say xhelo now" the range (5, 4) covers "helo", but the x before it makes it part of a
        // longer word.
        Range range;
        Type type;
        bool use;
    };
    const Case cases[] = {
        { "a word", "say helo now", { 4, 4 }, Type::Spelling, true },
        { "an underscore", "say he_lo now", { 4, 5 }, Type::Spelling, false },
        { "a digit", "say helo2 now", { 4, 5 }, Type::Spelling, false },
        { "starting inside a word", "say xhelo now", { 5, 4 }, Type::Spelling, false },
        { "ending inside a word", "say helox now", { 4, 4 }, Type::Spelling, false },
        { "with an apostrophe", "say do'nt now", { 4, 5 }, Type::Spelling, true },
        { "not a spelling result", "say he_lo now", { 4, 5 }, Type::Grammar, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The grammar case uses the same string and range as the underscore case and passes, so
        // the word test applies by result type.
        EXPECT_EQ(
            EditorSpelling::shouldUseSpellCheckerResult({ c.type, c.range, {} }, QString::fromUtf8(c.string)), c.use);
    }
}

class EditorSpellingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shared parser has to be in place before a test creates its editor and resolves
        // syntax scopes.
        ScopesParser::setShared(parser);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so without the dictionary
        // no test goes on to misleading failures.
        ASSERT_TRUE(SpellChecker::shared().setLanguage(QStringLiteral("en_US")))
            << "scripts/setup installs the American English dictionary (hunspell-en-us)";
    }
    void TearDown() override
    {
        // The editor goes first, while the shared parser is still set; the other order would leave
        // a live editor without it.
        editor.reset();
        ScopesParser::setShared(nullptr);
    }

    // Replaces the fixture's editor, so a reference from an earlier call is dead after the next
    // one.
    Editor& editorWith(const QString& text)
    {
        editor = std::make_unique<Editor>();
        editor->setGrammar(QStringLiteral("source.test"));
        editor->setString(text);
        // Works out the syntax scopes for the whole text at once, so that tests can ask about
        // strings and comments without waiting.
        editor->scopedTextStorage()->resolveHolesForKey(QStringLiteral("syntax"), { 0, text.size() });
        editor->endEditorEventGrouping();
        return *editor;
    }
    // Occurrences count from 0. The needle must occur often enough, because after a miss the
    // search would begin again at the start of the text.
    static Range find(const Editor& e, const QString& needle, int occurrence = 0)
    {
        qsizetype at = -1;
        for (int i = 0; i <= occurrence; ++i)
            at = e.text().indexOf(needle, at + 1);
        return Range(at, needle.size());
    }

    std::shared_ptr<testing::LineGrammarParser> parser = std::make_shared<testing::LineGrammarParser>();
    std::unique_ptr<Editor> editor;
};

// The first two lines hold the same sentence, once in a string and once in a comment, so scope
// alone tells them apart. The third has the word in code, and the fourth has it inside longer
// words within a string.
const QString Source = QStringLiteral("x = \"The cat sat on teh mat.\"\n"
                                      "# The cat sat on teh mat.\n"
                                      "teh = getValue(teh) + 1\n"
                                      "y = \"The teh_x and xteh words.\"\n");

TEST_F(EditorSpellingTest, ResultsSurviveOnlyOnProseInStrings)
{
    Editor& e = editorWith(Source);
    EditorSpelling& spelling = *e.spelling();
    const qint64 tag = spelling.spellCheckerDocumentTag();
    // The checked string is the whole text, found at its place.
    const QString string = e.text();
    const auto spell = [&](Range r) { return TextCheckingResult { Type::Spelling, r, {} }; };
    const Range inString = find(e, QStringLiteral("teh"), 0);
    // One candidate for each reason to be dropped: in a comment, in code, before an underscore,
    // after another letter, and a quote replacement. The first word and the link are the two that
    // should stay.
    SpellChecker::Results results { spell(inString), spell(find(e, QStringLiteral("teh"), 1)),
        spell(find(e, QStringLiteral("teh"), 2)), spell(find(e, QStringLiteral("teh_x"))),
        spell(Range(find(e, QStringLiteral("xteh")).location + 1, 3)),
        { Type::Quote, Range(0, 1), QStringLiteral("'") }, { Type::Link, Range(0, 1), {} } };
    spelling.spellCheckerWillUseResults(tag, string, 0, results);
    EXPECT_EQ(results, (SpellChecker::Results { spell(inString), { Type::Link, Range(0, 1), {} } }));

    // Another editor's tag leaves the batch alone.
    SpellChecker::Results other { spell(find(e, QStringLiteral("teh"), 1)) };
    // Under the editor's own tag this result would go, since it lies in the comment; that it stays
    // shows that the tag decides.
    spelling.spellCheckerWillUseResults(tag + 1000, string, 0, other);
    EXPECT_EQ(other.size(), 1);

    // A part of the text is located by its first occurrence when no location is given.
    const QString line = QStringLiteral("The cat sat on teh mat.");
    // Relative to the line, not to the text: "The cat sat on " has 15 characters. The first
    // occurrence of the line is the one in the string, so the result is kept; located in the
    // comment, it would be dropped.
    SpellChecker::Results part { spell(Range(15, 3)) };
    spelling.spellCheckerWillUseResults(tag, line, NotFound, part);
    EXPECT_EQ(part.size(), 1);
}

TEST_F(EditorSpellingTest, CorrectionsNeedAutomaticCorrectionAndMoreThanACaseChange)
{
    Editor& e = editorWith(QStringLiteral("x = \"The cat sat on teh mat.\"\n"));
    EditorSpelling& spelling = *e.spelling();
    const qint64 tag = spelling.spellCheckerDocumentTag();
    const Range word = find(e, QStringLiteral("teh"));
    const Range cat = find(e, QStringLiteral("cat"));
    const auto batch = [&] {
        // The first correction changes letters, the second only the case of one. While automatic
        // correction is off both go; once it is on, the first remains.
        SpellChecker::Results results { { Type::Correction, word, QStringLiteral("the") },
            { Type::Correction, cat, QStringLiteral("Cat") } };
        spelling.spellCheckerWillUseResults(tag, e.text(), 0, results);
        return results;
    };
    EXPECT_TRUE(batch().isEmpty());
    spelling.setAutomaticSpellingCorrectionEnabled(true);
    EXPECT_TRUE(e.preferences()->correctSpellingAutomatically());
    EXPECT_EQ(batch(), (SpellChecker::Results { { Type::Correction, word, QStringLiteral("the") } }));
}

TEST_F(EditorSpellingTest, SwitchesKeepTheirOwnSettings)
{
    Editor& e = editorWith(QStringLiteral("x\n"));
    EditorSpelling& spelling = *e.spelling();
    // Turned off beforehand, so that the check below would notice if switching on spelling
    // switched on grammar too.
    e.preferences()->setCheckGrammarWithSpelling(false);
    spelling.setContinuousSpellCheckingEnabled(true);
    EXPECT_TRUE(e.preferences()->checkSpellingWhileTyping());
    EXPECT_FALSE(e.preferences()->checkGrammarWithSpelling());
    // The setting, changed from outside, reaches the switch.
    e.preferences()->setCheckSpellingWhileTyping(false);
    EXPECT_FALSE(spelling.isContinuousSpellCheckingEnabled());
    spelling.setGrammarCheckingEnabled(true);
    EXPECT_TRUE(e.preferences()->checkGrammarWithSpelling());
}

TEST_F(EditorSpellingTest, ContinuousCheckingMarksMisspelledProseOnly)
{
    Editor& e = editorWith(Source);
    EditorSpelling& spelling = *e.spelling();
    spelling.setContinuousSpellCheckingEnabled(true);
    // Waits for a mark and for idleness together, so that the list is read when the work has
    // finished and not halfway through it.
    ASSERT_TRUE(waitUntil([&] { return !spelling.misspelledRanges().isEmpty() && spelling.isIdle(); }));
    EXPECT_EQ(spelling.misspelledRanges(), (QList<Range> { find(e, QStringLiteral("teh")) }));

    // Typed text is checked again: a new misspelling in the string is marked, the fixed one is not.
    e.performTextChangeInRange(find(e, QStringLiteral("teh")), QStringLiteral("the"));
    // The search runs on the text after the first edit, and the first "mat." is the one in the
    // string, where a misspelling counts.
    e.performTextChangeInRange(find(e, QStringLiteral("mat.")), QStringLiteral("mta."));
    e.endEditorEventGrouping();
    ASSERT_TRUE(waitUntil([&] {
        return spelling.misspelledRanges() == QList<Range> { find(e, QStringLiteral("mta")) } && spelling.isIdle();
    }));

    // The context menu offers guesses and the switch off.
    QObject owner;
    const Range word = find(e, QStringLiteral("mta"));
    // The click position lies inside the word. The owner is declared before the items and outlives
    // them, so the last one can still be triggered at the end of the test.
    const QList<QAction*> items = spelling.contextMenuItems(word.location + 1, word, &owner);
    // At least one guess must come before the two fixed items at the end.
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items.last()->text(), "Disable Spell Checking In Document");
    EXPECT_EQ(items[items.size() - 2]->text(), "Learn Spelling");
    EXPECT_TRUE(spelling.contextMenuItems(0, Range(0, 1), &owner).isEmpty()); // code: not in the spelling scope

    // The editor's context menu at the word starts with them; at code it has none.
    const auto menuAt = [&e](Index index) {
        // The box of a glyph is known only after layout, so the whole text is laid out first.
        e.layoutManager()->ensureLayoutForCharacterRange({ 0, e.textLength() });
        const QRectF box = e.layoutManager()->boundingRectForGlyphRange({ index, 1 }, e.textContainer());
        // The box is in the text container's coordinates. Adding the container's origin and taking
        // off the band's gives a point in the editor, which is what the event and mapToGlobal
        // expect.
        const QPointF point = box.center() + e.textContainerOrigin() - QPointF(e.bandOrigin());
        QMouseEvent press(
            QEvent::MouseButtonPress, point, e.mapToGlobal(point), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        return std::unique_ptr<QMenu>(e.menuForEvent(Event::fromQEvent(&press, &e)));
    };
    const auto titles = [](const QMenu& menu) {
        QStringList result;
        // Separators become "-", so that the one after the spelling items can be compared like a
        // title.
        for (const QAction* action : menu.actions())
            result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    };
    std::unique_ptr<QMenu> menu = menuAt(word.location + 1);
    ASSERT_TRUE(menu);
    QStringList expected;
    for (const QAction* item : items)
        expected.append(item->text());
    expected.append(QStringLiteral("-"));
    // Compares the beginning of the menu alone; what follows the separator is free to change.
    EXPECT_EQ(titles(*menu).mid(0, expected.size()), expected);
    menu = menuAt(find(e, QStringLiteral("getValue")).location + 1);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(titles(*menu).contains(QStringLiteral("Learn Spelling")));
    // The last item is the one that disables checking. Its effect is immediate: the preference is
    // off and the marks are gone without any waiting.
    items.last()->trigger();
    EXPECT_FALSE(e.preferences()->checkSpellingWhileTyping());
    EXPECT_TRUE(spelling.misspelledRanges().isEmpty());
}

} // namespace
} // namespace qv
