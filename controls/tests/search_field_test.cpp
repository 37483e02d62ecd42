/*
 * Checks what the search field shows as its text, focus and mode change, then the small progress
 * indicator. The fixture puts a search field and a plain line edit into one active window, and
 * moving the focus between them starts and ends editing. The embedded buttons are inspected and
 * clicked as numbered segments, whose titles depend on whether the field is being edited and holds
 * text. Find mode replaces the field's contents for a while and has to give them back when it
 * ends.
 */
#include "controls/search_field.h"
#include "controls/small_progress_indicator.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The second line edit exists so that the focus has somewhere to go when editing ends.
class SearchFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 60);
        field = new SearchField(&window);
        field->setGeometry(10, 10, 250, 22);
        other = new QLineEdit(&window);
        other->setGeometry(10, 35, 100, 20);
        window.show();
        // Focus takes effect only in an active window, and the tests depend on it through edit and
        // endEditing.
        QApplication::setActiveWindow(&window);
    }
    void edit() { field->setFocus(); }
    void endEditing() { other->setFocus(); }
    QWidget window;
    SearchField* field = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(SearchFieldTest, ButtonOnlyWhileNonEmptyAndEditing)
{
    field->setSearchButtonText(QStringLiteral("Search"));
    field->setOnlyShowSearchButtonWhenNonEmptyAndEditing(true);
    edit();
    // Editing alone is not enough to bring up the button, since the field is still empty.
    EXPECT_TRUE(field->segmentTitles().isEmpty());
    QTest::keyClicks(field, QStringLiteral("a"));
    EXPECT_EQ(field->segmentTitles(), QStringList { QStringLiteral("Search") });
    EXPECT_TRUE(field->isSegmentEnabled(0));
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    // Clicking the button is reported as if Return had been pressed, so users of the field need to
    // handle only that one signal.
    field->clickSegment(0);
    EXPECT_EQ(returns.count(), 1);
    field->clear();
    endEditing();
    EXPECT_TRUE(field->segmentTitles().isEmpty());
}

// The button and labels that come with typing neither cover the clear button nor raise the minimum width,
// which would widen the layout the field is in (the browser's sidebar) as the user types.
TEST_F(SearchFieldTest, TheButtonLeavesTheClearButtonAndTheMinimumWidthAlone)
{
    field->setSearchButtonText(QStringLiteral("Search..."));
    field->setOnlyShowSearchButtonWhenNonEmptyAndEditing(true);
    field->setSearchLabel(QStringLiteral("Filter"));
    // Measured with the label and button title already set but before typing, so the only
    // difference at the later comparison is what typing and the results label bring in.
    const int minimum = field->minimumSizeHint().width();
    edit();
    QTest::keyClicks(field, QStringLiteral("some text"));
    field->setFindResultsLabel(QStringLiteral("12 of 40"));
    ASSERT_EQ(field->segmentTitles(), QStringList { QStringLiteral("Search...") });
    EXPECT_EQ(field->minimumSizeHint().width(), minimum);
    QToolButton* search = nullptr;
    QToolButton* clear = nullptr;
    // The search covers nested children too. The search button is recognised by its title, and of
    // the remaining ones only a direct child of the field is taken as the clear button.
    for (QToolButton* button : field->findChildren<QToolButton*>()) {
        if (button->text() == QStringLiteral("Search..."))
            search = button;
        else if (button->parentWidget() == field)
            clear = button;
    }
    ASSERT_TRUE(search && clear);
    // The button's own geometry is relative to its parent, which need not be the field, so its
    // origin is mapped to make it comparable with the clear button's.
    const QRect searchArea(search->mapTo(field, QPoint()), search->size());
    EXPECT_LE(searchArea.right(), clear->geometry().left());
}

TEST_F(SearchFieldTest, FindModeSwitchesBetweenDoneAndArrows)
{
    // Text and placeholder are set beforehand because find mode must empty both and bring them
    // back at the end.
    field->setText(QStringLiteral("before"));
    field->setPlaceholder(QStringLiteral("Filter"));
    edit();
    field->setTextFindModeEnabled(true);
    EXPECT_EQ(field->searchLabel(), QStringLiteral("Find"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->placeholder().isEmpty());
    EXPECT_EQ(field->segmentTitles(), QStringList { QStringLiteral("Done") });
    EXPECT_TRUE(field->isSegmentEnabled(0));

    QTest::keyClicks(field, QStringLiteral("x"));
    // The first character turns the single Done segment into two arrows, so the same index means
    // something different before and after typing.
    EXPECT_EQ(field->segmentTitles(), (QStringList { QStringLiteral("Find Previous"), QStringLiteral("Find Next") }));
    QSignalSpy actions(field, &SearchField::performTextFinderAction);
    field->clickSegment(0);
    field->clickSegment(1);
    // The count is asserted first because the lines below index into the recorded signals.
    ASSERT_EQ(actions.count(), 2);
    EXPECT_EQ(actions[0][0].toInt(), SearchField::PreviousMatch);
    EXPECT_EQ(actions[1][0].toInt(), SearchField::NextMatch);

    field->setFindResultsLabel(QStringLiteral("3 of 7"));
    // The label text is given a leading space, which is absent from the string passed in.
    EXPECT_EQ(field->findResultsLabelText(), QStringLiteral(" 3 of 7"));
    field->clear();
    EXPECT_TRUE(field->findResultsLabelText().isEmpty()); // only while the field holds text
    EXPECT_EQ(field->segmentTitles(), QStringList { QStringLiteral("Done") });
    endEditing();
    EXPECT_TRUE(field->segmentTitles().isEmpty());

    edit();
    field->setTextFindModeEnabled(false);
    EXPECT_EQ(field->text(), QStringLiteral("before"));
    // The restored text is fully selected, so typing replaces it. The find text, the results label
    // and the "Find" label are gone by then.
    EXPECT_EQ(field->selectedText(), QStringLiteral("before"));
    EXPECT_EQ(field->placeholder(), QStringLiteral("Filter"));
    EXPECT_TRUE(field->searchLabel().isEmpty());
    EXPECT_TRUE(field->findResultsLabelText().isEmpty());
}

TEST_F(SearchFieldTest, GeneralPurposeLabelAlwaysShows)
{
    field->setGeneralPurposeLabel(QStringLiteral("12 files"));
    // Unlike the find results, this label appears while the field is empty and not being edited.
    EXPECT_EQ(field->generalPurposeLabelText(), QStringLiteral(" 12 files"));
}

TEST_F(SearchFieldTest, DisablingEmptiesAndDimsAndEnablingRestoresThePlaceholderOnly)
{
    field->setPlaceholder(QStringLiteral("Filter"));
    // This text is dropped for good when the field is disabled, whereas the placeholder is kept
    // aside and returns on enabling.
    field->setText(QStringLiteral("abc"));
    field->setEnabled(false);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->placeholder().isEmpty());
    EXPECT_DOUBLE_EQ(field->alpha(), 0.8);
    field->setEnabled(true);
    EXPECT_EQ(field->placeholder(), QStringLiteral("Filter"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_DOUBLE_EQ(field->alpha(), 1.0);
}

TEST(SmallProgressIndicator, OneStopEndsAnyNumberOfStarts)
{
    QWidget window;
    auto* indicator = new SmallProgressIndicator(&window);
    window.show();
    EXPECT_FALSE(indicator->isVisible());
    indicator->startAnimating();
    indicator->startAnimating();
    EXPECT_TRUE(indicator->isVisible());
    // Starts are not counted: after two of them a single stop ends the animation and hides the
    // indicator.
    indicator->stopAnimating();
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_FALSE(indicator->isVisible());
    // The setting takes effect at once, so the stopped indicator reappears without another start.
    indicator->setHidesWhenStopped(false);
    EXPECT_TRUE(indicator->isVisible());
}

} // namespace
} // namespace qv
