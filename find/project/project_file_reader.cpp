#include "find/project/project_file_reader.h"

#include "find/project/project_search_byte_matcher.h"
#include "find/project/project_search_prefilter.h"

#include "documents/text_file_reader.h"
#include "platform/extended_attributes.h"
#include "platform/file_name_encoding.h"
#include "platform/large_buffer.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

bool startsWithByteOrderMark(QByteArrayView bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF");
}

std::optional<QByteArray> charsetOf(int fd)
{
    static const QByteArray name = systemAttributeName(CharsetAttribute);
    if (std::optional<QByteArray> value = extendedAttributeOfOpenFile(name, fd))
        return value->trimmed();
    return std::nullopt;
}

// Decodes the file's bytes, unless the prefilter rules the file out: it looks at the bytes as UTF-8, so
// it is asked only when UTF-8 is what decoding tries first.
std::optional<ProjectFileText> decode(const QByteArray& bytes, const std::optional<QByteArray>& charset,
    const TextEncoding& defaultEncoding, const ProjectSearchPrefilter* prefilter)
{
    if (prefilter && !charset && defaultEncoding == TextEncoding::utf8() && !prefilter->mayMatch(bytes))
        return std::nullopt;
    DecodedText decoded = decodeFileBytes(bytes, charset, defaultEncoding);
    return ProjectFileText { std::move(decoded.text), decoded.encoding.stringEncodingNumber() };
}

// Opens a regular file for reading, or gives -1. Its size goes to `size` (and its identity to `identity`
// when asked for) whenever the opened file could be looked at, also when it is too large.
int openRegularFile(const QString& path, qint64 sizeLimit, qint64& size, FileIdentity* identity = nullptr, int folderFd = AT_FDCWD)
{
    const int fd = openat(folderFd, encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    size = info.st_size;
    if (identity)
        *identity = { quint64(info.st_dev), quint64(info.st_ino) };
    if (info.st_size > sizeLimit) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads the open file into `bytes`, reusing its capacity, and closes it. `size` is what a stat told,
// maybe a moment ago: the file is read as it is now, to its end, and not at all when it has grown past
// the limit since. A read shorter than asked for past `size` is the end of a regular file; a file that
// tells no size (as files of /proc do, which also answer a page a read) is read until a read gives none.
bool readInto(int fd, qint64 size, qint64 sizeLimit, QByteArray& bytes)
{
    bytes.resize(qsizetype(qMin(size, sizeLimit) + 1));
    qsizetype filled = 0;
    while (true) {
        const qsizetype wanted = bytes.size() - filled;
        const ssize_t got = read(fd, bytes.data() + filled, size_t(wanted));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return false;
        }
        filled += got;
        if (got == 0 || (got < wanted && size > 0 && filled >= size))
            break;
        if (filled > sizeLimit) {
            close(fd);
            return false;
        }
        if (filled == bytes.size())
            bytes.resize(qMin<qint64>(sizeLimit + 1, filled + 65536));
    }
    close(fd);
    bytes.truncate(filled);
    return true;
}

bool readInto(const QString& path, qint64 sizeLimit, QByteArray& bytes)
{
    qint64 size = 0;
    const int fd = openRegularFile(path, sizeLimit, size);
    return fd >= 0 && readInto(fd, size, sizeLimit, bytes);
}

// The bytes of a file for decoding: small files go through one buffer per thread, which saves the
// kernel mapping fresh pages for every file.
struct FileBytes {
    const QByteArray* bytes = nullptr;
    QByteArray own;
    std::optional<QByteArray> charset; // the "user.charset" attribute
};

constexpr qint64 ReusedBufferLimit = 4 * 1024 * 1024;

// Opens the file at `path` for reading, or gives -1. `walkedSize`: the size the folder walk saw for the
// regular file there, or -1 when it is to be looked at here; `size` is set to the size.
int openForReading(const QString& path, qint64 sizeLimit, qint64 walkedSize, qint64& size)
{
    size = walkedSize;
    return walkedSize >= 0 ? open(encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                           : openRegularFile(path, sizeLimit, size);
}

// Reads the open file whole into `result` and closes it.
bool readWhole(int fd, qint64 size, qint64 sizeLimit, FileBytes& result)
{
    static thread_local QByteArray buffer;
    // The buffer is mapped as far as the largest file read into it so far.
    static thread_local const char* populatedBuffer = nullptr;
    static thread_local qint64 populated = 0;
    if (buffer.capacity() > ReusedBufferLimit)
        buffer = QByteArray();
    QByteArray* target = &result.own;
    if (size < ReusedBufferLimit) {
        buffer.reserve(ReusedBufferLimit);
        target = &buffer;
        char* data = buffer.data();
        if (data != populatedBuffer) {
            populatedBuffer = data;
            populated = 0;
        }
        if (size + 1 > populated) {
            populatePages(data + populated, qsizetype(size + 1 - populated));
            populated = size + 1;
        }
    } else {
        result.own = uninitializedLargeBytes(qsizetype(qMin(size, sizeLimit) + 1));
        populatePages(result.own.data(), result.own.size());
    }
    if (!readInto(fd, size, sizeLimit, *target))
        return false;
    result.bytes = target;
    return true;
}

bool readForDecoding(const QString& path, qint64 sizeLimit, FileBytes& result, qint64 walkedSize = -1)
{
    qint64 size = 0;
    const int fd = openForReading(path, sizeLimit, walkedSize, size);
    if (fd < 0)
        return false;
    result.charset = charsetOf(fd);
    return readWhole(fd, size, sizeLimit, result);
}

// The pieces a literal is matched in as it is read: small enough to stay in the processor's cache.
constexpr qsizetype StreamedPieceSize = 128 * 1024;

// Matches the open file's bytes as they are read, a piece at a time, leaving the file open. `size` is
// what a stat told, as for readInto(); `checkIfText`: a file with a NUL byte and no byte-order mark is
// not text and not searched.
ProjectSearchByteMatcher::StreamedMatches streamMatches(int fd, qint64 size, qint64 sizeLimit, bool checkIfText,
    const ProjectSearchByteMatcher& matcher, std::stop_token stop)
{
    qint64 total = 0;
    bool ended = false;
    bool marked = false;
    return matcher.matchStreamed(
        [&](char* into, qsizetype capacity) -> qsizetype {
            if (ended)
                return 0;
            ssize_t got;
            do
                got = read(fd, into, size_t(capacity));
            while (got < 0 && errno == EINTR);
            if (got < 0)
                return -1;
            if (total == 0)
                marked = startsWithByteOrderMark(QByteArrayView(into, got));
            total += got;
            if (total > sizeLimit)
                return -1;
            // A read shorter than asked for past the size is the end of a regular file.
            ended = got < capacity && size > 0 && total >= size;
            if (checkIfText && !marked && QByteArrayView(into, got).contains('\0'))
                return -1;
            return got;
        },
        StreamedPieceSize, std::move(stop));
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
    return startsWithByteOrderMark(bytes) || !bytes.contains('\0');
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
    return decode(*bytes, read.charset, defaultEncoding, prefilter);
}

std::optional<ProjectFileText> ProjectFileReader::readTextByDetection(const QString& path,
    const TextEncoding& defaultEncoding, qint64 sizeLimit, const ProjectSearchPrefilter* prefilter)
{
    FileBytes read;
    if (!readForDecoding(path, sizeLimit, read) || !looksLikeText(*read.bytes))
        return std::nullopt;
    return decode(*read.bytes, read.charset, defaultEncoding, prefilter);
}

int ProjectFileReader::openForSearch(const QString& path, qint64 sizeLimit, qint64& size, FileIdentity& identity)
{
    return openRegularFile(path, sizeLimit, size, &identity);
}

int ProjectFileReader::openForSearchAt(int folderFd, const QString& name, qint64 sizeLimit, qint64& size, FileIdentity& identity)
{
    return openRegularFile(name, sizeLimit, size, &identity, folderFd);
}

ProjectFileReader::SearchRead ProjectFileReader::readForSearch(const QString& path, const TextEncoding& defaultEncoding,
    qint64 sizeLimit, bool checkIfText, const ProjectSearchPrefilter* prefilter,
    const ProjectSearchByteMatcher* matcher, std::stop_token stop, qint64 walkedSize)
{
    qint64 size = 0;
    const int fd = openForReading(path, sizeLimit, walkedSize, size);
    if (fd < 0)
        return {};
    return readOpenedForSearch(fd, size, defaultEncoding, sizeLimit, checkIfText, prefilter, matcher, std::move(stop));
}

ProjectFileReader::SearchRead ProjectFileReader::readOpenedForSearch(int fd, qint64 size,
    const TextEncoding& defaultEncoding, qint64 sizeLimit, bool checkIfText, const ProjectSearchPrefilter* prefilter,
    const ProjectSearchByteMatcher* matcher, std::stop_token stop)
{
    FileBytes read;
    read.charset = charsetOf(fd);
    const std::optional<QByteArray>& charset = read.charset;
    // Bytes that decode as UTF-8 are matched as they are: a literal as the file is read.
    const bool matchBytes = matcher && !charset && defaultEncoding == TextEncoding::utf8();
    if (matchBytes && matcher->streams()) {
        ProjectSearchByteMatcher::StreamedMatches streamed = streamMatches(fd, size, sizeLimit, checkIfText, *matcher, stop);
        if (streamed.end == ProjectSearchByteMatcher::StreamEnd::Matched) {
            close(fd);
            // Most files hold no match: nothing of theirs is handed on.
            if (streamed.matches.ranges.isEmpty())
                return {};
            return { std::nullopt, std::move(streamed.matches) };
        }
        if (streamed.end == ProjectSearchByteMatcher::StreamEnd::Unreadable || lseek(fd, 0, SEEK_SET) != 0) {
            close(fd);
            return {};
        }
    }
    if (!readWhole(fd, size, sizeLimit, read) || (checkIfText && !looksLikeText(*read.bytes)))
        return {};
    if (matchBytes) {
        if (std::optional<SearchFileMatches> matches = matcher->match(*read.bytes, std::move(stop))) {
            if (matches->ranges.isEmpty())
                return {};
            return { std::nullopt, std::move(matches) };
        }
    }
    return { decode(*read.bytes, charset, defaultEncoding, prefilter), std::nullopt };
}

} // namespace qv
