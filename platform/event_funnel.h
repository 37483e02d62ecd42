#pragma once

#include "platform/event.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QEvent;
class QObject;

namespace qv {

inline const QString ApplicationWillSendEventNotification = QStringLiteral("ApplicationWillSendEventNotification");
inline const QString ApplicationDidSendEventNotification = QStringLiteral("ApplicationDidSendEventNotification");
// Posted before a menu item's action is sent (chosen in its menu or by its key); userInfo "action": the
// selector.
inline const QString MenuWillSendActionNotification = QStringLiteral("MenuWillSendActionNotification");

// The one place every input event and every action of the program passes (the application object
// routes QApplication::notify here). Around each it posts "ApplicationWillSendEventNotification" and
// "ApplicationDidSendEventNotification" (sender: the Qt event, or null for an action outside any event;
// userInfo "eventNumber" and "eventType"); every Will is matched by one Did, also when a handler throws.
// Local monitors see an event first, prioritised ones first, and may swallow or replace it; then the
// key-binding handler; then normal delivery. Main thread only.
class EventFunnel {
public:
    // Returns the event to go on with (the same one, or a replacement), or nothing to swallow it.
    using Monitor = std::function<std::optional<Event>(const Event&)>;
    // True when it handled the event (delivery is skipped).
    using KeyBindingHandler = std::function<bool(const Event&)>;
    // Saves a crash report for a caught exception; catchInformation names the catching method.
    using CrashReporter = std::function<void(const QString& what, const QString& catchInformation)>;
    using Deliver = std::function<bool(QObject* receiver, QEvent* event)>;
    using MonitorToken = std::uint64_t;
    // Gets each key-down of a key loop; returns an event to dispatch in its place, or nothing.
    using KeyLoopHandler = std::function<std::optional<Event>(const Event& keyDown, bool* stop)>;

    static EventFunnel& shared();

    // Dispatches a Qt event: input events for widgets go through the funnel, everything else straight
    // to deliver.
    bool sendEvent(QObject* receiver, QEvent* event, const Deliver& deliver);
    // Dispatches one event record (deliver gets the Qt event of the record that survived the monitors).
    bool sendEvent(const Event& event, const Deliver& deliver);

    // Sends an action by selector to target, or along the first responder's chain when target is null.
    bool sendAction(const QString& selector, QObject* target, QObject* sender);

    MonitorToken addLocalMonitorForEventsMatchingMask(std::uint64_t mask, bool prioritize, Monitor handler);
    void removeMonitor(MonitorToken token);

    // A nested loop that hands every key-down to handler instead of dispatching it, until the handler
    // sets stop, the first responder changes, the application stops being active, or a mouse button
    // goes down (that press is dispatched first). Other events are dispatched as usual.
    void loopForKeyEventsWithHandler(KeyLoopHandler handler);

    void setKeyBindingHandler(KeyBindingHandler handler) { m_keyBindingHandler = std::move(handler); }
    void setCrashReporter(CrashReporter reporter) { m_crashReporter = std::move(reporter); }

    // The innermost event being dispatched, or an invalid event outside dispatch.
    Event currentEvent() const;
    Event currentEventWithMask(std::uint64_t mask) const;
    int eventDepth() const { return m_depth; }
    QString currentAction() const { return m_currentAction; }
    QAction* currentActionMenuItem() const;
    std::uint64_t actionCounter() const { return m_actionCounter; }

private:
    struct MonitorEntry {
        MonitorToken token;
        std::uint64_t mask;
        Monitor handler;
    };
    void postWill(const Event& event);
    void postDid(const Event& event);
    void reportException(const QString& method, const QString& what);

    struct KeyLoop;
    bool keyLoopTakes(const Event& event, const Deliver& deliver);

    KeyLoop* m_keyLoop = nullptr;
    std::vector<Event> m_eventStack;
    std::vector<MonitorEntry> m_monitors;
    MonitorToken m_nextToken = 0;
    KeyBindingHandler m_keyBindingHandler;
    CrashReporter m_crashReporter;
    int m_depth = 0;
    QString m_currentAction;
    QPointer<QObject> m_currentActionMenuItem; // a QAction
    std::uint64_t m_actionCounter = 0;
};

} // namespace qv
