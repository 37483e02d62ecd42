/*
 * Turns JSON objects into variable records and compares records. fromJson() reads the known keys
 * leniently through textOf() and integerOf() and copies unknown ones to extraData, with
 * fieldNames() deciding which are known. A record's value takes one of three forms, a member list,
 * a text or nothing; children() and valueText() each read one form and give an empty result for
 * the others.
 */
#include "debugger/debugger_variable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace qv {

namespace {

// A value that should be text but is not: its description (a JSON number becomes its decimal text).
QString textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers are written without fraction or exponent, so 3.0 gives "3". Others get 17
        // significant digits, enough to restore the same double: 0.1 gives "0.10000000000000001".
        if (number == double(qint64(number)))
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null and a missing key both end up as an empty text.
    default:
        return QString();
    }
}

// A number, or the number written in a string; 0 otherwise.
quint64 integerOf(const QJsonValue& value)
{
    // Negative numbers become 0 and fractions are cut off, so 2.7 gives 2. In a string, " 12 "
    // gives 12 and "abc" gives 0.
    if (value.isDouble())
        return quint64(std::max(0.0, value.toDouble()));
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isString())
        return value.toString().trimmed().toULongLong();
    return 0;
}

// Built once, because fromJson() looks up each key of each object here. The two iterators must
// belong to one list, which holds because fieldNames() returns the same static object each time.
const QSet<QString>& fieldNameSet()
{
    static const QSet<QString> names(DebuggerVariable::fieldNames().cbegin(), DebuggerVariable::fieldNames().cend());
    return names;
}

} // namespace

const QStringList& DebuggerVariable::fieldNames()
{
    static const QStringList names = [] {
        const QStringList fields { QStringLiteral("isChild"), QStringLiteral("extraData"), QStringLiteral("name"),
            QStringLiteral("display_name"), QStringLiteral("identifier"), QStringLiteral("value"),
            QStringLiteral("raw_value"), QStringLiteral("type"), QStringLiteral("kind"), QStringLiteral("summary"),
            QStringLiteral("order"), QStringLiteral("editString") };
        QStringList all = fields;
        // Fields other than extraData are stored with a leading underscore by the record's original form;
        // a key spelled that way is recognised and ignored.
        for (const QString& field : fields) {
            if (field != QLatin1String("extraData"))
                all.append(QLatin1Char('_') + field);
        }
        return all;
    }();
    return names;
}

DebuggerVariablePtr DebuggerVariable::fromJson(const QJsonObject& object)
{
    auto record = std::make_shared<DebuggerVariable>();
    record->isChild = integerOf(object.value(QStringLiteral("isChild"))) != 0;
    record->name = textOf(object.value(QStringLiteral("name")));
    record->display_name = textOf(object.value(QStringLiteral("display_name")));
    record->identifier = textOf(object.value(QStringLiteral("identifier")));
    const QJsonValue value = object.value(QStringLiteral("value"));
    // An array only marks the record as a container: isContainer() is true at once, but children()
    // stays empty until the value is filled elsewhere.
    if (value.isArray())
        record->value = DebuggerVariables();
    else if (!value.isUndefined() && !value.isNull())
        record->value = textOf(value);
    record->raw_value = textOf(object.value(QStringLiteral("raw_value")));
    record->type = textOf(object.value(QStringLiteral("type")));
    record->kind = textOf(object.value(QStringLiteral("kind")));
    record->summary = textOf(object.value(QStringLiteral("summary")));
    // The key's presence decides, not its content: a "description" of null or "" still replaces a
    // filled "summary" with an empty text.
    if (object.contains(QStringLiteral("description")))
        record->summary = textOf(object.value(QStringLiteral("description")));
    record->order = integerOf(object.value(QStringLiteral("order")));
    record->editString = textOf(object.value(QStringLiteral("editString")));
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!fieldNameSet().contains(it.key()))
            record->extraData.insert(it.key(), it.value());
    }
    return record;
}

const DebuggerVariables& DebuggerVariable::children() const
{
    // The method returns a reference, so leaves and placeholders need a lasting empty list to
    // refer to. For a container the reference is into the record itself and must not outlive it or
    // a change of its value.
    static const DebuggerVariables none;
    const auto* members = std::get_if<DebuggerVariables>(&value);
    return members ? *members : none;
}

QString DebuggerVariable::valueText() const
{
    const auto* text = std::get_if<QString>(&value);
    return text ? *text : QString();
}

bool DebuggerVariable::equalFieldsButValue(const DebuggerVariable& other) const
{
    return isChild == other.isChild && extraData == other.extraData && name == other.name
        && display_name == other.display_name && identifier == other.identifier && raw_value == other.raw_value
        && type == other.type && kind == other.kind && summary == other.summary && order == other.order
        && editString == other.editString;
}

bool DebuggerVariable::equalFields(const DebuggerVariable& other) const
{
    // Different forms of value are unequal even when both are empty: a container without members
    // differs from a leaf with an empty text.
    return equalFieldsButValue(other) && value == other.value;
}

} // namespace qv
