#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace qv::bench {

// Text, widgets and main-thread reports need an application object. The benchmark program's main makes
// it; none is made when another one exists.
inline std::unique_ptr<QApplication> makeApplication()
{
    if (QCoreApplication::instance())
        return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qv_bench";
    static char* argv[] = { name, nullptr };
    return std::make_unique<QApplication>(argc, argv);
}

// Kept for the benchmarks that ask for the application before they use it: main has made it.
inline void ensureApplication()
{
    Q_ASSERT(QCoreApplication::instance());
}

// Serves the event loop until `done` holds or the time is up; returns whether it holds. Unlike the tests'
// waitUntil it never sleeps, so that what a benchmark times ends when the work does.
inline bool serveEventsUntil(const std::function<bool()>& done, int milliseconds = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The longest time the main thread went without serving its event loop while the probe ran (what a
// user feels as a frozen window), read with a precise timer of 1 ms.
class MainThreadStallProbe {
public:
    MainThreadStallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
    }
    void start()
    {
        m_sinceTick.start();
        m_timer.start();
    }
    void stop()
    {
        m_longest = std::max(m_longest, m_sinceTick.elapsed());
        m_timer.stop();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// The value below which the share `p` (0 to 1) of the values lies; 0 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

} // namespace qv::bench
