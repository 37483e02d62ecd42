#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QVariant>

namespace qv {

// Property lists as QVariant trees.
//
// Value types: QVariantMap (dict), QVariantList (array), QString (string), qint64 (integer; quint64 for
// unsigned values above INT64_MAX), double (real), bool, QDateTime in UTC (date), QByteArray (data).
// Writers also accept QStringList, QVariantHash, the other integer types, float, and dates in any time zone.
//
// Three forms are read: XML ("<plist>"), binary ("bplist00") and the older text form ("{ key = value; }").
// Files are written as XML, or in the binary form when a string holds characters XML cannot carry. Bad input gives an Error of domain "PropertyList" whose message names the source
// and the position (line:column for the text forms, a byte offset for binary); readers never throw.
namespace PropertyList {

inline const QString ErrorDomain = QStringLiteral("PropertyList");

enum ErrorCode {
    ReadFailed = 1, // the file could not be opened or read
    Malformed = 2, // the bytes are not a valid property list of their form
    Unsupported = 3, // a value has no property-list form (writing)
    WriteFailed = 4, // the file could not be written
};

enum class Format { Xml, Binary, OpenStep };

// Nesting deeper than this is refused as malformed rather than risking the stack.
inline constexpr int MaxDepth = 512;

// Which form the bytes are in, judged by their start.
Format detectFormat(const QByteArray& data);

// Parses the bytes in whichever form they are. sourceName names them in error messages (a path, usually).
Result<QVariant> parse(const QByteArray& data, const QString& sourceName = QString());

// Reads a file in any of the three forms.
Result<QVariant> readFile(const QString& path);

// True when the value (and everything inside it) has a property-list form.
bool isPropertyListValue(const QVariant& value);

// True for the values that are numbers in a property list: integers of any width, reals and booleans.
bool isNumber(const QVariant& value);

// The XML form of the value, with the usual header and DOCTYPE, tab-indented. Fails (Unsupported) for
// values without a property-list form and for strings holding characters XML 1.0 cannot carry.
Result<QByteArray> toXml(const QVariant& value);

// The binary form of the value ("bplist00"), which carries every string as it is. Fails (Unsupported) only
// for values without a property-list form.
Result<QByteArray> toBinary(const QVariant& value);

// The XML form, or the binary form when a string of the value holds characters that XML cannot carry
// (control characters, unpaired surrogates: older data in the binary or text form can hold them).
Result<QByteArray> toFileData(const QVariant& value);

// Writes toFileData() atomically: the old file stays in place until the new one is complete. The folder
// must exist. The new file keeps the old one's permissions (a new one gets 0666 less the umask), or has
// exactly `permissions` when they are given.
Result<void> writeFile(const QVariant& value, const QString& path, QFileDevice::Permissions permissions = {});

// Readers of the single forms, for callers that know what they hold.
Result<QVariant> parseXml(const QByteArray& data, const QString& sourceName);
Result<QVariant> parseBinary(const QByteArray& data, const QString& sourceName);
Result<QVariant> parseOpenStep(const QByteArray& data, const QString& sourceName);

} // namespace PropertyList
} // namespace qv
