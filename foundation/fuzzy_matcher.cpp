/*
 * Ranks a query against a text by keeping one score byte per text position and letting the query
 * characters, in turn, take the best position left. The core search first claims positions to turn
 * away texts that cannot match, then grades candidates, finds runs, adds bonuses, fades scores
 * with distance, and finally chooses and sums. These steps share one buffer whose meaning changes
 * along the way, so their order matters. The range-limited search joins the selected parts into
 * one string and maps positions back, and the reverse search mirrors text and ranges around it.
 */
#include "foundation/fuzzy_matcher.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

// Grades of a candidate position; higher scores carry run bonuses. A chosen position is set to Taken.
constexpr std::uint8_t Exact = 5;
constexpr std::uint8_t OtherCase = 4;
constexpr std::uint8_t Taken = 1;
constexpr std::uint8_t ClaimMark = 1;

constexpr int ShortLength = 64;

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// How the query character q matches the text character t: Exact, OtherCase or 0.
std::uint8_t grade(char16_t q, char16_t t, bool caseSensitive)
{
    if (q == t)
        return Exact;
    if (caseSensitive)
        return 0;
    // Flipping bit 0x20 switches the case of an ASCII letter: 'K' (0x4B) becomes 'k' (0x6B). The
    // letter test must stay, or '@' (0x40) and '`' (0x60) would count as two cases of one
    // character.
    if (t < 128)
        return isAsciiLetter(t) && q == (t ^ 0x20) ? OtherCase : 0;
    return QChar::isLetter(q) && QChar::isLetter(t) && QChar::toLower(q) == QChar::toLower(t) ? OtherCase : 0;
}

// The other-case form that an ASCII query character may claim, or 0.
char16_t asciiOtherCase(char16_t q, bool caseSensitive)
{
    return !caseSensitive && isAsciiLetter(q) ? char16_t(q ^ 0x20) : char16_t(0);
}

// A stretch of query characters matching equally many consecutive text characters; textEnd() is
// exclusive. Length 0 marks an empty slot, whose start values mean nothing.
struct Run {
    int length = 0;
    int queryStart = 0;
    int textStart = 0;
    bool filled() const { return length > 0; }
    int textEnd() const { return textStart + length; }
};

// Holds up to three runs, filled from the front. Offers alone keep them in descending length, but
// placeFirstCharacterRun() may put a run of 1 ahead of a run of 2, so run[0] is not the longest
// one after that call.
struct Slots {
    std::array<Run, 3> run;

    void offer(Run r)
    {
        // The comparisons are strict, so the earlier of two equally long runs stays in front.
        // Lower slots are moved down before they are overwritten: offering length 5 to 4, 3, 2
        // leaves 5, 4, 3.
        if (r.length > run[0].length) {
            run[2] = run[1];
            run[1] = run[0];
            run[0] = r;
        } else if (r.length > run[1].length) {
            run[2] = run[1];
            run[1] = r;
        } else if (r.length > run[2].length) {
            run[2] = r;
        }
    }

    bool anyStartsAtTextStart() const
    {
        // An empty slot also has textStart 0, so without the filled() test this would be true for
        // three empty slots.
        return std::any_of(run.begin(), run.end(), [](const Run& r) { return r.filled() && r.textStart == 0; });
    }

    // The one-character run at the start of text and query goes in front of weak runs (shorter than 3).
    void placeFirstCharacterRun()
    {
        const Run first { 1, 0, 0 };
        const auto weak = [](const Run& r) { return !r.filled() || (r.length < 3 && r.textStart != 0); };
        if (weak(run[0])) {
            const Run old = run[0];
            run[0] = first;
            // A displaced run that begins at query character 0 covers the same character as the
            // new run, so it is dropped; another one moves down a slot and pushes out the last.
            // With runs of 2 at query positions 1 and 3, both survive behind the new run.
            if (!(old.filled() && old.queryStart == 0)) {
                run[2] = run[1];
                run[1] = old;
            }
        } else if (weak(run[1])) {
            const Run old = run[1];
            run[1] = first;
            if (!(old.filled() && old.queryStart == 0))
                run[2] = old;
        } else if (weak(run[2])) {
            run[2] = first;
        }
    }
};

// Per-thread score bytes: the common short text allocates nothing.
std::uint8_t* scoreBuffer(qsizetype n, std::vector<std::uint8_t>& heap)
{
    // The array is reused by each short search on the same thread, so the returned pointer is good
    // only until the next call there. For longer texts it points into `heap`, which must outlive
    // it and not be resized.
    thread_local std::array<std::uint8_t, ShortLength> shortBuffer;
    if (n <= ShortLength) {
        std::memset(shortBuffer.data(), 0, size_t(n));
        return shortBuffer.data();
    }
    heap.assign(size_t(n), 0);
    return heap.data();
}

// Any-order claiming: every query character takes its own text position, exact before other case.
bool claimAnyOrder(const char16_t* t, int n, const char16_t* q, int m, bool cs, std::uint8_t* mark,
    int* claimedPosition, std::uint8_t* claimedGrade)
{
    // Fails as soon as one query character finds no free position, which lets "aa" fail against
    // "ab". The two output values describe the last character claimed, so they are useful to the
    // caller for a one-character query.
    for (int k = 0; k < m; ++k) {
        const char16_t c = q[k];
        int found = -1;
        std::uint8_t g = 0;
        if (c < 128) {
            // The exact form is searched through the whole text before the other case gets a
            // chance: for query "A" and text "aA", position 1 is claimed, not 0.
            for (int p = 0; p < n; ++p)
                if (t[p] == c && !mark[p]) {
                    found = p;
                    g = Exact;
                    break;
                }
            const char16_t other = asciiOtherCase(c, cs);
            if (found < 0 && other)
                for (int p = 0; p < n; ++p)
                    if (t[p] == other && !mark[p]) {
                        found = p;
                        g = OtherCase;
                        break;
                    }
        } else {
            for (int p = 0; p < n; ++p)
                if (!mark[p] && (g = grade(c, t[p], cs))) {
                    found = p;
                    break;
                }
        }
        if (found < 0)
            return false;
        mark[found] = ClaimMark;
        *claimedPosition = found;
        *claimedGrade = g;
    }
    return true;
}

// In-order claiming: each query character takes the first matching position after the previous one.
bool claimInOrder(
    const char16_t* t, int n, const char16_t* q, int m, bool cs, int* claimedPosition, std::uint8_t* claimedGrade)
{
    // Taking the earliest match leaves the longest remainder for the following characters, so this
    // finds the query as a subsequence whenever there is one. Either case ends the scan, and the
    // score buffer is not touched.
    int cursor = 0;
    for (int k = 0; k < m; ++k) {
        const char16_t c = q[k];
        const char16_t other = c < 128 ? asciiOtherCase(c, cs) : 0;
        int found = -1;
        std::uint8_t g = 0;
        for (int p = cursor; p < n; ++p) {
            if (c < 128) {
                if (t[p] == c)
                    g = Exact;
                else if (other && t[p] == other)
                    g = OtherCase;
            } else {
                g = grade(c, t[p], cs);
            }
            if (g) {
                found = p;
                break;
            }
        }
        if (found < 0)
            return false;
        *claimedPosition = found;
        *claimedGrade = g;
        // Starting beyond the claimed position keeps positions distinct and ascending.
        cursor = found + 1;
    }
    return true;
}

// Marks every position that some query character matches with its best grade. ASCII query characters
// go through a table; other characters are compared only with text characters above 127.
void markCandidates(const char16_t* t, int n, const char16_t* q, int m, bool cs, std::uint8_t* score)
{
    std::array<std::uint8_t, 128> table {};
    bool wide = false;
    for (int k = 0; k < m; ++k) {
        const char16_t c = q[k];
        if (c >= 128) {
            wide = true;
            continue;
        }
        table[c] = Exact;
        // The comparison keeps an exact entry from being lowered. For query "aA", 'a' first gives
        // 5 to 'a' and 4 to 'A'; then 'A' raises its own entry to 5 and leaves that of 'a' at 5.
        if (const char16_t other = asciiOtherCase(c, cs); other && table[other] < OtherCase)
            table[other] = OtherCase;
    }
    for (int p = 0; p < n; ++p) {
        const char16_t c = t[p];
        if (c < 128) {
            // Text characters above 127 are not written at all when the query is pure ASCII, so
            // the caller must hand over a zeroed buffer.
            score[p] = table[c];
        } else if (wide) {
            std::uint8_t best = 0;
            for (int k = 0; k < m && best < Exact; ++k)
                if (q[k] >= 128)
                    best = std::max(best, grade(q[k], c, cs));
            score[p] = best;
        }
    }
}

// For one query start `s`, the text is scanned for runs of at least 2, and each run longer than
// those before it is offered; then `s` skips the longest length found, or 1. Query "abc" in "ab
// abc" offers length 2 at text 0, then length 3 at text 3, and ends. Runs with the same query
// start can therefore sit in several slots.
void findRuns(const char16_t* t, int n, const char16_t* q, int m, bool cs, Slots& slots)
{
    int s = 0;
    while (s + 1 < m) {
        int best = 1;
        int a = 0;
        while (a + 1 < n) {
            if (grade(q[s], t[a], cs) && grade(q[s + 1], t[a + 1], cs)) {
                int length = 2;
                while (s + length < m && a + length < n && grade(q[s + length], t[a + length], cs))
                    ++length;
                if (length > best) {
                    best = length;
                    slots.offer({ length, s, a });
                    a += length;
                    continue;
                }
            }
            ++a;
        }
        s += best;
    }
}

void addBonuses(const Slots& slots, std::uint8_t* score)
{
    for (const Run& r : slots.run) {
        if (!r.filled())
            continue;
        // A single character at the text start gets a fixed 29. For other runs the formula amounts
        // to the square root of the length times 15 at the text start or 10 elsewhere, cut to an
        // integer: length 2 gives 21 or 14, length 4 gives 30 or 20.
        int bonus = 29;
        if (!(r.textStart == 0 && r.length == 1)) {
            const double factor = r.textStart == 0 ? 15.0 : 10.0;
            bonus = std::min(255, int(std::pow(double(r.length), 1.5) * factor / r.length));
        }
        // Runs from different query starts may overlap in the text, in which case their bonuses
        // add up; the cap keeps the sum from wrapping in a byte.
        for (int p = r.textStart; p < r.textEnd(); ++p)
            score[p] = std::uint8_t(std::min(255, score[p] + bonus));
    }
}

// Later positions weigh a little less; small scores are kept so that a candidate never vanishes.
void decay(int n, std::uint8_t* score)
{
    double d = 1.0;
    for (int p = 1; p < n; ++p) {
        d *= 0.995;
        if (score[p]) {
            // Position 0 keeps its full score. A result below 2 is not stored, because 1 means
            // Taken and 0 means no candidate, and the choosing loop ignores both: a 5 at position
            // 183 would become 1, so it stays 5.
            const int v = int(score[p] * d);
            if (v >= 2)
                score[p] = std::uint8_t(v);
        }
    }
}

// Walks the query with a text cursor that moves only over runs and over taken positions matching
// the current query character. Runs move the cursor without earning points. It reads the Taken
// marks, so it must follow the choosing loop. For query "ab" and text "b-a", 'a' does not match at
// 0, then 'b' does, which gives 1 point.
int sequencePoints(
    const char16_t* t, int n, const char16_t* q, int m, bool cs, const Slots& slots, const std::uint8_t* score)
{
    int points = 0;
    int c = 0;
    int k = 0;
    while (k < m && c < n) {
        const Run* slot = nullptr;
        for (const Run& r : slots.run)
            if (r.filled() && r.queryStart == k) {
                slot = &r;
                break;
            }
        if (slot) {
            // A run lying before the cursor cannot move it back, but its query characters are
            // skipped all the same.
            if (c <= slot->textStart) {
                c = slot->textEnd();
                if (c == n)
                    break;
            }
            k = slot->queryStart + slot->length;
            continue;
        }
        if (score[c] == Taken && grade(q[k], t[c], cs)) {
            ++points;
            if (++c == n)
                break;
        }
        ++k;
    }
    return points;
}

// One point for each pair of filled slots that stand in the same order in query and text, so 0 to
// 3.
int orderPoints(const Slots& slots)
{
    const auto agree = [](const Run& a, const Run& b) {
        return a.filled() && b.filled() && (a.queryStart < b.queryStart) == (a.textStart < b.textStart);
    };
    return int(agree(slots.run[0], slots.run[1])) + int(agree(slots.run[0], slots.run[2]))
        + int(agree(slots.run[1], slots.run[2]));
}

// Expects calls in ascending order of location. Touching ranges merge too: location 2, length 3
// followed by location 5, length 1 becomes location 2, length 4. The maximum keeps a range
// contained in the last one from shortening it.
void appendMerged(QList<Range>& ranges, Range r)
{
    if (!ranges.isEmpty() && ranges.last().end() >= r.location) {
        Range& last = ranges.last();
        last.length = std::max(last.end(), r.end()) - last.location;
    } else {
        ranges.append(r);
    }
}

// Clipped to the length, empty ones dropped, sorted and merged.
QList<Range> normalizedRanges(const QList<Range>& ranges, Index length)
{
    QList<Range> clipped;
    for (Range r : ranges) {
        const Index start = std::clamp<Index>(r.location, 0, length);
        // Comparing with the remaining length first avoids an overflow in the addition. With
        // length 10, a range at 7 of length 100 becomes 7 to 10; one at 12 is clamped to an empty
        // range at 10 and dropped.
        const Index end = std::clamp<Index>(r.length > length - start ? length : start + r.length, start, length);
        if (end > start)
            clipped.append({ start, end - start });
    }
    std::sort(clipped.begin(), clipped.end(),
        [](Range a, Range b) { return a.location < b.location || (a.location == b.location && a.length < b.length); });
    QList<Range> merged;
    for (Range r : clipped)
        appendMerged(merged, r);
    return merged;
}

// Plain narrowing would turn 65536 into 0, which callers read as no match.
FuzzyRank saturated(qint64 rank)
{
    return FuzzyRank(std::min<qint64>(rank, std::numeric_limits<FuzzyRank>::max()));
}

} // namespace

FuzzyRank fuzzySearchCharacters(
    QStringView text, QStringView query, QList<Range>* foundRanges, FuzzySearchOptions options, bool* isPerfectMatch)
{
    // Lengths are handled as 32-bit counts, as the ranks of longer texts mean nothing anyway.
    const int n = int(std::min<qsizetype>(text.size(), std::numeric_limits<int>::max()));
    const int m = int(std::min<qsizetype>(query.size(), std::numeric_limits<int>::max()));
    // Tested before the empty query, so an empty text ranks 0 even for an empty query.
    if (n == 0 || n < m)
        return 0;
    if (m == 0)
        return 1;
    const char16_t* t = text.utf16();
    const char16_t* q = query.utf16();
    const bool cs = options.testFlag(FuzzySearchOption::CaseSensitive);

    // Declared here because `score` may point into it until the function returns.
    std::vector<std::uint8_t> heap;
    std::uint8_t* score = scoreBuffer(n, heap);

    int claimedPosition = -1;
    std::uint8_t claimedGrade = 0;
    const bool claimed = options.testFlag(FuzzySearchOption::EnforceCharacterOrder)
        ? claimInOrder(t, n, q, m, cs, &claimedPosition, &claimedGrade)
        : claimAnyOrder(t, n, q, m, cs, score, &claimedPosition, &claimedGrade);
    if (!claimed)
        return 0;

    // One character needs no runs or choosing. The rank is its grade, plus the same 29 that a
    // first-character run earns: 34 or 33 at the text start, 5 or 4 elsewhere, without decay.
    if (m == 1) {
        if (isPerfectMatch)
            *isPerfectMatch = n == 1 && claimedGrade == Exact;
        const bool atStart = claimedPosition == 0;
        if (foundRanges)
            *foundRanges = { Range { claimedPosition, 1 } };
        return atStart ? FuzzyRank(claimedGrade + 29) : FuzzyRank(claimedGrade);
    }

    // Any-order claiming left its marks in this buffer, and they would otherwise be read as
    // scores.
    std::memset(score, 0, size_t(n));
    markCandidates(t, n, q, m, cs, score);

    Slots slots;
    findRuns(t, n, q, m, cs, slots);
    if (!slots.anyStartsAtTextStart() && grade(q[0], t[0], cs))
        slots.placeFirstCharacterRun();
    addBonuses(slots, score);

    // The length test spares most comparisons of the strings. The comparison is still needed,
    // since a run may also contain characters of the other case.
    if (isPerfectMatch)
        *isPerfectMatch = slots.run[0].length == n && text == query;

    decay(n, score);

    QList<Range> found;
    qint64 sum = 0;
    int accepted = 0;
    int previous = -1;
    for (int k = 0; k < m; ++k) {
        int chosen = -1;
        // Starting at 1 passes over taken positions and non-candidates; the strict comparison
        // gives ties to the leftmost position.
        int best = 1;
        for (int p = 0; p < n; ++p)
            if (score[p] > best && grade(q[k], t[p], cs)) {
                best = score[p];
                chosen = p;
            }
        if (chosen < 0) {
            previous = -1;
            continue;
        }
        const int p = chosen;
        // A step backwards is accepted only at position 0, on a score raised above a plain match,
        // or beside another nonzero score. For query "ab", text "-b-a" takes 'a' at 3 and refuses
        // the lone 'b' at 1, so the rank is 0, while "b-a" is accepted. Testing p == 0 first also
        // keeps score[p - 1] within the buffer.
        const bool accept
            = p > previous || p == 0 || score[p] > Exact || score[p - 1] != 0 || (p + 1 < n && score[p + 1] != 0);
        if (accept) {
            sum += score[p];
            ++accepted;
            score[p] = Taken;
            if (foundRanges)
                found.append({ p, 1 });
        } else {
            // A refused position is withdrawn, so later query characters cannot choose it either.
            score[p] = 0;
        }
        previous = p;
    }

    if (foundRanges) {
        std::sort(found.begin(), found.end(), [](Range a, Range b) { return a.location < b.location; });
        QList<Range> merged;
        for (Range r : found)
            appendMerged(merged, r);
        *foundRanges = merged;
    }

    // With enforced order, claiming has already proved the match, so refused characters only lower
    // the rank. Note that the found ranges have been written by this point even when 0 is
    // returned.
    if (accepted < m && !options.testFlag(FuzzySearchOption::EnforceCharacterOrder))
        return 0;

    // For "ab" against "ab", the run length gives 2 and the scores 26 and 25 (5 + 21, the second
    // one decayed), so the rank is 53.
    const qint64 lengths = slots.run[0].length + slots.run[1].length + slots.run[2].length;
    return saturated(lengths + sum + sequencePoints(t, n, q, m, cs, slots, score) + orderPoints(slots));
}

FuzzyRank fuzzySearch(QStringView text, QStringView query, const QList<Range>* searchRanges, QList<Range>* foundRanges,
    FuzzySearchOptions options, bool* isPerfectMatch)
{
    if (!searchRanges || query.isEmpty())
        return fuzzySearchCharacters(text, query, foundRanges, options, isPerfectMatch);

    const QList<Range> ranges = normalizedRanges(*searchRanges, text.size());
    Index total = 0;
    for (Range r : ranges)
        total += r.length;
    if (total >= text.size())
        return fuzzySearchCharacters(text, query, foundRanges, options, isPerfectMatch);

    // Joining makes the ends of neighbouring ranges adjacent, so runs can cross a gap, the first
    // range's start counts as the text start, and a perfect match means equality with the joined
    // string.
    std::u16string part;
    part.reserve(size_t(total));
    for (Range r : ranges)
        part.append(text.utf16() + r.location, size_t(r.length));
    QList<Range> partFound;
    const FuzzyRank rank = fuzzySearchCharacters(QStringView(part.data(), qsizetype(part.size())), query,
        foundRanges ? &partFound : nullptr, options, isPerfectMatch);
    if (rank == 0 || !foundRanges)
        return rank;

    // Each found position moves right by the gaps before the range it came from.
    std::vector<Index> positions;
    for (Range r : partFound)
        for (Index p = r.location; p < r.end(); ++p)
            positions.push_back(p);
    Index previousEnd = 0;
    // With ranges 2 to 4 and 6 to 9, joined position 3 first moves by 2 to 5, then, being at or
    // past 4, by another 2 to 7. The ranges must be sorted and disjoint; positions below
    // previousEnd are already final.
    for (Range r : ranges) {
        if (previousEnd < r.location)
            for (Index& p : positions)
                if (p >= previousEnd)
                    p += r.location - previousEnd;
        previousEnd = r.end();
    }
    // The shifts keep positions ascending, as appendMerged() needs, and a found range that spanned
    // a gap comes out split.
    QList<Range> result;
    for (Index p : positions)
        appendMerged(result, { p, 1 });
    *foundRanges = result;
    return rank;
}

FuzzyRank reverseFuzzySearch(QStringView text, QStringView query, bool reverseSearchString,
    const QList<Range>* searchRanges, QList<Range>* foundRanges, FuzzySearchOptions options, bool* isPerfectMatch)
{
    // Mirroring maps a range to n - location - length: with n = 10, units 2 to 4 become 5 to 7.
    // The same formula leads back, and walking the found ranges backwards returns them in
    // ascending order.
    const Index n = text.size();
    std::u16string reversedText(text.utf16(), size_t(n));
    std::reverse(reversedText.begin(), reversedText.end());
    std::u16string reversedQuery(query.utf16(), size_t(query.size()));
    if (reverseSearchString)
        std::reverse(reversedQuery.begin(), reversedQuery.end());

    QList<Range> mirrored;
    if (searchRanges)
        for (auto it = searchRanges->crbegin(); it != searchRanges->crend(); ++it)
            mirrored.append({ n - it->location - it->length, it->length });

    QList<Range> found;
    const FuzzyRank rank = fuzzySearch(QStringView(reversedText.data(), qsizetype(reversedText.size())),
        QStringView(reversedQuery.data(), qsizetype(reversedQuery.size())), searchRanges ? &mirrored : nullptr,
        foundRanges ? &found : nullptr, options, isPerfectMatch);
    // When nothing was found, the caller's list keeps its former contents.
    if (foundRanges && (rank != 0 || !found.isEmpty())) {
        QList<Range> back;
        for (auto it = found.crbegin(); it != found.crend(); ++it)
            back.append({ n - it->location - it->length, it->length });
        *foundRanges = back;
    }
    return rank;
}

} // namespace qv
