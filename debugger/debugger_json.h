#pragma once

#include <QJsonArray>
#include <QString>

#include <optional>

namespace qv {

// Reads the JSON array that a bundle's "where-parse" or "variables-parse" answers. Text around the array
// is tolerated: when the whole text is no array, the stretch from the first "[" to the last "]" is read.
// `error` receives the reader's complaint about the whole text (empty when it read cleanly).
std::optional<QJsonArray> readDebuggerJsonArray(const QString& text, QString* error = nullptr);

} // namespace qv
