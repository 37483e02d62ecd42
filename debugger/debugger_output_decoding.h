#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// Text of what a debugger or its adapter script printed: UTF-8, with invalid sequences replaced; bytes
// that hold no valid multi-byte UTF-8 sequence at all but are not valid UTF-8 are taken as Latin-1, so
// that a script writing in a single-byte encoding still shows its accented letters.
QString decodeDebuggerOutput(const QByteArray& bytes);

} // namespace qv
