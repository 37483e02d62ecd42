/*
 * Decodes a bash $'…' body in one pass over the UTF-16 input, collecting UTF-8 bytes in a single
 * buffer. Working in bytes lets neighbouring escapes such as \xC3\xA9 form one character, so the
 * buffer becomes a QString only at the end. Numeric escapes go through a helper that moves the
 * caller's index past the digits it accepts.
 */
#include "completion/support/ansi_c_string.h"

#include <QByteArray>
#include <QStringDecoder>

namespace qv {

namespace {

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Reads up to `limit` digits of the base at `i`; -1 when there is none.
qint64 readNumber(const QString& text, qsizetype& i, int limit, int base)
{
    qint64 value = -1;
    for (int n = 0; n < limit && i < text.size(); ++n, ++i) {
        const int digit = hexValue(text.at(i));
        if (digit < 0 || digit >= base)
            break;
        // The first digit replaces the -1 marker; "101" in base 8 runs through 1, 8 and 65.
        value = (value < 0 ? 0 : value * base) + digit;
    }
    return value;
}

} // namespace

QString decodeAnsiCString(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    auto appendText = [&bytes](QStringView part) { bytes += part.toUtf8(); };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        // A backslash that ends the text has nothing to escape and is copied as it stands.
        if (c != u'\\' || i + 1 >= text.size()) {
            const qsizetype start = i;
            ++i;
            // Both halves of a surrogate pair must be converted together, as neither half has a
            // UTF-8 form of its own.
            if (c.isHighSurrogate() && i < text.size() && text.at(i).isLowSurrogate())
                ++i;
            appendText(QStringView(text).mid(start, i - start));
            continue;
        }
        const QChar e = text.at(i + 1);
        i += 2;
        switch (e.unicode()) {
        case 'a': bytes += '\a'; break;
        case 'b': bytes += '\b'; break;
        case 'e':
        case 'E': bytes += '\x1b'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'v': bytes += '\v'; break;
        case '\\':
        case '\'':
        case '"':
        case '?': bytes += char(e.unicode()); break;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            // Steps back onto the first digit, which is part of the number. Three octal digits can
            // exceed a byte, so \777 (511) is masked to 0xFF.
            i -= 1;
            bytes += char(readNumber(text, i, 3, 8) & 0xFF);
            break;
        }
        case 'x': {
            const qint64 value = readNumber(text, i, 2, 16);
            if (value < 0)
                bytes += "\\x";
            else
                bytes += char(value);
            break;
        }
        case 'u':
        case 'U': {
            const qint64 value = readNumber(text, i, e == u'u' ? 4 : 8, 16);
            if (value < 0) {
                bytes += '\\';
                bytes += char(e.unicode());
            } else if (value == 0) {
                bytes += '\0';
            } else if (value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                const char32_t character = char32_t(value);
                appendText(QString::fromUcs4(&character, 1));
            } else {
                // Not a character: bash writes the escape as it stands.
                bytes += '\\';
                bytes += char(e.unicode());
                bytes += QByteArray::number(value, 16);
            }
            break;
        }
        case 'c': {
            if (i >= text.size()) {
                bytes += "\\c";
                break;
            }
            QChar x = text.at(i++);
            if (x == u'\\' && i < text.size() && text.at(i) == u'\\')
                ++i;
            // \ca and \cA both give 1; "?" is treated apart because the mask would turn it into
            // 0x1F instead of DEL.
            bytes += x == u'?' ? char(0x7f) : char(x.toUpper().unicode() & 0x1f);
            break;
        }
        default:
            bytes += '\\';
            appendText(QStringView(text).mid(i - 1, 1));
            break;
        }
    }
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

} // namespace qv
