/*
 * Checks, repairs and converts text between UTF-8 and UTF-16. decodeOne holds the rules for
 * well-formed UTF-8, and both sanitizeUtf8 and isValidUtf8 step through the bytes by the length it
 * returns, which is at least 1, so their loops end. The UTF-16 conversions go through ICU with
 * U+FFFD as the substitute character.
 */
#include "tools/common/text_encoding.h"

#include <unicode/ustring.h>

namespace qv::tools {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Decodes one code point at bytes[i]. Returns the number of bytes it takes, or the length of the maximal
// invalid subpart (at least 1) with codePoint set to U+FFFD.
std::size_t decodeOne(std::string_view bytes, std::size_t i, char32_t& codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // Only the second byte has a narrower range for some leads: E0 and F0 raise the low end to
    // shut out overlong forms, ED lowers the high end to shut out surrogates, and F4 lowers it to
    // stay within U+10FFFF.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 could begin only overlong forms, so they fall to the last branch along with stray
    // continuation bytes and leads above F4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        codePoint = Replacement;
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= bytes.size()) {
            codePoint = Replacement;
            // The k bytes so far form one invalid part; the byte that failed is not included, so
            // it is decoded afresh as a possible lead.
            return k;
        }
        const unsigned char b = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            codePoint = Replacement;
            return k;
        }
        // For C3 A9 the value goes from 3 to (3 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (b & 0x3F);
    }
    codePoint = value;
    return length;
}

} // namespace

std::string sanitizeUtf8(std::string_view bytes, InvalidBytes invalid)
{
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t n = decodeOne(bytes, i, cp);
        // U+FFFD may also stand in the input as a real character; its three bytes EF BF BD tell it
        // from the error marker.
        if (cp == Replacement && !(n == 3 && bytes.substr(i, 3) == "\xEF\xBF\xBD")) {
            if (invalid == InvalidBytes::Latin1) {
                // Each byte becomes a character of its own, so a lone C3 turns into U+00C3,
                // written as C3 83.
                for (std::size_t k = i; k < i + n; ++k)
                    appendUtf8(out, static_cast<unsigned char>(bytes[k]));
            } else {
                appendUtf8(out, Replacement);
            }
        } else
            out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = decodeOne(bytes, i, cp);
        if (cp == Replacement && !(n == 3 && bytes.substr(i, 3) == "\xEF\xBF\xBD"))
            return false;
        i += n;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t cp)
{
    // This has to come before the length is chosen, as the replacement takes three bytes.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = Replacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string toUtf16(std::string_view utf8)
{
    const std::string clean = sanitizeUtf8(utf8);
    // One UTF-16 unit per byte is enough room: up to three bytes give one unit, and four bytes
    // give two.
    std::u16string out(clean.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, clean.data(),
        static_cast<int32_t>(clean.size()), Replacement, nullptr, &status);
    // When the text fills the buffer exactly, ICU only warns of the missing terminator, and
    // U_SUCCESS accepts warnings. A real failure gives an empty string.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string toUtf8(std::u16string_view utf16)
{
    // One unit needs at most three bytes, and a surrogate pair needs four for its two units.
    std::string out(utf16.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
        static_cast<int32_t>(utf16.size()), Replacement, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

} // namespace qv::tools
