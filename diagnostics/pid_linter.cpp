/*
 * Ends an outside process through a guarded pointer, which reads as null once the QProcess object
 * is destroyed, so pid() then gives 0.
 */
#include "diagnostics/pid_linter.h"

namespace qv {

PidLinter::PidLinter(QProcess* process)
    : m_process(process)
{
}

qint64 PidLinter::pid() const
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return 0;
    return std::max<qint64>(m_process->processId(), 0);
}

void PidLinter::lintDocument(LintableDocument&, CompletionHandler)
{
}

void PidLinter::cancelLint()
{
    if (pid() > 0)
        m_process->terminate();
    m_process = nullptr;
}

} // namespace qv
