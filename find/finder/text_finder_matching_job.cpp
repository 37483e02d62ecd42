/*
 * Runs the given body on a named thread and sets an atomic flag once the body has returned.
 */
#include "find/finder/text_finder_matching_job.h"

#include <pthread.h>

namespace qv {

TextFinderMatchingJob::TextFinderMatchingJob(
    quint64 id, const QString& threadName, std::function<void(std::stop_token)> body)
    : m_id(id)
    , m_thread([this, name = threadName.toUtf8().left(15), body = std::move(body)](std::stop_token stop) {
        // Linux allows 15 bytes and a terminator; a longer name would be refused.
        pthread_setname_np(pthread_self(), name.constData());
        body(std::move(stop));
        m_finished.store(true, std::memory_order_release);
    })
{
}

TextFinderMatchingJob::~TextFinderMatchingJob()
{
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace qv
