#pragma once

#include "debugger/debugger_variable.h"

#include <QStringList>

namespace qv {

// The arguments the script's "print", "watch" and "set" operations get for a variable: the operation, the
// expression naming it, the new value (for "set", when given), its raw value ("<no raw value available>"
// when it has none) and its path as compact JSON (one object per level, root first, with the level's
// name, identifier, raw value, type and the keys the bundle added). `path` holds the records from the top
// level down to the variable. The expression is the top-level name followed by a subscript per level:
// an index as is when the parent's first member is named "0", else the name quoted with its backslashes,
// quotes and line breaks escaped, so that nothing in a name ends the subscript.
QStringList variableActionArguments(
    const QString& operation, const DebuggerVariables& path, const std::optional<QString>& newValue = std::nullopt);
QString variableExpression(const DebuggerVariables& path);
// The value when it is text, else the summary, else the name.
QString plainTextValueOfVariable(const DebuggerVariable& variable);

} // namespace qv
