/*
 * Converts file names between raw bytes and QString so that bytes outside UTF-8 survive the round
 * trip, and makes system calls with the restored bytes. decodeFileName() finds bad bytes with
 * sequenceLength() and writes an escape for each; encodeFileName() finds those escapes with
 * isEscape() and puts the bytes back. The stat and open helpers go through encodeFileName(), so a
 * path from decodeFileName() reaches the file it came from.
 */
#include "platform/file_name_encoding.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr char16_t EscapeBase = 0xDC00;
// The block of visible symbols for the control characters: U+2400 + c, and U+2421 for DEL.
constexpr char16_t ControlPictures = 0x2400;

// Bytes below 0x80 are ASCII and need no escape, so the range starts at U+DC80. A low surrogate
// after a high one is half of an ordinary character, such as an emoji, and does not count.
bool isEscape(const QString& text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates, nothing past
// U+10FFFF), or 0.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at)
{
    // Past the end a byte reads as 0, which is no continuation byte, so a sequence cut short by
    // the end gives length 0.
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? quint8(bytes[i]) : quint8(0); };
    const auto continuation = [&](qsizetype i) { return (byte(i) & 0xC0) == 0x80; };
    const quint8 lead = byte(at);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const quint8 second = byte(at + 1);
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one from 0xA0 up would
        // encode a surrogate.
        const bool inRange = lead == 0xE0 ? second >= 0xA0 : lead == 0xED ? second < 0xA0 : true;
        return inRange && continuation(at + 1) && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const quint8 second = byte(at + 1);
        const bool inRange = lead == 0xF0 ? second >= 0x90 : lead == 0xF4 ? second < 0x90 : true;
        return inRange && continuation(at + 1) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
}

} // namespace

QString decodeFileName(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    qsizetype run = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = sequenceLength(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        text += QString::fromUtf8(bytes.sliced(run, i - run));
        text += QChar(char16_t(EscapeBase + quint8(bytes[i])));
        // Only one byte is skipped, so the next is judged afresh: E2 82 41 becomes U+DCE2, U+DC82
        // and "A".
        run = ++i;
    }
    text += QString::fromUtf8(bytes.sliced(run));
    return text;
}

QByteArray encodeFileName(const QString& path)
{
    QByteArray bytes;
    qsizetype run = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isEscape(path, i))
            continue;
        bytes += QStringView(path).sliced(run, i - run).toUtf8();
        bytes += char(path.at(i).unicode() - EscapeBase);
        run = i + 1;
    }
    // After an escape run is at least 1, so 0 means none was found.
    if (run == 0)
        return path.toUtf8();
    bytes += QStringView(path).sliced(run).toUtf8();
    return bytes;
}

bool hasUndecodableBytes(const QString& path)
{
    for (qsizetype i = 0; i < path.size(); ++i)
        if (isEscape(path, i))
            return true;
    return false;
}

// One unit replaces one unit, so indexes into path and shown stay in step; a newline (0x0A)
// becomes U+240A.
QString shownFileName(const QString& path)
{
    QString shown = path;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        if (isEscape(path, i))
            shown[i] = QChar::ReplacementCharacter;
        else if (c < 0x20)
            shown[i] = QChar(char16_t(ControlPictures + c));
        else if (c == 0x7F)
            shown[i] = QChar(char16_t(ControlPictures + 0x21));
    }
    return shown;
}

std::optional<struct stat> fileStatus(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::stat(encodeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

QDateTime modificationDateOfFile(const QString& path)
{
    const std::optional<struct stat> info = fileStatus(path);
    if (!info)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(info->st_mtim.tv_sec) * 1000 + info->st_mtim.tv_nsec / 1000000);
}

bool openFileForReading(QFile& file, const QString& path)
{
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        // Set after close(), which may change errno itself.
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace qv
