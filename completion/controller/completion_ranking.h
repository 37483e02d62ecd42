#pragma once

#include "completion/items/completion.h"
#include "foundation/character_set.h"
#include "foundation/fuzzy_matcher.h"
#include "platform/range.h"

#include <QDateTime>
#include <QStringView>

namespace qv {

class ScopesProtocol;

// Ranks the fuzzy matcher gives to fixed pairs, the pop-up thresholds of ranking: computed from the
// matcher on first use and kept, so that they follow its scale.
struct CompletionRankThresholds {
    FuzzyRank a1 = 0; // "a" in "ABCD"
    FuzzyRank a2 = 0; // "ab" in "ABCD"
    FuzzyRank a3 = 0; // "abc" in "ABCD"
    FuzzyRank b = 0;  // "ab" in "ABC", with the options in force at the first use

    static const CompletionRankThresholds& shared(FuzzySearchOptions optionsAtFirstUse);
};

// The order of ranked candidates, most wanted first: rank, dynamic, priority, a letter or digit first,
// string ignoring case (then literally), with a type, with a kind, then identity. <0, 0, >0.
int compareRankedCompletions(const CompletionPtr& a, const CompletionPtr& b);

// How many characters before the completion range (which starts at `range.location` of `text`, on the line
// starting at `lineStart`) the candidate may replace as well: the typed text that its string continues.
// The charset tells where words start; the match may not begin inside a word.
uint extraCompletionLength(const Completion& completion, QStringView text, Index lineStart, Range range,
    const CharacterSet& charset);

// Whether the panel may open by itself for a best rank, in the range of the scopes, with the minimum word
// length in force (only asked when the fuzzy limit is on).
bool shouldAutoPopUpPanelWithHighFuzzyRank(
    FuzzyRank rank, Range range, const ScopesProtocol& scopes, Index minWordLength, const CompletionRankThresholds& thresholds);

// Adds the recent-hit bonus to the candidates that have a hit: 7 per typed character for the most recent
// date, down to half that plus a little for the oldest of `typedLength` characters (at least one).
void addRecentHitBonus(const CompletionList& candidates, Index typedLength);

// Adds to a rank without wrapping: ranks stay at most 65535.
inline ushort addToRank(ushort rank, double amount)
{
    const double sum = double(rank) + amount;
    return sum >= 65535.0 ? ushort(65535) : ushort(sum);
}

} // namespace qv
