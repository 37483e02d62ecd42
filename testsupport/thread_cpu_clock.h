#pragma once

#include <QtGlobal>

#include <time.h>

namespace qv {

// A clock of the calling thread's processor time (CLOCK_THREAD_CPUTIME_ID): what the thread itself
// computed, in user and kernel mode, and none of the time it waited (for a processor, a lock, the
// display server). A bound on it holds the thread's own work to account on a loaded machine too. Read
// on the thread that started it.
class ThreadCpuClock {
public:
    void start() { m_start = now(); }
    bool isValid() const { return m_start >= 0; }
    qint64 elapsed() const { return (now() - m_start) / 1000000; }
    // The time since the last start, and starts again.
    qint64 restart()
    {
        const qint64 was = elapsed();
        start();
        return was;
    }

private:
    static qint64 now()
    {
        timespec time {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
    }

    qint64 m_start = -1;
};

} // namespace qv
