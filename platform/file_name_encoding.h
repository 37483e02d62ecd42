#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>
#include <sys/stat.h>

class QFile;

// A file name on Linux is bytes, most often UTF-8 but not always. The program keeps paths as QString;
// these functions hold any name losslessly: each byte that is not part of well-formed UTF-8 becomes the
// lone low surrogate U+DC00 + byte, which well-formed UTF-8 never decodes to, and goes back to that byte.
// A path in such a string reaches the file system only through encodeFileName(): Qt's own file classes
// would write U+FFFD or "?" in its place and name another file.
namespace qv {

QString decodeFileName(QByteArrayView bytes);
QByteArray encodeFileName(const QString& path);

// Whether the path holds a byte that is not UTF-8 (and so cannot go through Qt's file classes).
bool hasUndecodableBytes(const QString& path);

// The path as shown to the user: each byte that is not UTF-8 shows as U+FFFD, and a control character
// (a newline or a tab in a name) as its visible symbol, so that a name keeps to its one line.
QString shownFileName(const QString& path);

// The calls of Qt's file classes a path's bytes must reach through this encoding.
// The file's status (links followed), or nullopt with errno set.
std::optional<struct stat> fileStatus(const QString& path);
// The time of the file's last change as QFileInfo::lastModified() gives it; invalid when there is no file.
QDateTime modificationDateOfFile(const QString& path);
// Opens the file for reading into `file`, which then owns the descriptor; false with errno set.
bool openFileForReading(QFile& file, const QString& path);

} // namespace qv
