/*
 * Finds where parse lines begin and end, cutting overlong lines into chunks. chunkEnd makes one
 * cut, preferring the last blank in the window, then punctuation, then a non-word character, then
 * the window's full length. Each cut depends on where its chunk began, so ParseLineBounds has to
 * walk the chunks from the line's start to place a position. The range functions at the end build
 * on those bounds.
 */
#include "syntax/grammar/parse_lines.h"

#include "foundation/utf8_string.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == 0x1A;
}

bool isPunctuation(char16_t c)
{
    switch (c) {
    case u',':
    case u'{':
    case u'}':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u';':
    case u'"':
    case u'\'':
    case u'`':
        return true;
    default:
        return false;
    }
}

bool isNonWord(char32_t c)
{
    return !(QChar::isLetterOrNumber(c) || c == U'_');
}

// Joins a surrogate pair that begins at i (D83D DE00 gives 0x1F600); a lone half, or the low half
// of a pair, comes back as it is.
char32_t codePointAt(const std::vector<char16_t>& text, std::size_t i)
{
    const char16_t c = text[i];
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1]))
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c;
}

// Whether a cut before text[i] would split a character: a surrogate pair, or a base character from the
// marks or joiner that compose with it.
bool splitsCharacter(const std::vector<char16_t>& text, std::size_t i)
{
    if (i == 0 || i >= text.size())
        return false;
    if (QChar::isLowSurrogate(text[i]) && QChar::isHighSurrogate(text[i - 1]))
        return true;
    const char32_t c = codePointAt(text, i);
    if (QChar::isMark(c) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F))
        return true;
    return text[i - 1] == 0x200D;
}

// The end of the chunk that begins at `location`.
Index chunkEnd(const UTF8String& string, Index location, bool knownLong)
{
    Index lineEnd = string.length();
    if (!knownLong) {
        string.getLineStart(nullptr, &lineEnd, nullptr, Range(location, 0));
        if (lineEnd - location <= MaxParseLineLength)
            return lineEnd;
    }
    // The window is bounded by the text, not by the line: knownLong may be true only when more
    // than MaxParseLineLength units of the line remain, or the chunk could run into the next line.
    const Index windowLength = std::min<Index>(MaxParseLineLength, string.length() - location);
    if (windowLength <= 0)
        return location;
    // One character past the window shows whether its last character composes with the next.
    const Index readLength = std::min<Index>(windowLength + 1, string.length() - location);
    auto text = std::vector<char16_t>(std::size_t(readLength));
    string.getCharacters(text.data(), Range(location, readLength));

    const auto lastMatching = [&](auto&& test) -> Index {
        for (Index i = windowLength; i-- > 0;)
            if (test(codePointAt(text, std::size_t(i))) && !QChar::isLowSurrogate(text[std::size_t(i)]))
                return i;
        return -1;
    };
    // The bound keeps the narrowing cast honest: 0x10020 would otherwise shrink to 0x20 and pass
    // for a space.
    Index cut = lastMatching([](char32_t c) { return c < 0x10000 && isBlank(char16_t(c)); });
    if (cut < 0)
        cut = lastMatching([](char32_t c) { return c < 0x10000 && isPunctuation(char16_t(c)); });
    if (cut < 0)
        cut = lastMatching(isNonWord);
    // The separator stays in the chunk it ends: a last blank at 1990 gives 1991. After a non-word
    // surrogate pair at 10 and 11 this gives 11, between the halves, and the step back below makes
    // it 10.
    Index end = cut < 0 ? windowLength : cut + 1;
    // Never between the halves of a surrogate pair or inside a composed character; a window that is one
    // single composed character is cut after it.
    Index back = end;
    while (back > 0 && splitsCharacter(text, std::size_t(back)))
        --back;
    if (back > 0) {
        end = back;
    } else {
        while (end < readLength && splitsCharacter(text, std::size_t(end)))
            ++end;
    }
    return location + end;
}

} // namespace

void ParseLineBounds(
    const UTF8String& string, Index* outStart, Index* outEnd, Range range, bool chunkMode, bool knownLong)
{
    const Index location = range.location;
    const Index length = range.length;
    // Neither outStart nor the range's length is used in this mode.
    if (chunkMode) {
        if (outEnd)
            *outEnd = chunkEnd(string, location, knownLong);
        return;
    }
    Index start = location;
    Index lineEnd = 0;
    bool haveStart = false;
    if (outStart) {
        Index lineStart = 0;
        string.getLineStart(&lineStart, &lineEnd, nullptr, Range(location, 0));
        start = lineStart;
        if (lineEnd - lineStart > MaxParseLineLength) {
            Index chunkStart = lineStart;
            bool first = true;
            for (;;) {
                // With 4500 letters and no separators the cuts fall at 2000 and 4000, so location
                // 3000 gives start 2000 and lineEnd 4000.
                const Index end = chunkEnd(string, chunkStart, first || lineEnd - chunkStart > MaxParseLineLength);
                first = false;
                if (end > location) {
                    lineEnd = end;
                    break;
                }
                chunkStart = end;
                // A location exactly on a cut begins the next chunk. lineEnd then still holds the
                // end of the whole line, which is why the end may need another walk below.
                if (end == location || end >= lineEnd)
                    break;
            }
            start = chunkStart;
        }
        *outStart = start;
        haveStart = true;
    }
    if (!outEnd)
        return;
    const auto walk = [&](Index from, Index limit) {
        for (Index chunkStart = from;;) {
            const Index end = chunkEnd(string, chunkStart, limit - chunkStart > MaxParseLineLength);
            // Stops at the first chunk end that covers the range: in those 4500 letters, location
            // 1500 with length 1000 needs 2500, so 2000 is passed and 4000 returned. The last test
            // prevents an endless loop if a chunk does not advance.
            if ((length == 0 ? end > location : end >= location + length) || end >= limit || end <= chunkStart)
                return end;
            chunkStart = end;
        }
    };
    // The range ends within the line or chunk already found, so no second line lookup is needed.
    if (haveStart && (length == 0 ? location < lineEnd : location + length <= lineEnd)) {
        *outEnd = lineEnd > start + MaxParseLineLength ? walk(start, lineEnd) : lineEnd;
        return;
    }
    Index lineStart = 0;
    Index end = 0;
    // Looks up the range's last character, not the position after it, so a range that ends with a
    // line's terminator does not reach into the next line.
    string.getLineStart(&lineStart, &end, nullptr, Range(length == 0 ? location : location + length - 1, 0));
    *outEnd = end - lineStart > MaxParseLineLength ? walk(lineStart, end) : end;
}

Range LineRangeForEdit(const UTF8String& string, Range range)
{
    Index start = 0;
    Index end = 0;
    ParseLineBounds(string, &start, &end, range, false, false);
    // In "ab\ncd\n" the range 0 to 3 ends at the first line's end, so the result grows to 0 to 6.
    // Chunk mode fits because `end` is where a parse line begins.
    if (range.end() == end)
        ParseLineBounds(string, nullptr, &end, Range(end, 0), true, false);
    return Range(start, end - start);
}

static Range clamped(const UTF8String& string, Range range)
{
    // The location is clamped first, as the room left for the length depends on it: in a text of
    // 10, location 8 with length 5 becomes 8 with 2, and location 12 becomes 10 with 0.
    const Index location = std::clamp<Index>(range.location, 0, string.length());
    return Range(location, std::clamp<Index>(range.length, 0, string.length() - location));
}

Range RangeExtendedToLineEnd(const UTF8String& string, Range range)
{
    range = clamped(string, range);
    Index end = 0;
    ParseLineBounds(string, nullptr, &end, range, false, false);
    return Range(range.location, std::max(end, range.end()) - range.location);
}

Range RangeExtendedToLineStart(const UTF8String& string, Range range)
{
    range = clamped(string, range);
    Index start = 0;
    ParseLineBounds(string, &start, nullptr, range, false, false);
    return Range(start, range.end() - start);
}

} // namespace qv
