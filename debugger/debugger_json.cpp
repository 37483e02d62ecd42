/*
 * Gets a JSON array out of a script's answer in two attempts, first on the whole text and then on
 * the part between the outermost square brackets.
 */
#include "debugger/debugger_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace qv {

std::optional<QJsonArray> readDebuggerJsonArray(const QString& text, QString* error)
{
    if (error)
        error->clear();
    const QByteArray bytes = text.toUtf8();
    QJsonParseError parseError;
    const QJsonDocument whole = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error == QJsonParseError::NoError && whole.isArray())
        return whole.array();
    // Set before the second attempt, so a caller can receive both an array and a complaint.
    if (error)
        *error = parseError.error == QJsonParseError::NoError ? QStringLiteral("not an array")
                                                              : parseError.errorString();
    // For `log [1,2] end`, open is 4 and close is 8, so the five bytes `[1,2]` are parsed.
    const qsizetype open = bytes.indexOf('[');
    const qsizetype close = bytes.lastIndexOf(']');
    if (open < 0 || close < open)
        return std::nullopt;
    const QJsonDocument inner = QJsonDocument::fromJson(bytes.mid(open, close - open + 1), &parseError);
    if (parseError.error != QJsonParseError::NoError || !inner.isArray())
        return std::nullopt;
    return inner.array();
}

} // namespace qv
