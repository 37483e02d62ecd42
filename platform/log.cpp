#include "platform/log.h"

namespace qv {
Q_LOGGING_CATEGORY(QuorvelLog, "QuorvelLog")
} // namespace qv
