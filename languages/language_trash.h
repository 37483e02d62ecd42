#pragma once

#include "platform/error.h"

#include <QString>

#include <functional>

namespace qv {

// Moves a language's folder, or an entry's, out of the user's way. The panes take one so that tests
// can keep the desktop's trash untouched and try failures.
using LanguageTrashFunction = std::function<Result<void>(const QString& path)>;

// The desktop's trash.
Result<void> moveLanguageItemToTrash(const QString& path);

} // namespace qv
