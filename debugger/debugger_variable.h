#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <variant>

namespace qv {

struct DebuggerVariable;
using DebuggerVariablePtr = std::shared_ptr<DebuggerVariable>;
using DebuggerVariables = QList<DebuggerVariablePtr>;

// One variable of a paused frame as the bundle's "variables-parse" answers it: a leaf holds its value
// text, a container its members, a "Loading..." placeholder nothing. Records are shared so that a merged
// reply keeps the very objects whose identifier survives (the views hold on to them). Main thread.
struct DebuggerVariable {
    using Value = std::variant<std::monostate, QString, DebuggerVariables>;
    static constexpr const char* PlaceholderName = "Loading...";

    bool isChild = false;
    // Every key of the JSON object that names no field, kept verbatim for the variable actions.
    QJsonObject extraData;
    QString name;
    QString display_name;
    // The path within one reply: "s/a" for the member a of s; unique ("x", "x 2", ...).
    QString identifier;
    Value value;
    QString raw_value;
    QString type;
    QString kind;
    QString summary;
    quint64 order = 0;
    QString editString;

    // The JSON keys that name fields: each field by its name, and by the name with a leading "_" (which
    // sets nothing and is not kept either).
    static const QStringList& fieldNames();
    // A record filled from a JSON object; "description" wins over "summary". Members stay JSON until the
    // merge makes records of them (see `childrenJson`).
    static DebuggerVariablePtr fromJson(const QJsonObject& object);

    bool isContainer() const { return std::holds_alternative<DebuggerVariables>(value); }
    // The members of a container; none for a leaf or a placeholder.
    const DebuggerVariables& children() const;
    QString valueText() const;
    bool isPlaceholder() const { return name == QLatin1String(PlaceholderName) && std::holds_alternative<std::monostate>(value); }
    QString displayName() const { return display_name.isEmpty() ? name : display_name; }

    // Field by field, the member records compared by identity.
    bool equalFields(const DebuggerVariable& other) const;
    // Every field but the value.
    bool equalFieldsButValue(const DebuggerVariable& other) const;
};

} // namespace qv
