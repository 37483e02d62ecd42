#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <functional>

namespace qv {

// Serves the event loop until `done` holds or the time is up; returns whether it holds. Bounds are
// generous: a loaded machine schedules children late.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The same inside a running event loop. Qt WebEngine drives its work from the loop's own timers: a
// wait that sleeps between passes (waitUntil, QTest::qWaitFor) makes each of its steps a second or more
// slower.
inline bool waitInEventLoop(const std::function<bool()>& done, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace qv
