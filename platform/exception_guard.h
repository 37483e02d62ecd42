#pragma once

#include <QString>

#include <functional>

namespace qv {

// Runs work and keeps any exception from going further: it is logged to QuorvelLog as
// "Caught exception in <where>: <what>". For the edges exceptions must not cross: thread entry points,
// queued calls, callbacks from C libraries. Returns false when an exception was caught.
bool callCatchingExceptions(const QString& where, const std::function<void()>& work) noexcept;

} // namespace qv
