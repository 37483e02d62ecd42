// Commands the user types at the debugger prompt, and their history.
#include "debugger/debug_controller.h"

#include "run/runner.h"

#include <QApplication>

namespace qv {

namespace {

QString trimmedOfLineBreaks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBreak = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    while (start < end && isBreak(text[start]))
        ++start;
    while (end > start && isBreak(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

void DebugController::sendUserCommand(const QString& typed)
{
    const QString command = trimmedOfLineBreaks(typed);
    // Blanks alone are no command: nothing is sent for them, so no answer would ever come.
    if (command.trimmed().isEmpty() || !m_promptProcess)
        return;
    m_userCommandHistory.append(command);
    // Queued without the internal context: the queue's hook takes it as making the program go on.
    ++m_awaitingUserCommand;
    m_promptProcess->sendCommand(command, {}, {}, [this](const QString& answer) {
        m_awaitingUserCommand = std::max(0, m_awaitingUserCommand - 1);
        appendToConsole(answer, QStringLiteral("console.debugger.command-result"));
    });
    m_shouldOpenExternalFilesForStack = false;
}

void DebugController::getTabCompletionForCommand(const QString& command, std::function<void(const QString&)> handler)
{
    QApplication::beep();
    if (handler)
        handler(command);
}

QString DebugController::historicalUserCommand(bool older)
{
    if (m_userCommandHistory.isEmpty())
        return {};
    qsizetype& at = m_userCommandHistoryIndex;
    if (older) {
        if (at == 0)
            QApplication::beep();
        else
            at = at < 0 ? m_userCommandHistory.size() - 1 : at - 1;
    } else {
        if (at < 0)
            return {};
        if (at == m_userCommandHistory.size() - 1) {
            at = -1;
            return {};
        }
        ++at;
    }
    return trimmedOfLineBreaks(m_userCommandHistory[at]);
}

} // namespace qv
