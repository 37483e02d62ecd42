/*
 * Turns a match into its annotation type by testing the named groups in turn: error first, then
 * warning, then note.
 */
#include "diagnostics/severity_words.h"

#include "foundation/onig_result.h"

namespace qv {

int severityOfMatch(const OnigResult& match)
{
    if (match.rangeForName(QStringLiteral("error")).length > 0)
        return 5;
    if (match.rangeForName(QStringLiteral("warning")).length > 0)
        return 6;
    if (match.rangeForName(QStringLiteral("note")).length > 0)
        return 7;
    return 0;
}

} // namespace qv
