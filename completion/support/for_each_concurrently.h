#pragma once

#include <QtGlobal>

#include <functional>

namespace qv {

// Calls work(i) for every i below count, in chunks of `chunk` indexes spread over the global pool's threads
// with the caller taking part. The caller never waits for a helper that has not started: once it has drained
// the work, helpers that start later find the pass closed and leave at once. A count of one chunk or less
// runs on the caller alone.
void forEachConcurrently(qsizetype count, qsizetype chunk, const std::function<void(qsizetype)>& work);

} // namespace qv
