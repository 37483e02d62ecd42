#include "platform/event_funnel.h"

#include "platform/action_registry.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/responder.h"

#include <QAction>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <exception>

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
    return {{QStringLiteral("eventNumber"), QVariant::fromValue<qulonglong>(event.number())},
            {QStringLiteral("eventType"), int(event.type())}};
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
    if (!qobject_cast<QWidget*>(receiver))
        return deliver(receiver, qtEvent);
    const Event event = Event::fromQEvent(qtEvent, receiver);
    if (!event.isValid())
        return deliver(receiver, qtEvent);
    return sendEvent(event, deliver);
}

bool EventFunnel::sendEvent(const Event& event, const Deliver& deliver)
{
    if (!event.isValid())
        return false;
    ++m_depth;
    postWill(event);
    m_eventStack.push_back(event);
    bool result = false;
    try {
        // Monitors added or removed by a handler take effect from the next event.
        const std::vector<MonitorEntry> monitors = m_monitors;
        for (const MonitorEntry& monitor : monitors) {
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
            if (!(*answer == current)) {
                m_eventStack.pop_back();
                postDid(current);
                m_eventStack.push_back(*answer);
                postWill(*answer);
            }
        }
        const Event current = m_eventStack.back();
        const bool handledByBindings = m_keyBindingHandler && m_keyBindingHandler(current);
        result = handledByBindings || (current.qtEvent() && deliver(current.receiver(), current.qtEvent()));
    } catch (...) {
        reportException(QStringLiteral("sendEvent:"), describe(std::current_exception()));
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
    const Event frame = currentEvent();
    if (outsideEvent)
        postWill(frame);
    m_currentActionMenuItem = qobject_cast<QAction*>(sender);
    m_currentAction = selector;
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

EventFunnel::MonitorToken EventFunnel::addLocalMonitorForEventsMatchingMask(std::uint64_t mask, bool prioritize,
                                                                           Monitor handler)
{
    const MonitorToken token = ++m_nextToken;
    MonitorEntry entry{token, mask, std::move(handler)};
    if (prioritize)
        m_monitors.insert(m_monitors.begin(), std::move(entry));
    else
        m_monitors.push_back(std::move(entry));
    return token;
}

void EventFunnel::removeMonitor(MonitorToken token)
{
    const auto it = std::find_if(m_monitors.begin(), m_monitors.end(),
                                 [token](const MonitorEntry& entry) { return entry.token == token; });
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
