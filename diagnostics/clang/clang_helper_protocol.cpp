/*
 * Carries messages over a descriptor as frames: a four-byte length, a QVariantMap serialised by
 * QDataStream, then the raw bytes of the attachments that the map lists. Writing turns ranges into
 * plain maps and records each attachment's size, and reading undoes both in the same order, so the
 * two sides must change together. Nothing marks where a frame starts, so a stream that breaks
 * inside one cannot be picked up again. No lock is taken here: callers must keep two writers off
 * one descriptor, or their frames would mix. Completion results have a byte encoding of their own,
 * with a matching decoder.
 */
#include "diagnostics/clang/clang_helper_protocol.h"

#include "platform/range.h"

#include <QDataStream>
#include <QIODevice>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::ClangHelperProtocol {

namespace {

// A message larger than this is a broken stream, not a text: the largest request carries one document.
constexpr quint32 MaximumMessageBytes = 1u << 30;

bool writeAll(int fd, const char* bytes, size_t size)
{
    // The program's end is a socket, where MSG_NOSIGNAL keeps a gone helper from raising SIGPIPE; the
    // helper ignores SIGPIPE and may have been given a pipe.
    struct stat status {};
    const bool socket = fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
    // One call may take only part of the bytes: of 10 with 4 written, the next pass sends the
    // remaining 6.
    while (size > 0) {
        const ssize_t written = socket ? ::send(fd, bytes, size, MSG_NOSIGNAL) : ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

bool readAll(int fd, char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the stream, so a close between messages and one in the middle of a
        // message both come back as false.
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

const QString RangeKey = QStringLiteral("qv-range");
// The keys and sizes of the attachments that follow a message, in their order.
const QString AttachedKey = QStringLiteral("qv-attached");

// Diagnostic records hold ranges, which QDataStream cannot write: they travel as maps of their own.
QVariant withRangesAsMaps(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (QVariant& item : map)
            item = withRangesAsMaps(item);
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = withRangesAsMaps(item);
        return list;
    }
    default:
        // A Range has no built-in type id to switch on, so its metatype is compared here. A range
        // at 5 of length 3 becomes { "qv-range": [5, 3] }.
        if (value.metaType() == QMetaType::fromType<Range>()) {
            const Range range = value.value<Range>();
            return QVariantMap { { RangeKey, QVariantList { qlonglong(range.location), qlonglong(range.length) } } };
        }
        return value;
    }
}

QVariant withRangesRestored(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = withRangesRestored(item);
        return list;
    }
    if (value.typeId() != QMetaType::QVariantMap)
        return value;
    QVariantMap map = value.toMap();
    // Only a map with this single key and two bounds becomes a Range again; anything else is
    // walked as an ordinary map.
    if (map.size() == 1 && map.contains(RangeKey)) {
        const QVariantList bounds = map.value(RangeKey).toList();
        if (bounds.size() == 2)
            return QVariant::fromValue(Range(bounds.at(0).toLongLong(), bounds.at(1).toLongLong()));
    }
    for (QVariant& item : map)
        item = withRangesRestored(item);
    return map;
}

} // namespace

// Attachment sizes are checked before the first byte goes out, so a refusal for size leaves the
// stream intact, while a failed write may leave part of a frame behind.
bool writeMessage(int fd, const QVariantMap& message, const QList<Attachment>& attachments)
{
    QVariantMap header = withRangesAsMaps(message).toMap();
    if (!attachments.isEmpty()) {
        QVariantList attached;
        for (const Attachment& attachment : attachments) {
            qint64 size = 0;
            for (const QByteArray& piece : attachment.pieces)
                size += piece.size();
            if (size > MaximumMessageBytes)
                return false;
            // Wrapped in a QVariant so that the pair is appended as one element; a bare list would
            // have its two items appended separately.
            attached.append(QVariant(QVariantList { attachment.key, size }));
        }
        header.insert(AttachedKey, attached);
    }
    // Room for the length, which is known only after serialising; Append makes the stream write
    // behind these bytes, not over them.
    QByteArray frame(sizeof(quint32), Qt::Uninitialized);
    {
        QDataStream stream(&frame, QIODevice::WriteOnly | QIODevice::Append);
        stream << header;
    }
    // Counts the serialised map alone: a frame of 104 bytes gives 100. The bytes stay in host
    // order, as both ends run on one machine.
    const quint32 length = quint32(frame.size() - sizeof(quint32));
    memcpy(frame.data(), &length, sizeof length);
    if (!writeAll(fd, frame.constData(), size_t(frame.size())))
        return false;
    // Pieces go out back to back without being joined in memory; the reader sees one value, so
    // pieces of 10 and 90 bytes arrive as 100.
    for (const Attachment& attachment : attachments)
        for (const QByteArray& piece : attachment.pieces)
            if (!writeAll(fd, piece.data(), size_t(piece.size())))
                return false;
    return true;
}

std::optional<QVariantMap> readMessage(int fd)
{
    quint32 length = 0;
    // The length is checked before it is used to allocate the buffer.
    if (!readAll(fd, reinterpret_cast<char*>(&length), sizeof length) || length > MaximumMessageBytes)
        return std::nullopt;
    QVariantMap message;
    {
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        if (!readAll(fd, bytes.data(), length))
            return std::nullopt;
        QDataStream stream(bytes);
        stream >> message;
        if (stream.status() != QDataStream::Ok)
            return std::nullopt;
    }
    // Taken out so that the caller never sees this key; without attachments the list is empty and
    // the loop does nothing.
    const QVariantList attached = message.take(AttachedKey).toList();
    message = withRangesRestored(message).toMap();
    for (const QVariant& entry : attached) {
        const QVariantList fields = entry.toList();
        const qint64 size = fields.value(1).toLongLong();
        if (fields.size() != 2 || fields.at(0).typeId() != QMetaType::QString || size < 0 || size > MaximumMessageBytes)
            return std::nullopt;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        if (!readAll(fd, bytes.data(), size_t(size)))
            return std::nullopt;
        message.insert(fields.at(0).toString(), bytes);
    }
    return message;
}

// The order and integer widths written here must match what decodeResults reads, since the bytes
// carry no field names.
QByteArray encodeResults(const QList<ClangCompletionResult>& results)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(results.size());
    for (const ClangCompletionResult& result : results) {
        stream << qint32(result.cursorKind) << quint32(result.priority) << result.parent << qint32(result.availability)
               << qint32(result.chunks.size());
        for (const ClangCompletionResult::Chunk& chunk : result.chunks)
            stream << qint32(chunk.kind) << chunk.text;
    }
    return bytes;
}

QList<ClangCompletionResult> decodeResults(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    qint32 count = 0;
    stream >> count;
    QList<ClangCompletionResult> results;
    // The count comes from the bytes, so the stream's status also ends the loop: if 5 are
    // announced and the data stops inside the third, two results are returned. Empty input gives
    // an empty list.
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        ClangCompletionResult result;
        qint32 cursorKind = 0;
        quint32 priority = 0;
        qint32 availability = 0;
        qint32 chunks = 0;
        stream >> cursorKind >> priority >> result.parent >> availability >> chunks;
        result.cursorKind = cursorKind;
        result.priority = priority;
        result.availability = availability;
        for (qint32 j = 0; j < chunks && stream.status() == QDataStream::Ok; ++j) {
            qint32 kind = 0;
            QString text;
            stream >> kind >> text;
            result.chunks.append({ kind, text });
        }
        if (stream.status() == QDataStream::Ok)
            results.append(std::move(result));
    }
    return results;
}

} // namespace qv::ClangHelperProtocol
