#pragma once

#include "foundation/model_object.h"
#include "platform/range.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace qv {

// One completion candidate: what a module offers, what ranking fills in, what the panel shows and what
// insertion consumes. The fields are public; the controller, the modules and the panel read and write them
// directly. Built from a dictionary (grammar-support data, script and tool answers), every key that names
// no field lands in extraData. A copy owns its own extraData.
class Completion : public ModelObject {
public:
    Completion() = default;
    Completion(const Completion&) = default;
    Completion& operator=(const Completion&) = default;

    // Every field whose name is a key of the dictionary, and every other key in extraData.
    static std::shared_ptr<Completion> fromDictionary(const QVariantMap& dictionary);
    // A plain candidate with just its text.
    static std::shared_ptr<Completion> withString(const QString& string);
    std::shared_ptr<Completion> copy() const { return std::make_shared<Completion>(*this); }

    const FieldList& fields() const override;
    // The dictionary keys of the fields, computed once; what separates field keys from extra keys.
    static const QSet<QString>& fieldNames();

    // A field's value as the field dictionary gives it, else the value in extraData; an invalid value for
    // keys that are not text or are unknown. Lets an item stand where a dictionary entry is read.
    QVariant objectForKey(const QVariant& key) const;
    // For documentation look-ups and scripts: "string", "type", "kind", "target", "identifier" and
    // "insertion" when set, and the extra entries whose key does not begin with "_" and whose value can be
    // written as JSON.
    QVariantMap publicDictionary() const;

    QString string;
    QString type;
    QString kind;
    QString target;
    QString identifier;
    QString stringForInsertion;
    QString display;
    QList<Range> stringRangesInDisplay;
    QString insertion;
    QString scope;
    uint extraCompletionRangeLength = 0;
    QVariant description; // text, or attributed text
    QString word;
    QDateTime hit;
    QString precedingRegex;
    QString dependency;
    uint requiredPopUpPrefixLength = 0;
    ushort rank = 0;
    short priority = 0; // signed, so that included targets rank below their includer
    ushort extraMatchLimit = 0;
    bool dynamic = false;
    bool insertionOnly = false;
    bool missingDependency = false;
    bool closeBy = false;
    bool perfectMatch = false;
    bool showImmediately = false;
    bool needsExtraCompletionRangeCalculation = false;
    bool customExtraCompletionRangeLength = false;
    bool hasPlaceholders = false;
    bool deleteEqualString = false;
    bool deleteDependency = false;
    bool inheritDependencyDescription = false;
    bool wordCompletion = false;
    bool dynamicDescription = false;
    bool docsSuppressed = false;
    bool ignoredConsideringPopUp = false;
    bool temporary = false;
    // Every dictionary key of the item that is not a field.
    QVariantMap extraData;
};

using CompletionPtr = std::shared_ptr<Completion>;
using CompletionList = QList<CompletionPtr>;

// Whether the value, wrapped in a one-element array, can be written as JSON.
bool isJsonValue(const QVariant& value);

} // namespace qv
