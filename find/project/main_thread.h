#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <utility>

namespace qv {

// Runs f on the main thread and returns when it has run: at once on the main thread (or without an
// application), else queued there while this thread waits. The main thread must not be waiting for
// the caller.
template <typename F> void runOnMainThreadAndWait(F&& f)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        f();
    else
        QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

} // namespace qv
