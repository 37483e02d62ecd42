#include "documents/text_file_reader.h"

#include "foundation/string_lines.h"
#include "foundation/string_regex.h"
#include "platform/document/document_base.h"
#include "platform/extended_attributes.h"
#include "platform/user_defaults.h"

#include <QFile>

namespace qv {

namespace {

// A byte-order mark names the Unicode encoding of the bytes after it.
std::optional<TextEncoding> byteOrderMarkEncoding(const QByteArray& bytes)
{
    struct Mark {
        const char* bytes;
        qsizetype size;
        const char* encoding;
    };
    // UTF-32LE's mark begins with UTF-16LE's, so it is tried first.
    static constexpr Mark marks[] = {
        { "\xff\xfe\x00\x00", 4, "UTF-32LE" },
        { "\x00\x00\xfe\xff", 4, "UTF-32BE" },
        { "\xef\xbb\xbf", 3, "UTF-8" },
        { "\xff\xfe", 2, "UTF-16LE" },
        { "\xfe\xff", 2, "UTF-16BE" },
    };
    for (const Mark& mark : marks) {
        if (bytes.startsWith(QByteArrayView(mark.bytes, mark.size)))
            return TextEncoding::named(QString::fromLatin1(mark.encoding));
    }
    return std::nullopt;
}

} // namespace

TextEncoding defaultFileEncoding()
{
    const qint64 number = UserDefaults::standard().integerForKey(QStringLiteral("FileEncoding"));
    return TextEncoding::numberedEncoding(quint64(number)).value_or(TextEncoding::utf8());
}

DecodedText decodeFileBytes(
    const QByteArray& bytes, const std::optional<QByteArray>& charset, const TextEncoding& defaultEncoding)
{
    // An encoding already found wanting is not tried again: a big file costs one pass per encoding.
    QList<TextEncoding> failed;
    auto attempt = [&](const TextEncoding& encoding) -> std::optional<DecodedText> {
        if (failed.contains(encoding))
            return std::nullopt;
        if (auto text = encoding.decode(bytes))
            return DecodedText { std::move(*text), encoding };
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
    return DecodedText { *TextEncoding::macRoman().decode(bytes), TextEncoding::macRoman() };
}

Result<DecodedText> readStringFromFile(const QString& path, const TextEncoding& defaultEncoding)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error { DocumentBase::ErrorDomain, DocumentBase::ReadFailed,
            QStringLiteral("%1: %2").arg(path, file.errorString()) };
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Error { DocumentBase::ErrorDomain, DocumentBase::ReadFailed,
            QStringLiteral("%1: %2").arg(path, file.errorString()) };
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

std::optional<QString> encodingDeclaration(const QString& text)
{
    static const RegexPattern pattern(QStringLiteral("^[ \\t\\f]*#.*?coding[:=][ \\t]*([-_.a-zA-Z0-9]+)"));
    return substringOfRegex(firstTwoLines(text), pattern, 1);
}

} // namespace qv
