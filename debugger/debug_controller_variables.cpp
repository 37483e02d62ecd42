// The variables of the paused frame: asked through the script's "variables" command, read from its
// "variables-parse" answer and merged into the records the views hold.
#include "debugger/debug_controller.h"

#include "debugger/debugger_json.h"
#include "platform/user_defaults.h"

#include <QJsonObject>

namespace qv {

// Fetches the paused frame's variables and merges them into the list the views show. A request
// gets its command from the script for the wanted depth, and the output passes through the
// script's "variables-parse" step into setJSONVariables. That method also serves simulated frame
// switches, where it empties the list or restores saved text. Replies are dropped when the program
// is not paused or a frame switch is pending.
void DebugController::requestVariablesUpdate()
{
    if (m_paused)
        requestVariablesUpdateWithDepth(desiredVariablesDepth());
}

void DebugController::requestVariablesUpdateWithDepth(quint64 depth)
{
    if (m_dontDisplayVariables || !m_promptProcess)
        return;
    // The command is reused while the depth stays the same; the toggles clear it when their
    // settings change.
    if (m_variablesCommand.isEmpty() || depth != m_activeVariablesDepth)
        m_variablesCommand = m_script->run({ QStringLiteral("variables"), QString::number(depth) }).value_or(QString());
    if (m_variablesCommand.isEmpty())
        return;
    m_activeVariablesDepth = depth;
    using Option = PromptProcess::CommandOption;
    m_promptProcess->sendCommand(m_variablesCommand, Option::Cancellable | Option::RetryOnce | Option::ReplaceQueued,
        internalCommandContext(), [this](const QString& output) {
            const QString parsed
                = m_script->run({ QStringLiteral("variables-parse") }, output).value_or(QString()).trimmed();
            // If the script returns no parsed text, the raw output is taken as the JSON.
            setJSONVariables(parsed.isEmpty() ? output : parsed);
        });
}

void DebugController::setJSONVariables(const std::optional<QString>& reply)
{
    if (!m_paused || m_skipVariablesUntilNewLocation)
        return;
    std::optional<QString> text = reply;
    // A reply during a simulation describes the debugger's real frame, so it is saved for the
    // return and nothing is shown. A null reply leaves the saved text as it is.
    if (m_simulatedFrame != -1) {
        if (text)
            m_savedVariables = text;
        text.reset();
    }
    m_lastVariables = text;
    // Set for empty replies too, so that the wait in variablesWillUserExpand ends.
    m_variablesDidUpdateForExpansion = true;
    if (!text || text->trimmed().isEmpty()) {
        const bool had = !m_variables.isEmpty();
        m_variables.clear();
        m_activeVariablesDepth = 0;
        if (had)
            Q_EMIT variablesChanged(DebuggerVariablesChange { true, {} });
        return;
    }
    QString error;
    const std::optional<QJsonArray> array = readDebuggerJsonArray(*text, &error);
    if (!error.isEmpty())
        m_script->log().appendError(
            QStringLiteral("Error: Invalid JSON from debugger \"variables\" command. Error: %1. JSON: %2").arg(error, *text));
    // Unreadable JSON empties the list, so old values do not pass for current ones.
    if (!array) {
        m_variables.clear();
        Q_EMIT variablesChanged(DebuggerVariablesChange { true, {} });
        return;
    }
    if (!array->isEmpty() && array->first().isObject() && array->first().toObject().contains(QStringLiteral("error")))
        m_script->log().appendError(QStringLiteral("Debugger \"variables\" command error: %1")
                                        .arg(array->first().toObject().value(QStringLiteral("error")).toVariant().toString()));
    // The merge works on a copy of the list, which replaces m_variables only if something changed.
    DebuggerVariables merged = m_variables;
    const DebuggerVariablesChange change = mergeDebuggerVariables(*array, merged, m_activeVariablesDepth);
    if (!change.changed())
        return;
    m_variables = std::move(merged);
    // Sorting comes before the signal, so listeners find the final order.
    sortVariablesArray();
    Q_EMIT variablesChanged(change);
}

void DebugController::sortVariablesArray()
{
    sortDebuggerVariables(m_variables, int(UserDefaults::standard().integerForKey(QStringLiteral("DebuggerVariablesSortMode"))));
}

} // namespace qv
