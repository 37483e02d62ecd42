#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

namespace qv {

// One gathering of a finder's matches on a thread of its own, named after the finder's class. Cancelling
// asks the thread to stop at the engine's next check; the owner keeps the job until its thread has ended,
// and destroying the job waits for that.
class TextFinderMatchingJob {
public:
    TextFinderMatchingJob(quint64 id, const QString& threadName, std::function<void(std::stop_token)> body);
    ~TextFinderMatchingJob();
    TextFinderMatchingJob(const TextFinderMatchingJob&) = delete;
    TextFinderMatchingJob& operator=(const TextFinderMatchingJob&) = delete;

    quint64 id() const { return m_id; }
    void cancel() { m_thread.request_stop(); }
    bool isCancelled() const { return m_thread.get_stop_token().stop_requested(); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }

private:
    quint64 m_id;
    std::atomic<bool> m_finished { false };
    // Last: the thread starts once everything it reads is in place.
    std::jthread m_thread;
};

} // namespace qv
