/*
 * Turns the bytes a parser script printed into a list of diagnostic records with predictable
 * member types. parseJSONDiagnostics reads the document through readJSON, adjusts message, type
 * and fixes of each root object, and passes the record to normalisedObject last. That function and
 * normalised call each other down the whole tree, turning location members into numbers and
 * treating entries of matched locations specially. A failure at any step ends the call through
 * errorResult, so records already read are not returned.
 */
#include "diagnostics/json_diagnostics.h"

#include "foundation/string_transforms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QUrl>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace qv {

namespace {

const QString LocationKey = QStringLiteral("location");
const QString MatchedLocationsKey = QStringLiteral("matchedLocations");

// An unrequested lint gets an empty list here, which the caller returns as a present value and not
// as nullopt.
QVariantList errorResult(const QString& error, const QByteArray& data, const LintInfo& info, const ScriptErrorInfo& e)
{
    if (!e.isExplicitLint && !(lintInfoUpdateMode(info) & LintUpdate::Manually))
        return {};
    // The name is joined on outside the template, and one arg call fills all four places at once,
    // so a "%1" or "%3" inside the script's text is quoted as it stands.
    const QString message = QStringLiteral("Quorvel: Invalid JSON from interpreter script for diagnostic \"")
        + info.value(LintInfoKey::Name).toString()
        + QStringLiteral("\".\nError: %1\nInvocation: %2\n--- Begin Script Input: ---\n%3\n--- End Script Input "
                         "---\n--- Begin Script Output ---\n%4\n--- End Script Output ---")
              .arg(error, e.invocation, e.input, QString::fromUtf8(data));
    return { QVariantMap { { QStringLiteral("message"), message }, { QStringLiteral("type"), 8 } } };
}

// A location member as a whole number: at least 0. The upper end is the text's length, applied where
// the location is placed (a multi-megabyte file's byte offsets are real).
qint64 locationNumber(const QVariant& value)
{
    constexpr qint64 largest = std::numeric_limits<int>::max();
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::Bool:
        number = value.toBool() ? 1 : 0;
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Clamped while still a double, because converting one that does not fit into qint64 is
        // undefined. 3.9 gives 3, 1e30 gives 2147483647, and -7.5 gives -1, which the last clamp
        // raises to 0.
        number = std::isfinite(d) ? qint64(std::clamp(std::trunc(d), -1.0, double(largest))) : 0;
        break;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        number = value.toLongLong();
        break;
    default:
        number = fastIntegerValue(value.toString());
    }
    return std::clamp<qint64>(number, 0, largest);
}

QVariantMap normalisedLocation(const QVariantMap& location)
{
    QVariantMap result;
    for (auto it = location.cbegin(); it != location.cend(); ++it)
        result.insert(it.key(), locationNumber(it.value()));
    return result;
}

// Only links the program opens itself or hands to a browser stay.
std::optional<QString> safeLink(const QString& link)
{
    if (link.isEmpty())
        return link;
    const QUrl url(link);
    // A relative link such as "page.html" has an empty scheme, matches neither test below and
    // gives nullopt, on which the caller removes the member.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("quorvel") || scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return link;
    if (scheme == QLatin1String("file") && url.isLocalFile()) {
        QUrl opened = url;
        opened.setScheme(QStringLiteral("quorvel"));
        return opened.toString();
    }
    return std::nullopt;
}

// Declared ahead because it and normalisedObject call each other.
QVariant normalised(const QVariant& value, bool underMatchedLocations);

QVariantMap normalisedObject(QVariantMap object, bool underMatchedLocations)
{
    // The object is the function's own copy. The loop replaces values only and leaves the keys
    // alone, so the iterator stays valid; members are added and removed after it.
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A location that is not an object, such as a string or null, takes the other branch and
        // is not made into numbers.
        if (it.key() == LocationKey && it.value().typeId() == QMetaType::QVariantMap)
            it.value() = normalisedLocation(it.value().toMap());
        else
            it.value() = normalised(it.value(), it.key() == MatchedLocationsKey);
    }
    if (underMatchedLocations) {
        if (object.value(LocationKey).typeId() == QMetaType::QVariantMap) {
            QVariantMap location = object.value(LocationKey).toMap();
            // The loop above has already made numbers of the members, so an explicit false is
            // present as 0 and is kept; only a missing member becomes 1.
            if (!location.contains(QStringLiteral("byteOffsets")))
                location.insert(QStringLiteral("byteOffsets"), 1);
            object.insert(LocationKey, location);
        }
        if (object.contains(QStringLiteral("link"))) {
            const std::optional<QString> link = safeLink(object.value(QStringLiteral("link")).toString());
            if (link)
                object.insert(QStringLiteral("link"), *link);
            else
                object.remove(QStringLiteral("link"));
        }
    }
    return object;
}

// The flag reaches only objects that are direct elements of the list. For a "matchedLocations"
// that is itself an object, or for lists nested in the list, it is dropped, and they are treated
// like other values.
QVariant normalised(const QVariant& value, bool underMatchedLocations)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return normalisedObject(value.toMap(), false);
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& element : list) {
            element = element.typeId() == QMetaType::QVariantMap
                ? QVariant(normalisedObject(element.toMap(), underMatchedLocations))
                : normalised(element, false);
        }
        return list;
    }
    return value;
}

// The JSON of the data, or of its longest prefix that ends at a "]" and parses.
std::optional<QJsonDocument> readJSON(const QByteArray& data, QString* error)
{
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error == QJsonParseError::NoError)
        return document;
    *error = parseError.errorString() + QStringLiteral(" at offset ") + QString::number(parseError.offset);
    // The text is cut as characters and encoded again for each try. Bytes that are not valid UTF-8
    // end the search, and the message from the first parse stays in error.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    // Tries each "]" from the last one back. In "[{}] done [x]" the final bracket fails and the
    // one after "{}" parses. Text before the array spoils every prefix, so nothing is found then.
    // At end 0 the search must stop here: a start of -1 means the last character to lastIndexOf,
    // and the loop would begin again.
    for (qsizetype end = text.lastIndexOf(QLatin1Char(']')); end >= 0;
         end = end > 0 ? text.lastIndexOf(QLatin1Char(']'), end - 1) : -1) {
        document = QJsonDocument::fromJson(text.left(end + 1).toUtf8(), &parseError);
        if (parseError.error == QJsonParseError::NoError)
            return document;
    }
    return std::nullopt;
}

// 0 stands for an unknown word; the caller then leaves the record's type as the string it was.
int annotationTypeForWord(const QString& word)
{
    const QString lower = word.toLower();
    if (lower == QLatin1String("error"))
        return 5;
    if (lower == QLatin1String("warning"))
        return 6;
    if (lower == QLatin1String("notice") || lower == QLatin1String("note"))
        return 7;
    if (lower == QLatin1String("runtime_error"))
        return 3;
    if (lower == QLatin1String("runtime_warning"))
        return 4;
    return 0;
}

} // namespace

std::optional<QVariantList> parseJSONDiagnostics(
    const QByteArray& data, const LintInfo& lintInfo, const ScriptErrorInfo& errorInfo)
{
    // Kept apart from the empty list, which is the answer for a valid "[]".
    if (data.isEmpty())
        return std::nullopt;
    QString error;
    const std::optional<QJsonDocument> document = readJSON(data, &error);
    if (!document)
        return errorResult(QStringLiteral("Parse Error: ") + error, data, lintInfo, errorInfo);
    if (!document->isArray())
        return errorResult(QStringLiteral("Root of JSON must be an array."), data, lintInfo, errorInfo);

    QVariantList records;
    for (const QJsonValue& element : document->array()) {
        if (!element.isObject())
            return errorResult(QStringLiteral("Root of JSON must be an array of objects. Non-object value found."),
                data, lintInfo, errorInfo);
        QVariantMap record = element.toObject().toVariantMap();
        // Gives each record a string message: a missing one becomes empty, and a number becomes
        // its digits.
        record.insert(QStringLiteral("message"), record.value(QStringLiteral("message")).toString().trimmed());
        if (!record.contains(LocationKey))
            record.insert(LocationKey, QVariantMap { { QStringLiteral("range"), 0 } });
        const QVariant type = record.value(QStringLiteral("type"));
        if (type.typeId() == QMetaType::QString) {
            if (const int number = annotationTypeForWord(type.toString()))
                record.insert(QStringLiteral("type"), number);
        }
        if (record.contains(QStringLiteral("fixes"))) {
            if (record.value(QStringLiteral("fixes")).typeId() != QMetaType::QVariantList)
                return errorResult(QStringLiteral("\"fixes\" must be an array."), data, lintInfo, errorInfo);
            QVariantList fixes = record.value(QStringLiteral("fixes")).toList();
            for (QVariant& fix : fixes) {
                QVariantMap map = fix.toMap();
                // A fix that is no object, or whose description is no string, stays in the list
                // unchanged.
                if (fix.typeId() == QMetaType::QVariantMap
                    && map.value(QStringLiteral("description")).typeId() == QMetaType::QString) {
                    map.insert(QStringLiteral("description"), map.value(QStringLiteral("description")).toString().trimmed());
                    fix = map;
                }
            }
            record.insert(QStringLiteral("fixes"), fixes);
        }
        // Runs last so that it also covers the location added above. Trimming and type words apply
        // to root objects only; nested children get just this step.
        records.append(normalisedObject(record, false));
    }
    return records;
}

} // namespace qv
