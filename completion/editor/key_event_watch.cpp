#include "completion/editor/key_event_watch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>

namespace qv {

namespace {
// A loop that processes events without ever waiting still runs deferred work after this long.
constexpr int FallbackMs = 50;
} // namespace

KeyEventWatch& KeyEventWatch::shared()
{
    static KeyEventWatch* watch = new KeyEventWatch;
    return *watch;
}

KeyEventWatch::KeyEventWatch()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        moveToThread(application->thread());
        application->installEventFilter(this);
    }
}

bool KeyEventWatch::eventFilter(QObject* watched, QEvent* event)
{
    // A key press reaches the window and then the focus widget: count it once, at the window.
    if (event->type() == QEvent::KeyPress && watched->isWindowType())
        ++m_keyPresses;
    return false;
}

void KeyEventWatch::whenIdle(QObject* context, std::function<void()> work)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    auto connection = std::make_shared<QMetaObject::Connection>();
    const QPointer<QObject> guard(context);
    const auto runOnce = [pending, connection, guard] {
        QObject::disconnect(*connection);
        if (!*pending)
            return;
        const std::function<void()> run = std::move(*pending);
        *pending = nullptr;
        if (guard)
            run();
    };
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        *connection = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context, runOnce, Qt::DirectConnection);
    QTimer::singleShot(FallbackMs, context, runOnce);
}

} // namespace qv
