/*
 * Carries input events and actions through one path and brackets their dispatch with Will and Did
 * notifications. An event first meets the running key loop, then a snapshot of the monitors, then
 * the key-binding handler and last the caller's deliver function. m_eventStack holds the events in
 * dispatch with the innermost at the back, so a handler that dispatches again simply nests, and
 * m_depth tells sendAction() whether it runs inside an event. Exceptions thrown by these handlers
 * are caught, logged and passed to the crash reporter.
 */
#include "platform/event_funnel.h"

#include "platform/action_registry.h"
#include "platform/log.h"
#include "platform/main_thread_task_queue.h"
#include "platform/notification_center.h"
#include "platform/responder.h"

#include <QAction>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <utility>

namespace qv {

namespace {

QString describe(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

QVariantMap eventInfo(const Event& event)
{
    if (!event.isValid())
        return {};
    return { { QStringLiteral("eventNumber"), QVariant::fromValue<qulonglong>(event.number()) },
        { QStringLiteral("eventType"), int(event.type()) } };
}

} // namespace

EventFunnel& EventFunnel::shared()
{
    static EventFunnel funnel;
    return funnel;
}

void EventFunnel::postWill(const Event& event)
{
    NotificationCenter::defaultCenter().post(ApplicationWillSendEventNotification, event.qtEvent(), eventInfo(event));
}

void EventFunnel::postDid(const Event& event)
{
    NotificationCenter::defaultCenter().post(ApplicationDidSendEventNotification, event.qtEvent(), eventInfo(event));
}

void EventFunnel::reportException(const QString& method, const QString& what)
{
    qCWarning(QuorvelLog).noquote() << QStringLiteral("Caught exception in %1: %2").arg(method, what);
    if (m_crashReporter) {
        try {
            m_crashReporter(what, QStringLiteral("-[Application %1]").arg(method));
        } catch (...) {
            qCWarning(QuorvelLog) << "Saving the crash report failed";
        }
    }
}

bool EventFunnel::sendEvent(QObject* receiver, QEvent* qtEvent, const Deliver& deliver)
{
    // Input events for other receivers, such as the QWindow that Qt sends them to before the
    // widget, skip the monitors and notifications, so one key press is not seen twice.
    if (!qobject_cast<QWidget*>(receiver))
        return deliver(receiver, qtEvent);
    const Event event = Event::fromQEvent(qtEvent, receiver);
    if (!event.isValid())
        return deliver(receiver, qtEvent);
    return sendEvent(event, deliver);
}

struct EventFunnel::KeyLoop {
    KeyLoopHandler handler;
    QEventLoop loop;
    QPointer<QWidget> responder;
    bool passing = false; // an event the handler gave back is being dispatched
    // Needed beside quit(), which takes effect only when control returns to exec(): key-downs that
    // arrive before that are dispatched as usual.
    bool ended = false;
    void end()
    {
        ended = true;
        loop.quit();
    }
};

void EventFunnel::loopForKeyEventsWithHandler(KeyLoopHandler handler)
{
    KeyLoop keyLoop;
    keyLoop.handler = std::move(handler);
    keyLoop.responder = Responder::firstResponder();
    const bool wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Only the innermost loop is asked about events; the outer one, or null, comes back after
    // exec() returns.
    KeyLoop* outer = std::exchange(m_keyLoop, &keyLoop);
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Polled every 100 ms, so the loop can outlast a change by about that long. Loss of
        // activity counts only if the application was active at the start.
        if (Responder::firstResponder() != keyLoop.responder
            || (wasActive && QGuiApplication::applicationState() != Qt::ApplicationActive))
            keyLoop.end();
    });
    watch.start();
    keyLoop.loop.exec();
    m_keyLoop = outer;
}

bool EventFunnel::keyLoopTakes(const Event& event, const Deliver& deliver)
{
    KeyLoop* keyLoop = m_keyLoop;
    if (!keyLoop || keyLoop->passing || keyLoop->ended)
        return false;
    switch (event.type()) {
    case EventType::KeyDown: {
        bool stop = false;
        std::optional<Event> replacement;
        try {
            replacement = keyLoop->handler(event, &stop);
        } catch (...) {
            reportException(QStringLiteral("loopForKeyEventsWithHandler:"), describe(std::current_exception()));
            stop = true;
        }
        if (replacement && replacement->isValid()) {
            // The flag lets the replacement, which may itself be a key-down, get past
            // keyLoopTakes() in the nested sendEvent() instead of reaching the handler again.
            keyLoop->passing = true;
            sendEvent(*replacement, deliver);
            keyLoop->passing = false;
        }
        if (stop)
            keyLoop->end();
        return true;
    }
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
        keyLoop->end();
        return false;
    default:
        return false;
    }
}

bool EventFunnel::sendEvent(const Event& event, const Deliver& deliver)
{
    if (!event.isValid())
        return false;
    // A key-down taken here gets no Will or Did and no place on the stack; only its replacement
    // does.
    if (keyLoopTakes(event, deliver))
        return true;
    // Work that handlers leave for the end of the event (a view's display) runs after its Did notification.
    const MainThreadTaskQueue::EventScope scope;
    ++m_depth;
    postWill(event);
    // Pushed after Will and popped before Did, so observers of either see the enclosing event, or
    // none, as currentEvent().
    m_eventStack.push_back(event);
    bool result = false;
    try {
        // Monitors added or removed by a handler take effect from the next event.
        const std::vector<MonitorEntry> monitors = m_monitors;
        for (const MonitorEntry& monitor : monitors) {
            // Read afresh for each monitor, so a replacement is matched by its own type: a mask of
            // 0x400 takes KeyDown (1 << 10) but not KeyUp (1 << 11).
            const Event current = m_eventStack.back();
            if (!(monitor.mask & eventMaskForType(current.type())))
                continue;
            const std::optional<Event> answer = monitor.handler(current);
            if (!answer || !answer->isValid()) {
                m_eventStack.pop_back();
                postDid(current);
                --m_depth;
                return true;
            }
            // Equality compares event numbers, so a copy from withModifierFlags() counts as the
            // same event and the stacked record stays. A real replacement closes the old event's
            // pair before it opens its own.
            if (!(*answer == current)) {
                m_eventStack.pop_back();
                postDid(current);
                m_eventStack.push_back(*answer);
                postWill(*answer);
            }
        }
        const Event current = m_eventStack.back();
        const bool handledByBindings = m_keyBindingHandler && m_keyBindingHandler(current);
        // The surviving record names the receiver, so a replacement can go to another object. One
        // without a Qt event is offered to the key bindings but not delivered.
        result = handledByBindings || (current.qtEvent() && deliver(current.receiver(), current.qtEvent()));
    } catch (...) {
        reportException(QStringLiteral("sendEvent:"), describe(std::current_exception()));
        // An event whose handler threw is reported as handled, whereas sendAction() answers false
        // in that case.
        result = true;
    }
    const Event current = m_eventStack.back();
    m_eventStack.pop_back();
    postDid(current);
    --m_depth;
    return result;
}

bool EventFunnel::sendAction(const QString& selector, QObject* target, QObject* sender)
{
    ++m_actionCounter;
    const bool outsideEvent = m_depth == 0;
    // At depth 0 the stack is empty, so the frame is an invalid event and both notifications carry
    // a null sender and no info. Inside an event the action adds no pair of its own.
    const Event frame = currentEvent();
    if (outsideEvent)
        postWill(frame);
    m_currentActionMenuItem = qobject_cast<QAction*>(sender);
    m_currentAction = selector;
    if (m_currentActionMenuItem)
        NotificationCenter::defaultCenter().post(MenuWillSendActionNotification, nullptr,
            { { QStringLiteral("action"), selector } });
    bool result = false;
    try {
        if (target)
            result = ActionRegistry::shared().perform(target, selector, sender);
        else
            result = Responder::tryToPerform(Responder::firstResponder(), selector, sender);
    } catch (...) {
        reportException(QStringLiteral("sendAction:to:from:"), describe(std::current_exception()));
        result = false;
    }
    m_currentAction.clear();
    m_currentActionMenuItem = nullptr;
    if (outsideEvent)
        postDid(frame);
    return result;
}

EventFunnel::MonitorToken EventFunnel::addLocalMonitorForEventsMatchingMask(
    std::uint64_t mask, bool prioritize, Monitor handler)
{
    const MonitorToken token = ++m_nextToken;
    MonitorEntry entry { token, mask, std::move(handler) };
    // A prioritised monitor goes to the very front, so the latest one added runs first; the others
    // keep the order of adding.
    if (prioritize)
        m_monitors.insert(m_monitors.begin(), std::move(entry));
    else
        m_monitors.push_back(std::move(entry));
    return token;
}

void EventFunnel::removeMonitor(MonitorToken token)
{
    const auto it = std::find_if(
        m_monitors.begin(), m_monitors.end(), [token](const MonitorEntry& entry) { return entry.token == token; });
    if (it != m_monitors.end())
        m_monitors.erase(it);
}

QAction* EventFunnel::currentActionMenuItem() const
{
    return qobject_cast<QAction*>(m_currentActionMenuItem.data());
}

Event EventFunnel::currentEvent() const
{
    return m_eventStack.empty() ? Event() : m_eventStack.back();
}

Event EventFunnel::currentEventWithMask(std::uint64_t mask) const
{
    for (auto it = m_eventStack.rbegin(); it != m_eventStack.rend(); ++it) {
        if (mask & eventMaskForType(it->type()))
            return *it;
    }
    return {};
}

} // namespace qv
