/*
 * Drives a documentation view and its expand button through a real window, with appearance
 * changes, key presses, mouse moves and tool tip events, and checks what each reports. A recording
 * controller takes the view's calls, and the fixture counts the button's clicks. Much of the
 * behaviour arrives through the event loop, so the tests run pending events or wait for a
 * condition before they look.
 */
#include "docs/docs_view.h"
#include "docs/expand_button.h"
#include "platform/appearance.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Counts appearance reports and logs zoom steps in order, so a key that is handled twice shows as
// "in,in".
class RecordingController : public DocsViewController {
public:
    void effectiveAppearanceDidChange() override { ++appearanceChanges; }
    void zoomIn() override { zooms << QStringLiteral("in"); }
    void zoomOut() override { zooms << QStringLiteral("out"); }
    int appearanceChanges = 0;
    QStringList zooms;
};

TEST(DocsView, EachChangeOfAppearanceIsReportedOnce)
{
    RecordingController controller;
    // Declared after the controller, so the window and the view it comes to own are destroyed
    // while the controller still exists.
    QWidget window;
    auto* view = new DocsView;
    view->setDocumentationController(&controller);
    Appearance::setDarkMode(&window, false);
    EXPECT_EQ(controller.appearanceChanges, 0) << "outside a window nothing is reported";
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(controller.appearanceChanges, 1) << "the first appearance in a window";

    Appearance::setDarkMode(&window, true);
    QApplication::processEvents();
    EXPECT_EQ(controller.appearanceChanges, 2);
    Appearance::setDarkMode(&window, true);
    QApplication::processEvents();
    EXPECT_EQ(controller.appearanceChanges, 2) << "the same appearance again";
    Appearance::setDarkMode(&window, false);
    QApplication::processEvents();
    EXPECT_EQ(controller.appearanceChanges, 3);
}

TEST(DocsView, ZoomKeysWorkOnlyWithTheFocusInside)
{
    RecordingController controller;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outside = new QLineEdit(&window);
    auto* view = new DocsView;
    auto* inside = new QLineEdit(view);
    view->setDocumentationController(&controller);
    layout->addWidget(outside);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);

    // Shift is accepted beside Ctrl because plus and underscore are shifted characters on many
    // layouts; Alt added to Ctrl, or Meta in its place, makes it another shortcut.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected; // "" for a key that is not taken
    } keys[] = {
        { Qt::Key_Equal, Qt::ControlModifier, "in" },
        { Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "in" },
        { Qt::Key_Minus, Qt::ControlModifier, "out" },
        { Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier, "out" },
        { Qt::Key_Plus, Qt::ControlModifier | Qt::AltModifier, "" },
        { Qt::Key_Minus, Qt::MetaModifier, "" },
        { Qt::Key_Equal, Qt::NoModifier, "" },
        { Qt::Key_0, Qt::ControlModifier, "" },
    };
    inside->setFocus();
    // Focus may change only once events are handled; keys sent sooner would test the wrong state.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == inside; }));
    for (const auto& k : keys) {
        controller.zooms.clear();
        QTest::keyClick(inside, k.key, k.modifiers);
        EXPECT_EQ(controller.zooms.join(','), QString::fromLatin1(k.expected)) << int(k.key) << " " << int(k.modifiers);
    }
    outside->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == outside; }));
    controller.zooms.clear();
    QTest::keyClick(outside, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_TRUE(controller.zooms.isEmpty());
}

class ExpandButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 400);
        // The window owns the button and deletes it with itself, so the fixture has no clean-up.
        button = new ExpandButton(&window);
        button->setGeometry(0, 0, 40, 400);
        connect();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }
    void connect()
    {
        // QObject:: is needed, because the bare name would find the fixture's own connect(), which
        // takes no arguments.
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++clicks; });
    }
    QWidget window;
    ExpandButton* button = nullptr;
    int clicks = 0;
};

TEST_F(ExpandButtonTest, OnlyTheTabTakesClicksAndEachFlipsTheState)
{
    // In bounds of 40 by 400 the tab is 10 wide and leaves 40 free at each end: 400 - 80 = 320.
    EXPECT_EQ(ExpandButton::buttonRectForBounds(QRect(0, 0, 40, 400)), QRect(0, 40, 10, 320));
    const QPoint tab(5, 200);
    // Above, below and to the right of the tab, yet all within the button.
    const QPoint besides[] = { { 5, 10 }, { 5, 390 }, { 30, 200 } };
    for (const QPoint& point : besides)
        QTest::mouseClick(button, Qt::LeftButton, {}, point);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->expanded());
    QTest::mouseClick(button, Qt::LeftButton, {}, tab);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button->expanded());
    // Repeated because the button is now expanded, and the same points must stay dead in that
    // state too.
    for (const QPoint& point : besides)
        QTest::mouseClick(button, Qt::LeftButton, {}, point);
    EXPECT_EQ(clicks, 1) << "clicks beside the tab after the first";
    QTest::mouseClick(button, Qt::LeftButton, {}, tab);
    EXPECT_FALSE(button->expanded());
    button->setExpanded(true);
    EXPECT_TRUE(button->expanded());
}

TEST_F(ExpandButtonTest, TheToolTipNamesWhatTheTabDoes)
{
    EXPECT_EQ(button->toolTipText(), QStringLiteral("Expand sidebar"));
    button->setExpanded(true);
    EXPECT_EQ(button->toolTipText(), QStringLiteral("Contract sidebar"));

    // Sending the event directly skips the hover delay, so the text can be read at once.
    QHelpEvent overTab(QEvent::ToolTip, QPoint(5, 200), button->mapToGlobal(QPoint(5, 200)));
    QApplication::sendEvent(button, &overTab);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Contract sidebar"));
    QHelpEvent besideTab(QEvent::ToolTip, QPoint(30, 200), button->mapToGlobal(QPoint(30, 200)));
    QApplication::sendEvent(button, &besideTab);
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
}

TEST_F(ExpandButtonTest, ItFadesInNearTheTabAndOutAgainAfterALayout)
{
    EXPECT_EQ(button->alpha(), 0.0);
    QTest::mouseMove(button, QPoint(30, 200));
    EXPECT_TRUE(waitUntil([&] { return button->mouseOver() && !button->mouseOverButton(); }));
    EXPECT_DOUBLE_EQ(button->targetAlpha(), 0.3);
    QTest::mouseMove(button, QPoint(5, 200));
    EXPECT_TRUE(waitUntil([&] { return button->mouseOverButton(); }));
    EXPECT_DOUBLE_EQ(button->targetAlpha(), 0.9);
    // The target changes at once and the alpha moves towards it over time.
    EXPECT_TRUE(waitUntil([&] { return button->alpha() > 0.85; }, 2000)) << button->alpha();

    // The mouse has not moved, yet the new size alone sends the target to 0.
    button->resize(40, 300);
    EXPECT_DOUBLE_EQ(button->targetAlpha(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return button->alpha() < 0.01; }, 2000)) << button->alpha();
}

} // namespace
} // namespace qv
