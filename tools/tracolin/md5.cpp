/*
 * Hashes the whole input in one call and keeps nothing between calls. md5Hex pads a copy of the
 * bytes to whole 64-byte blocks, processBlock folds them one after another into a four-word state,
 * and that state is then printed as hexadecimal text. The two tables are read by step number, so
 * their order is part of the algorithm.
 */
#include "tools/tracolin/md5.h"

#include <array>
#include <cstdint>

namespace qv::tracolin {

namespace {

constexpr std::array<std::uint32_t, 64> Sines = {
    0xd76aa478,
    0xe8c7b756,
    0x242070db,
    0xc1bdceee,
    0xf57c0faf,
    0x4787c62a,
    0xa8304613,
    0xfd469501,
    0x698098d8,
    0x8b44f7af,
    0xffff5bb1,
    0x895cd7be,
    0x6b901122,
    0xfd987193,
    0xa679438e,
    0x49b40821,
    0xf61e2562,
    0xc040b340,
    0x265e5a51,
    0xe9b6c7aa,
    0xd62f105d,
    0x02441453,
    0xd8a1e681,
    0xe7d3fbc8,
    0x21e1cde6,
    0xc33707d6,
    0xf4d50d87,
    0x455a14ed,
    0xa9e3e905,
    0xfcefa3f8,
    0x676f02d9,
    0x8d2a4c8a,
    0xfffa3942,
    0x8771f681,
    0x6d9d6122,
    0xfde5380c,
    0xa4beea44,
    0x4bdecfa9,
    0xf6bb4b60,
    0xbebfbc70,
    0x289b7ec6,
    0xeaa127fa,
    0xd4ef3085,
    0x04881d05,
    0xd9d4d039,
    0xe6db99e5,
    0x1fa27cf8,
    0xc4ac5665,
    0xf4292244,
    0x432aff97,
    0xab9423a7,
    0xfc93a039,
    0x655b59c3,
    0x8f0ccc92,
    0xffeff47d,
    0x85845dd1,
    0x6fa87e4f,
    0xfe2ce6e0,
    0xa3014314,
    0x4e0811a1,
    0xf7537e82,
    0xbd3af235,
    0x2ad7d2bb,
    0xeb86d391,
};
constexpr std::array<int, 64> Shifts = {
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
};

std::uint32_t rotateLeft(std::uint32_t x, int n)
{
    // n must stay within 1 to 31, as the entries of Shifts do: with 0 the right shift would be by
    // 32, which is undefined.
    return (x << n) | (x >> (32 - n));
}

void processBlock(std::array<std::uint32_t, 4>& state, const unsigned char* block)
{
    std::uint32_t m[16];
    // Words are built lowest byte first whatever the host's byte order: 01 02 03 04 becomes
    // 0x04030201.
    for (int i = 0; i < 16; ++i) {
        m[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8
            | std::uint32_t(block[i * 4 + 2]) << 16 | std::uint32_t(block[i * 4 + 3]) << 24;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        int g = 0;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The multiplier is odd, so sixteen steps read each word once: i = 16 gives word 1, i
            // = 17 word 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Needs the old a and b, so it comes before the four variables move on. The unsigned sums
        // wrap at 32 bits.
        const std::uint32_t next = b + rotateLeft(a + f + Sines[i] + m[g], Shifts[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the state, not replacing it, carries the earlier blocks into the result.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

std::string md5Hex(std::string_view bytes)
{
    std::array<std::uint32_t, 4> state = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 };
    std::string message(bytes);
    const std::uint64_t bitLength = std::uint64_t(bytes.size()) * 8;
    message += char(0x80);
    // Leaves 8 bytes for the length. A 55-byte input fits one block; 56 bytes need two.
    while (message.size() % 64 != 56)
        message += char(0);
    for (int i = 0; i < 8; ++i)
        message += char((bitLength >> (8 * i)) & 0xFF);
    for (std::size_t offset = 0; offset < message.size(); offset += 64)
        processBlock(state, reinterpret_cast<const unsigned char*>(message.data() + offset));

    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint32_t word : state) {
        // Low byte first, but high digit first within a byte: 0x67452301 prints as "01234567".
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (word >> (8 * i)) & 0xFF;
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        }
    }
    return out;
}

} // namespace qv::tracolin
