#pragma once

#include "platform/after_paint_calls.h"

namespace qv::detail {

using qv::AfterPaintCalls;

} // namespace qv::detail
