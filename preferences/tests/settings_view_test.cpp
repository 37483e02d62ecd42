/*
 * Checks how a settings view turns a list of items into rows of widgets, and how edits travel
 * between the two. Items are built from dictionaries, handed over with setItems, and their widgets
 * are then found through viewForItem or the list of rows. Identifier paths drive the layout: in
 * "text/Editing/Wrap" the second component serves as category or header. The tests set layout
 * options and the delegate before setItems. The widgets are real ones, so a Qt application object
 * has to exist.
 */
#include "platform/user_defaults.h"
#include "platform/user_defaults_controller.h"
#include "preferences/settings_item.h"
#include "preferences/settings_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace qv {
namespace {

// Items built from dictionaries and owned by the test.
struct ItemSet {
    // The items become children of the owner and are deleted with it. The tests declare the set
    // before the view, so the view is destroyed first, while its items still exist.
    QList<SettingsItem*> add(const QVariantList& dictionaries)
    {
        QList<SettingsItem*> made;
        for (const QVariant& d : dictionaries)
            made.append(new SettingsItem(d.toMap(), &owner));
        return made;
    }
    QObject owner;
};

// The type is stated outright, so a row made from this does not depend on the item inferring it.
QVariantMap boolean(const QString& identifier, const QString& title, bool value = true)
{
    return { { "identifier", identifier }, { "title", title }, { "type", "boolean" }, { "value", value } };
}

QList<QWidget*> rowControls(const QList<QWidget*>& row, bool withLabels = false)
{
    QList<QWidget*> controls;
    for (QWidget* w : row)
        if (withLabels || !qobject_cast<QLabel*>(w))
            controls.append(w);
    return controls;
}

TEST(SettingsView, SegmentsOnlyForTwoToSixCategories)
{
    struct Case {
        int categories;
        bool segmented;
    } const cases[] = { { 1, false }, { 2, true }, { 6, true }, { 7, false } };
    // The cases sit on both sides of each limit: 1 and 7 categories give no segmented control, 2
    // and 6 do.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.categories);
        ItemSet items;
        QVariantList dictionaries;
        const char* names[] = { "editing", "files", "indentation", "wrapping", "fonts", "spelling", "colors" };
        // The second path component differs for each item, so each one opens a category of its
        // own. The tab shows it capitalised, "editing" as "Editing".
        for (int i = 0; i < c.categories; ++i)
            dictionaries.append(boolean(QStringLiteral("text/%1/group/Key%2").arg(names[i]).arg(i), "Check"));
        SettingsView view;
        view.setItems(items.add(dictionaries));
        ASSERT_EQ(view.categorySegmentedControl() != nullptr, c.segmented);
        if (c.segmented) {
            EXPECT_EQ(view.categorySegmentedControl()->count(), c.categories);
            EXPECT_EQ(view.categorySegmentedControl()->tabText(0), "Editing");
            // Only the selected category's rows are built.
            EXPECT_EQ(view.rows().size(), 1);
        }
    }
}

TEST(SettingsView, PlaceholderTitleGivesOneRowWithFieldStepperAndTrailingLabel)
{
    ItemSet items;
    // The child has no title of its own, which lets its field and stepper take the place of "%@"
    // in the parent's title. The text before the mark goes to the check box and the text after it
    // to a label, so the row has four widgets.
    QVariantMap number { { "type", "number" }, { "value", 80 }, { "min", 1 }, { "max", 500 } };
    QVariantMap guide = boolean("text/Editing/ShowPageGuide", "Show page guide at column %@ wide");
    guide.insert("children", QVariantList { number });
    SettingsView view;
    // With categories off, the path component "Editing" appears as the header "Editing:" beside
    // the rows instead of as a segment.
    view.setShowsCategories(false);
    view.setItems(items.add({ guide }));
    ASSERT_EQ(view.rows().size(), 1);
    const QList<QWidget*> row = view.rows().first();
    ASSERT_EQ(row.size(), 4);
    EXPECT_EQ(qobject_cast<QCheckBox*>(row[0])->text(), "Show page guide at column");
    EXPECT_EQ(qobject_cast<QLineEdit*>(row[1])->text(), "80");
    EXPECT_NE(qobject_cast<SettingsStepper*>(row[2]), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(row[3])->text(), "wide");
    ASSERT_EQ(view.headerLabels().size(), 1);
    EXPECT_EQ(view.headerLabels().first()->text(), "Editing:");
}

// Steps of a fractional size add up to the numbers a user reads, not to their binary neighbours.
TEST(SettingsView, FractionalStepsKeepTheStepsDecimals)
{
    SettingsStepper stepper;
    // The range holds each start and end value below, so no step is cut off at a limit.
    stepper.setRange(0.5, 3);
    for (const auto& [step, start, steps, expected] : { std::tuple { 0.05, 1.0, 12, 1.6 }, std::tuple { 0.1, 0.5, 7, 1.2 },
             std::tuple { 1.0, 1.0, 1, 2.0 } }) {
        stepper.setStep(step);
        stepper.setValue(start);
        for (int i = 0; i < steps; ++i)
            stepper.stepBy(1);
        // Seventeen significant digits tell any two different doubles apart. Twelve plain
        // additions of 0.05 to 1.0 may end a few units off in the last place, and such a sum would
        // print differently from 1.6.
        EXPECT_EQ(QString::number(stepper.value(), 'g', 17), QString::number(expected, 'g', 17)) << step;
    }
}

TEST(SettingsView, SingleRowPacksUntilTheWidthLimit)
{
    // Three short check boxes fit in one row; twelve have to be broken over several.
    for (int count : { 3, 12 }) {
        SCOPED_TRACE(count);
        ItemSet items;
        QVariantList dictionaries;
        for (int i = 0; i < count; ++i)
            dictionaries.append(boolean(QStringLiteral("font/Key%1").arg(i), QStringLiteral("Option %1").arg(i)));
        SettingsView view;
        view.setSingleRow(true);
        view.setItems(items.add(dictionaries));
        // Holds the size of the fullest row. With twelve items it must stay below twelve, which
        // shows that a break took place.
        int packed = 0;
        for (const QList<QWidget*>& row : view.rows()) {
            int width = 0;
            // Adds up the size hints of the widgets alone, without the spacing between them, so
            // the sum is a lower bound of the space the row takes.
            for (QWidget* w : row)
                width += w->sizeHint().width();
            EXPECT_LE(width, SettingsView::MaximumPackedRowWidth);
            packed = std::max(packed, int(row.size()));
        }
        if (count == 3)
            EXPECT_EQ(view.rows().first().size(), 3);
        else
            EXPECT_LT(packed, count);
    }
}

TEST(SettingsView, ParentCheckBoxOffDisablesAndUnchecksDependents)
{
    ItemSet items;
    QVariantMap parent = boolean("text/Editing/AutoPair", "Insert closing brackets");
    // One dependent starts on and the other off, so that restoring them can be told from simply
    // checking both.
    parent.insert("children",
        QVariantList {
            boolean("text/Editing/Quotes", "Quotes", true), boolean("text/Editing/Braces", "Braces", false) });
    QList<SettingsItem*> made = items.add({ parent });
    SettingsView view;
    view.setItems(made);
    SettingsItem* quotes = made.first()->children().first();
    auto* parentBox = qobject_cast<QCheckBox*>(view.viewForItem(made.first()));
    auto* quotesBox = qobject_cast<QCheckBox*>(view.viewForItem(quotes));
    ASSERT_TRUE(parentBox && quotesBox);
    EXPECT_TRUE(quotesBox->isEnabled());
    EXPECT_TRUE(quotesBox->isChecked());

    // The click changes the parent's value and the look of its dependents. The dependents' own
    // values stay as they are, and the box must be drawn from them again when the parent comes
    // back on.
    parentBox->click();
    EXPECT_FALSE(made.first()->value().toBool());
    EXPECT_FALSE(quotesBox->isEnabled());
    EXPECT_FALSE(quotesBox->isChecked());
    EXPECT_TRUE(quotes->value().toBool()); // its own value is kept

    parentBox->click();
    EXPECT_TRUE(quotesBox->isEnabled());
    EXPECT_TRUE(quotesBox->isChecked());
    // "Braces" was off from the start and stays off: each box returns to its item's own value.
    EXPECT_FALSE(qobject_cast<QCheckBox*>(view.viewForItem(made.first()->children()[1]))->isChecked());
}

TEST(SettingsView, UnavailableItemIsAbsentWithItsChildren)
{
    // Tests are found by name, so they are registered before setItems needs them. A name without a
    // registered test, such as "noSuchTest:", counts as not available.
    SettingsView::registerAvailabilityTest("isNeverAvailable:", [](const SettingsItem&) { return false; });
    SettingsView::registerAvailabilityTest("isAlwaysAvailable:", [](const SettingsItem&) { return true; });
    ItemSet items;
    QVariantMap hidden = boolean("text/A/Hidden", "Hidden");
    hidden.insert("availability", "isNeverAvailable:");
    // The child sets no condition itself and is left out only because its parent is. It still
    // exists as an item; what is missing is its widget, so viewForItem gives null.
    hidden.insert("children", QVariantList { boolean("text/A/Child", "Child") });
    QVariantMap shown = boolean("text/A/Shown", "Shown");
    shown.insert("availability", "isAlwaysAvailable:");
    QVariantMap unknown = boolean("text/A/Unknown", "Unknown");
    unknown.insert("availability", "noSuchTest:");
    QList<SettingsItem*> made = items.add({ hidden, shown, unknown });
    SettingsView view;
    view.setItems(made);
    EXPECT_EQ(view.viewForItem(made[0]), nullptr);
    EXPECT_EQ(view.viewForItem(made[0]->children().first()), nullptr);
    EXPECT_NE(view.viewForItem(made[1]), nullptr);
    EXPECT_EQ(view.viewForItem(made[2]), nullptr);
}

struct Recorder : SettingsViewDelegate {
    // Reads the value from the item during the call, so the item has to be updated before the
    // delegate is told.
    void settingsViewDidChangeItem(SettingsView*, SettingsItem* item) override { changes.append(item->value()); }
    QVariantList changes;
};

TEST(SettingsView, TypingReportsEveryChangeAndPopUpsSeparateTheirGroups)
{
    ItemSet items;
    QVariantMap text { { "identifier", "general/Files/Name" }, { "title", "Name:" }, { "type", "string" },
        { "value", "" } };
    // The options are a list of lists here, one inner list for each group, and no type is given,
    // so the item infers it from the options.
    QVariantMap choice { { "identifier", "general/Files/Mode" }, { "title", "Mode" }, { "value", 2 },
        { "options",
            QVariantList { QVariantList { QVariantMap { { "title", "One" }, { "value", 1 } } },
                QVariantList { QVariantMap { { "title", "Two" }, { "value", 2 } } } } } };
    QList<SettingsItem*> made = items.add({ text, choice });
    Recorder recorder;
    SettingsView view;
    view.setDelegate(&recorder);
    view.setItems(made);
    auto* field = qobject_cast<QLineEdit*>(view.viewForItem(made[0]));
    ASSERT_NE(field, nullptr);
    // Each key press is a change of its own: first "a", then "ab". A field that reported at the
    // end of editing would give one entry or none.
    QTest::keyClicks(field, "ab");
    EXPECT_EQ(recorder.changes, QVariantList({ "a", "ab" }));
    EXPECT_EQ(made[0]->value(), "ab");

    auto* popUp = qobject_cast<SettingsPopUpButton*>(view.viewForItem(made[1]));
    ASSERT_NE(popUp, nullptr);
    // The selected object is the value of the option, not its position: the value 2 belongs to the
    // third entry, after "One" and the separator.
    EXPECT_EQ(popUp->selectedObject(), 2);
    EXPECT_EQ(popUp->comboBox()->count(), 3); // a separator between the groups
    // A change made on the item rather than by the user must reach the pop-up as well.
    made[1]->setValue(1);
    EXPECT_EQ(popUp->selectedObject(), 1);
}

TEST(SettingsView, NavigationSelectsTheCategoryOfThePrefix)
{
    ItemSet items;
    // The categories appear in the order of the items, so "x" is the third segment, index 2.
    QList<SettingsItem*> made = items.add(
        { boolean("text/editing/a/A", "A"), boolean("text/indentation/b/B", "B"), boolean("text/x/c/C", "C") });
    SettingsView view;
    view.setItems(made);
    ASSERT_NE(view.categorySegmentedControl(), nullptr);
    // The prefix reaches past the category to the group, yet it is enough to select the segment.
    // Rows of the category left behind are gone, which is why the first item has no widget
    // afterwards.
    view.navigateToIdentifierPrefix("text/x/c");
    EXPECT_EQ(view.categorySegmentedControl()->currentIndex(), 2);
    EXPECT_NE(view.viewForItem(made[2]), nullptr);
    EXPECT_EQ(view.viewForItem(made[0]), nullptr);
}

TEST(SettingsView, AnItemWithoutTypeIsAnError)
{
    ItemSet items;
    // Without a type, value, action or options there is nothing to infer from. The view throws
    // rather than skip the item.
    QList<SettingsItem*> made = items.add({ QVariantMap { { "identifier", "a/b/C" } } });
    SettingsView view;
    EXPECT_THROW(view.setItems(made), std::logic_error);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(SettingsView, TitledPopUpChildAndInformativeTextKeepRowsOfTheirOwn)
{
    ItemSet items;
    // Unlike the number behind "%@", this child has a title, so it gets a row with its own label.
    // The informative text of the parent comes after the children, as the third row.
    QVariantMap mode { { "title", "Mode" }, { "value", 1 },
        { "options", QVariantList { QVariantMap { { "title", "One" }, { "value", 1 } } } } };
    QVariantMap parent = boolean("text/Editing/Wrap", "Wrap lines");
    parent.insert("informativeText", "Long lines continue on the next line.");
    parent.insert("children", QVariantList { mode });
    QList<SettingsItem*> made = items.add({ parent });
    SettingsView view;
    view.setShowsCategories(false);
    view.setItems(made);
    const QList<QList<QWidget*>> rows = view.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_NE(qobject_cast<QCheckBox*>(rows[0].first()), nullptr);
    ASSERT_EQ(rows[1].size(), 2); // the inline label "Mode" and the pop-up
    EXPECT_EQ(qobject_cast<QLabel*>(rows[1][0])->text(), "Mode");
    EXPECT_NE(qobject_cast<SettingsPopUpButton*>(rows[1][1]), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(rows[2].first())->text(), "Long lines continue on the next line.");
    // Nested rows are indented past the parent's row.
    view.resize(view.sizeHint());
    // The window is shown so that the layout has placed the widgets; before that their positions
    // could not be compared.
    view.show();
    EXPECT_GT(rows[1][0]->mapTo(&view, QPoint()).x(), rows[0][0]->mapTo(&view, QPoint()).x());
}

TEST(SettingsView, PopoverShowsTheItemsInATransientWindow)
{
    ItemSet items;
    QList<SettingsItem*> made = items.add({ boolean("find/IgnoreCase", "Ignore case") });
    QWidget anchor;
    anchor.show();
    // The caller keeps the items and gets back the view, whose window is the popover itself.
    SettingsView* view = SettingsView::displayPopoverWithSettings(made, "Options", QRect(10, 10, 20, 20), &anchor);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->window()->isVisible());
    // Qt::Popup shares bits with Qt::Window, and testFlag asks for all of them, so an ordinary
    // window does not pass.
    EXPECT_TRUE(view->window()->windowFlags().testFlag(Qt::Popup));
    EXPECT_NE(view->viewForItem(made.first()), nullptr);
    // An open popup takes the mouse and keyboard input of the application, so it is closed here.
    view->window()->close();
}

} // namespace
} // namespace qv
