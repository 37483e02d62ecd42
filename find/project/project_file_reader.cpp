#include "find/project/project_file_reader.h"

#include "find/project/project_search_prefilter.h"

#include "documents/text_file_reader.h"
#include "platform/extended_attributes.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Decodes the file's bytes, unless the prefilter rules the file out: it looks at the bytes as UTF-8, so
// it is asked only when UTF-8 is what decoding tries first.
std::optional<ProjectFileText> decode(const QString& path, const QByteArray& bytes, const TextEncoding& defaultEncoding,
    const ProjectSearchPrefilter* prefilter)
{
    std::optional<QByteArray> charset;
    if (Result<QByteArray> value = extendedAttribute(CharsetAttribute, path))
        charset = value->trimmed();
    if (prefilter && !charset && defaultEncoding == TextEncoding::utf8() && !prefilter->mayMatch(bytes))
        return std::nullopt;
    DecodedText decoded = decodeFileBytes(bytes, charset, defaultEncoding);
    return ProjectFileText { std::move(decoded.text), decoded.encoding.stringEncodingNumber() };
}

} // namespace

namespace {

// Reads into `bytes`, reusing its capacity.
bool readInto(const QString& path, qint64 sizeLimit, QByteArray& bytes)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > sizeLimit) {
        close(fd);
        return false;
    }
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
            return false;
        }
        if (got == 0)
            break;
        filled += got;
    }
    close(fd);
    bytes.truncate(filled);
    return true;
}

// The bytes of a file for decoding: small files go through one buffer per thread, which saves the
// kernel mapping fresh pages for every file.
struct FileBytes {
    const QByteArray* bytes = nullptr;
    QByteArray own;
};

constexpr qint64 ReusedBufferLimit = 4 * 1024 * 1024;

bool readForDecoding(const QString& path, qint64 sizeLimit, FileBytes& result)
{
    static thread_local QByteArray buffer;
    if (buffer.capacity() > ReusedBufferLimit)
        buffer = QByteArray();
    if (QFileInfo(path).size() <= ReusedBufferLimit) {
        buffer.reserve(ReusedBufferLimit);
        if (!readInto(path, sizeLimit, buffer))
            return false;
        result.bytes = &buffer;
        return true;
    }
    if (!readInto(path, sizeLimit, result.own))
        return false;
    result.bytes = &result.own;
    return true;
}

} // namespace

std::optional<QByteArray> ProjectFileReader::readRegularFile(const QString& path, qint64 sizeLimit)
{
    QByteArray bytes;
    if (!readInto(path, sizeLimit, bytes))
        return std::nullopt;
    return bytes;
}

bool ProjectFileReader::looksLikeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF"))
        return true;
    return !bytes.contains('\0');
}

std::optional<ProjectFileText> ProjectFileReader::readText(const QString& path, const TextEncoding& defaultEncoding,
    quint64 preferredEncoding, qint64 sizeLimit, const ProjectSearchPrefilter* prefilter)
{
    FileBytes read;
    if (!readForDecoding(path, sizeLimit, read))
        return std::nullopt;
    const QByteArray* bytes = read.bytes;
    if (preferredEncoding != 0) {
        if (const std::optional<TextEncoding> preferred = TextEncoding::numberedEncoding(preferredEncoding)) {
            if (std::optional<DecodedText> decoded = decodeWithEncoding(*bytes, *preferred))
                return ProjectFileText { std::move(decoded->text), preferredEncoding };
        }
    }
    return decode(path, *bytes, defaultEncoding, prefilter);
}

std::optional<ProjectFileText> ProjectFileReader::readTextByDetection(const QString& path,
    const TextEncoding& defaultEncoding, qint64 sizeLimit, const ProjectSearchPrefilter* prefilter)
{
    FileBytes read;
    if (!readForDecoding(path, sizeLimit, read) || !looksLikeText(*read.bytes))
        return std::nullopt;
    return decode(path, *read.bytes, defaultEncoding, prefilter);
}

} // namespace qv
