#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// Text of what a debugger or its adapter script printed: UTF-8, with invalid sequences replaced; bytes
// that are not valid UTF-8 and hold more stray non-ASCII bytes than well-formed multi-byte sequences are
// taken as Latin-1, so that a script writing in a single-byte encoding still shows its accented letters
// (also when a few of its bytes happen to look like the start of a UTF-8 sequence).
QString decodeDebuggerOutput(const QByteArray& bytes);

} // namespace qv
