#pragma once

#include <QtGlobal>

namespace qv {

// The time since the application last saw a person's input: a key, a click, a wheel turn. For work that
// can wait for a pause and would hold up a key typed meanwhile. Main thread, with an application object;
// the first call starts the watch (and answers the time since then).
qint64 millisecondsSinceInput();

} // namespace qv
