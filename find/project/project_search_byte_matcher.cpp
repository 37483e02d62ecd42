#include "find/project/project_search_byte_matcher.h"

#include "find/finder/text_finder_patterns.h"
#include "foundation/string_regex.h"
#include "platform/large_buffer.h"
#include "platform/log.h"

#include <QChar>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_WIDE_LITERAL_SCAN
#endif

namespace qv {

namespace {

constexpr std::uint64_t HighBits = 0x8080808080808080ULL;

// The room a file's list of matches gets at its first match.
constexpr qsizetype FirstMatchesRoom = 16;

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// The UTF-8 of every character above ASCII whose case folding is an ASCII character: where a text holds
// one, an ASCII search that ignores case matches more than the ASCII letters. All such characters are in
// the Basic Multilingual Plane (the Kelvin sign and the long s): the planes above it fold within
// themselves, so they are not looked at, which spares a million lookups at the first search.
const QList<QByteArray>& charactersFoldingToAscii()
{
    static const QList<QByteArray> characters = [] {
        QList<QByteArray> result;
        for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            if (QChar::toCaseFolded(c) < 0x80)
                result.append(QString::fromUcs4(&c, 1).toUtf8());
        }
        return result;
    }();
    return characters;
}

// Whether the bytes hold a character of charactersFoldingToAscii(). Their lead bytes are rare in most
// text, so each is looked for with memchr and only its places are compared in full.
bool holdsCharacterFoldingToAscii(QByteArrayView bytes)
{
    const char* data = bytes.data();
    const char* end = data + bytes.size();
    for (const QByteArray& character : charactersFoldingToAscii()) {
        const auto size = std::size_t(character.size());
        for (const char* at = data; at < end;) {
            at = static_cast<const char*>(std::memchr(at, character.front(), std::size_t(end - at)));
            if (!at)
                break;
            if (std::size_t(end - at) >= size && std::memcmp(at, character.constData(), size) == 0)
                return true;
            ++at;
        }
    }
    return false;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// How common a byte is in source code and prose, roughly: 0 for the rarest. Bytes not listed (most
// capitals, rare letters and punctuation, control and non-ASCII bytes) count as rare.
int commonness(char c)
{
    static const std::array<int, 256> ranks = [] {
        std::array<int, 256> result {};
        // The most common first.
        static const char common[] = " e\ntaoinsrlcd\thu_pm(f);,.=*/-\"gbyvw0k1{}x:>A<[]#ETS2'IRNC&+L";
        const int count = int(sizeof(common)) - 1;
        for (int i = 0; i < count; ++i)
            result[static_cast<unsigned char>(common[i])] = count - i;
        return result;
    }();
    return ranks[static_cast<unsigned char>(c)];
}

} // namespace

// Finds a literal in bytes, with ASCII letters folded or not. Positions where two of the literal's
// bytes, the least common ones, both fit are found sixteen at a time, and only they are compared in
// full: far fewer than the positions of a text.
class LiteralSearcher {
public:
    // `needle`: lower case when folding.
    LiteralSearcher(const QByteArray& needle, bool foldAscii)
        : m_needle(needle)
        , m_fold(foldAscii)
    {
        // A folded letter is looked for in either case, so it counts as its upper and lower case together.
        const auto rank = [&](qsizetype i) {
            const char c = m_needle.at(i);
            return m_fold && isAsciiLetter(c) ? commonness(c) + commonness(char(c - ('a' - 'A'))) : commonness(c);
        };
        const qsizetype n = m_needle.size();
        for (qsizetype i = 1; i < n; ++i) {
            if (rank(i) < rank(m_rare))
                m_rare = i;
        }
        m_other = m_rare == 0 ? qMax<qsizetype>(n - 1, 0) : 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (i != m_rare && rank(i) < rank(m_other))
                m_other = i;
        }
    }

    // The first occurrence at or after `from`, or -1.
    qsizetype indexIn(QByteArrayView haystack, qsizetype from) const
    {
        const qsizetype n = m_needle.size();
        const char* data = haystack.data();
        const qsizetype last = haystack.size() - n; // the last position a match can start at
        qsizetype at = from;
#ifdef QV_WIDE_LITERAL_SCAN
        static const bool wide = __builtin_cpu_supports("avx2");
        if (wide) {
            if (const qsizetype found = scanWide(data, at, last); found >= 0)
                return found;
        }
#endif
#ifdef __SSE2__
        const char rareByte = m_needle.at(m_rare);
        const char otherByte = m_needle.at(m_other);
        const __m128i rare = _mm_set1_epi8(rareByte);
        const __m128i other = _mm_set1_epi8(otherByte);
        // Or-ing 0x20 into a byte makes an upper-case letter lower case and leaves the lower case alone.
        const __m128i rareFold = _mm_set1_epi8(m_fold && isAsciiLetter(rareByte) ? 0x20 : 0);
        const __m128i otherFold = _mm_set1_epi8(m_fold && isAsciiLetter(otherByte) ? 0x20 : 0);
        for (; at + 15 <= last; at += 16) {
            const __m128i rares
                = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + m_rare)), rareFold);
            const __m128i others
                = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + m_other)), otherFold);
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(rares, rare), _mm_cmpeq_epi8(others, other))));
            while (mask) {
                const qsizetype candidate = at + std::countr_zero(mask);
                if (matchesAt(data + candidate))
                    return candidate;
                mask &= mask - 1;
            }
        }
#endif
        for (; at <= last; ++at) {
            if (matchesAt(data + at))
                return at;
        }
        return -1;
    }

private:
#ifdef QV_WIDE_LITERAL_SCAN
    // The loop of indexIn() thirty-two bytes at a time, on processors that can: the first occurrence in
    // the positions up to `last` it covers, or -1 with `at` moved past them.
    __attribute__((target("avx2"))) qsizetype scanWide(const char* data, qsizetype& at, qsizetype last) const
    {
        const char rareByte = m_needle.at(m_rare);
        const char otherByte = m_needle.at(m_other);
        const __m256i rare = _mm256_set1_epi8(rareByte);
        const __m256i other = _mm256_set1_epi8(otherByte);
        const __m256i rareFold = _mm256_set1_epi8(m_fold && isAsciiLetter(rareByte) ? 0x20 : 0);
        const __m256i otherFold = _mm256_set1_epi8(m_fold && isAsciiLetter(otherByte) ? 0x20 : 0);
        for (; at + 31 <= last; at += 32) {
            const __m256i rares
                = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + m_rare)), rareFold);
            const __m256i others
                = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + m_other)), otherFold);
            auto mask = unsigned(
                _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(rares, rare), _mm256_cmpeq_epi8(others, other))));
            while (mask) {
                const qsizetype candidate = at + std::countr_zero(mask);
                if (matchesAt(data + candidate))
                    return candidate;
                mask &= mask - 1;
            }
        }
        return -1;
    }
#endif

    bool matchesAt(const char* p) const
    {
        const qsizetype n = m_needle.size();
        if (!m_fold)
            return std::memcmp(p, m_needle.constData(), size_t(n)) == 0;
        for (qsizetype j = 0; j < n; ++j) {
            if (asciiLower(p[j]) != m_needle[j])
                return false;
        }
        return true;
    }

    QByteArray m_needle;
    bool m_fold;
    // The offsets in the needle of the two bytes looked for first (the same for a one-byte needle).
    qsizetype m_rare = 0;
    qsizetype m_other = 0;
};

namespace {

// The length of `bytes` without a UTF-8 sequence cut at their end, which the next piece finishes.
qsizetype wholeSequencesLength(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// The characters each match of a literal holds, shared between matches of the same characters: with
// case ignored most matches of a file are written alike, and a string apiece would be as many
// allocations as matches.
class MatchedCharacters {
public:
    MatchedCharacters(const QString& searchString, bool ignoreCase)
        : m_searchString(searchString)
        , m_ignoreCase(ignoreCase)
    {
    }
    // What matched an ASCII search with case ignored is ASCII too.
    QString of(QByteArrayView bytes)
    {
        if (!m_ignoreCase)
            return m_searchString;
        if (m_last.isNull() || QLatin1StringView(bytes) != m_last)
            m_last = QString::fromLatin1(bytes);
        return m_last;
    }

private:
    const QString& m_searchString;
    bool m_ignoreCase;
    QString m_last;
};

} // namespace

Index ProjectSearchByteMatcher::utf16Length(QByteArrayView utf8)
{
    // Every byte but a continuation byte starts a unit; a 4-byte lead starts two.
    const char* p = utf8.data();
    const qsizetype n = utf8.size();
    Index units = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (!(word & HighBits)) {
            units += 8;
            continue;
        }
        const std::uint64_t continuation = word & ~(word << 1) & HighBits;
        const std::uint64_t fourByteLead = word & (word << 1) & (word << 2) & (word << 3) & HighBits;
        units += 8 - std::popcount(continuation) + std::popcount(fourByteLead);
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        units += (c & 0xC0) != 0x80;
        units += c >= 0xF0;
    }
    return units;
}

std::optional<ProjectSearchByteMatcher> ProjectSearchByteMatcher::forSearch(const TextFinderSearch& search)
{
    if (search.searchString.isEmpty())
        return std::nullopt;
    ProjectSearchByteMatcher matcher;
    matcher.m_searchString = search.searchString;
    matcher.m_ignoreCase = search.ignoreCase;
    if (search.matchingType == TextFinderMatchingType::Contains) {
        const QByteArray utf8 = search.searchString.toUtf8();
        if (QString::fromUtf8(utf8) != search.searchString)
            return std::nullopt; // a lone surrogate
        if (search.ignoreCase) {
            for (const QChar c : search.searchString) {
                if (c.unicode() >= 0x80)
                    return std::nullopt;
                matcher.m_needle += asciiLower(char(c.unicode()));
            }
        } else {
            matcher.m_needle = utf8;
        }
        matcher.m_literal = std::make_shared<const LiteralSearcher>(matcher.m_needle, matcher.m_ignoreCase);
        return matcher;
    }
    const std::optional<QString> pattern = textFinderPattern(search.searchString, search.matchingType);
    if (!pattern)
        return std::nullopt;
    matcher.m_regexp = OnigRegexp::compile(*pattern, search.ignoreCase ? OnigOption::IgnoreCase : OnigOption::None);
    if (!matcher.m_regexp)
        return std::nullopt;
    if (const std::optional<ProjectSearchPrefilter> prefilter = ProjectSearchPrefilter::forSearch(search))
        matcher.m_requiredLiteral = std::make_shared<const LiteralSearcher>(prefilter->needle(), prefilter->ignoresCase());
    return matcher;
}

std::optional<SearchFileMatches> ProjectSearchByteMatcher::match(const QByteArray& bytes, std::stop_token stop) const
{
    // Decoding drops a leading byte-order mark; positions count from after it.
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    return m_regexp ? matchPattern(text, std::move(stop)) : matchLiteral(text, std::move(stop));
}

std::optional<SearchFileMatches> ProjectSearchByteMatcher::matchLiteral(QByteArrayView text, std::stop_token stop) const
{
    QList<qsizetype> found;
    const qsizetype n = m_needle.size();
    const LiteralSearcher& searcher = *m_literal;
    for (qsizetype at = searcher.indexIn(text, 0); at >= 0; at = searcher.indexIn(text, at + n))
        found.append(at);

    const bool nonAscii = hasNonAsciiBytes(text);
    if (nonAscii) {
        // Not UTF-8: decoded by a fallback encoding, where the bytes mean other characters.
        if (!text.isValidUtf8())
            return std::nullopt;
        if (m_ignoreCase && holdsCharacterFoldingToAscii(text))
            return std::nullopt;
    }
    SearchFileMatches result;
    if (found.isEmpty() || stop.stop_requested())
        return result;

    const Index length = m_searchString.size();
    MatchedCharacters matched(m_searchString, m_ignoreCase);
    Index units = 0;
    qsizetype counted = 0;
    result.ranges.reserve(found.size());
    result.matchedCharacters.reserve(found.size());
    for (const qsizetype at : std::as_const(found)) {
        units += nonAscii ? utf16Length(text.sliced(counted, at - counted)) : at - counted;
        counted = at;
        result.ranges.append(Range(units, length));
        result.matchedCharacters.append(matched.of(text.sliced(at, n)));
    }
    result.length = units + (nonAscii ? utf16Length(text.sliced(counted)) : text.size() - counted);
    return result;
}

std::optional<SearchFileMatches> ProjectSearchByteMatcher::matchPattern(QByteArrayView text, std::stop_token stop) const
{
    SearchFileMatches result;
    // ASCII, as most files are, is UTF-8 of one unit a byte: a look eight bytes at a time spares the
    // full check and the count.
    const bool nonAscii = hasNonAsciiBytes(text);
    if (nonAscii && !text.isValidUtf8())
        return std::nullopt;
    // Without the literal every match holds, a file has none, unless a non-ASCII character folds onto it.
    if (m_requiredLiteral && (!nonAscii || !m_ignoreCase) && m_requiredLiteral->indexIn(text, 0) < 0)
        return result;
    if (text.isEmpty())
        return result;
    result.length = nonAscii ? utf16Length(text) : text.size();
    const quint64 givenUpBefore = OnigRegexp::givenUpSearchCount();
    const auto givenUp = [&] {
        if (OnigRegexp::givenUpSearchCount() == givenUpBefore)
            return false;
        qCWarning(QuorvelLog).noquote() << "Find stopped: the pattern" << m_regexp->expression().left(200)
                                        << "backtracks too much to search this text";
        result.complete = false;
        return true;
    };
    // Most files hold no match: they are searched where they were read, and only a file with a match is
    // copied for its results to keep, and searched again from its first match on.
    std::optional<Index> first;
    {
        const UTF8String borrowed
            = UTF8String::fromUtf8(QByteArray::fromRawData(text.data(), text.size()), result.length);
        enumerateMatchesOfRegex(RegexText(borrowed), RegexPattern(m_regexp), Range(0, borrowed.length()),
            [&](const OnigResult& match, bool& stopNow) {
                first = match.bodyRange().location;
                stopNow = true;
            });
    }
    if (!first || givenUp())
        return result;
    const UTF8String string = UTF8String::fromUtf8(largeCopy(text), result.length);
    // The whole text stays the context of each match (a look-behind, a word boundary).
    enumerateMatchesOfRegexStartOfMatchRange(RegexText(string), RegexPattern(m_regexp), Range(0, string.length()),
        Range(*first, string.length() - *first), [&](const OnigResult& match, bool& stopNow) {
            if (stop.stop_requested()) {
                result.complete = false;
                stopNow = true;
                return;
            }
            result.ranges.append(match.bodyRange());
            result.matchedCharacters.append(match.body());
            result.regexResults.append(match);
        });
    givenUp();
    if (!result.ranges.isEmpty())
        result.text = string;
    return result;
}

ProjectSearchByteMatcher::StreamedMatches ProjectSearchByteMatcher::matchStreamed(const ChunkReader& read,
    qsizetype chunkSize, std::stop_token stop) const
{
    Q_ASSERT(streams());
    const qsizetype n = m_needle.size();
    // Room for what one piece passes on to the next: the start of a match cut by the edge, or a cut
    // character.
    const qsizetype capacity = qMax<qsizetype>(chunkSize, 1) + qMax<qsizetype>(n, 4);
    static thread_local QByteArray buffer;
    if (buffer.size() < capacity)
        buffer.resize(capacity);
    char* data = buffer.data();
    const LiteralSearcher& searcher = *m_literal;
    const Index length = m_searchString.size();
    MatchedCharacters matched(m_searchString, m_ignoreCase);

    StreamedMatches result;
    SearchFileMatches& matches = result.matches;
    // Positions in the text (after a byte-order mark) are qint64; in the buffer, qsizetype from `base`.
    qint64 base = 0;
    qsizetype size = 0;
    qint64 nextStart = 0; // where the next match may start
    qint64 checked = 0; // the bytes before are known to be UTF-8
    qint64 counted = 0; // the bytes before are counted in `units`
    Index units = 0;
    bool nonAscii = false;
    bool first = true;
    bool atEnd = false;
    const auto count = [&](qsizetype to) {
        const QByteArrayView bytes(data + (counted - base), to - (counted - base));
        units += nonAscii ? utf16Length(bytes) : bytes.size();
        counted = base + to;
    };
    while (!atEnd) {
        if (stop.stop_requested())
            return {};
        while (size < capacity) {
            const qsizetype got = read(data + size, capacity - size);
            if (got < 0)
                return { StreamEnd::Unreadable, {} };
            if (got == 0) {
                atEnd = true;
                break;
            }
            size += got;
        }
        // Decoding drops a leading byte-order mark; positions count from after it.
        if (first && QByteArrayView(data, size).startsWith("\xEF\xBB\xBF")) {
            std::memmove(data, data + 3, size_t(size - 3));
            size -= 3;
        }
        first = false;
        const QByteArrayView piece(data, size);
        nonAscii = hasNonAsciiBytes(piece);
        if (nonAscii) {
            // The characters checked once each, none cut: bytes that are not UTF-8 and characters that
            // fold onto ASCII are left to matching the whole file, as match() leaves them to decoding.
            const qsizetype from = qsizetype(checked - base);
            const qsizetype whole = qMax(atEnd ? size : wholeSequencesLength(piece), from);
            const QByteArrayView characters = piece.sliced(from, whole - from);
            if (!characters.isValidUtf8())
                return { StreamEnd::ReadWhole, {} };
            if (m_ignoreCase && holdsCharacterFoldingToAscii(characters))
                return { StreamEnd::ReadWhole, {} };
            checked = base + whole;
        } else {
            checked = base + size;
        }
        for (qsizetype at = searcher.indexIn(piece, qsizetype(nextStart - base)); at >= 0;
             at = searcher.indexIn(piece, at + n)) {
            count(at);
            if (matches.ranges.isEmpty()) {
                // A file with a match mostly has a few: room for them at once rather than growing.
                matches.ranges.reserve(FirstMatchesRoom);
                matches.matchedCharacters.reserve(FirstMatchesRoom);
            }
            matches.ranges.append(Range(units, length));
            matches.matchedCharacters.append(matched.of(piece.sliced(at, n)));
            nextStart = base + at + n;
        }
        if (atEnd)
            break;
        // Every place up to size - n has been looked at.
        nextStart = qMax(nextStart, base + size - n + 1);
        const qsizetype keepFrom = qsizetype(qMin(nextStart, checked) - base);
        if (counted < base + keepFrom)
            count(keepFrom);
        std::memmove(data, data + keepFrom, size_t(size - keepFrom));
        size -= keepFrom;
        base += keepFrom;
    }
    if (matches.ranges.isEmpty())
        return {};
    count(size);
    matches.length = units;
    return result;
}

} // namespace qv
