/*
 * Tries a pattern with onig_match at each character start of a UTF-8 text, its end included, and
 * collects the offsets that match, as a reference for tests that reason about patterns.
 */
#include "syntax/grammar/tests/onig_match_places.h"

#include "foundation/onig_regexp.h"

#include <oniguruma.h>

namespace qv::test {

std::optional<QList<qsizetype>> onigMatchPlaces(const QString& pattern, const QByteArray& text)
{
    QList<qsizetype> places;
    const auto regex = OnigRegexp::compile(pattern, OnigOption::CaptureGroup);
    if (!regex || !regex->entity())
        return std::nullopt;
    OnigRegion* region = onig_region_new();
    const auto* base = reinterpret_cast<const OnigUChar*>(text.constData());
    // Goes one past the last byte, so that empty matches at the end count.
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue; // not a character start
        if (onig_match(regex->entity(), base, base + text.size(), base + at, region, ONIG_OPTION_NONE) >= 0)
            places.append(at);
    }
    onig_region_free(region, 1);
    return places;
}

} // namespace qv::test
