#pragma once

#include <QLoggingCategory>

namespace qv {
// The program's log: standard error and, under systemd, the journal.
Q_DECLARE_LOGGING_CATEGORY(QuorvelLog)
} // namespace qv
