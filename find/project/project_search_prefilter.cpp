#include "find/project/project_search_prefilter.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_WIDE_ASCII_SCAN
#endif

namespace qv {

namespace {

#ifdef QV_WIDE_ASCII_SCAN
// The look of hasNonAsciiBytes() 128 bytes at a time, on processors that can: a search looks at every
// byte it reads so, most of them in files that are ASCII throughout.
__attribute__((target("avx2"))) bool hasNonAsciiBytesWide(const char* data, qsizetype size)
{
    const auto* blocks = reinterpret_cast<const __m256i*>(data);
    qsizetype at = 0;
    for (; at + 128 <= size; at += 128, blocks += 4) {
        const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(blocks), _mm256_loadu_si256(blocks + 1)),
            _mm256_or_si256(_mm256_loadu_si256(blocks + 2), _mm256_loadu_si256(blocks + 3)));
        if (_mm256_movemask_epi8(any))
            return true;
    }
    for (; at + 32 <= size; at += 32, ++blocks) {
        if (_mm256_movemask_epi8(_mm256_loadu_si256(blocks)))
            return true;
    }
    for (; at < size; ++at) {
        if (static_cast<unsigned char>(data[at]) >= 0x80)
            return true;
    }
    return false;
}
#endif

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

bool containsIgnoringAsciiCase(QByteArrayView haystack, const QByteArray& lowerNeedle)
{
    const qsizetype n = lowerNeedle.size();
    const char first = lowerNeedle.front();
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - ('a' - 'A')) : first;
    const char* data = haystack.data();
    const qsizetype last = haystack.size() - n;
    for (qsizetype i = 0; i <= last; ++i) {
        if (data[i] != first && data[i] != firstUpper)
            continue;
        qsizetype j = 1;
        while (j < n && asciiLower(data[i + j]) == lowerNeedle[j])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

bool isAsciiAlphanumeric(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Reads a regular expression only as far as it can be sure of what it reads, and gives up (nullopt) on
// anything else: option settings, alternatives at the top, escapes that take arguments.
class RequiredLiteralReader {
public:
    explicit RequiredLiteralReader(const QString& pattern)
        : m_pattern(pattern)
    {
    }

    // The longest run of printable ASCII characters that every match holds, or nullopt.
    std::optional<QByteArray> read()
    {
        const qsizetype n = m_pattern.size();
        while (m_at < n) {
            const char16_t c = at(m_at);
            switch (c) {
            case '\\': {
                const char16_t e = at(m_at + 1);
                m_at += 2;
                if (e == 0)
                    return std::nullopt;
                if (isAsciiAlphanumeric(e)) {
                    // Character types and zero-width assertions: none takes an argument.
                    if (!QByteArrayView("wWsSdDhHbBAzZGRXNOKyY").contains(char(e)))
                        return std::nullopt;
                    endRun();
                } else if (e >= 0x20 && e <= 0x7E) {
                    appendLiteral(char(e));
                } else {
                    return std::nullopt;
                }
                break;
            }
            case '*':
            case '+':
            case '?':
            case '{':
                if (!readQuantifiers())
                    return std::nullopt;
                break;
            case '(':
                if (!skipGroup())
                    return std::nullopt;
                endRun();
                break;
            case '[':
                if (!skipClass())
                    return std::nullopt;
                endRun();
                break;
            case '|':
            case ')':
                return std::nullopt;
            case '.':
            case '^':
            case '$':
            case ']':
            case '}':
                ++m_at;
                endRun();
                break;
            default:
                ++m_at;
                if (c >= 0x20 && c <= 0x7E)
                    appendLiteral(char(c));
                else
                    endRun();
            }
        }
        endRun();
        return m_best;
    }

private:
    char16_t at(qsizetype i) const { return i < m_pattern.size() ? m_pattern.at(i).unicode() : 0; }

    void appendLiteral(char c)
    {
        m_run += c;
        m_lastIsLiteral = true;
    }

    void endRun()
    {
        if (m_run.size() > m_best.size())
            m_best = m_run;
        m_run.clear();
        m_lastIsLiteral = false;
    }

    // The quantifiers at m_at, which apply to what precedes them: a literal character stays in the run
    // when they require it at least once. False on an interval that is not one.
    bool readQuantifiers()
    {
        bool optional = false;
        bool first = true;
        bool afterInterval = false;
        while (true) {
            const char16_t c = at(m_at);
            if (c == '*') {
                optional = true;
            } else if (c == '?') {
                // Lazy after "*", "+" or "?"; after an interval, an interval made optional.
                optional = optional || first || afterInterval;
            } else if (c == '+') {
                // Possessive, or repeated: what it follows is still required.
            } else if (c == '{') {
                qsizetype end = m_at + 1;
                qsizetype minimumDigits = 0;
                bool minimumIsZero = true;
                while (at(end) >= '0' && at(end) <= '9') {
                    minimumIsZero = minimumIsZero && at(end) == '0';
                    ++minimumDigits;
                    ++end;
                }
                if (at(end) == ',') {
                    ++end;
                    while (at(end) >= '0' && at(end) <= '9')
                        ++end;
                }
                if (at(end) != '}')
                    return false;
                optional = optional || minimumDigits == 0 || minimumIsZero;
                m_at = end; // at the "}"
            } else {
                break;
            }
            afterInterval = c == '{';
            first = false;
            ++m_at;
        }
        if (optional && m_lastIsLiteral)
            m_run.chop(1);
        endRun();
        return true;
    }

    // Steps over the escape at m_at: false at a quoted run ("\\Q...\\E"), whose end it does not look for.
    bool skipEscape()
    {
        if (at(m_at + 1) == 'Q')
            return false;
        m_at += 2;
        return true;
    }

    // Skips the group that starts at m_at, its nested groups and classes with it.
    bool skipGroup()
    {
        int depth = 0;
        while (m_at < m_pattern.size()) {
            const char16_t c = at(m_at);
            if (c == '\\') {
                if (!skipEscape())
                    return false;
            } else if (c == '[') {
                if (!skipClass())
                    return false;
            } else if (c == '(') {
                // Option settings and comments change how the rest reads.
                const char16_t kind = at(m_at + 1) == '?' ? at(m_at + 2) : u':';
                if (!QStringView(u":=!<>~").contains(QChar(kind)))
                    return false;
                ++depth;
                ++m_at;
            } else if (c == ')') {
                ++m_at;
                if (--depth == 0)
                    return true;
            } else {
                ++m_at;
            }
        }
        return false;
    }

    // Skips the character class that starts at m_at, with the classes nested in it.
    bool skipClass()
    {
        ++m_at;
        if (at(m_at) == '^')
            ++m_at;
        if (at(m_at) == ']')
            return false;
        int depth = 1;
        while (m_at < m_pattern.size()) {
            const char16_t c = at(m_at);
            if (c == '\\') {
                if (!skipEscape())
                    return false;
                continue;
            }
            ++m_at;
            if (c == '[')
                ++depth;
            else if (c == ']' && --depth == 0)
                return true;
        }
        return false;
    }

    const QString& m_pattern;
    qsizetype m_at = 0;
    QByteArray m_run;
    QByteArray m_best;
    bool m_lastIsLiteral = false;
};

} // namespace

std::optional<QByteArray> requiredLiteralOfPattern(const QString& pattern)
{
    return RequiredLiteralReader(pattern).read();
}

bool hasNonAsciiBytes(QByteArrayView bytes)
{
#ifdef QV_WIDE_ASCII_SCAN
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return hasNonAsciiBytesWide(bytes.data(), bytes.size());
#endif
    return !QtPrivate::isAscii(QLatin1StringView(bytes.data(), bytes.size()));
}

std::optional<ProjectSearchPrefilter> ProjectSearchPrefilter::forSearch(const TextFinderSearch& search)
{
    switch (search.matchingType) {
    case TextFinderMatchingType::Contains:
    case TextFinderMatchingType::StartsWith:
    case TextFinderMatchingType::FullWord:
    case TextFinderMatchingType::EndsWith:
        break;
    case TextFinderMatchingType::RegularExpression:
        return forPattern(search);
    case TextFinderMatchingType::FlexibleWhitespace:
        return std::nullopt;
    }
    if (search.searchString.isEmpty())
        return std::nullopt;
    ProjectSearchPrefilter filter;
    filter.m_ignoreCase = search.ignoreCase;
    for (const QChar c : search.searchString) {
        // Line breaks are left out too: reading may change them.
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return std::nullopt;
        const char byte = char(c.unicode());
        filter.m_needle += filter.m_ignoreCase ? asciiLower(byte) : byte;
    }
    return filter;
}

std::optional<ProjectSearchPrefilter> ProjectSearchPrefilter::forPattern(const TextFinderSearch& search)
{
    const std::optional<QByteArray> literal = requiredLiteralOfPattern(search.searchString);
    // A single character rules out hardly any file.
    if (!literal || literal->size() < 2)
        return std::nullopt;
    ProjectSearchPrefilter filter;
    filter.m_ignoreCase = search.ignoreCase;
    filter.m_needle = search.ignoreCase ? literal->toLower() : *literal;
    return filter;
}

bool ProjectSearchPrefilter::mayMatch(QByteArrayView bytes) const
{
    if (std::memchr(bytes.data(), 0, size_t(bytes.size())))
        return true;
    const bool found = m_ignoreCase
        ? containsIgnoringAsciiCase(bytes, m_needle)
        : bytes.indexOf(QByteArrayView(m_needle)) >= 0;
    if (found)
        return true;
    if (!hasNonAsciiBytes(bytes))
        return false;
    return m_ignoreCase || !bytes.isValidUtf8();
}

} // namespace qv
