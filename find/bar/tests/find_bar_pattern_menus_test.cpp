/*
 * Drives the find bar's pattern menus on a shown bar: the controller builds a menu from the
 * present field text and matching type, a test picks an item by its title and triggers it, and the
 * field, the caret and the finder show the effect. A new menu is made after a change of text or
 * type, as its items reflect the state at that moment. Patterns a user adds pass through two
 * prompts into the user defaults, which outlive a single bar, so the fixture clears them at both
 * ends.
 */
#include "controls/prompt_window.h"
#include "find/bar/tests/shown_find_bar.h"
#include "find/tests/shared_search_scope.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The shared search of its own comes first, so that the bar starts without an earlier test's search.
struct PatternBar : test::SharedSearchScope, test::ShownFindBar<> {
    PatternBar()
        : test::ShownFindBar<>(QStringLiteral("a.b"))
    {
        UserDefaults::standard().removeObjectForKey(FindBarViewController::UserPatternsKey);
    }
    // Runs before the bases are torn down and keeps a pattern added here out of the menus of later
    // tests, where it would change the last title.
    ~PatternBar() { UserDefaults::standard().removeObjectForKey(FindBarViewController::UserPatternsKey); }
    FindBarFieldEditor* find() const { return field(); }
    FindBarFieldEditor* replace() const { return replaceField(); }
    // Puts text in a field as typing does, with the caret at the end.
    void typeInto(FindBarFieldEditor* target, const QString& text)
    {
        target->setFocus();
        // With the old text selected, the first key replaces it. An empty text sends no key, so it
        // would leave the old text in place.
        target->selectAll();
        QTest::keyClicks(target, text);
    }
    // Cuts each text at its first tab, as the badge follows the title there, so the item for a
    // digit is listed as plain "Digits".
    static QStringList titles(const QMenu& menu)
    {
        QStringList shown;
        for (const QAction* item : menu.actions())
            shown << (item->isSeparator() ? QStringLiteral("-") : item->text().section(QLatin1Char('\t'), 0, 0));
        return shown;
    }
    // Gives the first action whose title, without its badge, matches. Null means that the menu
    // does not offer it, which several tests check for.
    static QAction* item(const QMenu& menu, const QString& title)
    {
        for (QAction* action : menu.actions()) {
            if (action->text().section(QLatin1Char('\t'), 0, 0) == title)
                return action;
        }
        return nullptr;
    }
    // Lists what each item would put in the field. An item without the "pattern" property adds an
    // empty string, so a comparison still notices it.
    static QStringList inserted(const QMenu& menu)
    {
        QStringList texts;
        for (const QAction* item : menu.actions()) {
            if (!item->isSeparator())
                texts << item->property("pattern").toString();
        }
        return texts;
    }

};

} // namespace

TEST(FindBarPatternMenus, APieceInsertedOutsideRegexModeEscapesTheTextAndSwitchesToRegex)
{
    PatternBar b;
    b.typeInto(b.find(), QStringLiteral("a.b"));
    auto menu = b.controller().makeFindPatternMenu();
    QAction* digits = PatternBar::item(*menu, QStringLiteral("Digits"));
    ASSERT_TRUE(digits);
    EXPECT_EQ(digits->property("badge").toString(), QStringLiteral("\\d"));
    EXPECT_EQ(digits->text(), QStringLiteral("Digits\t\\d")) << "the badge shows right of the title";
    digits->trigger();
    // In Contains mode the dot is literal, so it needs a backslash to keep that meaning in a
    // regular expression; the piece \d then follows it.
    EXPECT_EQ(b.find()->text(), QStringLiteral("a\\.b\\d"));
    EXPECT_EQ(b.finder.matchingType(), TextFinderMatchingType::RegularExpression);
    // Four characters of escaped text plus two of the piece: the caret ends up behind the
    // insertion.
    EXPECT_EQ(b.find()->cursorPosition(), 6);
    EXPECT_EQ(b.finder.searchString(), QStringLiteral("a\\.b\\d")) << "the finder saw it as typing";

    // Undo in the field takes the whole insertion back.
    b.find()->undo(nullptr);
    // One undo step covers both the escaping and the added piece; with two steps the field would
    // still hold a\.b here.
    EXPECT_EQ(b.find()->text(), QStringLiteral("a.b"));
}

TEST(FindBarPatternMenus, CurrentSearchAsRegexEscapesInPlaceAndIsOfferedOnlyOutsideRegexMode)
{
    PatternBar b;
    auto empty = b.controller().makeFindPatternMenu();
    EXPECT_FALSE(PatternBar::item(*empty, QStringLiteral("Current Search As Regular Expression")))
        << "not for an empty field";

    b.typeInto(b.find(), QStringLiteral("f(x)"));
    auto menu = b.controller().makeFindPatternMenu();
    QAction* current = PatternBar::item(*menu, QStringLiteral("Current Search As Regular Expression"));
    ASSERT_TRUE(current);
    current->trigger();
    // Both parentheses get a backslash, so the regular expression finds the same literal text. The
    // caret stood at 4, and the two added characters lie before it, hence 6.
    EXPECT_EQ(b.find()->text(), QStringLiteral("f\\(x\\)"));
    EXPECT_EQ(b.find()->cursorPosition(), 6) << "the caret stays at the end";
    EXPECT_EQ(b.finder.matchingType(), TextFinderMatchingType::RegularExpression);

    auto regexMenu = b.controller().makeFindPatternMenu();
    EXPECT_FALSE(PatternBar::item(*regexMenu, QStringLiteral("Current Search As Regular Expression")));
    // With no conversion to offer, the list starts at its first piece, and with no user patterns
    // stored it ends at the item that adds one.
    EXPECT_EQ(PatternBar::titles(*regexMenu).first(), QStringLiteral("Tab"));
    EXPECT_EQ(PatternBar::titles(*regexMenu).last(), QStringLiteral("Add Pattern..."));
}

TEST(FindBarPatternMenus, TheReplaceMenuOffersTheGroupsOfTheSearch)
{
    PatternBar b;
    b.driver.setMatchingType(TextFinderMatchingType::RegularExpression);
    b.driver.setOperation(TextFinderOperation::Replace);
    const QStringList caseItems { QStringLiteral("\\u"), QStringLiteral("\\l"), QStringLiteral("\\U"),
        QStringLiteral("\\L") };
    struct Row {
        QString search;
        QStringList groups;
    };
    // A named group is offered by number and by name, as "word" is group 1 as well. The unclosed
    // "(a" does not compile and gives no groups, yet the fixed items must remain.
    const Row rows[] = {
        { QStringLiteral("(a)(b)"), { QStringLiteral("$1"), QStringLiteral("$2") } },
        { QStringLiteral("(?<word>\\w+)"), { QStringLiteral("$1"), QStringLiteral("$word") } },
        { QStringLiteral("(a"), {} },
    };
    for (const Row& row : rows) {
        b.typeInto(b.find(), row.search);
        auto menu = b.controller().makeReplacePatternMenu();
        const QStringList expected = QStringList { QStringLiteral("\\t"), QStringLiteral("\\n"), QStringLiteral("$0") }
            + row.groups + caseItems;
        EXPECT_EQ(PatternBar::inserted(*menu), expected) << row.search.toStdString();
    }
    b.typeInto(b.find(), QStringLiteral("(?<word>\\w+)"));
    auto named = b.controller().makeReplacePatternMenu();
    EXPECT_TRUE(PatternBar::item(*named, QStringLiteral("Named Capture Group \"word\"")));
    EXPECT_TRUE(PatternBar::item(*named, QStringLiteral("Capture Group 1")));

    // An item goes into the replace field at its caret.
    b.typeInto(b.replace(), QStringLiteral("<>"));
    // Between the two brackets, so that $0 lands inside them and the caret moves from 1 to 3.
    b.replace()->setCursorPosition(1);
    PatternBar::item(*named, QStringLiteral("Entire Match"))->trigger();
    EXPECT_EQ(b.replace()->text(), QStringLiteral("<$0>"));
    EXPECT_EQ(b.replace()->cursorPosition(), 3);
    EXPECT_EQ(b.find()->text(), QStringLiteral("(?<word>\\w+)")) << "the find field is left alone";
}

TEST(FindBarPatternMenus, EscapedCurrentReplacementEscapesTheTemplate)
{
    PatternBar b;
    b.driver.setMatchingType(TextFinderMatchingType::RegularExpression);
    b.driver.setOperation(TextFinderOperation::Replace);
    auto withoutText = b.controller().makeReplacePatternMenu();
    EXPECT_FALSE(PatternBar::item(*withoutText, QStringLiteral("Escaped Current Replacement")));

    b.typeInto(b.replace(), QStringLiteral("a$b\\c"));
    // Covers $b, from 1 to 3. One backslash is added before that end, in front of the dollar sign,
    // so the caret goes to 4; the one added for the backslash at 3 lies behind it.
    b.replace()->setSelection(1, 2);
    auto menu = b.controller().makeReplacePatternMenu();
    QAction* escaped = PatternBar::item(*menu, QStringLiteral("Escaped Current Replacement"));
    ASSERT_TRUE(escaped);
    escaped->trigger();
    EXPECT_EQ(b.replace()->text(), QStringLiteral("a\\$b\\\\c"));
    EXPECT_EQ(b.replace()->cursorPosition(), 4) << "the end of the former selection, which moved with the text";
    EXPECT_FALSE(b.replace()->hasSelectedText());
}

TEST(FindBarPatternMenus, OutsideRegexModeTheReplaceMenuInsertsRealCharacters)
{
    PatternBar b;
    b.driver.setOperation(TextFinderOperation::Replace);
    b.typeInto(b.replace(), QStringLiteral("x$"));
    auto menu = b.controller().makeReplacePatternMenu();
    // Without a regular expression there are no groups or case changes to offer, and the two
    // pieces are the characters themselves, not their escapes.
    EXPECT_EQ(PatternBar::titles(*menu), QStringList({ QStringLiteral("Tab"), QStringLiteral("Newline") }));
    EXPECT_EQ(PatternBar::inserted(*menu), QStringList({ QStringLiteral("\t"), QStringLiteral("\n") }));
    PatternBar::item(*menu, QStringLiteral("Tab"))->trigger();
    EXPECT_EQ(b.replace()->text(), QStringLiteral("x$\t")) << "nothing escaped";
    EXPECT_EQ(b.finder.matchingType(), TextFinderMatchingType::Contains);
}

TEST(FindBarPatternMenus, AUserPatternIsStoredInsertedAndListedOnlyWhenItCompiles)
{
    PatternBar b;
    b.typeInto(b.find(), QStringLiteral("x"));
    // Waits up to two seconds for a visible prompt and returns null if none comes. With several
    // visible, the last one listed wins, so callers compare the second prompt with the first.
    const auto prompt = [] {
        PromptWindow* found = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<PromptWindow*>(top); window && window->isVisible())
                    found = window;
            }
            return found != nullptr;
        }, 2000);
        return shown ? found : nullptr;
    };

    // Cancelling the second prompt stores nothing.
    b.controller().addUserPattern();
    PromptWindow* first = prompt();
    ASSERT_TRUE(first);
    // The first prompt takes the pattern and the second its name; only both together make an
    // entry.
    first->textField()->setText(QStringLiteral("[0-9]+"));
    first->goButtonClicked();
    PromptWindow* second = prompt();
    ASSERT_TRUE(second && second != first);
    second->cancelButtonClicked();
    QApplication::processEvents();
    EXPECT_TRUE(UserDefaults::standard().arrayForKey(FindBarViewController::UserPatternsKey).isEmpty());
    EXPECT_EQ(b.find()->text(), QStringLiteral("x"));

    b.controller().addUserPattern();
    first = prompt();
    ASSERT_TRUE(first);
    first->textField()->setText(QStringLiteral("(a"));
    first->goButtonClicked();
    EXPECT_TRUE(first->isVisible()) << "a pattern that does not compile is refused";
    const QLabel* error = first->findChild<QLabel*>(QStringLiteral("patternError"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->text().isEmpty()) << "with the reason";
    first->textField()->setText(QStringLiteral("[0-9]+"));
    first->goButtonClicked();
    second = prompt();
    ASSERT_TRUE(second && second != first);
    second->goButtonClicked();
    EXPECT_TRUE(second->isVisible()) << "an empty name is refused";
    second->textField()->setText(QStringLiteral("Number"));
    second->goButtonClicked();
    QApplication::processEvents();

    const QVariantList stored = UserDefaults::standard().arrayForKey(FindBarViewController::UserPatternsKey);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Number"));
    EXPECT_EQ(stored.first().toMap().value(QStringLiteral("pattern")).toString(), QStringLiteral("[0-9]+"));
    // Adding a pattern also inserts it at the caret, as a menu item would; x has nothing to
    // escape, so it stays as typed.
    EXPECT_EQ(b.find()->text(), QStringLiteral("x[0-9]+"));
    EXPECT_EQ(b.finder.matchingType(), TextFinderMatchingType::RegularExpression);

    auto menu = b.controller().makeFindPatternMenu();
    QAction* user = PatternBar::item(*menu, QStringLiteral("Number"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->property("pattern").toString(), QStringLiteral("[0-9]+"));
    EXPECT_EQ(user->property("badge").toString(), QStringLiteral("User"));
    // The clearing item shows up once a pattern is stored; without one the menu ends with "Add
    // Pattern...".
    EXPECT_EQ(PatternBar::titles(*menu).last(), QStringLiteral("Clear Added Patterns..."));
}
