/*
 * Guards a module's tool name and its latest tool failure with one mutex, so that threads can set,
 * clear and read them concurrently.
 */
#include "completion/modules/completion_module.h"

namespace qv {

std::optional<CompletionError> CompletionModule::toolFailure() const
{
    std::lock_guard lock(m_failureLock);
    return m_toolFailure;
}

void CompletionModule::clearToolFailure()
{
    std::lock_guard lock(m_failureLock);
    m_toolFailure.reset();
}

void CompletionModule::setToolFailure(const QString& tool, const QString& cause)
{
    CompletionError error;
    error.message = tool + u' ' + cause;
    // Per module, so that Ignore silences this module's tool and nothing else.
    error.identifier = m_className + QStringLiteral(".tool");
    error.persistent = true;
    // Locked only now: the strings are built beforehand, and a newer failure replaces the older
    // one.
    std::lock_guard lock(m_failureLock);
    m_toolFailure = std::move(error);
}

QString CompletionModule::toolName() const
{
    std::lock_guard lock(m_failureLock);
    // Chosen at each call, so setting an empty name brings the class name back.
    return m_toolName.isEmpty() ? m_className : m_toolName;
}

void CompletionModule::setToolName(const QString& name)
{
    std::lock_guard lock(m_failureLock);
    m_toolName = name;
}

} // namespace qv
