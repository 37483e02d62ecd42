/*
 * Orders completion candidates and works out how much of the typed text each one covers. The
 * thresholds are fuzzy-match ranks measured once, and the pop-up decision compares a best rank
 * with them. The recent-hit bonus changes the rank stored in the candidates, so it has to be added
 * before they are sorted with compareRankedCompletions, which reads that rank first.
 * extraCompletionLength works without ranks: it walks back through the line from the end of the
 * range.
 */
#include "completion/controller/completion_ranking.h"

#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace qv {

const CompletionRankThresholds& CompletionRankThresholds::shared(FuzzySearchOptions optionsAtFirstUse)
{
    // Initialised by the first call only, so the options of later calls have no effect; of the
    // four ranks only b depends on them.
    static const CompletionRankThresholds thresholds = [optionsAtFirstUse] {
        CompletionRankThresholds t;
        t.a1 = fuzzySearchCharacters(u"ABCD", u"a");
        t.a2 = fuzzySearchCharacters(u"ABCD", u"ab");
        t.a3 = fuzzySearchCharacters(u"ABCD", u"abc");
        t.b = fuzzySearchCharacters(u"ABC", u"ab", nullptr, optionsAtFirstUse);
        return t;
    }();
    return thresholds;
}

namespace {

bool startsWithLetterOrDigit(const QString& string)
{
    return !string.isEmpty() && string.front().isLetterOrNumber();
}

int compareCaseInsensitiveForced(const QString& a, const QString& b)
{
    if (int c = a.compare(b, Qt::CaseInsensitive))
        return c;
    return a.compare(b, Qt::CaseSensitive);
}

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

bool contains(const CharacterSet* set, QChar c) { return set && set->contains(c.unicode()); }

} // namespace

int compareRankedCompletions(const CompletionPtr& a, const CompletionPtr& b)
{
    if (a->rank != b->rank)
        return a->rank > b->rank ? -1 : 1;
    if (a->dynamic != b->dynamic)
        return a->dynamic ? -1 : 1;
    if (a->priority != b->priority)
        return a->priority > b->priority ? -1 : 1;
    const bool aWord = startsWithLetterOrDigit(a->string);
    if (aWord != startsWithLetterOrDigit(b->string))
        return aWord ? -1 : 1;
    if (int c = compareCaseInsensitiveForced(a->string, b->string))
        return c < 0 ? -1 : 1;
    const bool aType = !a->type.isEmpty();
    if (aType != !b->type.isEmpty())
        return aType ? -1 : 1;
    const bool aKind = !a->kind.isEmpty();
    if (aKind != !b->kind.isEmpty())
        return aKind ? -1 : 1;
    // Two different objects never compare equal, so a sort gives one definite order within a run.
    // std::less is used because a plain < on unrelated pointers has no guaranteed order.
    if (a.get() == b.get())
        return 0;
    return std::less<const Completion*>()(a.get(), b.get()) ? -1 : 1;
}

uint extraCompletionLength(
    const Completion& completion, QStringView text, Index lineStart, Range range, const CharacterSet& charset)
{
    if (completion.customExtraCompletionRangeLength)
        return completion.extraCompletionRangeLength;
    const Index location = range.location;
    const Index length = range.length;
    if (location <= lineStart)
        return 0;
    // With an empty range this is the character just before it, so matching can start there.
    const Index last = location + length - 1;
    if (last < lineStart || last >= text.size())
        return 0;
    const QString& string = completion.string;
    qsizetype found = string.lastIndexOf(text.at(last), -1, Qt::CaseInsensitive);
    if (found < 0)
        return 0;
    const CharacterSet* firstOnly = charset.charactersOnlyAllowedAsFirstInMatchedRanges();
    Index matched = 1;
    Index unmatched = NotFound;
    // Typed characters are matched backwards as a subsequence of the string. For "foo-bar" with
    // "foo-ba" typed and the range on "ba" (location 4, length 2), all six characters match, so
    // extra is 6 - 2 = 4.
    for (Index i = last - 1; i >= lineStart; --i) {
        const qsizetype next = found > 0 ? string.lastIndexOf(text.at(i), found - 1, Qt::CaseInsensitive) : -1;
        if (next < 0) {
            unmatched = i;
            break;
        }
        found = next;
        ++matched;
        if (contains(firstOnly, text.at(i)))
            break;
    }
    // A mismatch inside the range means the string does not even cover the typed word, so nothing
    // before it can be taken.
    if (unmatched != NotFound) {
        if (unmatched >= location)
            return 0;
        // A match that would start inside a word is none.
        if (contains(&charset, text.at(unmatched)) && contains(&charset, text.at(unmatched + 1)))
            matched = 0;
    }
    if (matched <= length)
        return 0;
    // The extension must not begin with white space. For "int main" after "x main", the space
    // before "main" matches too, giving 1, and is trimmed to 0.
    Index extra = matched - length;
    while (extra > 0 && isSpaceOrTab(text.at(location - extra)))
        --extra;
    return uint(extra);
}

bool shouldAutoPopUpPanelWithHighFuzzyRank(
    FuzzyRank rank, Range range, const ScopesProtocol& scopes, Index minWordLength, const CompletionRankThresholds& thresholds)
{
    if (rank >= thresholds.a3)
        return true;
    if (scopes.matchesScopeSelector(*ScopeSelector::plainTextScopeSelector(), range)
        || scopes.matchesScopeSelector(*ScopeSelector::compile(QStringLiteral("string$"), QStringLiteral("syntax")), range))
        return false;
    if (minWordLength == 0)
        return true;
    if (minWordLength == 1)
        return rank >= thresholds.a1;
    return rank >= thresholds.a2;
}

void addRecentHitBonus(const CompletionList& candidates, Index typedLength)
{
    QList<QDateTime> dates;
    {
        QSet<qint64> seen;
        for (const CompletionPtr& candidate : candidates) {
            if (candidate->hit.isValid() && !seen.contains(candidate->hit.toMSecsSinceEpoch())) {
                seen.insert(candidate->hit.toMSecsSinceEpoch());
                dates.append(candidate->hit);
            }
        }
    }
    if (dates.isEmpty())
        return;
    std::sort(dates.begin(), dates.end());
    const double count = double(dates.size());
    const double perCharacter = double(std::max<Index>(typedLength, 1)) * 7.0;
    for (const CompletionPtr& candidate : candidates) {
        if (!candidate->hit.isValid())
            continue;
        // Dates are distinct by millisecond, so candidates hit at the same moment share a position
        // and a bonus. With three dates and two typed characters the bonuses are 14 times 2/3, 5/6
        // and 1; a rank of 100 becomes 109, 111 and 114, fractions being cut off.
        const qsizetype position = std::lower_bound(dates.begin(), dates.end(), candidate->hit) - dates.begin();
        const double bonus = perCharacter * ((double(position) + 1.0) / count * 0.5 + 0.5);
        candidate->rank = addToRank(candidate->rank, bonus);
    }
}

} // namespace qv
