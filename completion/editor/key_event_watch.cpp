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
// A loop that processes events without ever waiting still runs deferred work once no key has come for
// this long.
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
    runAfterKeysPause(context, mark(), std::move(runOnce));
}

void KeyEventWatch::runAfterKeysPause(QObject* context, std::uint64_t since, std::function<void()> work)
{
    // Keys typed meanwhile put it off again: in a loop that never waits, the keys of a burst come one
    // right after another's paint, and work landing between them would hold up the next one.
    QTimer::singleShot(FallbackMs, context, [this, context, since, work = std::move(work)]() mutable {
        if (keysArrivedSince(since))
            runAfterKeysPause(context, mark(), std::move(work));
        else
            work();
    });
}

} // namespace qv
