#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qv {

// The small C-like expression language of bindings: "$value > 1 && $value < 5", "$value ? 2 : 0".
//
// Values are nil (an invalid QVariant), integers (64-bit; comparisons and logical operators give 1 or 0,
// "YES"/"true" 1 and "NO"/"false" 0), doubles, strings and other values. Operators are combined strictly
// from left to right without precedence, except that "&&", "||" and "?" take the whole rest of the text
// as their right side. "$name.key.key" reads a value of the table and then keys of it (KeyValueCoding).
// A "+" or "-" directly before a number after a binary operator is the number's sign (2 * -3 is -6).
//
// Bracket expressions ("[receiver message: argument]") are parsed but never send anything: a nil
// receiver gives nil, any other receiver fails.
//
// Integer division or remainder by zero fails; the smallest integer divided by -1 wraps. Evaluation never
// loops: every step consumes text or fails.
namespace LogicalExpression {

// Evaluates text with the value table. nullopt when the text cannot be evaluated. In bracket mode the
// text is the inside of "[...]". With argumentEnd given, evaluation stops before a run of ":" or ","
// where an operator is expected and stores the position of the run's last character (else the length).
std::optional<QVariant> evaluate(
    QStringView text, const QVariantMap& values, bool isMethodCall = false, qsizetype* argumentEnd = nullptr);

// Whether a value is true for "!": a non-zero number or any other non-nil value.
bool isTrue(const QVariant& value);

} // namespace LogicalExpression
} // namespace qv
