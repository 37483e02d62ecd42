/*
 * Tests the window toolbar: the menu of the run button, the swap between the two run settings
 * buttons, and the language pop-up. The fixture supplies the windows with a fake syntax source of
 * three languages and a run menu of six tagged items. The pop-up tests start with popUpFor, which
 * opens a document, sets its language and grammar and refreshes the title; most then update or
 * open the menu and compare its items, marks, selection or width. Changes that arrive in later
 * passes of the event loop are awaited with waitUntil.
 */
#include "controls/menu_button.h"
#include "documents/windows/language_pop_up_button_controller.h"
#include "documents/windows/syntax_pop_up_source.h"
#include "documents/windows/tests/window_test_support.h"
#include "platform/notification_center.h"
#include "testsupport/wait_until.h"

#include <QAction>
#include <QMenu>

namespace qv {
namespace {

using testing::WindowTest;

// Python and Shell, and C++ inside the group "C Family".
class FakeSyntaxSource : public SyntaxPopUpSource {
public:
    // Builds a new menu at each call and hands it to the caller. Items are told apart by what they
    // carry: the plain-text item a tag, a language its UUID as data, a group the
    // LanguageGroupProperty.
    std::unique_ptr<QMenu> makeLanguageMenu() const override
    {
        auto menu = std::make_unique<QMenu>();
        menu->addAction(QStringLiteral("Plain Text"))->setProperty("tag", PlainTextTag);
        menu->addSeparator();
        for (const QString& uuid : { QStringLiteral("PY-UUID"), QStringLiteral("SH-UUID") })
            menu->addAction(languageName(uuid))->setData(uuid);
        // The menu is the parent because addMenu doesn't take ownership; this way the group is
        // deleted with it.
        auto* group = new QMenu(QStringLiteral("C Family"), menu.get());
        group->addAction(languageName(QStringLiteral("CPP-UUID")))->setData(QStringLiteral("CPP-UUID"));
        QAction* groupItem = menu->addMenu(group);
        groupItem->setProperty(LanguageGroupProperty, true);
        return menu;
    }
    QString languageName(const QString& uuid) const override
    {
        if (uuid == QLatin1String("PY-UUID"))
            return longNames ? QStringLiteral("Python with a name far too long for any toolbar to hold it") : "Python";
        if (uuid == QLatin1String("SH-UUID"))
            return QStringLiteral("Shell");
        if (uuid == QLatin1String("CPP-UUID"))
            return QStringLiteral("C++");
        // An unknown UUID gives a null string.
        return QString();
    }
    QString languageGrammar(const QString& uuid) const override
    {
        // Any UUID other than the first two gets the C++ grammar, so this can't be used to detect
        // an unknown language.
        return uuid == QLatin1String("PY-UUID") ? QStringLiteral("source.python")
            : uuid == QLatin1String("SH-UUID")  ? QStringLiteral("source.shell")
                                                : QStringLiteral("source.c++");
    }
    QString grammarName(const QString& scopeName) const override
    {
        // Only Ruby has a readable name; other scopes come back unchanged.
        return scopeName == QLatin1String("source.ruby") ? QStringLiteral("Ruby") : scopeName;
    }

    // Read at each languageName call, so setting it affects the names asked for afterwards.
    bool longNames = false;
};

class WindowToolbarTest : public WindowTest {
protected:
    void configureServices(WindowServices& services) override
    {
        services.syntaxSource = &source;
        // WindowTest::SetUp calls this before the run menu has items. The function asks the menu
        // anew each time, so the items added later in SetUp are found.
        services.runMenuItems = [this] { return runMenu.actions(); };
    }
    void SetUp() override
    {
        WindowTest::SetUp();
        // Registers the third language with the scope that the fake source also reports for it.
        languages.languages.insert(QStringLiteral("CPP-UUID"), { QStringLiteral("source.c++"), {}, {}, {} });
        for (int tag : { 100, 101, 102, 103, 104, 105 })
            runMenu.addAction(QStringLiteral("Item %1").arg(tag))->setProperty("tag", tag);
    }
    // A document in a window with the language (empty: none) and the grammar, shown in the pop-up.
    LanguagePopUpButtonController& popUpFor(Document*& document, const QString& uuid, const QString& grammar)
    {
        // The document goes back to the caller through the reference parameter; whatever it
        // pointed to before is overwritten.
        document = open(QStringLiteral("A"));
        document->setCurrentLanguageUUID(uuid);
        // Set after the language, so the editor ends up with the grammar the test asked for even
        // where the two don't match.
        editorOf(document).setGrammar(grammar);
        LanguagePopUpButtonController& controller = *windowOf(document)->languagePopUpButtonController();
        controller.updateTitle();
        return controller;
    }
    // Looks at the top level only: "C Family" is found, but "C++" inside it is not. Returns null
    // when no title matches.
    static QAction* itemTitled(QMenu* menu, const QString& title)
    {
        for (QAction* item : menu->actions()) {
            if (item->text() == title)
                return item;
        }
        return nullptr;
    }

    FakeSyntaxSource source;
    QMenu runMenu;
};

TEST_F(WindowToolbarTest, HoldingRunOffersTheRunVariantsButNeverStop)
{
    Document* a = open(QStringLiteral("A"));
    WindowController* window = windowOf(a);
    EXPECT_TRUE(window->runButton()->isDelayed());
    QMenu* menu = window->runButton()->buttonMenu();
    ASSERT_NE(menu, nullptr);
    // Emitted by hand to have the menu filled without holding the button down.
    Q_EMIT window->runButton()->menuNeedsUpdate(menu);
    QList<int> tags;
    for (const QAction* item : menu->actions())
        tags.append(item->property("tag").toInt());
    // Of the six items 100 to 105, the menu leaves out 101 and 105 and keeps the order of the
    // rest.
    EXPECT_EQ(tags, (QList<int> { 100, 102, 103, 104 }));
}

TEST_F(WindowToolbarTest, CustomizedRunSettingsShowTheCustomButton)
{
    Document* a = open(QStringLiteral("A"));
    WindowController* window = windowOf(a);
    // isVisible is true only when the parents are shown too, so without this neither button would
    // count as visible.
    window->window()->show();
    EXPECT_TRUE(waitUntil([&] {
        return window->runSettingsRegularButton()->isVisible() && !window->runSettingsCustomizedButton()->isVisible();
    }));

    a->setCurrentLanguageUUID(QString::fromLatin1(testing::PythonUUID));
    a->setRunArguments(QStringLiteral("--verbose"));
    window->validateToolbar();
    // The toolbar shows and hides its items when it lays them out.
    EXPECT_TRUE(waitUntil([&] {
        return !window->runSettingsRegularButton()->isVisible() && window->runSettingsCustomizedButton()->isVisible();
    }));
    EXPECT_GE(window->runSettingsCustomizedButton()->minimumWidth(), 36);
}

TEST_F(WindowToolbarTest, ThePopUpNamesTheLanguageOrTheGrammar)
{
    struct Case {
        const char* name;
        const char* uuid;
        const char* grammar;
        const char* title;
    };
    // A language decides the title even when the grammar belongs to another one, as in the second
    // row. Without a language the grammar decides: source.ruby is named "Ruby" by the fake source
    // and becomes "Syntax: Ruby", while plain text gets no prefix.
    const Case cases[] = {
        { "language with its grammar", "PY-UUID", "source.python", "Python" },
        { "grammar chosen by hand", "PY-UUID", "source.ruby", "Python" },
        { "no language, plain text", "", "text.plain", "Plain Text" },
        { "no language, another grammar", "", "source.ruby", "Syntax: Ruby" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Document* document = nullptr;
        LanguagePopUpButtonController& popUp
            = popUpFor(document, QString::fromLatin1(row.uuid), QString::fromLatin1(row.grammar));
        EXPECT_EQ(popUp.title(), QString::fromLatin1(row.title));
        EXPECT_GE(popUp.popUp()->minimumWidth(), LanguagePopUpButtonController::MinimumWidth);
        // Each row opens a document of its own, so the previous one is closed first.
        document->close();
    }
}

// Goes through three grammars for one language. The same menu pointer serves throughout, so the
// test counts on updates refilling that QMenu; the items are looked up again after each update.
TEST_F(WindowToolbarTest, TheOpenMenuMarksTheChoiceAndAHandPickedGrammar)
{
    Document* document = nullptr;
    LanguagePopUpButtonController& popUp
        = popUpFor(document, QStringLiteral("PY-UUID"), QStringLiteral("source.python"));
    popUp.updateAndWillTrack(false);
    QMenu* menu = popUp.menu();
    // The complete menu, not just its beginning. The source gives five entries, counting one
    // separator, and the pop-up makes nine of them by adding "Syntax Mode", "Edit Languages..."
    // and two separators. Separators have an empty text.
    const QStringList expectedStart { "Plain Text", "", "Syntax Mode", "", "Python", "Shell", "C Family", "",
        "Edit Languages..." };
    QStringList titles;
    for (const QAction* item : menu->actions())
        titles.append(item->text());
    EXPECT_EQ(titles, expectedStart);
    EXPECT_EQ(popUp.selectedItem(), itemTitled(menu, QStringLiteral("Python")));
    // source.python is the grammar the source reports for Python, so nothing counts as picked by
    // hand.
    EXPECT_FALSE(itemTitled(menu, QStringLiteral("Syntax Mode"))->property("mixedState").toBool());

    // Ruby's grammar differs from that of the language, which marks "Syntax Mode" but leaves the
    // title alone.
    editorOf(document).setGrammar(QStringLiteral("source.ruby"));
    popUp.updateAndWillTrack(false);
    EXPECT_TRUE(itemTitled(menu, QStringLiteral("Syntax Mode"))->property("mixedState").toBool());
    EXPECT_EQ(popUp.title(), QStringLiteral("Python"));

    // The plain-text grammar by hand marks "Plain Text" instead.
    editorOf(document).setGrammar(QStringLiteral("text.plain"));
    popUp.updateAndWillTrack(false);
    EXPECT_TRUE(itemTitled(menu, QStringLiteral("Plain Text"))->property("mixedState").toBool());
    EXPECT_FALSE(itemTitled(menu, QStringLiteral("Syntax Mode"))->property("mixedState").toBool());
}

// The C++ item sits one level down, so the selection in the main menu has to be its group, while
// the check mark goes to the item itself.
TEST_F(WindowToolbarTest, AGroupedLanguageSelectsItsGroupAndOpensItOnlyForTheMouse)
{
    Document* document = nullptr;
    LanguagePopUpButtonController& popUp = popUpFor(document, QStringLiteral("CPP-UUID"), QStringLiteral("source.c++"));
    EXPECT_EQ(popUp.title(), QStringLiteral("C++"));
    EXPECT_EQ(popUp.popUp()->minimumWidth(), LanguagePopUpButtonController::MinimumWidth);

    popUp.selectLanguage(); // from the keyboard
    ASSERT_TRUE(popUp.isMenuOpen());
    QAction* group = itemTitled(popUp.menu(), QStringLiteral("C Family"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(popUp.selectedItem(), group);
    EXPECT_TRUE(group->menu()->actions().first()->isChecked());
    // From the keyboard the group is selected but its submenu stays closed.
    EXPECT_EQ(popUp.openedSubmenu(), nullptr);
    popUp.menu()->hide();
    ASSERT_TRUE(waitUntil([&] { return !popUp.isMenuOpen(); }));
    // Closing cuts the menu down to a single item.
    EXPECT_EQ(popUp.menu()->actions().size(), 1);

    popUp.popUp()->popUp(true); // a mouse press
    // The selected item is asked for again because the menu was reduced and refilled since group
    // was looked up.
    EXPECT_EQ(popUp.openedSubmenu(), popUp.selectedItem()->menu());
    popUp.menu()->hide();
    // Waits so that the menu is closed before the fixture is taken down.
    ASSERT_TRUE(waitUntil([&] { return !popUp.isMenuOpen(); }));
}

TEST_F(WindowToolbarTest, ALongLanguageNameWidensThePopUp)
{
    // Has to come before popUpFor, which already computes the title from the name.
    source.longNames = true;
    Document* document = nullptr;
    LanguagePopUpButtonController& popUp
        = popUpFor(document, QStringLiteral("PY-UUID"), QStringLiteral("source.python"));
    popUp.updateAndWillTrack(false);
    EXPECT_GT(popUp.popUp()->minimumWidth(), LanguagePopUpButtonController::MinimumWidth);
}

TEST_F(WindowToolbarTest, LanguagesChangedRebuildsTheMenu)
{
    Document* document = nullptr;
    LanguagePopUpButtonController& popUp
        = popUpFor(document, QStringLiteral("SH-UUID"), QStringLiteral("source.shell"));
    // Checked without waiting, so the rebuild has to happen within post itself. The menu was never
    // opened here, yet it must hold its full list and keep Shell selected.
    NotificationCenter::defaultCenter().post(QStringLiteral("LanguagesChangedNotification"));
    EXPECT_NE(itemTitled(popUp.menu(), QStringLiteral("Edit Languages...")), nullptr);
    EXPECT_EQ(popUp.selectedItem(), itemTitled(popUp.menu(), QStringLiteral("Shell")));
}

} // namespace
} // namespace qv
