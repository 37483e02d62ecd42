#pragma once

#include <QString>

namespace qv {

class OnigResult;

// The severity words that diagnostics output uses, as alternatives in the named groups "error",
// "warning" and "note" (case is left to the pattern that embeds them): the regex reader's type words and
// the bracketed or parenthesised tags of messages.
inline const QString SeverityWordAlternatives
    = QStringLiteral("(?<error>error|\\berr\\b)|(?<warning>warning|\\bwarn\\b)|(?<note>note|\\bnotice\\b)");

// The annotation type a match of such groups names: 5 error, 6 warning, 7 notice; 0 when none of the
// groups took part.
int severityOfMatch(const OnigResult& match);

} // namespace qv
