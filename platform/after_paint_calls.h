#pragma once

#include "platform/log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <exception>
#include <functional>
#include <utility>

namespace qv {

// Work posted below the window's paint requests (main thread): what a key leaves for later runs once the
// paint that shows the key is done (painted and flushed), in the same turn of the event loop, rather than
// between the key and its paint. Without a paint to wait for it runs as any posted work does. Exceptions
// leaving the work are caught and logged.
class AfterPaintCalls : public QObject {
public:
    // The type of the events that carry the work.
    static QEvent::Type callType()
    {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }

    static void post(std::function<void()> work)
    {
        static AfterPaintCalls* calls = new AfterPaintCalls;
        // Qt posts its paint requests at low priority; this comes after them.
        QCoreApplication::postEvent(calls, new Call(std::move(work)), Qt::LowEventPriority - 1);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != callType())
            return QObject::event(event);
        try {
            if (const std::function<void()> work = std::move(static_cast<Call*>(event)->work))
                work();
        } catch (const std::exception& e) {
            qCWarning(QuorvelLog).noquote()
                << QStringLiteral("Caught exception in work after a paint: %1").arg(QString::fromUtf8(e.what()));
        }
        return true;
    }

private:
    class Call : public QEvent {
    public:
        explicit Call(std::function<void()> work)
            : QEvent(callType())
            , work(std::move(work))
        {
        }
        std::function<void()> work;
    };
};

} // namespace qv
