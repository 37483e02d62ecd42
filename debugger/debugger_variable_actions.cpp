/*
 * Turns a path of variable records, outermost first, into the arguments of a script operation.
 * variableActionArguments() joins the operation, the expression from variableExpression(), an
 * optional new value, the raw value and a JSON array with one object per level.
 * plainTextValueOfVariable() stands apart and needs just one record.
 */
#include "debugger/debugger_variable_actions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv {

namespace {

// Converting back and comparing rejects other spellings of a number: "7" passes, "07" and "+7" do
// not.
bool isIndexName(const QString& name)
{
    bool ok = false;
    const qlonglong number = name.toLongLong(&ok);
    return ok && QString::number(number) == name;
}

QString quoted(QString name)
{
    // Backslashes are doubled first; afterwards, the ones added before quotes would be doubled as
    // well.
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    name.replace(QLatin1Char('"'), QLatin1String("\\\""));
    QString text = QLatin1Char('"') + name + QLatin1Char('"');
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

} // namespace

QString variableExpression(const DebuggerVariables& path)
{
    if (path.isEmpty())
        return {};
    QString expression = path.first()->name;
    for (qsizetype i = 1; i < path.size(); ++i) {
        const QString& name = path[i]->name;
        const DebuggerVariables& siblings = path[i - 1]->children();
        // A number counts as an index only if the first sibling is named "0": then 3 gives a[3],
        // otherwise a["3"].
        const bool indexed = isIndexName(name) && !siblings.isEmpty() && siblings.first()->name == QLatin1String("0");
        expression += QStringLiteral("[%1]").arg(indexed ? name : quoted(name));
    }
    return expression;
}

QStringList variableActionArguments(
    const QString& operation, const DebuggerVariables& path, const std::optional<QString>& newValue)
{
    if (path.isEmpty())
        return {};
    const DebuggerVariable& variable = *path.last();
    QStringList arguments { operation, variableExpression(path) };
    if (newValue)
        arguments.append(*newValue);
    // The placeholder text keeps this position filled, so the JSON that follows does not move up.
    arguments.append(variable.raw_value.isEmpty() ? QStringLiteral("<no raw value available>") : variable.raw_value);
    QJsonArray levels;
    for (const DebuggerVariablePtr& level : path) {
        QJsonObject object = level->extraData;
        object.insert(QStringLiteral("name"), level->name);
        const std::pair<const char*, const QString*> fields[] = { { "identifier", &level->identifier }, { "raw_value", &level->raw_value }, { "type", &level->type } };
        for (const auto& [key, value] : fields) {
            if (!value->isEmpty())
                object.insert(QLatin1String(key), *value);
        }
        levels.append(object);
    }
    arguments.append(QString::fromUtf8(QJsonDocument(levels).toJson(QJsonDocument::Compact)));
    return arguments;
}

QString plainTextValueOfVariable(const DebuggerVariable& variable)
{
    // An empty text value still wins here; the summary and then the name serve only containers and
    // placeholders.
    if (const QString* text = std::get_if<QString>(&variable.value))
        return *text;
    if (!variable.summary.isEmpty())
        return variable.summary;
    return variable.name;
}

} // namespace qv
