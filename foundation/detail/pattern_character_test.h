#pragma once

// Internal to foundation/: the character test behind OnigRegexp::canProduceMatchesContainingCharacter.

#include <QStringView>

namespace qv::detail {

// Whether a match of `pattern` (Oniguruma's default syntax, compiled with the given options) may contain
// the ASCII character `c`. Reads the pattern text and answers true whenever it cannot rule `c` out:
// "." under the multi-line option, \O, \R, \X, \s, properties, negated classes that do not list `c`,
// classes that hold `c`, back-references, calls, absent operators, conditionals and anything it does not
// know. Look-ahead and look-behind bodies are not part of a match and are not tested.
bool patternMayMatchCharacter(QStringView pattern, bool ignoreCase, bool extend, bool multiline, char16_t c);

} // namespace qv::detail
