// Lines and byte search of UTF8String, answered from the UTF-8 bytes.

#include "foundation/detail/line_pieces.h"
#include "foundation/detail/utf8_codec.h"
#include "foundation/detail/utf8_string_data.h"
#include "foundation/mutable_utf8_string.h"
#include "foundation/string_lines.h"
#include "foundation/utf8_string.h"

#include <cstring>

namespace qv {

namespace {

constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;
// Lines at least this long are remembered by the line-end memo.
constexpr Index LongLineBytes = 1000;
// Strings longer than this remember their last getLinesWithRange() answer.
constexpr Index LinesMemoMinimumLength = 512;

const unsigned char* unsignedBytes(const UTF8String& s)
{
    return reinterpret_cast<const unsigned char*>(s.bytes());
}

const unsigned char* unsignedSpan(detail::UTF8StringData& data, Index from, Index to)
{
    return reinterpret_cast<const unsigned char*>(data.span(from, to));
}

// The first place of the pattern in text[range] (text[i] is byte i), or -1.
struct Found {
    Index hit = -1;
};
Found findBytes(const unsigned char* text, Range range, const unsigned char* pattern, Index n)
{
    if (range.length < n)
        return {};
    // The needle's first byte is looked for with memchr, which outruns memmem many times over when that
    // byte is rare (a key's check of a long line for a marker); where it is common, memmem takes over.
    // Bounded by the range, not by a NUL: texts may hold U+0000.
    const unsigned char* p = text + range.location;
    const unsigned char* const last = text + range.end() - n;
    Index misses = 0;
    while (p <= last) {
        const auto* c = static_cast<const unsigned char*>(std::memchr(p, pattern[0], std::size_t(last - p + 1)));
        if (!c)
            return {};
        if (std::memcmp(c + 1, pattern + 1, std::size_t(n - 1)) == 0)
            return { c - text };
        p = c + 1;
        if (++misses >= 32 && (p - (text + range.location)) < misses * 64)
            break;
    }
    if (p > last)
        return {};
    const void* hit = memmem(p, std::size_t(text + range.end() - p), pattern, std::size_t(n));
    return { hit ? static_cast<const unsigned char*>(hit) - text : -1 };
}

bool straddlesGap(const detail::UTF8StringData& data, Range range)
{
    return data.hasInnerGap() && range.location < data.gapStart && range.end() > data.gapStart;
}

// A forward search of a range the gap lies in, made where the bytes are: moving the gap out of the way
// copies everything on one side of it (a long line's check for a marker, after which the next key moves
// it back), while the search reads each byte once.
Range rangeAcrossGap(const detail::UTF8StringData& data, Range range, const unsigned char* pattern, Index n)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.bytes.constData());
    const Index gap = data.gapStart;
    if (const Found before = findBytes(bytes, { range.location, gap - range.location }, pattern, n); before.hit >= 0)
        return { before.hit, n };
    // Places that begin before the gap and end after it.
    const Index from = std::max(range.location, gap - (n - 1));
    const Index to = std::min(range.end(), gap + (n - 1));
    std::vector<unsigned char> seam;
    for (Index i = from; i < to; ++i)
        seam.push_back(data.byteAt(i));
    if (const Found across = findBytes(seam.data(), { 0, Index(seam.size()) }, pattern, n); across.hit >= 0)
        return { from + across.hit, n };
    // After the gap, byte i of the text is bytes[i + gap length].
    const Found after = findBytes(bytes + data.gapLength, { gap, range.end() - gap }, pattern, n);
    return after.hit >= 0 ? Range(after.hit, n) : Range::invalid();
}

// Byte length of a line terminator (LF, CR, U+0085, U+2028, U+2029) that ends just before `p`, or 0.
// CR LF counts as two when the CR lies at or after `lineStart`.
// Without `lines`, only paragraph terminators count (not U+0085 or U+2028).
// `b[i]` is the byte at offset i: a pointer, or TextBytes for a text with a gap.
template <typename Bytes> Index terminatorEndingAt(const Bytes& b, Index p, Index lineStart, bool lines = true)
{
    if (p <= 0)
        return 0;
    const unsigned char last = b[p - 1];
    if (last == LF)
        return p >= 2 && p - 2 >= lineStart && b[p - 2] == CR ? 2 : 1;
    if (last == CR)
        return 1;
    if (lines && p >= 2 && b[p - 2] == 0xC2 && last == 0x85)
        return 2;
    if (p >= 3 && b[p - 3] == 0xE2 && b[p - 2] == 0x80 && ((lines && last == 0xA8) || last == 0xA9))
        return 3;
    return 0;
}

// The bytes of a text read one at a time through its gap, which stays where it is.
struct TextBytes {
    const detail::UTF8StringData& data;
    unsigned char operator[](Index i) const { return data.byteAt(i); }
};

// Nonzero when one of the eight bytes at `p` is CR, LF or non-ASCII (the zero-byte test is exact about
// whether a byte matches, which is all that is asked here).
inline std::uint64_t lineBreakOrNonAsciiBits(const char* p)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const auto zeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return (word & highs) | zeroByte(word ^ (ones * LF)) | zeroByte(word ^ (ones * CR));
}

// True when none of the eight bytes is CR, LF or non-ASCII.
inline bool isPlainAsciiWord(const char* p)
{
    return lineBreakOrNonAsciiBits(p) == 0;
}

// Long lines are scanned 32 bytes at a time, with one branch per block.
constexpr Index PlainBlock = 32;

inline bool isPlainAsciiBlock(const char* p)
{
    return (lineBreakOrNonAsciiBits(p) | lineBreakOrNonAsciiBits(p + 8) | lineBreakOrNonAsciiBits(p + 16)
               | lineBreakOrNonAsciiBits(p + 24))
        == 0;
}

// Byte offset just past the first line end at or after `from`, or the byte length; without `lines`, the
// first paragraph end.
Index scanToLineEnd(const char* bytes, Index length, Index from, bool lines)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    Index i = from;
    while (i < length) {
        if (i + PlainBlock <= length && isPlainAsciiBlock(bytes + i)) {
            i += PlainBlock;
            continue;
        }
        if (i + 8 <= length && isPlainAsciiWord(bytes + i)) {
            i += 8;
            continue;
        }
        const unsigned char c = b[i];
        if (c == LF)
            return i + 1;
        if (c == CR)
            return i + 1 < length && b[i + 1] == LF ? i + 2 : i + 1;
        if (c >= 0xC0 && c < 0xE0 && i + 1 < length) {
            if (lines && c == 0xC2 && b[i + 1] == 0x85)
                return i + 2;
            i += 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < length) {
            if (c == 0xE2 && b[i + 1] == 0x80 && ((lines && b[i + 2] == 0xA8) || b[i + 2] == 0xA9))
                return i + 3;
            i += 3;
        } else {
            i += 1;
        }
    }
    return length;
}

// scanToLineEnd() over a text that may have a gap. The bytes before the gap are scanned where they
// stand; only a line running into the gap brings its bytes next to the rest, which moves no more bytes
// than were scanned.
Index scanToLineEnd(detail::UTF8StringData& data, Index from, bool lines = true)
{
    const Index length = data.utf8Length();
    if (data.gapLength > 0 && from < data.gapStart) {
        const Index end = scanToLineEnd(data.bytes.constData(), data.gapStart, from, lines);
        // A line end found before the gap's edge is final (at the edge, a CR may be followed by LF).
        if (end < data.gapStart)
            return end;
    }
    return scanToLineEnd(data.span(from, length), length, from, lines);
}

// The start of the line holding the byte offset `first` (the byte after the previous terminator).
Index scanToLineStart(detail::UTF8StringData& data, Index first, bool lines)
{
    if (data.gapLength > 0 && first > data.gapStart) {
        // The bytes after the gap first, where they stand; terminatorEndingAt() reads three bytes back.
        const auto* b = unsignedSpan(data, data.gapStart, first);
        while (first - PlainBlock >= data.gapStart
            && isPlainAsciiBlock(reinterpret_cast<const char*>(b + first - PlainBlock)))
            first -= PlainBlock;
        while (first - 8 >= data.gapStart && isPlainAsciiWord(reinterpret_cast<const char*>(b + first - 8)))
            first -= 8;
        while (first - 3 >= data.gapStart && !terminatorEndingAt(b, first, 0, lines))
            --first;
        if (first - 3 >= data.gapStart)
            return first;
    }
    const auto* b = unsignedSpan(data, 0, first);
    // Eight bytes without CR, LF or a non-ASCII byte end no line at any of their offsets.
    for (;;) {
        while (first >= PlainBlock && isPlainAsciiBlock(reinterpret_cast<const char*>(b + first - PlainBlock)))
            first -= PlainBlock;
        while (first >= 8 && isPlainAsciiWord(reinterpret_cast<const char*>(b + first - 8)))
            first -= 8;
        if (first == 0 || terminatorEndingAt(b, first, 0, lines))
            return first;
        --first;
    }
}

bool equalBytes(const unsigned char* a, const unsigned char* b, Index n, bool caseInsensitive)
{
    if (!caseInsensitive)
        return std::memcmp(a, b, std::size_t(n)) == 0;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (Index i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Whether the bytes hold a line terminator (a CR or an LF byte is one).
bool holdsLineEnd(const char* bytes, Index length)
{
    return length > 0
        && (scanToLineEnd(bytes, length, 0, true) < length
            || terminatorEndingAt(reinterpret_cast<const unsigned char*>(bytes), length, 0) > 0);
}

} // namespace

namespace detail {

void UTF8StringData::lineMemoBeforeReplace(Index from, Index count, const char* replacement, Index replacementLength)
{
    std::lock_guard guard(lock);
    if (!lineMemo)
        return;
    const bool replacementEndsLine = replacement && holdsLineEnd(replacement, replacementLength);
    LineMemo& memo = *lineMemo;
    const Index delta = replacementLength - count;
    // Wholly after the memo's line, and not touching the byte after it (a CR there may be joined by LF).
    if (from > memo.end)
        return;
    // Wholly before, three bytes clear of it: the terminator that ends at its start stays as it is.
    if (from + count + 3 <= memo.from) {
        memo.from += delta;
        memo.end += delta;
        return;
    }
    // Inside the line's contents, adding no line end: the line keeps its start and its terminator. The
    // contents hold no CR or LF, so no CR LF can form at either edge of the edit, unless the contents
    // become empty right after a CR (then the CR and an LF terminator join).
    if (!replacementEndsLine && from >= memo.from) {
        const Index contentsEnd = memo.end - terminatorEndingAt(TextBytes { *this }, memo.end, memo.from);
        const bool emptied = contentsEnd + delta == memo.from && contentsEnd < memo.end;
        if (from + count <= contentsEnd && !emptied) {
            memo.end += delta;
            return;
        }
    }
    lineMemo.reset();
}

} // namespace detail

Index UTF8String::lineEnd(Range range) const
{
    checkRange(range, length());
    return boundsEnd(true, range);
}

Index UTF8String::boundsEnd(bool lines, Range range) const
{
    const Index from = utf8Offset(range.length ? range.end() - 1 : range.location);
    if (range.length == 0 && from > 0 && from < utf8Length() && d->byteAt(from - 1) == CR && d->byteAt(from) == LF)
        return utf16Offset(from + 1);
    if (!lines)
        return utf16Offset(scanToLineEnd(*d, from, false));

    return utf16Offset(lineEndByte(from));
}

Index UTF8String::lineEndByte(Index from) const
{
    {
        std::lock_guard guard(d->lock);
        if (d->lineMemo && d->lineMemo->contains(from))
            return d->lineMemo->end;
    }
    const Index end = scanToLineEnd(*d, from);
    if (end - from >= LongLineBytes) {
        std::lock_guard guard(d->lock);
        // The remembered line found from further back: the memo covers both.
        if (d->lineMemo && d->lineMemo->end == end) {
            if (from < d->lineMemo->from)
                d->lineMemo = detail::UTF8StringData::LineMemo { from, end, from == 0 };
        } else {
            d->lineMemo = detail::UTF8StringData::LineMemo { from, end, from == 0 };
        }
    }
    return end;
}

Index UTF8String::lineStartByte(Index first) const
{
    {
        std::lock_guard guard(d->lock);
        if (d->lineMemo && d->lineMemo->startsLine) {
            const detail::UTF8StringData::LineMemo& memo = *d->lineMemo;
            // The end of the text belongs to the last line unless a terminator ends the text.
            const Index size = utf8Length();
            if (memo.contains(first)
                || (first == size && memo.end == size && !terminatorEndingAt(TextBytes { *d }, size, memo.from)))
                return memo.from;
        }
    }
    const Index start = scanToLineStart(*d, first, true);
    if (first - start >= LongLineBytes) {
        // A long line: its end too, so that the next look-up anywhere in it is answered at once.
        const Index end = lineEndByte(first);
        std::lock_guard guard(d->lock);
        d->lineMemo = detail::UTF8StringData::LineMemo { start, end, true };
    }
    return start;
}

void UTF8String::getLineStart(Index* start, Index* end, Index* contentsEnd, Range range) const
{
    getBounds(true, start, end, contentsEnd, range);
}

void UTF8String::getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const
{
    getBounds(false, start, end, contentsEnd, range);
}

void UTF8String::getBounds(bool lines, Index* start, Index* end, Index* contentsEnd, Range range) const
{
    checkRange(range, length());
    if (!start && !contentsEnd) {
        if (end)
            *end = boundsEnd(lines, range);
        return;
    }
    Index first = utf8Offset(range.location);
    if (first > 0 && first < utf8Length() && d->byteAt(first) == LF && d->byteAt(first - 1) == CR)
        --first;
    first = lines ? lineStartByte(first) : scanToLineStart(*d, first, false);
    if (start)
        *start = utf16Offset(first);
    if (end || contentsEnd) {
        const Index last = boundsEnd(lines, range);
        if (end)
            *end = last;
        if (contentsEnd) {
            const Index lastByte = utf8Offset(last);
            const auto* b = unsignedSpan(*d, std::max<Index>(0, lastByte - 3), lastByte);
            Index terminator = terminatorEndingAt(b, lastByte, first, lines);
            // A terminator before the line's start ends the line before: an empty range after the
            // text's final terminator is on an empty last line of its own.
            if (lastByte - terminator < first)
                terminator = 0;
            *contentsEnd = utf16Offset(lastByte - terminator);
        }
    }
}

void UTF8String::getUtf8LineStart(Index* start, Index* end, Index* contentsEnd, Range utf8Range) const
{
    getLineStart(start, end, contentsEnd, NSRangeFromUTF8Range(utf8Range));
    for (Index* p : { start, end, contentsEnd })
        if (p)
            *p = utf8Offset(*p);
}

Range UTF8String::utf8LineRangeForRange(Range utf8Range) const
{
    Index start = 0, end = 0;
    getUtf8LineStart(&start, &end, nullptr, utf8Range);
    return { start, end - start };
}

QList<Range> UTF8String::getLinesWithRange(Range range, bool includeExtraEmptyLine) const
{
    checkRange(range, length());
    const bool remember = length() > LinesMemoMinimumLength;
    if (remember) {
        std::lock_guard guard(d->lock);
        if (d->linesMemo && d->linesMemo->range == range
            && d->linesMemo->includeExtraEmptyLine == includeExtraEmptyLine)
            return d->linesMemo->lines;
    }
    QList<Range> lines;
    enumerateLinesInRange(range, includeExtraEmptyLine, [&](Range line) { lines.append(line); });
    if (remember) {
        std::lock_guard guard(d->lock);
        d->linesMemo = detail::UTF8StringData::LinesMemo { range, includeExtraEmptyLine, lines };
    }
    return lines;
}

void UTF8String::enumerateLinesInRange(
    Range range, bool includeExtraEmptyLine, const std::function<void(Range line)>& line) const
{
    checkRange(range, length());
    detail::forEachLinePiece(
        range, includeExtraEmptyLine,
        [this](Index p) {
            return lineEnd({ p, 0 });
        },
        range.length > 0 && isNewlineCharacter(characterAt(range.end() - 1)), line);
}

Range UTF8String::rangeOfUTF8String(const UTF8String& needle, StringSearchOptions options, Range utf8Range) const
{
    checkRange(utf8Range, utf8Length());
    const Index n = needle.utf8Length();
    if (n == 0 || utf8Range.length < n)
        return Range::invalid();
    const bool caseInsensitive = options.testFlag(StringSearchOption::CaseInsensitive);
    const bool anchored = options.testFlag(StringSearchOption::Anchored);
    const unsigned char* pattern = unsignedBytes(needle);
    if (!caseInsensitive && !anchored && !options.testFlag(StringSearchOption::Backwards)
        && straddlesGap(*d, utf8Range))
        return rangeAcrossGap(*d, utf8Range, pattern, n);
    const unsigned char* text = unsignedSpan(*d, utf8Range.location, utf8Range.end());
    const Index firstStart = utf8Range.location;
    const Index lastStart = utf8Range.end() - n;

    if (options.testFlag(StringSearchOption::Backwards)) {
        for (Index start = lastStart; start >= firstStart; --start) {
            if (equalBytes(text + start, pattern, n, caseInsensitive))
                return { start, n };
            if (anchored)
                break;
        }
        return Range::invalid();
    }
    if (anchored)
        return equalBytes(text + firstStart, pattern, n, caseInsensitive) ? Range(firstStart, n) : Range::invalid();
    if (!caseInsensitive) {
        const Found found = findBytes(text, utf8Range, pattern, n);
        return found.hit >= 0 ? Range(found.hit, n) : Range::invalid();
    }
    for (Index start = firstStart; start <= lastStart; ++start)
        if (equalBytes(text + start, pattern, n, true))
            return { start, n };
    return Range::invalid();
}

QList<UTF8String> UTF8String::componentsSeparatedByString(const UTF8String& separator) const
{
    QList<UTF8String> components;
    Index pieceStart = 0;
    if (!separator.isEmpty()) {
        for (Range hit = rangeOfUTF8String(separator, {}, { 0, utf8Length() }); hit.isValid();
             hit = rangeOfUTF8String(separator, {}, { hit.end(), utf8Length() - hit.end() })) {
            const Range bytes(pieceStart, hit.location - pieceStart);
            components.append(substringWithRangeUTF8Range(NSRangeFromUTF8Range(bytes), bytes));
            pieceStart = hit.end();
        }
    }
    const Range bytes(pieceStart, utf8Length() - pieceStart);
    components.append(pieceStart == 0 ? *this : substringWithRangeUTF8Range(NSRangeFromUTF8Range(bytes), bytes));
    return components;
}

std::optional<MutableUTF8String> UTF8String::mutableUTF8StringByReplacingOccurrencesOfString(
    const UTF8String& target, const UTF8String& replacement, Range range) const
{
    if (target.isEmpty() || range.length == 0)
        return std::nullopt;
    checkRange(range, length());
    const Range hit = rangeOfUTF8String(target, {}, UTF8RangeFromNSRange(range));
    if (!hit.isValid())
        return std::nullopt;
    const Range found = NSRangeFromUTF8Range(hit);
    MutableUTF8String copy = mutableUTF8StringCopy();
    copy.replaceCharactersInRange(found, replacement);
    const Index from = found.location + replacement.length();
    const Index shiftedEnd = range.end() + replacement.length() - target.length();
    copy.replaceOccurrencesOfString(target, replacement, { from, shiftedEnd - from });
    return copy;
}

} // namespace qv
