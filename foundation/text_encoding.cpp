#include "foundation/text_encoding.h"

#include "platform/large_buffer.h"

#include <array>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace qv {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const QByteArray& name, bool strict)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.constData(), &status));
    if (U_FAILURE(status) || !converter)
        return nullptr;
    if (strict) {
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

std::optional<QString> decodeWithIcu(const QByteArray& icuName, const QByteArray& bytes);

// Decodes in pieces so that bytes that are not UTF-8 are found wanting without decoding the rest. A piece
// ends before a lead or single byte, so no sequence spans two pieces; only the first may begin with a
// byte-order mark to drop.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    constexpr qsizetype PieceSize = 1 << 20;
    QString text = uninitializedLargeString(bytes.size());
    QChar* out = text.data();
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = std::min(start + PieceSize, bytes.size());
        for (int back = 0; back < 4 && end < bytes.size() && (uchar(bytes[end]) & 0xc0) == 0x80; ++back)
            --end;
        QStringDecoder decoder(QStringConverter::Utf8,
            start == 0 ? QStringConverter::Flag::Stateless
                       : QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        out = decoder.appendToBuffer(out, QByteArrayView(bytes).sliced(start, end - start));
        if (decoder.hasError())
            return std::nullopt;
        start = end;
    }
    text.truncate(out - text.constData());
    return text;
}

// The stored numbers of the encodings a user can meet in settings; numbers with the high bit set are
// those derived from the older encoding constants.
struct NumberedEncoding {
    quint64 number;
    const char* name;
};
constexpr std::array<NumberedEncoding, 26> NumberedEncodings { {
    { 4, "UTF-8" },
    { 1, "US-ASCII" },
    { 5, "ISO-8859-1" },
    { 30, "macintosh" },
    { 10, "UTF-16" },
    { 0x90000100, "UTF-16BE" },
    { 0x94000100, "UTF-16LE" },
    { 0x8c000100, "UTF-32" },
    { 0x98000100, "UTF-32BE" },
    { 0x9c000100, "UTF-32LE" },
    { 3, "EUC-JP" },
    { 8, "Shift_JIS" },
    { 9, "ISO-8859-2" },
    { 11, "windows-1251" },
    { 12, "windows-1252" },
    { 13, "windows-1253" },
    { 14, "windows-1254" },
    { 15, "windows-1250" },
    { 21, "ISO-2022-JP" },
    { 0x80000632, "GB18030" },
    { 0x80000a03, "Big5" },
    { 0x80000940, "EUC-KR" },
    { 0x80000a02, "KOI8-R" },
    { 0x8000020f, "ISO-8859-15" },
    { 0x80000201, "ISO-8859-1" }, // the older constant for Latin-1; 5 is the one written
    { 0x80000202, "ISO-8859-2" },
} };

} // namespace

std::optional<TextEncoding> TextEncoding::named(const QString& name)
{
    const QByteArray bytes = name.trimmed().toLatin1();
    if (bytes.isEmpty())
        return std::nullopt; // ICU would take an empty name for the system's encoding
    if (auto encoding = QStringConverter::encodingForName(bytes.constData());
        encoding && *encoding != QStringConverter::System)
        return TextEncoding(*encoding);
    UErrorCode status = U_ZERO_ERROR;
    Converter converter = openConverter(bytes, false);
    if (!converter)
        return std::nullopt;
    TextEncoding result;
    result.m_icuName = ucnv_getName(converter.get(), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
}

TextEncoding TextEncoding::macRoman()
{
    static const TextEncoding encoding = *named(QStringLiteral("macintosh"));
    return encoding;
}

std::optional<TextEncoding> TextEncoding::numberedEncoding(quint64 number)
{
    for (const NumberedEncoding& entry : NumberedEncodings) {
        if (entry.number == number)
            return named(QString::fromLatin1(entry.name));
    }
    return std::nullopt;
}

quint64 TextEncoding::stringEncodingNumber() const
{
    for (const NumberedEncoding& entry : NumberedEncodings) {
        if (named(QString::fromLatin1(entry.name)) == *this)
            return entry.number;
    }
    return 0;
}

QString TextEncoding::name() const
{
    if (m_encoding)
        return QString::fromLatin1(QStringConverter::nameForEncoding(*m_encoding));
    UErrorCode status = U_ZERO_ERROR;
    for (const char* standard : { "IANA", "MIME" }) {
        if (const char* name = ucnv_getStandardName(m_icuName.constData(), standard, &status);
            name && U_SUCCESS(status))
            return QString::fromLatin1(name);
        status = U_ZERO_ERROR;
    }
    return QString::fromLatin1(m_icuName);
}

// Qt's UTF-8 converters report malformed input; its others substitute silently, so those encodings go
// through ICU too (Latin-1 maps every byte, and the encoder checks the range itself).
std::optional<QString> TextEncoding::decode(const QByteArray& bytes) const
{
    if (m_encoding == QStringConverter::Utf8)
        return decodeUtf8(bytes);
    if (m_encoding == QStringConverter::Latin1)
        return QString::fromLatin1(bytes);
    auto text
        = decodeWithIcu(m_encoding ? QByteArray(QStringConverter::nameForEncoding(*m_encoding)) : m_icuName, bytes);
    if (text && text->startsWith(QChar(0xfeff)))
        text->remove(0, 1);
    return text;
}

namespace {

std::optional<QString> decodeWithIcu(const QByteArray& icuName, const QByteArray& bytes)
{
    Converter converter = openConverter(icuName, true);
    if (!converter)
        return std::nullopt;
    // Most encodings give at most one UTF-16 unit per byte; the loop grows the buffer for the others.
    QString text = uninitializedLargeString(bytes.size() + 16);
    const char* source = bytes.constData();
    const char* sourceEnd = source + bytes.size();
    qsizetype written = 0;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        UChar* target = reinterpret_cast<UChar*>(text.data()) + written;
        UChar* const start = target;
        ucnv_toUnicode(converter.get(), &target, reinterpret_cast<UChar*>(text.data()) + text.size(), &source,
            sourceEnd, nullptr, true, &status);
        written += target - start;
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(text.size() + (sourceEnd - source) * 2 + 16);
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        break;
    }
    text.truncate(written);
    return text;
}

std::optional<QByteArray> encodeWithIcu(const QByteArray& icuName, QStringView text, bool strict)
{
    Converter converter = openConverter(icuName, strict);
    if (!converter)
        return std::nullopt;
    if (!strict) {
        // A character without a form becomes "?", as in Qt's encoders, rather than the encoding's own
        // substitute, which most single-byte sets make an invisible control character (0x1A). An
        // encoding that cannot take that byte keeps its own.
        UErrorCode substitute = U_ZERO_ERROR;
        ucnv_setSubstChars(converter.get(), "?", 1, &substitute);
    }
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = ucnv_fromUChars(
        converter.get(), nullptr, 0, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    QByteArray bytes(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter.get());
    ucnv_fromUChars(converter.get(), bytes.data(), needed, reinterpret_cast<const UChar*>(text.data()),
        int32_t(text.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QByteArray> TextEncoding::encode(QStringView text) const
{
    if (m_encoding == QStringConverter::Utf8) {
        QStringEncoder encoder(*m_encoding, QStringConverter::Flag::Stateless);
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError())
            return std::nullopt;
        return bytes;
    }
    if (m_encoding == QStringConverter::Latin1) {
        for (QChar c : text) {
            if (c.unicode() > 0xff)
                return std::nullopt;
        }
        return text.toLatin1();
    }
    return encodeWithIcu(
        m_encoding ? QByteArray(QStringConverter::nameForEncoding(*m_encoding)) : m_icuName, text, true);
}

QByteArray TextEncoding::byteOrderMark() const
{
    switch (m_encoding.value_or(QStringConverter::System)) {
    case QStringConverter::Utf8:
        return QByteArrayLiteral("\xef\xbb\xbf");
    case QStringConverter::Utf16LE:
        return QByteArrayLiteral("\xff\xfe");
    case QStringConverter::Utf16BE:
        return QByteArrayLiteral("\xfe\xff");
    case QStringConverter::Utf32LE:
        return QByteArrayLiteral("\xff\xfe\x00\x00");
    case QStringConverter::Utf32BE:
        return QByteArrayLiteral("\x00\x00\xfe\xff");
    default:
        return QByteArray();
    }
}

QByteArray TextEncoding::encodeLossy(QStringView text) const
{
    if (m_encoding == QStringConverter::Utf8 || m_encoding == QStringConverter::Latin1) {
        QStringEncoder encoder(*m_encoding, QStringConverter::Flag::Stateless);
        return encoder.encode(text);
    }
    return encodeWithIcu(m_icuName, text, false).value_or(QByteArray());
}

} // namespace qv
