#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::tools {

// What becomes of the bytes of an invalid UTF-8 sequence: one U+FFFD per maximal invalid subpart, or each byte
// read as the Latin-1 character of its value (for programs that print single Latin-1 bytes).
enum class InvalidBytes { Replace, Latin1 };

// Returns the text with every invalid UTF-8 sequence (overlong forms, surrogates, values above U+10FFFF,
// truncated sequences, stray continuation bytes) replaced as invalid says.
std::string sanitizeUtf8(std::string_view bytes, InvalidBytes invalid = InvalidBytes::Replace);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

// Conversions between UTF-8 and UTF-16; invalid input becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

} // namespace qv::tools
