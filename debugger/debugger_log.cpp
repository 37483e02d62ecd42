/*
 * Collects the debugger log as one growing text. Errors pass through append() like other entries,
 * so the same line break rules hold, and the error flag stays set until reset().
 */
#include "debugger/debugger_log.h"

namespace qv {

void DebuggerLog::reset()
{
    m_text.clear();
    m_hasErrors = false;
    m_launchDate = QDateTime::currentDateTime();
}

void DebuggerLog::append(const QString& text)
{
    if (!m_text.endsWith(QLatin1Char('\n')))
        m_text += QLatin1Char('\n');
    m_text += text;
    if (!text.endsWith(QLatin1Char('\n')))
        m_text += QLatin1Char('\n');
}

void DebuggerLog::appendError(const QString& text)
{
    static const QString prefix = QStringLiteral("Error: ");
    append(text.startsWith(prefix) ? text : prefix + text);
    m_hasErrors = true;
}

} // namespace qv
