#include "find/project/project_search_prefilter.h"

#include <cstdint>
#include <cstring>

namespace qv {

namespace {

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

} // namespace

bool hasNonAsciiBytes(QByteArrayView bytes)
{
    constexpr std::uint64_t HighBits = 0x8080808080808080ULL;
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // 64 bytes a step with one test: most files are all ASCII and are looked at to their end.
    for (; i + 64 <= n; i += 64) {
        std::uint64_t any = 0;
        for (int k = 0; k < 64; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i + k, sizeof word);
            any |= word;
        }
        if (any & HighBits)
            return true;
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & HighBits)
            return true;
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return true;
    }
    return false;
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
