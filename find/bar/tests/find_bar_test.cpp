/*
 * Exercises the find bar as a whole, from its place in the container to its menus, labels and
 * keys. A Bar connects a recording client, a finder, a driver and a container, then shows the bar
 * through an action. Tests act through the driver, the menus or key events and read the result
 * from the finder, the selection, the focus or the widget geometry. Layout, focus and menu
 * contents can lag behind a change, so events are processed or a menu's opening signal is sent
 * before they are read.
 */
#include "controls/layout_view.h"
#include "find/bar/find_bar_container_view.h"
#include "find/bar/find_bar_driver.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/finder/text_finder_client.h"
#include "find/tests/selection_client.h"
#include "find/tests/shared_search_scope.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// A client with one text and a selection; it records the actions the finder is asked to run.
class RecordingClient : public test::SelectionClient {
public:
    // Records each action and lets it go ahead: the answer is permission, not a report that the
    // client did the work, so the finder still searches and changes the selection.
    std::optional<bool> shouldPerformTextFinderAction(const TextFinder&, int action) override
    {
        actions.append(action);
        return true;
    }
    QList<int> actions;
};

// A finder with its bar in a container above a content widget, in a shown window.
struct Bar {
    // The client gets its text before the finder gets the client, and the bar's kind is set before
    // the driver gets the container. Showing the bar comes last, once the window is up.
    explicit Bar(FindBarDriver::BarKind kind = FindBarDriver::BarKind::Wide, const QString& text = {})
        : driver(finder)
    {
        client.text = text;
        finder.setClient(&client);
        QObject::connect(&finder, &TextFinder::beep, [this] { ++beeps; });
        content = new QWidget;
        // A plain widget takes no focus by default, and the key tests need the content to receive
        // it after Tab and Escape.
        content->setFocusPolicy(Qt::StrongFocus);
        container.setContentView(content);
        container.resize(600, 300);
        driver.setBarKind(kind);
        driver.setContainer(&container);
        container.show();
        driver.performAction(int(TextFinderAction::ShowFindInterface));
        QApplication::processEvents();
    }
    FindBarViewController& controller() const { return *driver.findBarViewController(); }
    QMenu* operationMenu() const { return controller().operationPopUp()->menu(); }
    QMenu* matchingTypeMenu() const { return controller().matchingTypePopUp()->menu(); }
    // The titles of a menu as it opens (separators as "-", disabled items in brackets, hidden ones left out).
    static QStringList titles(QMenu* menu)
    {
        // The menus are brought up to date as they open, so the signal is sent by hand; without it
        // the titles could be those of an earlier state.
        Q_EMIT menu->aboutToShow();
        QStringList shown;
        for (const QAction* item : menu->actions()) {
            if (!item->isVisible())
                continue;
            if (item->isSeparator())
                shown << QStringLiteral("-");
            else
                shown << (item->isEnabled() ? item->text() : QLatin1Char('[') + item->text() + QLatin1Char(']'));
        }
        return shown;
    }

    // Declared first so that it is built before the finder and destroyed after it; the finder and
    // the driver must not meet the search of an earlier test.
    test::SharedSearchScope sharedSearch;
    RecordingClient client;
    TextFinder finder;
    FindBarDriver driver;
    FindBarContainerView container;
    QWidget* content = nullptr;
    int beeps = 0;
};

// Frames in the y-up terms of the container's layout rule: (bottom, top).
std::pair<int, int> yUpSpan(const QWidget* view, int containerHeight)
{
    // A QRect's bottom() is the last row inside it, hence the extra 1. A bar 52 high at the top of
    // 300 has bottom() 51 and top() 0, which gives (248, 300).
    return { containerHeight - view->geometry().bottom() - 1, containerHeight - view->geometry().top() };
}

TEST(FindBarContainerView, TheBarTakesTheTopStripAndAHiddenBarNoRoom)
{
    FindBarContainerView container;
    auto* content = new QWidget;
    container.setContentView(content);
    container.resize(500, 300);
    QWidget bar;
    bar.resize(500, 52);
    container.setFindBarView(&bar);
    container.setFindBarVisible(true);
    ASSERT_TRUE(container.isFindBarVisible());
    EXPECT_EQ(yUpSpan(&bar, 300), std::make_pair(248, 300));
    EXPECT_EQ(yUpSpan(content, 300), std::make_pair(0, 248));
    EXPECT_EQ(bar.geometry(), QRect(0, 0, 500, 52)) << "the strip along the top";

    container.setFindBarVisible(false);
    EXPECT_FALSE(container.isFindBarVisible()) << "hiding the bar hides it";
    // isHidden() is asked because isVisible() would be false for the bar in any case, as its
    // container is never shown here.
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(content->geometry(), QRect(0, 0, 500, 300)) << "the content fills all of it";

    container.setFindBarVisible(true);
    EXPECT_TRUE(container.isFindBarVisible());
    EXPECT_EQ(content->geometry(), QRect(0, 52, 500, 248));
    container.setFindBarView(nullptr);
    EXPECT_FALSE(container.isFindBarVisible());
    bar.setParent(nullptr);
}

TEST(FindBarViews, EachBarIsAsHighAsItsVisibleRows)
{
    for (const auto kind : { FindBarDriver::BarKind::Wide, FindBarDriver::BarKind::Narrow }) {
        SCOPED_TRACE(kind == FindBarDriver::BarKind::Wide ? "wide" : "narrow");
        Bar b(kind);
        // With a row height of R, the wide bar goes R, 2R, 3R as replace and progress appear, and
        // the narrow one 2R, 4R, 5R; the progress row is a single line in both.
        const int row = FindBarViewController::RowHeight;
        // The narrow bar gives each search field a line of its own above its controls.
        const int field = kind == FindBarDriver::BarKind::Narrow ? 2 * row : row;
        QWidget* view = b.controller().view();
        ASSERT_TRUE(b.container.isFindBarVisible());
        EXPECT_EQ(view->height(), field) << "the find row alone";
        EXPECT_EQ(b.content->geometry().top(), field);

        b.driver.setOperation(TextFinderOperation::Replace);
        QApplication::processEvents();
        EXPECT_EQ(view->height(), 2 * field) << "find and replace rows";
        EXPECT_EQ(b.content->geometry(), QRect(0, 2 * field, 600, 300 - 2 * field));

        b.controller().showProgress(true, 0.5, QStringLiteral("Searching"));
        QApplication::processEvents();
        EXPECT_EQ(view->height(), 2 * field + row) << "and the progress row while it shows";

        b.controller().showProgress(false, 0, {});
        b.driver.setOperation(TextFinderOperation::Find);
        QApplication::processEvents();
        EXPECT_EQ(view->height(), field) << "hidden rows take no room again";
        EXPECT_EQ(b.content->geometry().top(), field);
    }
}

TEST(FindBarViewController, TheOperationMenuListsTheRecentSearches)
{
    // The list is shared by all drivers, so a search left by an earlier test would show up here.
    FindBarDriver::setRecents({});
    Bar b(FindBarDriver::BarKind::Wide, QStringLiteral("alpha beta gamma"));
    const QStringList fixed { QStringLiteral("Find"), QStringLiteral("Replace"), QStringLiteral("-") };
    EXPECT_EQ(Bar::titles(b.operationMenu()), fixed + QStringList { QStringLiteral("[No Recent Searches]") });

    // Each word is followed by an action, which closes its entry; without one, the next text would
    // update the newest entry instead.
    for (const char* word : { "alpha", "beta", "gamma" }) {
        b.controller().findSearchField()->setText(QString::fromLatin1(word));
        b.driver.performAction(int(TextFinderAction::NextMatch));
    }
    // Options are changed before the fourth search, so its title must show the new ones while the
    // three older entries keep theirs.
    b.driver.setIgnoreCase(false);
    b.driver.setMatchingType(TextFinderMatchingType::RegularExpression);
    b.driver.setOperation(TextFinderOperation::Replace);
    b.controller().findSearchField()->setText(QStringLiteral("g.mma"));
    b.driver.performAction(int(TextFinderAction::NextMatch));
    const QStringList recent {
        QStringLiteral("[Recent Searches]"),
        QStringLiteral("    Replace \"g.mma\", Regular Expression, Match Case"),
        QStringLiteral("    Find \"gamma\", Contains, Ignore Case"),
        QStringLiteral("    Find \"beta\", Contains, Ignore Case"),
        QStringLiteral("    Find \"alpha\", Contains, Ignore Case"),
        QStringLiteral("-"),
        QStringLiteral("Clear Recent Searches"),
    };
    EXPECT_EQ(Bar::titles(b.operationMenu()), fixed + recent);

    // Picking a recent search loads it and searches.
    QAction* beta = b.operationMenu()->actions().at(6);
    // Find, Replace, the separator and the heading take 0 to 3, then g.mma, gamma and beta follow
    // at 4, 5 and 6.
    ASSERT_TRUE(beta->text().contains(QStringLiteral("beta")));
    beta->trigger();
    EXPECT_EQ(b.controller().findSearchField()->text(), QStringLiteral("beta"));
    EXPECT_EQ(b.driver.operation(), TextFinderOperation::Find);
    EXPECT_EQ(b.finder.matchingType(), TextFinderMatchingType::Contains);
    EXPECT_TRUE(b.finder.ignoreCase());
    // The match starts behind the five letters of alpha and a space, so at 6, and is four long.
    // The picked entry has also replaced the operation, matching type and case setting of the last
    // search.
    EXPECT_EQ(b.client.selection, QList<Range>({ Range(6, 4) }));
    EXPECT_TRUE(FindBarDriver::recents().first().searchString == QStringLiteral("beta")) << "moved to the front";

    b.operationMenu()->actions().last()->trigger();
    EXPECT_EQ(Bar::titles(b.operationMenu()), fixed + QStringList { QStringLiteral("[No Recent Searches]") });
}

TEST(FindBarDriver, TypingALongerTextUpdatesOneRecentSearchUntilAnActionRuns)
{
    FindBarDriver::setRecents({});
    Bar b(FindBarDriver::BarKind::Wide, QStringLiteral("foo food"));
    FindBarFieldEditor* field = b.controller().findSearchField();
    QTest::keyClicks(field, QStringLiteral("foo"));
    // f, fo and foo each update the one open entry.
    ASSERT_EQ(FindBarDriver::recents().size(), 1);
    EXPECT_EQ(FindBarDriver::recents().first().searchString, QStringLiteral("foo"));
    b.driver.performAction(int(TextFinderAction::NextMatch));
    QTest::keyClicks(field, QStringLiteral("d"));
    EXPECT_EQ(FindBarDriver::recents().size(), 2) << "after an action, typing starts a new entry";
    // Twelve different searches on top of foo and food make fourteen, more than the list keeps.
    for (int i = 0; i < 12; ++i) {
        field->setText(QStringLiteral("w%1").arg(i));
        b.driver.performAction(int(TextFinderAction::NextMatch));
    }
    EXPECT_EQ(FindBarDriver::recents().size(), FindBarDriver::MaximumRecents) << "the oldest are dropped";
    FindBarDriver::setRecents({});
}

TEST(FindBarViewController, DisablingReplaceHidesItsItemAndEndsReplacing)
{
    Bar b;
    b.driver.setOperation(TextFinderOperation::Replace);
    ASSERT_FALSE(b.controller().replaceView()->isHidden());
    b.driver.setReplaceEnabled(false);
    EXPECT_EQ(b.driver.operation(), TextFinderOperation::Find);
    EXPECT_TRUE(b.controller().replaceView()->isHidden());
    EXPECT_FALSE(Bar::titles(b.operationMenu()).contains(QStringLiteral("Replace")));
    b.driver.setOperation(TextFinderOperation::Replace);
    EXPECT_EQ(b.driver.operation(), TextFinderOperation::Find) << "replace stays forbidden";
    // One beep in all: disabling replace while it was in use made none, only the refused request
    // did.
    EXPECT_EQ(b.beeps, 1);
    b.driver.setReplaceEnabled(true);
    EXPECT_TRUE(Bar::titles(b.operationMenu()).contains(QStringLiteral("Replace")));
}

TEST(FindBarViewController, AnIgnoreCaseItemStandsInForADetachedButton)
{
    Bar b;
    // Opens the menu on each call, since the item comes and goes with the state of the button at
    // that moment. Null means that the menu has no such item.
    const auto ignoreCaseItem = [&]() -> QAction* {
        Q_EMIT b.matchingTypeMenu()->aboutToShow();
        for (QAction* item : b.matchingTypeMenu()->actions()) {
            if (item->property("tag").toInt() == FindBarViewController::IgnoreCaseItemTag)
                return item;
        }
        return nullptr;
    };
    EXPECT_FALSE(ignoreCaseItem()) << "the button fits";

    b.container.resize(230, 300);
    QApplication::processEvents();
    // Runs the layout at once, so the button's detached state is settled before the menu is
    // opened.
    qobject_cast<LayoutView*>(b.controller().findView())->performLayout();
    ASSERT_TRUE(LayoutSettings::detachedInLayoutView(b.controller().ignoreCaseButton()));
    QAction* item = ignoreCaseItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isChecked()) << "the finder ignores case";
    const QList<QAction*> items = b.matchingTypeMenu()->actions();
    // The item belongs directly before the one that ends the fixed items, so the action at the
    // next index must carry that tag.
    EXPECT_EQ(items.at(items.indexOf(item) + 1)->property("tag").toInt(), FindBarViewController::FixedItemsEndTag)
        << "just above the wrap-around item";
    item->trigger();
    EXPECT_FALSE(b.finder.ignoreCase());
    // Looked up again through a new opening, so the check mark is the refreshed one and not that
    // of the triggered action.
    EXPECT_FALSE(ignoreCaseItem()->isChecked());

    b.container.resize(700, 300);
    QApplication::processEvents();
    qobject_cast<LayoutView*>(b.controller().findView())->performLayout();
    EXPECT_FALSE(ignoreCaseItem()) << "widened again, the item is gone";
}

TEST(FindBarViewController, TheMatchingTypeMenuFollowsTheFinder)
{
    Bar b;
    const QStringList titles = Bar::titles(b.matchingTypeMenu());
    EXPECT_EQ(titles,
        QStringList({ QStringLiteral("Contains"), QStringLiteral("Regular Expression"), QStringLiteral("Full Word"),
            QStringLiteral("Starts With"), QStringLiteral("Ends With"), QStringLiteral("Flexible Whitespace"),
            QStringLiteral("-"), QStringLiteral("Wrap Around") }))
        << "titles missing from the Find menu come from the built-in ones";
    EXPECT_EQ(b.controller().matchingTypePopUp()->text(), QStringLiteral("Contains"));

    b.matchingTypeMenu()->actions().at(2)->trigger();
    EXPECT_EQ(b.finder.matchingType(), TextFinderMatchingType::FullWord);
    EXPECT_EQ(b.controller().matchingTypePopUp()->text(), QStringLiteral("Full Word"));

    b.finder.setSearchesOnlyIncrementally(true);
    // The finder was changed directly and not through the driver, so the controller is told to
    // update itself.
    b.controller().updateMatchingTypePopUp();
    EXPECT_FALSE(Bar::titles(b.matchingTypeMenu()).contains(QStringLiteral("Wrap Around")))
        << "a finder that searches only incrementally never wraps";

    QMenu menu;
    // Seven empty titles, one for each type below. populateMenu fills in the empty ones and writes
    // them back into this list: the type without a name gets "Matching Type 7".
    QList<QString> none(7);
    using T = TextFinderMatchingType;
    b.driver.populateMenu(
        &menu, 0, { T::Contains, T::RegularExpression, T::FullWord, T::StartsWith, T::EndsWith, T::FlexibleWhitespace, T(7) },
        none);
    // The six named types take positions 0 to 5, the separator 6, and T(7) comes after it.
    EXPECT_TRUE(menu.actions().at(6)->isSeparator()) << "a separator before the first type above 5";
    EXPECT_EQ(none.at(6), QStringLiteral("Matching Type 7"));
}

TEST(FindBarViewController, PreviousAndNextRunTheirActions)
{
    Bar b(FindBarDriver::BarKind::Wide, QStringLiteral("ab ab ab"));
    b.controller().findSearchField()->setText(QStringLiteral("ab"));
    using A = TextFinderAction;
    // A control with one segment: segment 0 must run its own action here, not count as "previous"
    // as it does in the pair.
    FindBarSegmentedControl single({ { QStringLiteral(">"), int(A::NextMatch), {} } });
    const struct {
        const char* name;
        const FindBarSegmentedControl* control;
        int segment;
        Qt::KeyboardModifiers modifiers;
        A expected;
    } cases[] = {
        { "previous", b.controller().previousNextControl(), 0, Qt::NoModifier, A::PreviousMatch },
        { "next", b.controller().previousNextControl(), 1, Qt::NoModifier, A::NextMatch },
        { "Alt-click on previous", b.controller().previousNextControl(), 0, Qt::AltModifier, A::FindAndSelectPrevious },
        { "Alt-click on next", b.controller().previousNextControl(), 1, Qt::AltModifier, A::FindAndSelectNext },
        { "Shift-click on previous", b.controller().previousNextControl(), 0, Qt::ShiftModifier, A::FindAndSelectPrevious },
        { "a single segment", &single, 0, Qt::NoModifier, A::NextMatch },
    };
    for (const auto& c : cases) {
        // The client's list only grows, so it is emptied for each case; the exact comparison then
        // also rules out a second action.
        b.client.actions.clear();
        b.controller().previousNextSegmentedControlClicked(c.control, c.segment, c.modifiers);
        EXPECT_EQ(b.client.actions, QList<int>({ int(c.expected) })) << c.name;
    }
    // A real click carries its modifiers to the action.
    b.client.actions.clear();
    QTest::mouseClick(b.controller().previousNextControl()->button(0), Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(b.client.actions, QList<int>({ int(A::FindAndSelectPrevious) }));
}

TEST(FindBarViewController, AnEmptyLabelWaitsForAnotherOneWhileTextIsTyped)
{
    Bar b;
    FindBarFieldEditor* field = b.controller().findSearchField();
    field->setText(QStringLiteral("foo"));
    b.controller().setLabel(QStringLiteral("3 matches"));
    EXPECT_EQ(field->label(), QStringLiteral("3 matches"));

    // While the field holds text, an empty label is held back for LabelClearDelay and the old one
    // stays.
    b.controller().setLabel(QString());
    EXPECT_EQ(field->label(), QStringLiteral("3 matches")) << "the count does not flicker away";
    b.controller().setLabel(QStringLiteral("2 matches"));
    // Twice the delay, so a clearing that was still pending would have happened by now.
    QTest::qWait(FindBarViewController::LabelClearDelay * 2);
    EXPECT_EQ(field->label(), QStringLiteral("2 matches")) << "a label that came in time stays";

    b.controller().setLabel(QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->label().isEmpty(); }, FindBarViewController::LabelClearDelay + 10000))
        << "with nothing else in 0.1 s, the label goes";

    b.controller().setLabel(QStringLiteral("1 match"));
    field->setText(QString());
    b.controller().setLabel(QString());
    EXPECT_EQ(field->label(), QString()) << "with the field emptied, at once";
}

TEST(FindBarViewController, TheProgressRowShowsAFractionOrSpins)
{
    Bar b;
    // A negative fraction stands for an unknown length and sets the maximum to 0, which Qt
    // progress bars show as busy.
    b.controller().showProgress(true, -1, QStringLiteral("Reading"));
    EXPECT_FALSE(b.controller().progressView()->isHidden());
    EXPECT_EQ(b.controller().progressIndicator()->maximum(), 0) << "indeterminate";
    EXPECT_EQ(b.controller().progressLabel()->text(), QStringLiteral("Reading"));
    b.controller().showProgress(true, 0.25, QStringLiteral("Searching"));
    EXPECT_EQ(b.controller().progressIndicator()->maximum(), 100);
    // The fraction is scaled to hundredths: 0.25 gives 25 of 100.
    EXPECT_EQ(b.controller().progressIndicator()->value(), 25);
    b.controller().showProgress(false, 0.25, QStringLiteral("ignored"));
    EXPECT_TRUE(b.controller().progressView()->isHidden());
    EXPECT_EQ(b.controller().progressLabel()->text(), QStringLiteral("Searching")) << "the label text stays";
}

TEST(FindBarFieldEditor, ReturnSearchesOnceWhenTheFinderDoesNotSearchAutomatically)
{
    Bar b(FindBarDriver::BarKind::Narrow, QStringLiteral("x ab ab"));
    // With automatic search off, typing changes only the field, and the selection stays empty at
    // the start until Return.
    b.driver.setSearchesAutomatically(false);
    FindBarFieldEditor* field = b.controller().findSearchField();
    QTest::keyClicks(field, QStringLiteral("ab"));
    EXPECT_EQ(b.client.selection, QList<Range>({ Range(0, 0) })) << "typing alone does not search";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("ab")) << "no line break";
    EXPECT_EQ(b.client.selection, QList<Range>({ Range(2, 2) })) << "one search";
    QTest::keyClick(field, Qt::Key_Return);
    // The second ab lies at 5, so a move to the next match would give (5, 2).
    EXPECT_EQ(b.client.selection, QList<Range>({ Range(2, 2) })) << "the current match again, not the next";
}

TEST(FindBarFieldEditor, KeysOfTheFieldsMoveBetweenFieldsAndTheContent)
{
    Bar b(FindBarDriver::BarKind::Wide, QStringLiteral("ab ab"));
    // A widget has the focus only in an active window, and activation may take a while, hence the
    // wait below.
    b.container.activateWindow();
    FindBarFieldEditor* find = b.controller().findSearchField();
    FindBarFieldEditor* replace = b.controller().replaceField();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find->hasFocus(); }));
    b.driver.setOperation(TextFinderOperation::Replace);
    QTest::keyClick(find, Qt::Key_Tab);
    EXPECT_TRUE(replace->hasFocus()) << "Tab goes to the replace field";
    QTest::keyClick(replace, Qt::Key_Backtab);
    EXPECT_TRUE(find->hasFocus()) << "Shift-Tab comes back";
    // Going back to Find hides the replace row, so Tab has to pass over its field.
    b.driver.setOperation(TextFinderOperation::Find);
    QTest::keyClick(find, Qt::Key_Tab);
    EXPECT_TRUE(b.content->hasFocus()) << "without the replace row Tab goes to the content";

    // The focus sits in the content by now; the show action brings it back to the find field.
    b.driver.performAction(int(TextFinderAction::ShowFindInterface));
    ASSERT_TRUE(find->hasFocus());
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_FALSE(b.container.isFindBarVisible()) << "Escape hides the bar";
    EXPECT_FALSE(b.driver.isFindBarVisible());
    EXPECT_TRUE(b.content->hasFocus()) << "and gives the focus back";
}

} // namespace
