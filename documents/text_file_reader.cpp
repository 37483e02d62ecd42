#include "documents/text_file_reader.h"

#include "foundation/string_lines.h"
#include "foundation/string_regex.h"
#include "platform/document/document_base.h"
#include "platform/extended_attributes.h"
#include "platform/file_name_encoding.h"
#include "platform/large_buffer.h"
#include "platform/user_defaults.h"

#include <QFile>

namespace qv {

namespace {

// A byte-order mark names the Unicode encoding of the bytes after it.
std::optional<TextEncoding> byteOrderMarkEncoding(const QByteArray& bytes)
{
    // UTF-32LE's mark begins with UTF-16LE's, so it is tried first.
    static const TextEncoding marked[] = { QStringConverter::Utf32LE, QStringConverter::Utf32BE,
        QStringConverter::Utf8, QStringConverter::Utf16LE, QStringConverter::Utf16BE };
    for (const TextEncoding& encoding : marked) {
        if (bytes.startsWith(encoding.byteOrderMark()))
            return encoding;
    }
    return std::nullopt;
}

// What files in a legacy encoding on this system almost always are. It maps every byte (the five that
// Windows-1252 leaves out as in Latin-1), so it is the last resort that takes any bytes, and writing the
// text back gives the same bytes.
TextEncoding legacyEncoding()
{
    static const TextEncoding encoding = *TextEncoding::named(QStringLiteral("windows-1252"));
    return encoding;
}

// The rest of an open file, read into a buffer of the size it has (a file that grows meanwhile is read
// on to its end).
QByteArray readAllBytes(QFile& file)
{
    const qint64 size = file.size() - file.pos();
    if (size <= 0)
        return file.readAll();
    QByteArray bytes = uninitializedLargeBytes(size);
    qint64 read = 0;
    while (read < size) {
        const qint64 got = file.read(bytes.data() + read, size - read);
        if (got <= 0)
            break;
        read += got;
    }
    bytes.truncate(read);
    if (read == size && !file.atEnd())
        bytes += file.readAll();
    return bytes;
}

} // namespace

TextEncoding defaultFileEncoding()
{
    const qint64 number = UserDefaults::standard().integerForKey(QStringLiteral("FileEncoding"));
    return TextEncoding::numberedEncoding(quint64(number)).value_or(TextEncoding::utf8());
}

std::optional<DecodedText> decodeWithEncoding(const QByteArray& bytes, const TextEncoding& encoding)
{
    std::optional<QString> text = encoding.decode(bytes);
    if (!text)
        return std::nullopt;
    const QByteArray mark = encoding.byteOrderMark();
    return DecodedText { std::move(*text), encoding, !mark.isEmpty() && bytes.startsWith(mark) };
}

DecodedText decodeFileBytes(
    const QByteArray& bytes, const std::optional<QByteArray>& charset, const TextEncoding& defaultEncoding)
{
    // An encoding already found wanting is not tried again: a big file costs one pass per encoding.
    QList<TextEncoding> failed;
    auto attempt = [&](const TextEncoding& encoding) -> std::optional<DecodedText> {
        if (failed.contains(encoding))
            return std::nullopt;
        if (auto decoded = decodeWithEncoding(bytes, encoding))
            return decoded;
        failed.append(encoding);
        return std::nullopt;
    };

    if (!charset) {
        if (auto decoded = attempt(defaultEncoding))
            return std::move(*decoded);
    } else if (auto named = TextEncoding::named(QString::fromLatin1(*charset))) {
        if (auto decoded = attempt(*named))
            return std::move(*decoded);
    }
    if (auto marked = byteOrderMarkEncoding(bytes)) {
        if (auto decoded = attempt(*marked))
            return std::move(*decoded);
    }
    if (auto decoded = attempt(TextEncoding::utf8()))
        return std::move(*decoded);
    if (auto decoded = attempt(defaultEncoding))
        return std::move(*decoded);
    if (auto decoded = attempt(legacyEncoding()))
        return std::move(*decoded);
    return DecodedText { *TextEncoding::macRoman().decode(bytes), TextEncoding::macRoman() };
}

Result<DecodedText> readStringFromFile(const QString& path, const TextEncoding& defaultEncoding)
{
    QFile file;
    if (!openFileForReading(file, path))
        return Error { DocumentBase::ErrorDomain, DocumentBase::ReadFailed,
            QStringLiteral("%1: %2").arg(shownFileName(path), qt_error_string(errno)) };
    const QByteArray bytes = readAllBytes(file);
    if (file.error() != QFileDevice::NoError)
        return Error { DocumentBase::ErrorDomain, DocumentBase::ReadFailed,
            QStringLiteral("%1: %2").arg(shownFileName(path), file.errorString()) };
    std::optional<QByteArray> charset;
    if (auto value = extendedAttribute(CharsetAttribute, path))
        charset = value->trimmed();
    return decodeFileBytes(bytes, charset, defaultEncoding);
}

Result<DecodedText> readStringFromFile(const QString& path)
{
    return readStringFromFile(path, defaultFileEncoding());
}

QString firstTwoLines(const QString& text)
{
    Range lines = lineRangeForRange(text, { 0, 0 });
    if (lines.end() < text.size())
        lines = lineRangeForRange(text, { 0, lines.end() + 1 });
    return text.left(lines.end());
}

QString lineEndingOfText(QStringView text)
{
    // A file of one kind of break is the common case: most have no carriage return at all.
    if (!text.contains(QLatin1Char('\r')))
        return QStringLiteral("\n");
    if (!text.contains(QLatin1Char('\n')))
        return QStringLiteral("\r");
    bool lineFeeds = false;
    bool returns = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n'))
            lineFeeds = true;
        else if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        else if (text[i] == QLatin1Char('\r'))
            returns = true;
        if (lineFeeds || returns)
            return QStringLiteral("\n"); // beside a break of another kind
    }
    return QStringLiteral("\r\n");
}

QString editorTextOfFileText(QString text, const QString& lineEnding)
{
    if (lineEnding != QLatin1String("\r"))
        return text;
    const qsizetype size = text.size();
    QChar* units = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        if (units[i] == QLatin1Char('\r') && (i + 1 == size || units[i + 1] != QLatin1Char('\n')))
            units[i] = QLatin1Char('\n');
    }
    return text;
}

std::optional<QByteArray> fileBytesOfText(
    QString text, const TextEncoding& encoding, bool byteOrderMark, const QString& lineEnding)
{
    if (lineEnding != QLatin1String("\n") && text.contains(QLatin1Char('\n'))) {
        QString converted;
        converted.reserve(text.size() + text.size() / 16);
        qsizetype start = 0;
        for (qsizetype i = text.indexOf(QLatin1Char('\n')); i >= 0; i = text.indexOf(QLatin1Char('\n'), i + 1)) {
            if (i > 0 && text[i - 1] == QLatin1Char('\r'))
                continue;
            converted.append(QStringView(text).sliced(start, i - start)).append(lineEnding);
            start = i + 1;
        }
        converted.append(QStringView(text).sliced(start));
        text = std::move(converted);
    }
    std::optional<QByteArray> bytes = encoding.encode(text);
    if (bytes && byteOrderMark)
        bytes->prepend(encoding.byteOrderMark());
    return bytes;
}

std::optional<QString> encodingDeclaration(const QString& text)
{
    static const RegexPattern pattern(QStringLiteral("^[ \\t\\f]*#.*?coding[:=][ \\t]*([-_.a-zA-Z0-9]+)"));
    return substringOfRegex(firstTwoLines(text), pattern, 1);
}

} // namespace qv
