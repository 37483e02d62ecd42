#pragma once

#include <QString>
#include <QVariantMap>

namespace qv {

// The "options" answer of a debugger's adapter script: comma-separated "key=value" items. Keys are taken
// as written, blanks included; an item without "=" or with an empty key is skipped. Values: empty gives
// 0; "true"/"y" give 1 and "false"/"n" give 0 (any letter case); then digits and "-" give an integer
// (qlonglong), digits, "-" and "." a floating number (double); anything else stays text.
QVariantMap parseDebuggerOptions(const QString& answer);

} // namespace qv
