/*
 * Entry points for property lists whatever their form: recognising the form, reading and writing
 * files, and testing values. Reading goes from readFile() to parse(), which asks detectFormat()
 * which single-form parser gets the bytes. Writing goes from writeFile() to toFileData(), which
 * tries XML first and the binary form second. No state is kept between calls, and failures come
 * back as Error values.
 */
#include "platform/property_list.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace qv::PropertyList {

Format detectFormat(const QByteArray& data)
{
    if (data.startsWith("bplist00"))
        return Format::Binary;
    qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r'))
        ++i;
    // Empty input, or nothing but white space, ends up here too and is left to the text parser.
    if (i >= data.size() || data[i] != '<')
        return Format::OpenStep;
    // "<?xml", "<!DOCTYPE" or an element name; "<0fa3 ...>" is data in the text form.
    const QByteArray rest = data.mid(i + 1, 8);
    if (rest.startsWith('?') || rest.startsWith('!'))
        return Format::Xml;
    // Each of these names has a letter that is no hexadecimal digit, so data in the text form
    // cannot be mistaken for a tag: "<da7a>" differs from "data" at the third character. Eight
    // bytes are enough for the longest name.
    for (const char* tag : { "plist", "dict", "array", "string", "integer", "real", "true", "false", "date", "data" }) {
        if (rest.startsWith(tag))
            return Format::Xml;
    }
    return Format::OpenStep;
}

Result<QVariant> parse(const QByteArray& data, const QString& sourceName)
{
    switch (detectFormat(data)) {
    case Format::Binary:
        return parseBinary(data, sourceName);
    case Format::Xml:
        return parseXml(data, sourceName);
    case Format::OpenStep:
        break;
    }
    return parseOpenStep(data, sourceName);
}

Result<QVariant> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error { ErrorDomain, ReadFailed, QStringLiteral("%1: %2").arg(path, file.errorString()) };
    const QByteArray data = file.readAll();
    // readAll() returns what it got before an error, so without this test a cut-off file would be
    // parsed as if complete.
    if (file.error() != QFileDevice::NoError)
        return Error { ErrorDomain, ReadFailed, QStringLiteral("%1: %2").arg(path, file.errorString()) };
    return parse(data, path);
}

// Walks containers recursively. Empty ones pass, because all_of is true for no elements; an
// invalid QVariant reaches the default branch and is refused there.
bool isPropertyListValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.begin(), map.end(), [](const QVariant& v) { return isPropertyListValue(v); });
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        return std::all_of(hash.begin(), hash.end(), [](const QVariant& v) { return isPropertyListValue(v); });
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.begin(), list.end(), [](const QVariant& v) { return isPropertyListValue(v); });
    }
    case QMetaType::QDateTime:
        return value.toDateTime().isValid();
    case QMetaType::QStringList:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    default:
        return isNumber(value);
    }
}

// Goes by the stored type, not by what could be converted: the string "12" is no number.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

Result<QByteArray> toFileData(const QVariant& value)
{
    Result<QByteArray> xml = toXml(value);
    if (xml)
        return xml;
    // A value with no property-list form fails in both forms; report the XML form's reason.
    Result<QByteArray> binary = toBinary(value);
    return binary ? binary : xml;
}

Result<void> writeFile(const QVariant& value, const QString& path, QFileDevice::Permissions permissions)
{
    // Encoding comes before the file is opened, so a value that cannot be written never touches
    // the disk.
    auto data = toFileData(value);
    if (!data)
        return Error { ErrorDomain, Unsupported, QStringLiteral("%1: %2").arg(path, data.error().message) };
    // The condition below runs in order and stops at the first failure. Without a successful
    // commit(), QSaveFile discards its temporary file and the old one remains.
    QSaveFile file(path);
    // The permissions go on the new file before anything is written to it.
    if (!file.open(QIODevice::WriteOnly) || (permissions && !file.setPermissions(permissions))
        || file.write(*data) != data->size() || !file.commit())
        return Error { ErrorDomain, WriteFailed, QStringLiteral("%1: %2").arg(path, file.errorString()) };
    return {};
}

} // namespace qv::PropertyList
