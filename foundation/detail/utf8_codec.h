#pragma once

// Byte-level helpers shared by the UTF-8 string classes. Internal to foundation/.

#include "platform/range.h"

#include <cstdint>
#include <cstring>

namespace qv::detail {

inline bool isContinuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Bytes a character starting with this lead byte occupies, by the rules the offset map is built with:
// anything that is not a multi-byte lead counts as one byte.
inline int utf8SequenceLength(unsigned char lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

// True when the eight bytes at p are all ASCII.
inline bool isAsciiWord(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// Index of the first non-ASCII byte of [bytes, bytes + length), or length.
inline Index firstNonAscii(const char* bytes, Index length)
{
    Index i = 0;
    while (i + 8 <= length && isAsciiWord(bytes + i))
        i += 8;
    while (i < length && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

// Number of UTF-16 units of well-formed UTF-8, or -1 when the bytes are not well-formed UTF-8
// (overlong forms, encoded surrogates, code points above U+10FFFF, truncated sequences).
Index validatedUtf16Length(const char* bytes, Index length);

// Writes `units` UTF-16 units decoded from the bytes starting at byte offset `from`, reading at most up
// to `length`. A leading continuation byte decodes to the low surrogate of the 4-byte character it
// belongs to. Missing trailing bytes contribute zero bits; units the bytes cannot supply are zero.
void decodeUtf16(const char* bytes, Index length, Index from, char16_t* out, Index units);

} // namespace qv::detail
