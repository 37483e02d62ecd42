#pragma once

#include "platform/event_funnel.h"

#include <QApplication>

namespace qv {

// The program's application object. Every event Qt delivers to a widget passes notify(), which hands
// input events to the EventFunnel (will/did notifications, local monitors, key bindings, the event
// stack, exceptions caught and logged); actions by selector go through sendAction(). The application
// shell subclasses it and fills in the hooks (crash reports, key bindings, the delegate).
class ApplicationBase : public QApplication {
    Q_OBJECT
public:
    ApplicationBase(int& argc, char** argv);
    ~ApplicationBase() override;

    static ApplicationBase* instance();
    EventFunnel& funnel() const { return EventFunnel::shared(); }

    bool notify(QObject* receiver, QEvent* event) override;
    // Hands an event straight to Qt: no notifications, monitors, key bindings or stack entry.
    bool superSendEvent(QObject* receiver, QEvent* event);
    virtual bool sendAction(const QString& selector, QObject* target, QObject* sender);

    Event currentEvent() const { return funnel().currentEvent(); }
    Event currentEventWithMask(std::uint64_t mask) const { return funnel().currentEventWithMask(mask); }
    EventFunnel::MonitorToken addLocalMonitorForEventsMatchingMask(
        std::uint64_t mask, bool prioritize, EventFunnel::Monitor handler)
    {
        return funnel().addLocalMonitorForEventsMatchingMask(mask, prioritize, std::move(handler));
    }
    void removeMonitor(EventFunnel::MonitorToken token) { funnel().removeMonitor(token); }
    void setCrashReporter(EventFunnel::CrashReporter reporter) { funnel().setCrashReporter(std::move(reporter)); }
    void setKeyBindingHandler(EventFunnel::KeyBindingHandler handler)
    {
        funnel().setKeyBindingHandler(std::move(handler));
    }
    QObject* delegate() const;
    void setDelegate(QObject* delegate);
};

} // namespace qv
