#pragma once

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

namespace qv {

// A clock of the calling thread's own time: the wall clock less the time the scheduler kept the thread
// waiting for a processor (the second field of /proc/thread-self/schedstat). A stall measured with it
// grows with what the thread does and waits for, not with how many other processes share the machine,
// so a test can bound the main thread's longest turn on a loaded machine too. Where the kernel keeps no
// such count it is the wall clock. Read on the thread that started it.
class OwnTimeClock {
public:
    void start()
    {
        m_wall.start();
        m_queuedAtStart = queuedNanoseconds();
    }
    bool isValid() const { return m_wall.isValid(); }
    qint64 elapsed() const
    {
        const qint64 queued = (queuedNanoseconds() - m_queuedAtStart) / 1000000;
        return std::max<qint64>(0, m_wall.elapsed() - queued);
    }
    // The time since the last start, and starts again.
    qint64 restart()
    {
        const qint64 was = elapsed();
        start();
        return was;
    }

private:
    static qint64 queuedNanoseconds()
    {
        QFile file(QStringLiteral("/proc/thread-self/schedstat"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() : 0;
    }

    QElapsedTimer m_wall;
    qint64 m_queuedAtStart = 0;
};

} // namespace qv
