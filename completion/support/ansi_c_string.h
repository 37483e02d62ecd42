#pragma once

#include <QString>

namespace qv {

// The value of the text between the quotes of a bash $'…' string: \a \b \e \E \f \n \r \t \v \\ \' \" \?,
// \nnn (octal), \xHH, \uHHHH, \UHHHHHHHH and \cX are decoded in-process, the bytes they give read as UTF-8;
// any other backslash stays with its character. A NUL ends the value, as it ends bash's.
QString decodeAnsiCString(const QString& text);

} // namespace qv
