#include "find/project/project_file_reader.h"

#include "documents/text_file_reader.h"
#include "platform/extended_attributes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

std::optional<ProjectFileText> decode(const QString& path, const QByteArray& bytes, const TextEncoding& defaultEncoding)
{
    std::optional<QByteArray> charset;
    if (Result<QByteArray> value = extendedAttribute(CharsetAttribute, path))
        charset = value->trimmed();
    DecodedText decoded = decodeFileBytes(bytes, charset, defaultEncoding);
    return ProjectFileText { std::move(decoded.text), decoded.encoding.stringEncodingNumber() };
}

} // namespace

std::optional<QByteArray> ProjectFileReader::readRegularFile(const QString& path, qint64 sizeLimit)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > sizeLimit) {
        close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size));
    qsizetype filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            // The file grew since fstat: read on in steps, within the limit.
            if (filled >= sizeLimit)
                break;
            bytes.resize(qMin<qint64>(sizeLimit, filled + 65536));
        }
        const ssize_t got = read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    close(fd);
    bytes.truncate(filled);
    return bytes;
}

bool ProjectFileReader::looksLikeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF"))
        return true;
    return !bytes.contains('\0');
}

std::optional<ProjectFileText> ProjectFileReader::readText(
    const QString& path, const TextEncoding& defaultEncoding, quint64 preferredEncoding, qint64 sizeLimit)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, sizeLimit);
    if (!bytes)
        return std::nullopt;
    if (preferredEncoding != 0) {
        if (const std::optional<TextEncoding> preferred = TextEncoding::numberedEncoding(preferredEncoding)) {
            if (std::optional<DecodedText> decoded = decodeWithEncoding(*bytes, *preferred))
                return ProjectFileText { std::move(decoded->text), preferredEncoding };
        }
    }
    return decode(path, *bytes, defaultEncoding);
}

std::optional<ProjectFileText> ProjectFileReader::readTextByDetection(
    const QString& path, const TextEncoding& defaultEncoding, qint64 sizeLimit)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, sizeLimit);
    if (!bytes || !looksLikeText(*bytes))
        return std::nullopt;
    return decode(path, *bytes, defaultEncoding);
}

} // namespace qv
