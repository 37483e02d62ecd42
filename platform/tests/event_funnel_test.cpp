/*
 * Drives key events and menu actions through the shared event funnel and checks the order of what
 * happens by a log kept in the receiving widget. A key passes the will notification, the monitors,
 * Qt's delivery to the widget and the did notification. The funnel, the notification center and
 * the action registry outlive a single test, so whatever captures the fixture or a local object
 * has to be taken out again before that object dies.
 */
#include "platform/action_registry.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/responder.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv {
namespace {

// Records what reaches it and the notifications around it.
class KeyWidget : public QWidget {
public:
    QStringList log;
    bool throwOnKey = false;

protected:
    // Throws before it logs, so a failed key leaves no "widget" entry. The base version is not
    // called because it would ignore the event.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (throwOnKey)
            throw std::runtime_error("handler failed");
        log.append(QStringLiteral("widget ") + event->text());
    }
};

struct FunnelFixture : ::testing::Test {
    FunnelFixture()
    {
        will = NotificationCenter::defaultCenter().addObserver(
            ApplicationWillSendEventNotification, nullptr, [this](const Notification&) { widget.log.append("will"); });
        did = NotificationCenter::defaultCenter().addObserver(
            ApplicationDidSendEventNotification, nullptr, [this](const Notification&) { widget.log.append("did"); });
    }
    // The monitors capture the fixture and a test's crash reporter may capture its locals, while
    // the funnel lives on; both must be gone before the next test sends an event.
    ~FunnelFixture() override
    {
        for (auto token : tokens)
            funnel.removeMonitor(token);
        funnel.setCrashReporter({});
    }
    // What the application object's notify does: the funnel, then Qt's delivery.
    bool typeKey(const QString& text)
    {
        // The key code is Key_A whatever the text, so monitors and handlers tell keys apart by
        // their characters. The event lives on the stack for this one call.
        QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text);
        return funnel.sendEvent(
            &widget, &event, [](QObject* receiver, QEvent* e) { return QCoreApplication::sendEvent(receiver, e); });
    }
    EventFunnel& funnel = EventFunnel::shared();
    KeyWidget widget;
    // Declared after the widget and so destroyed before it, since the observers' callbacks write
    // into its log.
    ObserverToken will, did;
    std::vector<EventFunnel::MonitorToken> tokens;
};

TEST_F(FunnelFixture, MonitorsRunByPriorityAndMaySwallowTheEvent)
{
    // Builds a monitor that logs its name and checks that the funnel's current event is the one it
    // was handed. Returning the event passes it on; returning nullopt swallows it.
    auto monitor = [this](const QString& name, bool swallow) {
        return [this, name, swallow](const Event& event) -> std::optional<Event> {
            widget.log.append(name);
            EXPECT_EQ(funnel.currentEvent(), event);
            return swallow ? std::nullopt : std::optional<Event>(event);
        };
    };
    tokens.push_back(funnel.addLocalMonitorForEventsMatchingMask(
        eventMaskForType(EventType::KeyDown), false, monitor("low", false)));
    tokens.push_back(funnel.addLocalMonitorForEventsMatchingMask(
        eventMaskForType(EventType::LeftMouseDown), true, monitor("mouse", false)));
    tokens.push_back(funnel.addLocalMonitorForEventsMatchingMask(AnyEventMask, true, monitor("high", false)));
    // "high" was added last but runs before "low" because its second argument is true. "mouse" has
    // that priority too, yet its mask does not match a key, so it stays out of the log.
    typeKey(QStringLiteral("a"));
    EXPECT_EQ(widget.log, QStringList({ "will", "high", "low", "widget a", "did" }));
    EXPECT_FALSE(funnel.currentEvent().isValid());
    EXPECT_EQ(funnel.eventDepth(), 0);

    // A newer prioritised monitor runs first and swallows: nobody after it sees the key.
    tokens.push_back(funnel.addLocalMonitorForEventsMatchingMask(AnyEventMask, true, monitor("swallow", true)));
    widget.log.clear();
    // A swallowed event counts as handled, hence the true result, and its did notification still
    // follows the will.
    EXPECT_TRUE(typeKey(QStringLiteral("b")));
    EXPECT_EQ(widget.log, QStringList({ "will", "swallow", "did" }));
}

TEST_F(FunnelFixture, AReplacedEventIsBracketedOnItsOwnAndDelivered)
{
    // The check for "a" keeps the replacement "z" from being replaced in turn should it come
    // through this monitor. The new event is handed over as an owned heap object because it must
    // outlive the monitor's return.
    tokens.push_back(funnel.addLocalMonitorForEventsMatchingMask(AnyEventMask, true, [this](const Event& event) {
        if (event.characters() != QLatin1String("a"))
            return std::optional<Event>(event);
        return std::optional<Event>(Event::withOwnedQEvent(
            std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z")), &widget));
    }));
    typeKey(QStringLiteral("a"));
    // The pairs follow one another instead of nesting: "a" is closed with its did before "z" opens
    // with a will of its own.
    EXPECT_EQ(widget.log, QStringList({ "will", "did", "will", "widget z", "did" }));
}

TEST_F(FunnelFixture, AThrowingHandlerIsCaughtReportedAndTheDidStillPosted)
{
    QStringList reports;
    funnel.setCrashReporter([&](const QString& what, const QString& where) { reports.append(where + " " + what); });
    widget.throwOnKey = true;
    // The exception must stop inside the funnel, since Qt does not support exceptions thrown
    // through its event delivery. The caller sees the event as handled.
    EXPECT_TRUE(typeKey(QStringLiteral("a")));
    EXPECT_EQ(widget.log, QStringList({ "will", "did" }));
    EXPECT_EQ(reports, QStringList({ "-[Application sendEvent:] handler failed" }));
    // The depth has to come back to zero on the throwing path too, or later events would look
    // nested.
    EXPECT_EQ(funnel.eventDepth(), 0);

    // A throwing monitor likewise; the next event goes through normally.
    widget.throwOnKey = false;
    widget.log.clear();
    // Kept out of the fixture's list because it has to go before "b" is typed. The key during
    // which it throws is dropped: the log shows will and did for "a" but no widget entry.
    auto token = funnel.addLocalMonitorForEventsMatchingMask(
        AnyEventMask, true, [](const Event&) -> std::optional<Event> { throw std::logic_error("monitor failed"); });
    typeKey(QStringLiteral("a"));
    funnel.removeMonitor(token);
    typeKey(QStringLiteral("b"));
    EXPECT_EQ(widget.log, QStringList({ "will", "did", "will", "widget b", "did" }));
}

TEST_F(FunnelFixture, KeyLoopTakesKeyDownsUntilStoppedAndDispatchesWhatTheHandlerGivesBack)
{
    QStringList seen;
    // The timer fires only once the key loop below spins the event loop, so the three keys are
    // typed from inside it. They come in a single callback, so the stop set for "b" must take
    // effect before "c" is sent.
    QTimer::singleShot(0, [this] {
        typeKey(QStringLiteral("a"));
        typeKey(QStringLiteral("b"));
        typeKey(QStringLiteral("c"));
    });
    // Traced: "a" is taken and "x" dispatched in its place with its own will and did; "b" sets
    // stop and returns nullopt, so it vanishes without any notification. The handler never sees
    // "c".
    funnel.loopForKeyEventsWithHandler([&](const Event& key, bool* stop) -> std::optional<Event> {
        seen.append(key.characters());
        *stop = key.characters() == QLatin1String("b");
        if (key.characters() == QLatin1String("a"))
            return Event::withOwnedQEvent(
                std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")), &widget);
        return std::nullopt;
    });
    // "c" arrived after the loop ended and went its normal way.
    EXPECT_EQ(seen, QStringList({ "a", "b" }));
    EXPECT_EQ(widget.log, QStringList({ "will", "widget x", "did", "will", "widget c", "did" }));
}

// A responder with one action, and a subclass that overrides nothing.
class Document : public QObject {
    Q_OBJECT
public:
    virtual void save(QObject*) { ++saved; }
    int saved = 0;
};

TEST_F(FunnelFixture, ActionsOutsideAnEventAreBracketedAndMenuItemsValidatedByTheChain)
{
    // The action is registered for the class, not for an object, so the cast relies on the
    // receiver being a Document. The lambda captures nothing and can stay in the shared registry
    // after the test.
    ActionRegistry::shared().registerAction(&Document::staticMetaObject, QStringLiteral("saveDocument:"),
        [](QObject* receiver, QObject* sender) { static_cast<Document*>(receiver)->save(sender); });
    Document document;
    Responder::setApplicationDelegate(&document);
    QMenu menu;
    QAction* save = menu.addAction(QStringLiteral("Save"));
    QAction* unknown = menu.addAction(QStringLiteral("Frobnicate"));
    QAction* plain = menu.addAction(QStringLiteral("Plain"));
    // This item gets no action, so validation has to leave its enabled state as set here.
    plain->setEnabled(false);
    Responder::setItemAction(save, QStringLiteral("saveDocument:"));
    Responder::setItemAction(unknown, QStringLiteral("frobnicate:"));
    // Validates at once as well: the states are checked next without the menu ever being shown.
    Responder::installMenuValidation(&menu);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(unknown->isEnabled());
    EXPECT_FALSE(plain->isEnabled());

    // Triggered outside any event, so the action itself brings the will and did pair that the log
    // shows.
    save->trigger();
    EXPECT_EQ(document.saved, 1);
    EXPECT_EQ(widget.log, QStringList({ "will", "did" }));
    EXPECT_EQ(funnel.currentAction(), QString());
    EXPECT_FALSE(funnel.sendAction(QStringLiteral("frobnicate:"), nullptr, nullptr));

    // Cleared while the document still exists. Without a delegate nothing answers the action, so
    // validating again disables the item.
    Responder::setApplicationDelegate(nullptr);
    Responder::validateMenuItems(&menu);
    EXPECT_FALSE(save->isEnabled());
}

// Q_OBJECT gives the class a meta object of its own, under which a validator can be set apart from
// those of Document.
class Drafts : public Document {
    Q_OBJECT
};

// An item validator may retitle its item; along the class chain each class answers with its item
// validator first and its selector validator next, the most derived class first.
TEST_F(FunnelFixture, ItemValidatorsRetitleTheirItemsAndAnswerBeforeSelectorValidators)
{
    ActionRegistry& registry = ActionRegistry::shared();
    const QString revert = QStringLiteral("revertDocument:");
    registry.registerAction(&Document::staticMetaObject, revert, [](QObject*, QObject*) {});
    // An empty answer means no opinion and lets the search go on; only the revert selector gets a
    // firm no.
    registry.setValidator(&Document::staticMetaObject, [revert](QObject*, const QString& selector) {
        return selector == revert ? std::optional<bool>(false) : std::nullopt;
    });
    // Speaks only for items tagged 7. The untagged item's property converts to 0, so it falls
    // through to the selector validator above and ends up disabled.
    registry.setItemValidator(&Document::staticMetaObject, [](QObject*, QAction* item) -> std::optional<bool> {
        if (item->property("qvTag").toInt() != 7)
            return std::nullopt;
        item->setText(QStringLiteral("Revert to Saved"));
        return true;
    });
    QMenu menu;
    QAction* tagged = menu.addAction(QStringLiteral("Revert"));
    QAction* plain = menu.addAction(QStringLiteral("Revert"));
    tagged->setProperty("qvTag", 7);
    Responder::setItemAction(tagged, revert);
    Responder::setItemAction(plain, revert);

    Document document;
    Responder::setApplicationDelegate(&document);
    Responder::validateMenuItems(&menu);
    EXPECT_TRUE(tagged->isEnabled());
    EXPECT_EQ(tagged->text(), QStringLiteral("Revert to Saved"));
    EXPECT_FALSE(plain->isEnabled()) << "without an item answer the selector validator decides";

    // Drafts comes before Document in the class chain, so its yes settles the plain item before
    // Document's no is asked for.
    registry.setValidator(&Drafts::staticMetaObject, [](QObject*, const QString&) { return std::optional<bool>(true); });
    Drafts drafts;
    Responder::setApplicationDelegate(&drafts);
    Responder::validateMenuItems(&menu);
    EXPECT_TRUE(plain->isEnabled());
    Responder::setApplicationDelegate(nullptr);
}

} // namespace
} // namespace qv

#include "event_funnel_test.moc"
