#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace qv::scripting {

// The argument conventions of the scripting commands.

// A name that must be a string: nothing otherwise.
std::optional<QString> stringName(const QVariant& value);
// A name of any kind: a string as it stands, anything else by its textual description, a missing one
// empty.
QString anyName(const QVariant& value);
// The textual description of a value: a number's decimal form, a string itself, empty when missing.
QString description(const QVariant& value);
// A number's integer part (true 1, false 0), a string read as a decimal integer (leading blanks, an
// optional sign, the digits up to the first other character; none reads 0), anything else 0. Values
// beyond 64 bits saturate.
qint64 integerValue(const QVariant& value);
bool hasIntegerValue(const QVariant& value);
// The boolean answer of a test.
inline QVariant answer(bool yes)
{
    return QVariant(yes);
}

} // namespace qv::scripting
