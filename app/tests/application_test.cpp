/*
 * Checks window arrangement, menu validation, the notifications around actions and the nested key
 * loop. The action registry, event funnel and notification center are shared by the whole process,
 * so what one test registers there can be seen by the next. Tests that depend on focus show a real
 * window and wait until the responder chain reports the expected widget. Menu items and actions
 * are then resolved through the class registered for that widget.
 */
#include "app/application.h"
#include "platform/action_registry.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/responder.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Application, BringAllToFrontResizesOnlyWithAModifier)
{
    // The expected x centers the frame: for 1440 wide and a 1080 wide frame it is (1440 - 1080) /
    // 2 = 180. The y is turned from a bottom to a top distance: 900 - 112 - 675 = 113.
    struct Case {
        QSize screen;
        Qt::KeyboardModifiers modifiers;
        // No value means no new frame. Shift alone gives none, although it changes the result when
        // held with Control.
        std::optional<QRect> frame;
    };
    // Rectangles are measured from the screen's top edge; (590, 570) from the bottom edge is (590, 30).
    for (const Case& c :
        {
            Case { { 2560, 1440 }, Qt::ControlModifier, QRect(590, 1440 - 570 - 840, 1380, 840) },
            Case { { 2560, 1440 }, Qt::ControlModifier | Qt::ShiftModifier, QRect(320, 1440 - 450 - 1080, 1920, 1080) },
            Case { { 1440, 900 }, Qt::AltModifier, QRect(180, 900 - 112 - 675, 1080, 675) },
            Case { { 2560, 1440 }, Qt::ShiftModifier, std::nullopt },
            Case { { 2560, 1440 }, Qt::NoModifier, std::nullopt },
        }) {
        EXPECT_EQ(Application::arrangedFrame(c.screen, c.modifiers), c.frame) << c.screen.width() << " " << c.modifiers;
    }
}

// Q_OBJECT gives the class a meta-object of its own, which is the key its actions are registered
// under. Being declared in a .cpp file, it needs the moc include at the end.
class Console : public QWidget {
    Q_OBJECT
};

TEST(Application, StopStaysDisabledUnlessAResponderTakesIt)
{
    QMenu menu;
    QAction* stop = menu.addAction(QStringLiteral("Stop"));
    Responder::setItemAction(stop, QStringLiteral("stop:"));
    Responder::validateMenuItems(&menu);
    EXPECT_FALSE(stop->isEnabled());

    // Registered only after the first check, so that the item goes from disabled to enabled
    // through this action and the focus alone.
    ActionRegistry::shared().registerAction(
        &Console::staticMetaObject, QStringLiteral("stop:"), [](QObject*, QObject*) {});
    Console console;
    console.setFocusPolicy(Qt::StrongFocus);
    console.show();
    console.activateWindow();
    // Focus arrives through the event loop; validating before that would not yet find the console.
    ASSERT_TRUE(waitUntil([&] { return Responder::firstResponder() == &console; }));
    Responder::validateMenuItems(&menu);
    EXPECT_TRUE(stop->isEnabled());
}

TEST(Application, AnActionInsideAnEventSharesItsNotificationsAndOneOutsideGetsItsOwn)
{
    Console console;
    int actions = 0;
    ActionRegistry::shared().registerAction(
        &Console::staticMetaObject, QStringLiteral("consoleAction:"), [&actions](QObject*, QObject*) { ++actions; });
    QStringList log;
    const auto record = [&log](const char* name) {
        return NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), nullptr,
            [&log, name](const Notification&) { log.append(QString::fromLatin1(name)); });
    };
    ObserverToken will = record("ApplicationWillSendEventNotification");
    ObserverToken did = record("ApplicationDidSendEventNotification");
    EventFunnel& funnel = EventFunnel::shared();
    const EventFunnel::MonitorToken monitor
        = funnel.addLocalMonitorForEventsMatchingMask(~0ull, false, [&](const Event& event) -> std::optional<Event> {
              // Sent while the key event is still passing through the funnel, so the action falls
              // between that event's two notifications and must not add a pair of its own.
              funnel.sendAction(QStringLiteral("consoleAction:"), &console, nullptr);
              return event;
          });
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    funnel.sendEvent(&console, &key, [](QObject* r, QEvent* e) { return QCoreApplication::sendEvent(r, e); });
    funnel.removeMonitor(monitor);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(log, QStringList({ "ApplicationWillSendEventNotification", "ApplicationDidSendEventNotification" }));

    log.clear();
    // From a timer no event is passing through the funnel, so the action has to bring its own
    // pair. The counter goes on from 1, hence the wait for 2.
    QTimer::singleShot(0, [&] { funnel.sendAction(QStringLiteral("consoleAction:"), &console, nullptr); });
    ASSERT_TRUE(waitUntil([&] { return actions == 2; }));
    EXPECT_EQ(log, QStringList({ "ApplicationWillSendEventNotification", "ApplicationDidSendEventNotification" }));
}

struct KeyLoopFixture : ::testing::Test {
    KeyLoopFixture()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        // The line edits exist by now, as member initializers run before this body; the layout has
        // made them children of the window, which deletes them.
        first->setFocus();
    }
    QWidget window;
    QLineEdit* first = new QLineEdit;
    QLineEdit* second = new QLineEdit;
};

TEST_F(KeyLoopFixture, EndsOnAClickAndOnAFocusChange)
{
    ASSERT_TRUE(waitUntil([&] { return Responder::firstResponder() == first; }));
    bool clicked = false;
    // The loop below blocks, so the click is queued first and delivered from inside it.
    QTimer::singleShot(0, [&] {
        QMouseEvent press(
            QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        EventFunnel::shared().sendEvent(
            second, &press, [](QObject* r, QEvent* e) { return QCoreApplication::sendEvent(r, e); });
        clicked = true;
    });
    int keys = 0;
    EventFunnel::shared().loopForKeyEventsWithHandler([&](const Event&, bool*) -> std::optional<Event> {
        ++keys;
        return std::nullopt;
    });
    EXPECT_TRUE(clicked);

    // Focus starts on the first field again, so that moving to the second is a real change.
    first->setFocus();
    ASSERT_TRUE(waitUntil([&] { return Responder::firstResponder() == first; }));
    QTimer::singleShot(0, [&] { second->setFocus(); });
    EventFunnel::shared().loopForKeyEventsWithHandler([&](const Event&, bool*) -> std::optional<Event> {
        ++keys;
        return std::nullopt;
    });
    EXPECT_EQ(Responder::firstResponder(), second);
    // Neither loop saw a key, so the click and the focus change alone ended them.
    EXPECT_EQ(keys, 0);
}

} // namespace
} // namespace qv

#include "application_test.moc"
