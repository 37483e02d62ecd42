/*
 * Checks how the items of an editor bar measure themselves and react to input: text labels, status
 * icons, embedded views and pop-up buttons. The width tests compare requiredWidth() with sums of
 * text, margins and icon space, and use signal spies to show that an unchanged string asks for no
 * new layout. The pop-up tests open real menus and follow an entry from its trigger to the action
 * callback, the selection and the title. They also pin down which menu object the button shows,
 * since that differs between the ordinary and the independent mode.
 */
#include "controls/editor_bar.h"
#include "controls/small_progress_indicator.h"
#include "editor/document/label_editor_bar_item.h"
#include "editor/document/pop_up_button_editor_bar_item.h"

#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

QMenu* menuWithTitles(const QStringList& titles, QObject* owner)
{
    auto* menu = new QMenu();
    // The menu has no parent. The owner's destroyed signal comes from the QObject base destructor,
    // so the menu is still valid while the item's own destructor runs.
    QObject::connect(owner, &QObject::destroyed, menu, &QObject::deleteLater);
    for (const QString& title : titles) {
        QAction* action = menu->addAction(title);
        // setChecked() has no effect on an action that is not checkable, so the check mark tests
        // below depend on this.
        action->setCheckable(true);
    }
    return menu;
}

TEST(LabelEditorBarItem, RequiredWidthIsTextAndMarginsRoundedUp)
{
    // 10 + 40.3 + 10 is 60.3 and rounds up to 61, while an exact 60 must stay 60 and gain no spare
    // pixel.
    EXPECT_EQ(LabelEditorBarItem::requiredWidthForText(10, 40.3, 10), 61);
    EXPECT_EQ(LabelEditorBarItem::requiredWidthForText(10, 40, 10), 60);

    LabelEditorBarItem label;
    label.setString(QStringLiteral("Line 3, Character 5"));
    EXPECT_GT(label.stringSize().width(), 0);
    EXPECT_EQ(label.requiredWidth(), std::ceil(10 + label.stringSize().width() + 10));
}

TEST(LabelEditorBarItem, TheSameStringAgainDoesNotAskForALayout)
{
    EditorBar bar;
    auto* label = new LabelEditorBarItem;
    bar.addItem(label);
    label->setString(QStringLiteral("10 Characters"));
    // The spy is attached after the first string is set, so the layout request from that string is
    // not counted.
    QSignalSpy spy(label, &EditorBarItem::requiredWidthChanged);
    label->setString(QStringLiteral("10 Characters"));
    EXPECT_EQ(spy.count(), 0);
    label->setString(QStringLiteral("1 Character"));
    EXPECT_EQ(spy.count(), 1);
}

TEST(StatusIconEditorBarItem, HiddenRequiresNothingAndShownAddsTheIcon)
{
    LabelEditorBarItem label;
    StatusIconEditorBarItem status;
    // The cast gives both list elements one pointer type; without it the type of the braced list
    // could not be deduced.
    for (LabelEditorBarItem* item : { &label, static_cast<LabelEditorBarItem*>(&status) })
        item->setString(QStringLiteral("Running..."));
    status.setHidden(true);
    EXPECT_EQ(status.requiredWidth(), 0);
    status.setHidden(false);
    EXPECT_EQ(status.requiredWidth(), label.requiredWidth() + 21);
}

TEST(StatusIconEditorBarItem, StatusMovesBetweenSpinnerAndIcon)
{
    StatusIconEditorBarItem item;
    item.resize(200, 22);
    struct Step {
        int status;
        bool spinning;
        QString image;
    };
    // The order matters: status 1 follows an icon each time and is followed by one, so the spinner
    // has to start, stop and start again. Statuses 7 and 0 show neither spinner nor icon.
    const Step steps[] = {
        { 7, false, QString() },
        { 3, false, QStringLiteral("error") },
        { 1, true, QString() },
        { 2, false, QStringLiteral("success") },
        { 1, true, QString() },
        { 6, false, QStringLiteral("paused") },
        { 0, false, QString() },
    };
    for (const Step& step : steps) {
        item.setStatus(step.status);
        // The indicator may be null, which counts as not spinning.
        const bool spinning = item.progressIndicator() && item.progressIndicator()->isAnimating();
        EXPECT_EQ(spinning, step.spinning) << step.status;
        EXPECT_EQ(StatusIconEditorBarItem::imageKindForStatus(item.status()), step.image) << step.status;
    }
}

TEST(StatusIconEditorBarItem, OnlyAnActiveIconTakesClicksAndAStatusDropsTheAction)
{
    StatusIconEditorBarItem item;
    item.resize(200, 22);
    item.setStatus(3);
    bool available = false;
    int performed = 0;
    // Set after setStatus(3), because a change of status drops the block. Called with ask true it
    // only reports whether a click would be taken; only a call with false counts as performed.
    item.setActionBlock([&](bool ask) {
        if (ask)
            return available;
        ++performed;
        return true;
    });
    const QPoint icon = item.iconRect().center().toPoint();
    QTest::mousePress(&item, Qt::LeftButton, {}, icon);
    EXPECT_FALSE(item.isPressed());
    QTest::mouseRelease(&item, Qt::LeftButton, {}, icon);
    EXPECT_EQ(performed, 0);

    available = true;
    // A press on the icon arms the item, but the action runs only if the release is on the icon
    // too. The first release, at x 190, leaves the count at 0; the second press and release bring
    // it to 1.
    QTest::mousePress(&item, Qt::LeftButton, {}, icon);
    EXPECT_TRUE(item.isPressed());
    QTest::mouseRelease(&item, Qt::LeftButton, {}, QPoint(190, 11)); // released outside the icon
    EXPECT_EQ(performed, 0);
    QTest::mousePress(&item, Qt::LeftButton, {}, icon);
    QTest::mouseRelease(&item, Qt::LeftButton, {}, icon);
    EXPECT_EQ(performed, 1);

    item.setStatus(2);
    EXPECT_FALSE(item.hasActionBlock());
}

TEST(ViewEditorBarItem, RequiredWidthFollowsTheView)
{
    ViewEditorBarItem item;
    item.show(); // a hidden view defers its resize events
    auto* view = new QWidget;
    view->resize(32, 20);
    item.setView(view);
    const double before = item.requiredWidth();
    // The view's 32 plus 10 on either side gives 52. Widening the view to 42 makes it 62, and
    // moving its origin to x 4 adds those 4 as well, giving 66.
    EXPECT_EQ(before, 32 + 10 + 10);
    view->resize(42, 20);
    EXPECT_EQ(item.requiredWidth(), before + 10);
    item.setViewOrigin(QPointF(4, 0));
    EXPECT_EQ(item.requiredWidth(), before + 14);
}

TEST(PopUpButtonEditorBarItem, AWideTitleIsCappedAt350)
{
    PopUpButtonEditorBarItem item;
    QFont font;
    font.setPixelSize(40);
    item.setAttributes({ font, std::nullopt, false });
    item.setString(QString(40, QLatin1Char('W')));
    // Makes sure the title really is wider than the cap; with a narrow font the next check would
    // prove nothing about it.
    ASSERT_GT(item.button()->buttonWidth(), 500);
    EXPECT_EQ(item.requiredWidth(), 350 + item.leftMargin() + item.rightMargin());
}

TEST(PopUpButtonEditorBarItem, TheSameStringDoesNotRelayout)
{
    PopUpButtonEditorBarItem item;
    item.setString(QStringLiteral("Symbol"));
    QSignalSpy spy(&item, &EditorBarItem::requiredWidthChanged);
    item.setString(QStringLiteral("Symbol"));
    EXPECT_EQ(spy.count(), 0);
}

TEST(PopUpButtonEditorBarItem, ChoosingAnEntryReachesTheActionAndTheTitleFollowsTheSelection)
{
    PopUpButtonEditorBarItem item;
    QMenu* menu = menuWithTitles({ QStringLiteral("a"), QStringLiteral("a much longer entry") }, &item);
    item.setTabMenu(menu);
    QAction* chosen = nullptr;
    item.setAction([&](QAction* entry) { chosen = entry; });
    const double narrow = item.requiredWidth();
    menu->actions().at(1)->trigger();
    // Compares pointers: in this mode the callback gets the very entry of the menu that was handed
    // in, not a copy.
    EXPECT_EQ(chosen, menu->actions().at(1));
    EXPECT_EQ(item.selectedItemIndex(), 1);
    EXPECT_EQ(item.button()->title(), QStringLiteral("a much longer entry"));
    EXPECT_GT(item.requiredWidth(), narrow);
}

TEST(PopUpButtonEditorBarItem, TheOpenMenuShowsNoCheckMarksAndTakesNewEntriesInPlace)
{
    PopUpButtonEditorBarItem item;
    item.setHideCheckMarks(true);
    QMenu* menu = menuWithTitles({ QStringLiteral("one"), QStringLiteral("two") }, &item);
    menu->actions().at(0)->setChecked(true);
    item.setTabMenu(menu);
    QSignalSpy willPopUp(&item, &PopUpButtonEditorBarItem::willPopUp);
    QSignalSpy didPopDown(&item, &PopUpButtonEditorBarItem::didPopDown);
    ASSERT_TRUE(item.button()->popUp());
    EXPECT_EQ(willPopUp.count(), 1);
    EXPECT_TRUE(item.isPoppedUp());
    // The entry was checked before opening, so opening has to clear the mark. Selecting entry 1
    // while the menu is open must not set one either.
    EXPECT_FALSE(menu->actions().at(0)->isChecked());
    item.setSelectedItemIndex(1);
    EXPECT_FALSE(menu->actions().at(1)->isChecked());

    // A new menu while open: its entries move into the open one, states kept.
    QMenu* next = menuWithTitles({ QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z") }, &item);
    next->actions().at(2)->setChecked(true);
    item.setTabMenu(next);
    // The button keeps the menu that is on screen. Its two old entries give way to the three new
    // ones, and the check mark on the third comes along.
    EXPECT_EQ(item.button()->menu(), menu);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("x"));
    EXPECT_TRUE(menu->actions().at(2)->isChecked());
    // The open menu handed again keeps its entries.
    item.setTabMenu(menu);
    EXPECT_EQ(menu->actions().size(), 3);

    menu->hide();
    EXPECT_FALSE(item.isPoppedUp());
    EXPECT_EQ(didPopDown.count(), 1);
}

TEST(PopUpButtonEditorBarItem, OneEntryWithHiddenArrowsIsNarrowerAndDoesNotOpen)
{
    PopUpButtonEditorBarItem item;
    QMenu* menu = menuWithTitles({ QStringLiteral("only") }, &item);
    item.setTabMenu(menu);
    const double withArrows = item.button()->buttonWidth();
    item.button()->setAutomaticallyHidesArrows(true);
    // With a single entry there is nothing to choose, so the arrows' 12 go from the width and
    // popUp() refuses to open.
    EXPECT_EQ(item.button()->buttonWidth(), withArrows - 12);
    EXPECT_FALSE(item.button()->popUp());
    EXPECT_FALSE(item.isPoppedUp());
}

TEST(PopUpButtonEditorBarItem, AnIndependentMenuShowsAFreshCopyAtEachOpening)
{
    std::unique_ptr<PopUpButtonEditorBarItem> item(PopUpButtonEditorBarItem::withIndependentMenu());
    QMenu* menu = menuWithTitles({ QStringLiteral("Tabs"), QStringLiteral("Spaces") }, item.get());
    menu->actions().at(1)->setData(100);
    item->setTabMenu(menu);
    int tag = 0;
    item->setAction([&](QAction* entry) { tag = entry->data().toInt(); });
    // Checked after setTabMenu() but before opening, so a copy taken when the menu was handed over
    // would miss the mark.
    menu->actions().at(0)->setChecked(true);
    ASSERT_TRUE(item->button()->popUp());
    QMenu* shown = item->button()->menu();
    ASSERT_NE(shown, menu);
    EXPECT_TRUE(shown->actions().at(0)->isChecked());
    // The trigger comes from the copy, so the callback identifies the entry by its data rather
    // than its pointer. The copy must therefore carry the data too, here 100.
    shown->actions().at(1)->trigger();
    shown->hide();
    EXPECT_EQ(tag, 100);
}

} // namespace
} // namespace qv
