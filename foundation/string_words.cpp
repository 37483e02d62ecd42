/*
 * Finds characters, runs and words in UTF-16 text, and also matches brackets and "*" patterns. Two
 * small decoders read a character forwards or backwards, so the set searches step over surrogate
 * pairs whole. The search for one member of a set carries the search for a run, and that one
 * carries widening, narrowing and whole-word search. A set may name characters allowed only at the
 * start of a run, and the run functions honour this in both directions. A failed search returns an
 * invalid range, which callers must test before using its position.
 */
#include "foundation/string_words.h"

#include "foundation/string_occurrences.h"

namespace qv {

namespace {

// A code point with the number of units it takes, 1 or 2; walks must move by `width` to stay on
// character starts. An unpaired surrogate is its own code with width 1.
struct Character {
    char32_t code;
    Index width;
};

// The character starting at `i` (a whole surrogate pair when one starts there and ends before `limit`).
Character characterAt(QStringView text, Index i, Index limit)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < limit && text[i + 1].isLowSurrogate())
        return { QChar::surrogateToUcs4(c, text[i + 1]), 2 };
    return { c.unicode(), 1 };
}

// The character ending at `i` (a whole surrogate pair when one ends there and starts at or after `floor`).
Character characterBefore(QStringView text, Index i, Index floor)
{
    const QChar c = text[i - 1];
    if (c.isLowSurrogate() && i - 2 >= floor && text[i - 2].isHighSurrogate())
        return { QChar::surrogateToUcs4(text[i - 2], c), 2 };
    return { c.unicode(), 1 };
}

// Positions outside the text count as not being word characters, which lets callers ask about the
// neighbours of a range that touches either end.
bool isWordCharacterAt(QStringView text, Index i)
{
    return i >= 0 && i < text.size()
        && CharacterSet::wordCharacterSet().contains(characterAt(text, i, text.size()).code);
}

bool isWordCharacterBefore(QStringView text, Index i)
{
    return i > 0 && i <= text.size() && CharacterSet::wordCharacterSet().contains(characterBefore(text, i, 0).code);
}

// True for a character that may open a run of `set` but not stand further inside it; false when
// the set has no such characters.
bool isFirstOnly(const CharacterSet& set, char32_t c)
{
    const CharacterSet* firstOnly = set.charactersOnlyAllowedAsFirstInMatchedRanges();
    return firstOnly && firstOnly->contains(c);
}

// The anchor applies to finding the first member only; kept on for the search for the run's end,
// it would test a single character and give up.
StringSearchOptions withoutAnchor(StringSearchOptions options)
{
    return options & ~StringSearchOptions(StringSearchOption::Anchored);
}

} // namespace

Range rangeOfCharacterFromSet(QStringView text, const CharacterSet& set, StringSearchOptions options, Range range)
{
    checkRange(range, text.size());
    const bool anchored = options.testFlag(StringSearchOption::Anchored);
    if (options.testFlag(StringSearchOption::Backwards)) {
        for (Index i = range.end(); i > range.location;) {
            const Character c = characterBefore(text, i, range.location);
            // Stepping first puts i at the start of the character, which is the position to
            // report.
            i -= c.width;
            if (set.contains(c.code))
                return { i, c.width };
            // Backwards, the anchor is the end of the range: only the last character gets a
            // chance.
            if (anchored)
                break;
        }
        return Range::invalid();
    }
    for (Index i = range.location; i < range.end();) {
        const Character c = characterAt(text, i, range.end());
        if (set.contains(c.code))
            return { i, c.width };
        if (anchored)
            break;
        i += c.width;
    }
    return Range::invalid();
}

// Finds one member, then looks onwards for the first character that ends the run. In "ab12c" with
// digits, the forward search finds the 1 at 2 and the stop at 4; the backward search finds the 2
// at 3 and the stop at 1. Both give location 2, length 2.
Range rangeOfCharactersFromSet(QStringView text, const CharacterSet& set, StringSearchOptions options, Range range)
{
    const Range member = rangeOfCharacterFromSet(text, set, options, range);
    if (!member.isValid())
        return member;
    const CharacterSet* firstOnly = set.charactersOnlyAllowedAsFirstInMatchedRanges();
    // A first-only character met later on ends the run even if it belongs to the set.
    const CharacterSet stops = firstOnly ? set.inverted().united(*firstOnly) : set.inverted();
    const StringSearchOptions unanchored = withoutAnchor(options);
    if (!options.testFlag(StringSearchOption::Backwards)) {
        const Range stop
            = rangeOfCharacterFromSet(text, stops, unanchored, { member.end(), range.end() - member.end() });
        return { member.location, (stop.isValid() ? stop.location : range.end()) - member.location };
    }
    // Walking backwards, such a character can only be the run's beginning, so nothing before it
    // may join.
    if (isFirstOnly(set, characterAt(text, member.location, member.end()).code))
        return member;
    const Range stop
        = rangeOfCharacterFromSet(text, stops, unanchored, { range.location, member.location - range.location });
    Index start = range.location;
    // A first-only character that stopped the walk is itself the start of the run; any other stop
    // lies just outside. If "#" may only come first, a backward search in "#tag" returns all four
    // units.
    if (stop.isValid())
        start = isFirstOnly(set, characterAt(text, stop.location, stop.end()).code) ? stop.location : stop.end();
    return { start, member.end() - start };
}

// Widens `range` over the adjoining members of `set` without leaving `limit`. `limit` must enclose
// `range`, or the lengths computed here turn negative.
Range expandRange(QStringView text, Range range, const CharacterSet& set, Range limit)
{
    const bool hasFirstOnly = set.charactersOnlyAllowedAsFirstInMatchedRanges() != nullptr;
    // An invalid range means nothing adjoins on that side, and the range stays as it was.
    auto join = [](Range a, Range b) { return b.isValid() ? unionRange(a, b) : a; };
    // A range that opens with a first-only character cannot grow to the left. The forward search
    // begins after that character, because meeting it again would end the run.
    if (range.length > 0 && hasFirstOnly && isFirstOnly(set, characterAt(text, range.location, range.end()).code)) {
        const Index from = range.location + characterAt(text, range.location, range.end()).width;
        return join(
            range, rangeOfCharactersFromSet(text, set, StringSearchOption::Anchored, { from, limit.end() - from }));
    }
    Range widened = join(range,
        rangeOfCharactersFromSet(text, set, StringSearchOption::Backwards | StringSearchOption::Anchored,
            { limit.location, range.location - limit.location }));
    // A first-only character right behind the range would begin a run of its own, so it is not
    // taken in.
    if (hasFirstOnly && widened.end() < limit.end()
        && isFirstOnly(set, characterAt(text, widened.end(), limit.end()).code))
        return widened;
    return join(widened,
        rangeOfCharactersFromSet(text, set, StringSearchOption::Anchored, { range.end(), limit.end() - range.end() }));
}

// Strips members of `set` from both ends. With blanks, "  ab " goes from {0, 5} to {2, 3} and then
// to {2, 2}. If the leading run takes everything, the second search sees an empty range and the
// result is empty, placed at the old end.
Range contractRange(QStringView text, Range range, const CharacterSet& set)
{
    const Range leading = rangeOfCharactersFromSet(text, set, StringSearchOption::Anchored, range);
    if (leading.isValid())
        range = { leading.end(), range.end() - leading.end() };
    const Range trailing
        = rangeOfCharactersFromSet(text, set, StringSearchOption::Backwards | StringSearchOption::Anchored, range);
    if (trailing.isValid())
        range.length = trailing.location - range.location;
    return range;
}

bool isWordBoundaryAtIndex(QStringView text, Index index)
{
    // A boundary lies where exactly one side is a word character. The ends of the text count as
    // non-word, so "a" has one at 0 and at 1, while an empty text has none.
    return isWordCharacterBefore(text, index) != isWordCharacterAt(text, index);
}

bool isWord(QStringView text, Range range)
{
    checkRange(range, text.size());
    if (range.length == 0)
        return false;
    if (rangeOfCharacterFromSet(text, CharacterSet::nonWordCharacterSet(), {}, range).isValid())
        return false;
    // The neighbours decide as well: the first three units of "cats" are not a word, those of "cat
    // s" are.
    return !isWordCharacterBefore(text, range.location) && !isWordCharacterAt(text, range.end());
}

// Looks only at what follows the prefix: "foo" is a word prefix of "foo" and "foo-bar", but not of
// "foobar" or "foo_bar". An empty prefix gives false.
bool hasWordPrefix(QStringView text, QStringView prefix)
{
    if (prefix.isEmpty() || !text.startsWith(prefix))
        return false;
    if (text.size() == prefix.size())
        return true;
    const char32_t next = characterAt(text, prefix.size(), text.size()).code;
    return next != U'_' && !CharacterSet::alphanumericCharacterSet().contains(next);
}

// Tries one occurrence after another until one passes the neighbour test. For "cat" in "concat
// cat", the occurrence at 3 widens to {0, 6} and is refused; the window becomes {6, 4} and the one
// at 7 is returned.
Range rangeOfWord(
    QStringView text, QStringView word, const CharacterSet& wordCharset, StringSearchOptions options, Range range)
{
    const bool backwards = options.testFlag(StringSearchOption::Backwards);
    Range window = range;
    while (true) {
        const Range found = rangeOfString(text, word, options, window);
        if (!found.isValid())
            return found;
        if (expandRange(text, found, wordCharset, window) == found)
            return found;
        // An anchored search has only one place to look, so a refused occurrence settles it.
        if (options.testFlag(StringSearchOption::Anchored))
            return Range::invalid();
        // The window drops the refused occurrence and what was already searched, going on in the
        // direction of the search.
        window = backwards ? Range(window.location, found.location - window.location)
                           : Range(found.end(), window.end() - found.end());
        if (window.length < word.size())
            return Range::invalid();
    }
}

// Finds the first bracketed stretch, nested pairs included: for "f(a(b)c)d" the range is {1, 7}.
// Text without brackets also succeeds, with an invalid range. `opening` and `closing` must differ,
// since the opening test comes first. On false, `resultRange` is left untouched.
bool parseNestedCharacters(QStringView text, char16_t opening, char16_t closing, Range* resultRange, Range searchRange,
    const CharacterSet* allowed)
{
    checkRange(searchRange, text.size());
    Index depth = 0;
    Index start = NotFound;
    Index position = searchRange.location;
    bool closed = false;
    for (; position < searchRange.end(); ++position) {
        const char16_t c = text[position].unicode();
        if (c == opening) {
            if (start == NotFound)
                start = position;
            ++depth;
        } else if (c == closing) {
            if (depth <= 1) {
                // A closing bracket before any opening one fails the whole parse.
                if (depth == 0)
                    return false;
                closed = true;
                // Moves past the closing bracket so that the length below includes it.
                ++position;
                break;
            }
            // `allowed` is asked about the other units only, inside and before the brackets; the
            // brackets themselves need not be in it.
            --depth;
        } else if (allowed && !allowed->contains(c)) {
            return false;
        }
    }
    // The range ended while a bracket was still open.
    if (!closed && depth != 0)
        return false;
    if (resultRange)
        *resultRange = start == NotFound ? Range::invalid() : Range(start, position - start);
    return true;
}

bool matchesWildcardPattern(QStringView text, QStringView pattern, Range range)
{
    checkRange(range, text.size());
    if (pattern.isEmpty())
        return range.length == 0;
    QStringView rest = text.mid(range.location, range.length);
    QList<QStringView> parts;
    // Empty pieces come from stars at the ends or side by side, so "a**b" works like "a*b". The
    // pattern "*" leaves no parts, and the final test accepts any text.
    for (QStringView part : pattern.split(u'*'))
        if (!part.isEmpty())
            parts.append(part);
    const bool startsWithStar = pattern.startsWith(u'*');
    const bool endsWithStar = pattern.endsWith(u'*');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts[i];
        // Each part must fit into what the earlier ones left over, so parts cannot overlap:
        // "ab*ba" refuses "aba".
        if (part.size() > rest.size())
            return false;
        const bool first = i == 0 && !startsWithStar;
        const bool last = i == parts.size() - 1 && parts.size() >= 2 && !endsWithStar;
        if (first) {
            if (!rest.startsWith(part))
                return false;
            rest = rest.mid(part.size());
        } else if (last) {
            if (!rest.endsWith(part))
                return false;
            // The star before the last part absorbs whatever lies between, so nothing counts as
            // left over: "a*c" accepts "abbc".
            rest = {};
        } else {
            // For a part with a star on both sides, the leftmost place leaves the most text for
            // the parts that follow.
            const qsizetype at = rest.indexOf(part);
            if (at < 0)
                return false;
            rest = rest.mid(at + part.size());
        }
    }
    // Text left over is acceptable only under a closing star: "abcd" matches "abc*" but not "abc".
    return rest.isEmpty() || endsWithStar;
}

} // namespace qv
