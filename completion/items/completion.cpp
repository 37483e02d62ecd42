/*
 * Converts completion candidates to and from dictionaries. A table of named fields lets a
 * candidate be filled and queried by key, and keys that name no field are kept in an extra
 * dictionary instead of being lost. Reading by key follows the same split: fields first, then the
 * extras. The public dictionary goes the other way and exposes only a few text fields plus those
 * extras that JSON can express.
 */
#include "completion/items/completion.h"

#include <QHashFunctions>
#include <QMetaType>

#include <cmath>

namespace qv {

// Hashing by the field table reaches the ranges of a candidate's display.
inline size_t qHash(Range range, size_t seed = 0) noexcept
{
    return qHashMulti(seed, range.location, range.length);
}

const FieldList& Completion::fields() const
{
    // Built once, on the first call. The quoted names are what objectForKey compares a key with,
    // so renaming one changes the key under which the value is found, even if the member keeps its
    // name.
    static const FieldList list = withFields<Completion>(ModelObject::noFields(),
        {
            field("string", &Completion::string),
            field("type", &Completion::type),
            field("kind", &Completion::kind),
            field("target", &Completion::target),
            field("identifier", &Completion::identifier),
            field("stringForInsertion", &Completion::stringForInsertion),
            field("display", &Completion::display),
            field("stringRangesInDisplay", &Completion::stringRangesInDisplay),
            field("insertion", &Completion::insertion),
            field("scope", &Completion::scope),
            field("extraCompletionRangeLength", &Completion::extraCompletionRangeLength),
            field("description", &Completion::description),
            field("word", &Completion::word),
            field("hit", &Completion::hit),
            field("precedingRegex", &Completion::precedingRegex),
            field("dependency", &Completion::dependency),
            field("requiredPopUpPrefixLength", &Completion::requiredPopUpPrefixLength),
            field("rank", &Completion::rank),
            field("priority", &Completion::priority),
            field("extraMatchLimit", &Completion::extraMatchLimit),
            field("dynamic", &Completion::dynamic),
            field("insertionOnly", &Completion::insertionOnly),
            field("missingDependency", &Completion::missingDependency),
            field("closeBy", &Completion::closeBy),
            field("perfectMatch", &Completion::perfectMatch),
            field("showImmediately", &Completion::showImmediately),
            field("needsExtraCompletionRangeCalculation", &Completion::needsExtraCompletionRangeCalculation),
            field("customExtraCompletionRangeLength", &Completion::customExtraCompletionRangeLength),
            field("hasPlaceholders", &Completion::hasPlaceholders),
            field("deleteEqualString", &Completion::deleteEqualString),
            field("deleteDependency", &Completion::deleteDependency),
            field("inheritDependencyDescription", &Completion::inheritDependencyDescription),
            field("wordCompletion", &Completion::wordCompletion),
            field("dynamicDescription", &Completion::dynamicDescription),
            field("docsSuppressed", &Completion::docsSuppressed),
            field("ignoredConsideringPopUp", &Completion::ignoredConsideringPopUp),
            field("temporary", &Completion::temporary),
        });
    return list;
}

const QSet<QString>& Completion::fieldNames()
{
    // An empty candidate is created just to ask for its keys; the set is then kept for the life of
    // the process, so later lookups cost one hash probe.
    static const QSet<QString> names = [] {
        const QStringList keys = Completion().dictionaryKeys();
        QSet<QString> set(keys.begin(), keys.end());
        // The extra dictionary is a field of the class too: a key of that name never lands in itself.
        set.insert(QStringLiteral("extraData"));
        return set;
    }();
    return names;
}

// Splits the dictionary in two before anything is assigned. Given "string", "color" and
// "extraData", the first goes to the fields, "color" goes into the extras, and "extraData" is
// dropped.
CompletionPtr Completion::fromDictionary(const QVariantMap& dictionary)
{
    auto item = std::make_shared<Completion>();
    const QSet<QString>& names = fieldNames();
    QVariantMap fieldValues;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        if (names.contains(it.key()))
            fieldValues.insert(it.key(), it.value());
        else
            item->extraData.insert(it.key(), it.value());
    }
    // The name was let into the field values only to keep it out of the extras; it is taken out
    // here so that incoming data cannot replace the extras just collected.
    fieldValues.remove(QStringLiteral("extraData"));
    item->setIvarsDictionaryRepresentation(fieldValues);
    return item;
}

CompletionPtr Completion::withString(const QString& string)
{
    auto item = std::make_shared<Completion>();
    item->string = string;
    return item;
}

// A key that is not a string gives an invalid value, and so does a name found neither among the
// fields nor in the extras.
QVariant Completion::objectForKey(const QVariant& key) const
{
    if (key.typeId() != QMetaType::QString)
        return {};
    const QString name = key.toString();
    // "extraData" is in the name set but is not answered as a field, so asking for it falls
    // through to a lookup inside the extras.
    if (fieldNames().contains(name) && name != QLatin1String("extraData")) {
        for (const FieldDescriptor& d : fields())
            if (d.name == name)
                return d.get(*this);
    }
    return extraData.value(name);
}

// Decides whether a value can be written as JSON, calling itself for the contents of containers.
// One unsuitable element at any depth rejects the whole container, while an empty container
// passes. Types not listed, such as dates and byte arrays, are refused.
bool isJsonValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    // Both kinds of nothing share this branch, but only the explicit null passes; an invalid
    // variant is refused.
    case QMetaType::Nullptr:
        // nil cannot stand in an array; a null marker can.
        return value.typeId() == QMetaType::Nullptr;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QString:
    case QMetaType::QStringList:
        return true;
    case QMetaType::Float:
    case QMetaType::Double:
        // JSON has no notation for NaN or infinity, so a number must be finite.
        return std::isfinite(value.toDouble());
    case QMetaType::QVariantList:
        for (const QVariant& element : value.toList())
            if (!isJsonValue(element))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!isJsonValue(it.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            if (!isJsonValue(it.value()))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// Empty strings are left out, so a reader must treat a missing key as an empty field. Fields such
// as the rank or the display text are not exported at all.
QVariantMap Completion::publicDictionary() const
{
    QVariantMap dictionary;
    const auto put = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            dictionary.insert(QString::fromLatin1(key), value);
    };
    put("string", string);
    put("type", type);
    put("kind", kind);
    put("target", target);
    put("identifier", identifier);
    put("insertion", insertion);
    // Extras go in after the fields, so an extra stored under a name like "kind" would replace the
    // field's value. Candidates made by fromDictionary do not run into this, since field names
    // never reach their extras there.
    for (auto it = extraData.begin(); it != extraData.end(); ++it) {
        // A leading underscore keeps an extra private: "_cache" is skipped whatever its value,
        // while "color" with the text "red" is copied. An extra that JSON cannot hold is left out
        // alone and the others still go through.
        if (it.key().startsWith(u'_') || !isJsonValue(it.value()))
            continue;
        dictionary.insert(it.key(), it.value());
    }
    return dictionary;
}

} // namespace qv
