/*
 * Finds paragraph, line and grapheme cluster bounds in UTF-16 text through the class's virtual
 * read methods, so the same code serves text kept in other forms. Paragraph and line queries share
 * getBounds(), which differs between them only in the set of separators and scans in fixed-size
 * pieces. Cluster queries answer plain ASCII at once and give the rest to Qt's boundary finder
 * over a small window. The QString-backed class checks each index or range first and then works on
 * its string directly.
 */
#include "platform/text/text_string.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <vector>

namespace qv {

// The length itself is refused, as no unit stands there; in an empty text every index throws.
void TextString::checkIndex(Index index) const
{
    if (index < 0 || index >= length())
        throw RangeException(index, length());
}

QString TextString::substringWithRange(Range range) const
{
    checkRange(range, length());
    // Left uninitialised because getCharacters() fills it: an override must write exactly
    // range.length units, or the result holds garbage.
    QString result(qsizetype(range.length), Qt::Uninitialized);
    getCharacters(reinterpret_cast<char16_t*>(result.data()), range);
    return result;
}

namespace {

// Characters read at once while looking for a line's ends.
constexpr Index ScanPiece = 128;

} // namespace

// Start is searched backwards from the range's location, the two ends forwards from its last unit.
// In "ab", CR, LF, "cd", the range {0, 1} gives start 0, contentsEnd 2 and end 4.
void TextString::getBounds(bool lines, Index* start, Index* end, Index* contentsEnd, Range range) const
{
    checkRange(range, length());
    const Index n = length();
    auto isSeparator = [lines](char16_t c) { return lines ? isLineSeparator(c) : isParagraphSeparator(c); };
    if (start) {
        Index s = range.location;
        // A start between CR and LF belongs to the CRLF's paragraph.
        if (s > 0 && s < n && characterAtIndex(s) == u'\n' && characterAtIndex(s - 1) == u'\r')
            --s;
        // The text is read a piece at a time: one character at a time through a subclass is slow.
        std::array<char16_t, ScanPiece> piece;
        // Each round reads up to 128 units before s and walks back to just after the nearest
        // separator. Starting at 300 with none found, it reads 172 to 300, 44 to 172 and 0 to 44,
        // and the start is 0.
        while (s > 0) {
            const Index from = std::max<Index>(0, s - ScanPiece);
            getCharacters(piece.data(), { from, s - from });
            Index i = s;
            while (i > from && !isSeparator(piece[std::size_t(i - 1 - from)]))
                --i;
            if (i > from) {
                s = i;
                break;
            }
            s = from;
        }
        *start = s;
    }
    if (end || contentsEnd) {
        // The last unit inside the range is tested, not the one after it, so a range that takes in
        // its newline does not run into the next paragraph: in "a", LF, "b", the range {0, 2} ends
        // at 2, not 3. An empty range has no last unit and starts at its location, which may be
        // the text's length.
        Index e = range.length > 0 ? range.end() - 1 : range.location;
        // The last unit of the range is a terminator: the paragraph ends after it.
        if (range.length > 0 && isSeparator(characterAtIndex(e))) {
            if (characterAtIndex(e) == u'\r' && e + 1 < n && characterAtIndex(e + 1) == u'\n') {
                if (contentsEnd)
                    *contentsEnd = e;
                if (end)
                    *end = e + 2;
                return;
            }
            // When the range holds both units of a CR LF pair, the contents end before the CR.
            Index ce = e;
            if (characterAtIndex(e) == u'\n' && e > 0 && characterAtIndex(e - 1) == u'\r' && e - 1 >= range.location)
                ce = e - 1;
            if (contentsEnd)
                *contentsEnd = ce;
            if (end)
                *end = e + 1;
            return;
        }
        std::array<char16_t, ScanPiece> piece;
        // Stops on a separator or at the text's end.
        while (e < n) {
            const Index from = e;
            const Index to = std::min(n, from + ScanPiece);
            getCharacters(piece.data(), { from, to - from });
            while (e < to && !isSeparator(piece[std::size_t(e - from)]))
                ++e;
            if (e < to)
                break;
        }
        // Inside a CR LF pair: the contents end before the CR.
        if (e < n && e > 0 && characterAtIndex(e) == u'\n' && characterAtIndex(e - 1) == u'\r') {
            if (contentsEnd)
                *contentsEnd = e - 1;
            if (end)
                *end = e + 1;
            return;
        }
        if (contentsEnd)
            *contentsEnd = e;
        // The terminator adds 1, or 2 for CR LF. At the end of the text nothing is added, so end
        // equals contentsEnd for a last paragraph without a terminator.
        if (e < n) {
            if (characterAtIndex(e) == u'\r' && e + 1 < n && characterAtIndex(e + 1) == u'\n')
                ++e;
            ++e;
        }
        if (end)
            *end = e;
    }
}

void TextString::getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const
{
    getBounds(false, start, end, contentsEnd, range);
}

void TextString::getLineStart(Index* start, Index* end, Index* contentsEnd, Range range) const
{
    getBounds(true, start, end, contentsEnd, range);
}

Range TextString::paragraphRangeForRange(Range range) const
{
    Index start = 0, end = 0;
    getParagraphStart(&start, &end, nullptr, range);
    // The terminator is part of the range, so the ranges of neighbouring paragraphs meet without a
    // gap.
    return { start, end - start };
}

Range TextString::lineRangeForRange(Range range) const
{
    Index start = 0, end = 0;
    getLineStart(&start, &end, nullptr, range);
    return { start, end - start };
}

Range TextString::rangeOfComposedCharacterSequenceAtIndex(Index index) const
{
    checkIndex(index);
    // Between two ASCII characters there is always a boundary, except inside CR LF.
    const char16_t c = characterAtIndex(index);
    if (c < 0x80) {
        // A missing neighbour at either end of the text counts as a space. A neighbour beyond
        // ASCII, such as a combining accent, may join this character and needs the finder.
        const char16_t before = index > 0 ? characterAtIndex(index - 1) : u' ';
        const char16_t after = index + 1 < length() ? characterAtIndex(index + 1) : u' ';
        if (before < 0x80 && after < 0x80 && !(before == u'\r' && c == u'\n') && !(c == u'\r' && after == u'\n'))
            return { index, 1 };
    }
    // Clusters are short: segment a window around the index rather than the whole text.
    constexpr Index Window = 64;
    // For index 100 in a text of 1000 units the window is 36 to 164, and the index stands at 64 in
    // it; results are moved back by adding from.
    const Index from = std::max<Index>(0, index - Window);
    const Index to = std::min(length(), index + Window);
    const QString window = substringWithRange({ from, to - from });
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(int(index - from));
    Index start = index, end = index + 1;
    // For "e" followed by U+0301 and index 1, the previous boundary is 0 and the next is 2, giving
    // {0, 2}. Stepping back moves the finder, so it is put back on the index before the end is
    // sought.
    if (!finder.isAtBoundary()) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous >= 0)
            start = from + previous;
        finder.setPosition(int(index - from));
    }
    const qsizetype next = finder.toNextBoundary();
    if (next >= 0)
        end = from + next;
    return { start, std::max(end, index + 1) - start };
}

Range TextString::rangeOfComposedCharacterSequencesForRange(Range range) const
{
    checkRange(range, length());
    if (length() == 0)
        return range;
    // A location at the text's end has no cluster to look up, and asking for one would throw.
    const Index first
        = range.location < length() ? rangeOfComposedCharacterSequenceAtIndex(range.location).location : range.location;
    Index last = range.end();
    // The cluster of the last unit decides the end: with "e" and U+0301 at 0 and 1, the range {0,
    // 1} grows to {0, 2}.
    if (range.length > 0)
        last = rangeOfComposedCharacterSequenceAtIndex(range.end() - 1).end();
    else if (range.location < length())
        last = std::max(first, range.location);
    return { first, last - first };
}

char16_t QStringTextString::characterAtIndex(Index index) const
{
    // QString::at() checks its index only by assertion, so this is what turns a bad index into an
    // exception.
    checkIndex(index);
    return m_string.at(qsizetype(index)).unicode();
}

void QStringTextString::getCharacters(char16_t* buffer, Range range) const
{
    checkRange(range, length());
    // constData() reads without detaching a shared string, and QChar has the size and layout of
    // one UTF-16 unit, which makes the cast valid.
    std::copy_n(reinterpret_cast<const char16_t*>(m_string.constData()) + range.location, range.length, buffer);
}

QString QStringTextString::substringWithRange(Range range) const
{
    checkRange(range, length());
    return m_string.mid(qsizetype(range.location), qsizetype(range.length));
}

void QStringTextString::replaceCharactersInRange(Range range, const QString& string)
{
    checkRange(range, length());
    m_string.replace(qsizetype(range.location), qsizetype(range.length), string);
}

} // namespace qv
