/*
 * Routes the events and actions of the application object into the event funnel and keeps the
 * delegate in Responder.
 */
#include "platform/application_base.h"

#include "platform/responder.h"

namespace qv {

ApplicationBase::ApplicationBase(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

ApplicationBase::~ApplicationBase() = default;

ApplicationBase* ApplicationBase::instance()
{
    // Null when the running application object is of another class, or when there is none.
    return qobject_cast<ApplicationBase*>(QCoreApplication::instance());
}

bool ApplicationBase::notify(QObject* receiver, QEvent* event)
{
    // The qualified call reaches Qt's own delivery; a plain notify would come back into this
    // override.
    return funnel().sendEvent(receiver, event, [this](QObject* r, QEvent* e) { return QApplication::notify(r, e); });
}

bool ApplicationBase::superSendEvent(QObject* receiver, QEvent* event)
{
    return QApplication::notify(receiver, event);
}

bool ApplicationBase::sendAction(const QString& selector, QObject* target, QObject* sender)
{
    return funnel().sendAction(selector, target, sender);
}

QObject* ApplicationBase::delegate() const
{
    return Responder::applicationDelegate();
}

void ApplicationBase::setDelegate(QObject* delegate)
{
    Responder::setApplicationDelegate(delegate);
}

} // namespace qv
