/*
 * Searches for literal strings inside a range and hands each hit to a handler, which may change
 * the text while the walk goes on. rangeOfString() makes a single search, and the enumerators
 * repeat a search on a window that shrinks past each hit, from the front or, when searching
 * backwards, from the back. After each handler call the change in the text's length corrects the
 * positions still needed, which works out only if the handler edits no more than the range it was
 * given. Splitting into components builds on the walk for one string, pairing of tokens on the
 * walk for several.
 */
#include "foundation/string_occurrences.h"

#include "foundation/string_lines.h"

#include <vector>

namespace qv {

namespace {

Qt::CaseSensitivity caseSensitivity(StringSearchOptions options)
{
    return options.testFlag(StringSearchOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

bool isBackwards(StringSearchOptions options)
{
    return options.testFlag(StringSearchOption::Backwards);
}

std::optional<QString> substringIf(bool required, const QString& text, Range range)
{
    if (!required)
        return std::nullopt;
    return text.mid(range.location, range.length);
}

} // namespace

Range rangeOfString(QStringView text, QStringView needle, StringSearchOptions options, Range range)
{
    checkRange(range, text.size());
    const Index n = needle.size();
    // An empty needle counts as not found, so a walk over one ends without calling its handler.
    if (n == 0 || n > range.length)
        return Range::invalid();
    const QStringView window = text.mid(range.location, range.length);
    const Qt::CaseSensitivity cs = caseSensitivity(options);
    // An anchored hit must lie at the edge of the range where the search begins: its start, or its
    // end when searching backwards.
    if (options.testFlag(StringSearchOption::Anchored)) {
        if (isBackwards(options))
            return window.endsWith(needle, cs) ? Range(range.end() - n, n) : Range::invalid();
        return window.startsWith(needle, cs) ? Range(range.location, n) : Range::invalid();
    }
    const Index at = isBackwards(options) ? window.lastIndexOf(needle, -1, cs) : window.indexOf(needle, 0, cs);
    // The position is relative to the window, so range.location is added to make it one in the
    // text.
    return at < 0 ? Range::invalid() : Range(range.location + at, n);
}

Range rangeOfString(QStringView text, QStringView needle, StringSearchOptions options)
{
    return rangeOfString(text, needle, options, { 0, text.size() });
}

std::optional<QString> substringToStringOccurrence(
    const QString& text, QStringView occurrence, StringSearchOptions options, std::optional<Range> range)
{
    const Range found = rangeOfString(text, occurrence, options, range.value_or(Range(0, text.size())));
    if (!found.isValid())
        return std::nullopt;
    // Cut from the start of the text, even when only a part of it was searched.
    return text.left(found.location);
}

std::optional<QString> substringFromStringOccurrence(
    const QString& text, QStringView occurrence, StringSearchOptions options, std::optional<Range> range)
{
    const Range found = rangeOfString(text, occurrence, options, range.value_or(Range(0, text.size())));
    if (!found.isValid())
        return std::nullopt;
    // Runs to the end of the text, not of the searched range.
    return text.mid(found.end());
}

QString fastStringReplace(const QString& text, QStringView target, QStringView replacement)
{
    // An empty target leaves the text as it is.
    Index at = target.isEmpty() ? -1 : QStringView(text).indexOf(target);
    if (at < 0)
        return text;
    QString result = text;
    while (at >= 0) {
        result.replace(at, target.size(), replacement.data(), replacement.size());
        // Goes on after the inserted text, so a replacement that contains the target is not
        // replaced again: "a" by "aa" turns "aba" into "aabaa".
        at = QStringView(result).indexOf(target, at + replacement.size());
    }
    return result;
}

void enumerateStringOccurrences(const QString& text, QStringView occurrence, StringSearchOptions options, Range range,
    bool substringRequired, const OccurrenceHandler& handler)
{
    enumerateStringRangesWithSearchHandler(
        text,
        [&](Index location, Index length) {
            // Reads `text` anew for every search, so changes made by the handler are seen.
            return rangeOfString(text, occurrence, options, { location, length });
        },
        options, range, substringRequired, handler);
}

void enumerateStringOccurrences(const QString& text, QStringView occurrence, const OccurrenceHandler& handler)
{
    enumerateStringOccurrences(text, occurrence, {}, { 0, text.size() }, false, handler);
}

void enumerateStringRangesWithSearchHandler(const QString& text, const std::function<Range(Index, Index)>& search,
    StringSearchOptions options, Range range, bool substringRequired, const OccurrenceHandler& handler)
{
    const bool backwards = isBackwards(options);
    Range window = range;
    bool stop = false;
    while (window.length >= 0) {
        Range found = search(window.location, window.length);
        // A hit of length zero at the window's end is not reported and ends the walk.
        if (!found.isValid() || (found.length == 0 && found.location >= window.end()))
            return;
        const Index before = text.size();
        handler(substringIf(substringRequired, text, found), found, stop);
        if (stop)
            return;
        // The handler may have replaced the hit. If (2, 1) in the window (0, 6) became three
        // units, change is 2, the hit is now (2, 3), the window (0, 8), and the next search starts
        // at 5.
        const Index change = text.size() - before;
        found.length += change;
        window.length += change;
        if (backwards) {
            // The part before the hit has not moved, so only the window's end changes.
            window = { window.location, found.location - window.location };
        } else {
            // An empty hit is stepped over by one unit, or the same place would be found again
            // without end.
            const Index next = found.length == 0 ? found.location + 1 : found.end();
            window = { next, window.end() - next };
        }
    }
}

void enumerateStringOccurrencesMulti(const QString& text, const QStringList& strings, StringSearchOptions options,
    Range range, bool substringRequired, const OccurrenceHandler& handler)
{
    const bool backwards = isBackwards(options);
    // The next hit of each string, kept between rounds so that only strings without a valid one
    // are searched for again.
    std::vector<Range> remembered(std::size_t(strings.size()), Range::invalid());
    Range window = range;
    bool stop = false;
    while (true) {
        for (std::size_t i = 0; i < remembered.size(); ++i)
            if (!remembered[i].isValid())
                remembered[i] = rangeOfString(text, strings[qsizetype(i)], options, window);
        // Forwards: first location, then the longer. Backwards: last location, then the shorter.
        auto better = [backwards](Range a, Range b) {
            if (!b.isValid())
                return a.isValid();
            if (!a.isValid())
                return false;
            if (a.location != b.location)
                return backwards ? a.location > b.location : a.location < b.location;
            // With "a" and "ab" both found at 0, "ab" is reported forwards and "a" backwards.
            return backwards ? a.length < b.length : a.length > b.length;
        };
        Range best = Range::invalid();
        for (Range r : remembered)
            if (better(r, best))
                best = r;
        if (!best.isValid())
            return;
        const Index before = text.size();
        handler(substringIf(substringRequired, text, best), best, stop);
        if (stop)
            return;
        const Index change = text.size() - before;
        for (Range& r : remembered) {
            // A hit that overlaps the reported one is dropped and searched for again in the new
            // window, as its text may be gone. Hits behind the reported one stay valid and only
            // shift.
            if (r.isValid() && (r.intersects(best) || r == best))
                r = Range::invalid();
            else if (r.isValid() && r.location >= best.end())
                r.location += change;
        }
        if (backwards) {
            window = { window.location, best.location - window.location };
        } else {
            // Starts behind whatever the handler put in place of the hit, so that new text is not
            // searched.
            const Index start = best.end() + change;
            window = { start, window.end() + change - start };
        }
    }
}

void enumerateRangesOfComponentsSeparatedByString(const QString& text, QStringView separator,
    StringSearchOptions options, Range range, const std::function<void(Range, bool& stop)>& handler)
{
    const bool backwards = isBackwards(options);
    Range remaining = range;
    bool stop = false;
    enumerateStringOccurrences(text, separator, options, range, false, [&](const auto&, Range found, bool& stopWalk) {
        // The piece lies between this separator and the part already handed out. For "a,b,c" the
        // walk forwards gives (0, 1) and (2, 1), and (4, 1) follows after it.
        const Range piece = backwards ? Range(found.end(), remaining.end() - found.end())
                                      : Range(remaining.location, found.location - remaining.location);
        const Index before = text.size();
        handler(piece, stop);
        // `stop` outlives the walk, so that the last piece is held back as well.
        stopWalk = stop;
        const Index change = text.size() - before;
        if (backwards) {
            remaining = { remaining.location, found.location - remaining.location };
        } else {
            // A change to the piece in front moves the separator, so its end shifts by the same
            // amount as the enumerator's own window.
            const Index start = found.end() + change;
            remaining = { start, remaining.end() + change - start };
        }
    });
    // No separator follows the last piece to report it; when none was found at all, this is the
    // whole range.
    if (!stop)
        handler(remaining, stop);
}

QList<Range> rangesOfTokenPairsWithStartToken(
    const QString& text, QStringView startToken, QStringView endToken, Range range, bool restrictByLines)
{
    std::vector<Range> starts, ends;
    enumerateStringOccurrencesMulti(
        text, { startToken.toString(), endToken.toString() }, {}, range, false, [&](const auto&, Range found, bool&) {
            // If both tokens are the same, every hit counts as a start and no pair results.
            if (QStringView(text).mid(found.location, found.length) == startToken)
                starts.push_back(found);
            else
                ends.push_back(found);
        });
    std::vector<bool> startUsed(starts.size(), false), endUsed(ends.size(), false);
    QList<Range> pairs;
    // Goes from the last end token to the first, giving each the nearest free start before it. In
    // "{{}}" the end at 3 takes the start at 1, the end at 2 is used up with it, and the only pair
    // is (1, 2).
    for (std::size_t e = ends.size(); e-- > 0;) {
        if (endUsed[e])
            continue;
        const Range end = ends[e];
        std::size_t s = starts.size();
        // When no start fits, s wraps round to the largest value, which is tested next.
        while (s-- > 0 && (startUsed[s] || starts[s].location >= end.location)) { }
        // Earlier ends have no further starts to choose from, so the search is over.
        if (s == std::size_t(-1))
            break;
        const Range start = starts[s];
        // The start is left free here, since an end on an earlier line may still take it.
        if (restrictByLines && start.location < lineRangeForRange(text, end).location)
            continue;
        // Every end from the one that first follows the start up to this one is used up.
        std::size_t first = e;
        while (first > 0 && ends[first - 1].location > start.location)
            --first;
        for (std::size_t k = first; k <= e; ++k)
            endUsed[k] = true;
        startUsed[s] = true;
        // The pair reaches to the first end token after the start. Pairs are found from back to
        // front, so prepending puts them in text order.
        pairs.prepend({ start.location, ends[first].end() - start.location });
    }
    return pairs;
}

} // namespace qv
