#pragma once

#include <functional>

namespace qv {

// Runs work the first window does not need once the program has painted a widget for the first time, so
// that the window shows sooner; should nothing paint (no window, or a platform that never exposes one),
// it runs after `fallbackMilliseconds`. Each piece runs once, in the order given. Main thread.
void runAfterFirstPaint(std::function<void()> work, int fallbackMilliseconds = 2000);

} // namespace qv
