/*
 * Searches QString or UTF8String text with one set of functions; callers give and receive
 * positions of the text, while the walk itself runs in UTF-8 bytes. A Subject holds the searched
 * bytes and converts between the two, and enumerate walks it match by match. enumerateTransparent
 * adds a range within visible surroundings, and the first, last, list and reverse functions build
 * on these walks. Handlers may edit the receiver during a walk: the subject stays unchanged, and
 * the change in length is added to later positions. The splitting functions work on a QString copy
 * of their own.
 */
#include "foundation/string_regex.h"

#include "foundation/detail/onig_search.h"
#include "platform/call_stack.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace qv {

// A pattern given as text goes through compile at each call, so the functions below fetch the
// pointer once and keep it for their whole walk. They treat a null pointer as "no match", not as
// an error.
OnigRegexpPtr RegexPattern::regexp() const
{
    if (m_hasText)
        return OnigRegexp::compile(m_text);
    return m_regexp;
}

// The group is a number or a name; with neither, the range of the whole match is meant.
Range RegexGroup::rangeIn(const OnigResult& match) const
{
    if (const auto* index = std::get_if<Index>(&m_group))
        return match.rangeAt(*index);
    if (const auto* name = std::get_if<QString>(&m_group))
        return match.rangeForName(*name);
    return match.bodyRange();
}

Index RegexText::length() const
{
    // Exactly one source is expected to be set: without the QString the other pointer is used
    // unchecked. The length is read from the text itself at each call, which is how enumerate
    // notices a handler's edits.
    return m_utf16 ? m_utf16->size() : m_utf8->length();
}

QString RegexText::substring(Range range) const
{
    // QString::mid would silently clip a range that reaches outside the text, so it is checked
    // first.
    checkRange(range, length());
    return m_utf16 ? m_utf16->mid(range.location, range.length) : m_utf8->toQString(range);
}

QString RegexText::toQString() const
{
    return m_utf16 ? *m_utf16 : m_utf8->toQString();
}

namespace {

// What the searches read: a UTF8String is searched itself (a copy sharing its bytes, so that edits of
// a MutableUTF8String by a handler leave it alone), a QString as a copy of the part searched.
struct Subject {
    UTF8String text;
    Index base = 0; // the text's position of subject position 0

    Subject(const RegexText& receiver, Range range)
    {
        checkRange(range, receiver.length());
        if (receiver.utf8()) {
            text = *receiver.utf8();
        } else {
            // Only the searched part is converted. For the range {10, 5} the subject has 5 units
            // and base 10, so text position 12 is subject position 2.
            text = UTF8String(*receiver.utf16(), range);
            base = range.location;
        }
    }

    Range local(Range range) const { return { range.location - base, range.length }; }
    Index utf8Offset(Index position) const { return text.utf8Offset(position - base); }
};

// Expects the first byte of a character: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives
// 4.
Index utf8SequenceLength(char lead)
{
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// The basic enumeration; ranges are positions of the text, and `endLimit`, when given, is a position
// that no match may end after.
void enumerate(const RegexText& receiver, const Subject& subject, const OnigRegexp& regexp, Range range,
    Range startOfMatchRange, std::optional<Index> endLimit, const RegexMatchHandler& handler)
{
    const UTF8String& text = subject.text;
    // This range stays fixed for the walk and bounds what a match may cover; the start range below
    // bounds only where a match may begin.
    const Range utf8Range = text.UTF8RangeFromNSRange(subject.local(range));
    std::optional<Index> utf8EndLimit;
    if (endLimit)
        utf8EndLimit = subject.utf8Offset(*endLimit);
    // The walk runs in bytes of the subject: the next start is where the last match ended.
    const Range utf8Start = text.UTF8RangeFromNSRange(subject.local(startOfMatchRange));
    const Index utf8StartEnd = utf8Start.end();
    Index next = utf8Start.location;
    const auto search = [&] {
        return detail::OnigSearch::run(
            regexp, text, utf8Range, Range(next, utf8StartEnd - next), {}, subject.base, utf8EndLimit);
    };

    // Reported positions are subject positions plus `offset`, which follows the handler's edits.
    Index offset = subject.base;
    // The search comes before any test of the start range, so an empty start range still gets one
    // attempt.
    for (auto match = search(); match; match = search()) {
        const bool startRangeEmpty = next == utf8StartEnd;
        match->setRangeOffset(offset);
        // Must be read before the handler runs, as the difference afterwards is what the handler
        // inserted or removed.
        const Index lengthBefore = receiver.length();
        bool stop = false;
        handler(*match, stop);
        if (stop)
            return;
        // If a handler makes the text 2 units longer, a following match at subject position 8 is
        // reported at 10 (with base 0). The edit is thus taken to lie before all later matches.
        offset += receiver.length() - lengthBefore;
        const Range found = match->utf8RangeAt(0);
        next = found.end();
        if (found.length == 0) {
            // Without the extra step the same empty match would be found forever. The step covers
            // a whole UTF-8 sequence, so the next start never falls inside a character; at the
            // text's end 1 is enough to pass the limit.
            if (startRangeEmpty)
                return;
            // An empty match: the next attempt starts one character further.
            next += next < text.utf8Length() ? utf8SequenceLength(text.bytes()[next]) : 1;
        }
        // A walk that reaches the end of its start range does not try that position again: "a*" on
        // "aa" reports {0, 2} and no empty match at 2.
        if (next >= utf8StartEnd)
            return;
    }
}

// Both ranges are checked against the text first, so a range outside it is reported as such and
// not as a failed enclosure.
void checkEnclosing(Range range, Range transparentRange, Index length)
{
    checkRange(range, length);
    checkRange(transparentRange, length);
    if (!transparentRange.contains(range))
        throw Traced<std::invalid_argument>("transparent range does not enclose the range");
}

// The transparent-range enumeration over a subject that holds `transparentRange`.
void enumerateTransparent(const RegexText& receiver, const Subject& subject, const OnigRegexp& regexp, Range range,
    Range transparentRange, const RegexMatchHandler& handler)
{
    Range searchRange = transparentRange;
    std::optional<Index> endLimit;
    if (transparentRange.end() != range.end()) {
        // The callout of the limited pattern keeps matches inside the range and lets the pattern see
        // the text behind it, however long; without it the text behind is left out.
        if (detail::OnigSearch::canLimitEnd(regexp))
            endLimit = range.end();
        else
            searchRange = Range(transparentRange.location, range.end() - transparentRange.location);
    }
    // The range as the handler's edits leave it. Reported positions already include those edits,
    // so comparing them with the original range would reject matches after an insertion.
    Range working = range;
    enumerate(receiver, subject, regexp, searchRange, range, endLimit, [&](const OnigResult& match, bool& stop) {
        const Range found = match.bodyRange();
        // A match that leaves the range ends the walk unreported.
        if (found.location < working.location || found.end() > working.end()) {
            stop = true;
            return;
        }
        const Index lengthBefore = receiver.length();
        handler(match, stop);
        if (!stop)
            working.length += receiver.length() - lengthBefore;
    });
}

// The last line feed in [from, to) of the subject's text, or NotFound.
Index lastLineFeed(const Subject& subject, Index from, Index to)
{
    const Index begin = subject.utf8Offset(from);
    const Index end = subject.utf8Offset(to);
    if (end <= begin)
        return NotFound;
    const char* bytes = subject.text.bytes();
    // Searching single bytes is correct because no byte of a multi-byte UTF-8 character equals a
    // line feed. The byte position found is then turned back into a position of the text.
    const void* found = memrchr(bytes + begin, '\n', end - begin);
    if (!found)
        return NotFound;
    return subject.text.utf16Offset(static_cast<const char*>(found) - bytes) + subject.base;
}

// UTF-16 units of the character at `position`.
Index characterLength(const QString& text, Index position)
{
    // Only a complete surrogate pair counts as two units; a lone surrogate, or a high one at the
    // end of the text, counts as one.
    if (position + 1 < text.size() && text.at(position).isHighSurrogate() && text.at(position + 1).isLowSurrogate())
        return 2;
    return 1;
}

} // namespace

Range rangeOfRegex(const RegexText& text, const RegexPattern& pattern, const RegexGroup& group)
{
    return rangeOfRegex(text, pattern, group, Range(0, text.length()));
}

Range rangeOfRegex(const RegexText& text, const RegexPattern& pattern, const RegexGroup& group, Range range)
{
    const auto match = firstMatchOfRegex(text, pattern, range);
    return match ? group.rangeIn(*match) : Range::invalid();
}

std::optional<QString> substringOfRegex(const RegexText& text, const RegexPattern& pattern, const RegexGroup& group)
{
    return substringOfRegex(text, pattern, group, Range(0, text.length()));
}

std::optional<QString> substringOfRegex(
    const RegexText& text, const RegexPattern& pattern, const RegexGroup& group, Range range)
{
    const Range found = rangeOfRegex(text, pattern, group, range);
    // Must come before substring, whose range check is not meant for the "not found" value.
    if (!found.isValid())
        return std::nullopt;
    return text.substring(found);
}

std::optional<OnigResult> firstMatchOfRegex(const RegexText& text, const RegexPattern& pattern)
{
    return firstMatchOfRegex(text, pattern, Range(0, text.length()));
}

std::optional<OnigResult> firstMatchOfRegex(const RegexText& text, const RegexPattern& pattern, Range range)
{
    const OnigRegexpPtr regexp = pattern.regexp();
    if (!regexp)
        return std::nullopt;
    return text.utf8() ? regexp->search(*text.utf8(), range) : regexp->search(*text.utf16(), range);
}

std::optional<OnigResult> firstMatchOfRegex(
    const RegexText& text, const RegexPattern& pattern, Range range, Range transparentRange)
{
    std::optional<OnigResult> first;
    enumerateMatchesOfRegexEnclosingTransparentRange(
        text, pattern, range, transparentRange, [&](const OnigResult& match, bool& stop) {
            // The match is copied because the reference belongs to the walk, which ends here.
            first = match;
            stop = true;
        });
    return first;
}

void enumerateMatchesOfRegex(
    const RegexText& text, const RegexPattern& pattern, Range range, const RegexMatchHandler& handler)
{
    enumerateMatchesOfRegexStartOfMatchRange(text, pattern, range, range, handler);
}

void enumerateMatchesOfRegexStartOfMatchRange(const RegexText& text, const RegexPattern& pattern, Range range,
    Range startOfMatchRange, const RegexMatchHandler& handler)
{
    checkRange(range, text.length());
    checkRange(startOfMatchRange, text.length());
    // Starts outside the search range are refused before the pattern is fetched, so the exception
    // does not depend on the pattern.
    if (!range.contains(startOfMatchRange))
        throw Traced<std::invalid_argument>("start-of-match range outside the search range");
    const OnigRegexpPtr regexp = pattern.regexp();
    if (!regexp)
        return;
    // The temporary subject lives until the whole walk has returned. Of a QString it holds only
    // `range`, so the pattern sees nothing outside it.
    enumerate(text, Subject(text, range), *regexp, range, startOfMatchRange, std::nullopt, handler);
}

void enumerateMatchesOfRegexEnclosingTransparentRange(const RegexText& text, const RegexPattern& pattern, Range range,
    Range transparentRange, const RegexMatchHandler& handler)
{
    checkEnclosing(range, transparentRange, text.length());
    const OnigRegexpPtr regexp = pattern.regexp();
    if (!regexp)
        return;
    // The subject covers the transparent range, so look-behind and look-ahead can read past
    // `range`.
    enumerateTransparent(text, Subject(text, transparentRange), *regexp, range, transparentRange, handler);
}

QList<OnigResult> matchesOfRegex(const RegexText& text, const RegexPattern& pattern)
{
    return matchesOfRegex(text, pattern, Range(0, text.length()));
}

QList<OnigResult> matchesOfRegex(const RegexText& text, const RegexPattern& pattern, Range range)
{
    QList<OnigResult> matches;
    enumerateMatchesOfRegex(text, pattern, range, [&](const OnigResult& match, bool&) { matches.append(match); });
    return matches;
}

void enumerateAllMatchesOfRegexInReverse(
    const RegexText& text, const RegexPattern& pattern, Range range, const RegexMatchHandler& handler)
{
    // All matches are collected by a forward walk first, so they are the same ones in the opposite
    // order. Going from the end, a handler can edit at the reported match without moving those
    // still to come.
    const QList<OnigResult> matches = matchesOfRegex(text, pattern, range);
    bool stop = false;
    for (auto it = matches.crbegin(); it != matches.crend() && !stop; ++it)
        handler(*it, stop);
}

// Finds the last match without walking the whole range where possible, by searching parts from the
// end and stopping at the first part that has one. One subject serves all parts, so the text is
// converted once.
std::optional<OnigResult> lastMatchOfRegex(
    const RegexText& text, const RegexPattern& pattern, Range range, Range transparentRange)
{
    checkEnclosing(range, transparentRange, text.length());
    const OnigRegexpPtr regexp = pattern.regexp();
    if (!regexp)
        return std::nullopt;
    const Subject subject(text, transparentRange);
    std::optional<OnigResult> last;
    // Walks all matches of the part and keeps the last one; the answer tells whether there was
    // any.
    const auto search = [&](Range part) {
        enumerateTransparent(
            text, subject, *regexp, part, transparentRange, [&](const OnigResult& match, bool&) { last = match; });
        return last.has_value();
    };

    // A match that cannot contain a line feed lies within one line, so lines can be searched
    // separately. In "ab\ncd\nef" the parts are {6, 2}, {3, 2} and {0, 2}.
    if (!regexp->canProduceMatchesContainingCharacter(u'\n')) {
        Index end = range.end();
        for (;;) {
            const Index lineFeed = lastLineFeed(subject, range.location, end);
            const Index lineStart = lineFeed == NotFound ? range.location : lineFeed + 1;
            if (search(Range(lineStart, end - lineStart)) || lineFeed == NotFound)
                return last;
            // The next part ends before this line feed, so the end moves back each time and the
            // loop finishes.
            end = lineFeed;
        }
    }

    // An empty match at the very end is the last one possible and is tried first, since a walk
    // over a longer range stops when its next start reaches that end. An empty range has no other
    // position to try.
    if (search(Range(range.end(), 0)) || range.isEmpty())
        return last;
    Index window = 512;
    Index reached = range.location;
    // Each part ends at the range's end and contains the part before it, so a match cut off by one
    // start can appear whole in a longer part. `reached` serves only to measure the length; the
    // part is taken from the end.
    while (reached < range.end()) {
        const Index remaining = range.end() - reached;
        // A remainder below half a window is taken along at once. For 2000 units the first part
        // has 512; then 1488 remain, 1488 - 1024 = 464 is below 512, and the second part is the
        // whole range.
        reached = remaining <= window || remaining - window < window / 2 ? range.end() : reached + window;
        const Index length = reached - range.location;
        if (search(Range(range.end() - length, length)))
            break;
        // Doubling stops before it could overflow Index.
        if (window <= std::numeric_limits<Index>::max() / 2)
            window *= 2;
    }
    return last;
}

QStringList split(const RegexText& text, const RegexPattern& pattern, std::optional<int> limit)
{
    QString string = text.toQString();
    RegexPattern separator = pattern;
    // A single space stands for splitting at runs of whitespace: "  a  b " gives "a" and "b",
    // without an empty piece at either end.
    if (pattern.text() == QStringLiteral(" ")) {
        // Only the ends of the whole text are trimmed ("^" and "$" would also cut at inner line ends
        // and drop every line after the first).
        const Range leading = rangeOfRegex(string, "\\A\\s+");
        if (leading.isValid())
            string = string.mid(leading.end());
        const Range trailing = rangeOfRegex(string, "\\s+\\z");
        if (trailing.isValid())
            string.truncate(trailing.location);
        separator = RegexPattern("\\s+");
    }

    // Zero, also used without a limit, drops empty pieces at the end, a negative limit keeps them,
    // and n >= 1 gives at most n pieces. With ",", the text "a,b,," gives "a", "b" for 0, two more
    // empty pieces for -1, and "a", "b,," for 2.
    const int limitValue = limit.value_or(0);
    const bool limited = limitValue >= 1;
    if (limitValue == 1)
        return string.isEmpty() ? QStringList() : QStringList { string };

    QStringList pieces;
    const Index length = string.size();
    // `begin` is where the current piece starts, `start` where the next search starts; they differ
    // after an empty match has been passed over.
    Index begin = 0;
    Index start = 0;
    bool lastWasEmpty = false;
    // Counts the piece still open, so the loop can leave the last allowed piece to take the rest
    // of the text.
    int count = 1;
    if (const OnigRegexpPtr regexp = separator.regexp()) {
        const UTF8String subject(string);
        while (start <= length) {
            const auto match = regexp->search(subject, Range(start, length - start));
            if (!match)
                break;
            const Range found = match->bodyRange();
            if (found.length == 0 && found.location == start) {
                if (length == 0) {
                    pieces.append(QString());
                    break;
                }
                // With an empty pattern on "abc", the match at 0 only moves `start` to 1; the
                // match at 1 then closes the piece "a". Each character thus takes two turns, and
                // no empty piece arises at the front.
                if (!lastWasEmpty) {
                    // An empty match at the previous piece's end splits after one more character.
                    start += start < length ? characterLength(string, start) : 1;
                    lastWasEmpty = true;
                    continue;
                }
                pieces.append(string.mid(begin, start - begin));
                begin = start;
                lastWasEmpty = false;
            } else {
                // The piece runs from `begin`, not `start`, so characters passed over after an
                // empty match stay in it.
                pieces.append(string.mid(begin, found.location - begin));
                begin = start = found.end();
                lastWasEmpty = false;
            }
            if (limited) {
                if (limitValue <= count + 1)
                    break;
                ++count;
            }
        }
    }
    // Adds what follows the last separator; without any match, or without a usable pattern, that
    // is the whole text. An empty remainder is added only when a limit, positive or negative, asks
    // for it.
    if (length > 0 && (limited || begin < length || limitValue < 0))
        pieces.append(string.mid(begin));
    if (!limited && limitValue == 0) {
        // Only the end is cleared: ",a" still gives an empty piece before "a".
        while (!pieces.isEmpty() && pieces.last().isEmpty())
            pieces.removeLast();
    }
    return pieces;
}

QStringList splitByRegex(const RegexText& text, const RegexPattern& pattern)
{
    return split(text, pattern, std::nullopt);
}

QStringList splitByRegex(const RegexText& text, const RegexPattern& pattern, int limit)
{
    return split(text, pattern, limit);
}

QStringList split(const RegexText& text)
{
    return splitByRegex(text, " ");
}

} // namespace qv
