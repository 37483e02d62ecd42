#pragma once

#include "syntax/tokenizers/clang_code_completion.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <optional>

namespace qv {

// The messages between the program and its libclang helper (quorvel-clang) over the helper's standard
// input and output: each a QVariantMap written with QDataStream, after its length as a 32-bit number in
// the machine's order. Both ends are built together, so the format has no version. A request carries
// "id" and "op" ("lint", "complete", "close", "cancel"); the answer to a lint or a completion carries the
// request's "id".
namespace ClangHelperProtocol {

inline const QString IdKey = QStringLiteral("id");
inline const QString OperationKey = QStringLiteral("op");

// A value of a message that travels as raw bytes behind it instead of inside it: a document's text is
// written from where the program keeps it (the pieces share its bytes), piece by piece, without a
// serialized copy of the whole message. The reader finds it in the message under its key, as one
// QByteArray of the pieces joined.
struct Attachment {
    QString key;
    QList<QByteArray> pieces;
};

// Writes the whole message and its attachments; false when the other end is gone. Safe against a closed
// peer (no SIGPIPE).
bool writeMessage(int fd, const QVariantMap& message, const QList<Attachment>& attachments = {});
// The next message, with its attachments among its values; nothing at the end of the stream, on a read
// error or a malformed message.
std::optional<QVariantMap> readMessage(int fd);

// Completion results as one value of a message, and back.
QByteArray encodeResults(const QList<ClangCompletionResult>& results);
QList<ClangCompletionResult> decodeResults(const QByteArray& bytes);

} // namespace ClangHelperProtocol

} // namespace qv
