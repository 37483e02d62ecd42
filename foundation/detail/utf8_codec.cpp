/*
 * Counts the UTF-16 units that a run of UTF-8 bytes needs while checking that it is well-formed,
 * and decodes such bytes into a buffer of a given size. The counting function rejects malformed
 * input; the decoder does not check for it and instead bounds its reads by the length and its
 * writes by the unit count. Neither keeps state between calls.
 */
#include "foundation/detail/utf8_codec.h"

namespace qv::detail {

Index validatedUtf16Length(const char* bytes, Index length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    Index units = 0;
    Index i = 0;
    while (i < length) {
        // Eight ASCII bytes are eight units. The length test comes first because isAsciiWord()
        // reads all eight.
        if (i + 8 <= length && isAsciiWord(bytes + i)) {
            i += 8;
            units += 8;
            continue;
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            ++units;
            continue;
        }
        // Stray continuation bytes and the leads 0xC0 and 0xC1, which could only begin overlong
        // forms, match no branch and end in the last -1.
        if (c >= 0xC2 && c <= 0xDF) {
            if (i + 1 >= length || !isContinuationByte(s[i + 1]))
                return -1;
            i += 2;
            ++units;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (i + 2 >= length || !isContinuationByte(s[i + 1]) || !isContinuationByte(s[i + 2]))
                return -1;
            if ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0))
                return -1; // overlong, or an encoded surrogate
            i += 3;
            ++units;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (i + 3 >= length || !isContinuationByte(s[i + 1]) || !isContinuationByte(s[i + 2])
                || !isContinuationByte(s[i + 3]))
                return -1;
            if ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] >= 0x90))
                return -1; // overlong, or beyond U+10FFFF
            i += 4;
            // Characters above U+FFFF take a surrogate pair: F0 9F 98 80 is four bytes but two
            // units.
            units += 2;
        } else {
            return -1;
        }
    }
    return units;
}

void decodeUtf16(const char* bytes, Index length, Index from, char16_t* out, Index units)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    // The six payload bits of a continuation byte, or 0 past the end.
    auto at = [&](Index i) -> unsigned { return i < length ? (s[i] & 0x3F) : 0; };
    Index written = 0;
    Index i = from;
    while (written < units && i < length) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            out[written++] = lead;
            i += 1;
        } else if (lead < 0xC0) {
            // The last two bytes of a 4-byte character whose first bytes lie before `from`.
            out[written++] = char16_t(0xDC00 + ((lead & 0x0F) << 6) + at(i + 1));
            // Starting at the 98 of F0 9F 98 80, (8 << 6) + 0 = 0x200 gives the low surrogate
            // 0xDE00.
            i += 2;
        } else if (lead < 0xE0) {
            out[written++] = char16_t(((lead & 0x1F) << 6) + at(i + 1));
            i += 2;
        } else if (lead < 0xF0) {
            out[written++] = char16_t(((lead & 0x0F) << 12) + (at(i + 1) << 6) + at(i + 2));
            i += 3;
        } else if (lead < 0xF8) {
            if (i + 3 >= length)
                break;
            const char32_t c = ((lead & 0x07u) << 18) + (at(i + 1) << 12) + (at(i + 2) << 6) + at(i + 3);
            out[written++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            // When only one more unit was asked for, the pair is cut after its high surrogate.
            if (written < units)
                out[written++] = char16_t(0xDC00 + (c & 0x3FF));
            i += 4;
        } else {
            i += 1;
        }
    }
    while (written < units)
        out[written++] = 0;
}

} // namespace qv::detail
