// Commands the user types at the debugger prompt, and their history.
#include "debugger/debug_controller.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "run/runner.h"

#include <QApplication>
#include <QTimer>

namespace qv {

namespace {

// Sends the commands typed at the debugger prompt, walks their history, and streams the output of
// a command that keeps the debugger busy. sendUserCommand counts each command in
// m_awaitingUserCommand until its answer arrives. A Busy status while that count is positive
// starts a timer and a collection; enterReplMode then flushes what was collected, and later output
// goes straight to the console until the next status change.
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
    // Only line breaks at the two ends go, so "\n p x \r\n" is sent as " p x " with its blanks
    // kept.
    const QString command = trimmedOfLineBreaks(typed);
    // Blanks alone are no command: nothing is sent for them, so no answer would ever come.
    if (command.trimmed().isEmpty() || !m_promptProcess)
        return;
    showConsoleText();
    m_userCommandHistory.append(command);
    m_unpauseDelayMs = UnpauseDelayMs;
    setPaused(false);
    // Queued without the internal context: the queue's hook takes it as making the program go on.
    ++m_awaitingUserCommand;
    // Captured by value before sending: if it was 2 here and is 3 when the answer comes, REPL mode
    // was entered in between.
    const int replCounter = m_didEnterReplModeCounter;
    m_promptProcess->sendCommand(command, {}, {}, [this, replCounter](const QString& answer) {
        // Below zero, the next command would only raise the count to 0 and its Busy status would
        // start no collection.
        m_awaitingUserCommand = std::max(0, m_awaitingUserCommand - 1);
        // Streamed already when the command turned into a REPL.
        if (replCounter == m_didEnterReplModeCounter)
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

// ---- REPL mode: a typed command that keeps the debugger busy streams what it prints

void DebugController::setupReplHooks()
{
    using Kind = PromptProcess::HookKind;
    m_promptProcess->addHook(Kind::StatusChanged, {},
        [this](const QString&, const QVariant& status) { replStatusChanged(status.toInt()); });
    m_promptProcess->addHook(Kind::Stdout, {}, [this](const QString& text, const QVariant&) { replOutput(text); });
}

void DebugController::replStatusChanged(int status)
{
    // Any status change ends the wait or the REPL mode of the previous state, before a new Busy
    // period may start its own.
    m_replTimer->stop();
    if (m_replMode) {
        m_replMode = false;
        setRunPauseEnabled(true);
    }
    if (PromptProcess::Status(status) == PromptProcess::Status::Busy && m_awaitingUserCommand > 0) {
        m_replTimer->start(ReplDelayMs);
        // An empty string, not nullopt, marks that collecting has begun; replOutput drops text
        // while there is neither a collection nor REPL mode.
        m_replCollection = QString();
    }
}

void DebugController::replOutput(const QString& text)
{
    if (!m_replMode && !m_replCollection)
        return;
    QString rest = text;
    if (const OnigRegexpPtr prompt = m_promptPattern.isEmpty() ? nullptr : OnigRegexp::compile(m_promptPattern)) {
        qsizetype from = 0;
        // After a removal the following text has moved to the same position, so the search resumes
        // there: with the prompt "> ", "> a> b" becomes "a> b", then "ab". An empty match removes
        // nothing and must step one character on, or the loop would not end.
        while (from <= rest.size()) {
            const std::optional<OnigResult> match = prompt->search(rest, Range(from, rest.size() - from));
            if (!match)
                break;
            const Range found = match->bodyRange();
            rest.remove(found.location, found.length);
            from = found.location + (found.length == 0 ? 1 : 0);
        }
    }
    if (m_replMode)
        displayReplOutput(rest);
    else
        m_replCollection->append(rest);
}

void DebugController::enterReplMode()
{
    // The command may have been answered already, and then there is nothing left to stream.
    if (m_awaitingUserCommand <= 0 || !m_promptProcess)
        return;
    m_replMode = true;
    ++m_didEnterReplModeCounter;
    setRunPauseEnabled(false);
    QString collected = m_replCollection.value_or(QString());
    m_replCollection.reset();
    // The first line is the echo of the typed command.
    const qsizetype lineEnd = collected.indexOf(QLatin1Char('\n'));
    // Without a line break only the echo has arrived, so nothing is shown yet; "cmd\nout" shows
    // "out".
    collected = lineEnd < 0 ? QString() : collected.mid(lineEnd + 1);
    displayReplOutput(collected);
}

void DebugController::displayReplOutput(const QString& text)
{
    if (text.isEmpty())
        return;
    if (RunnerConsole* console = m_runner.console())
        console->appendString(text, { QStringLiteral("console.debugger.repl") }, false);
}

QString DebugController::historicalUserCommand(bool older)
{
    if (m_userCommandHistory.isEmpty())
        return {};
    // A reference, so the walk is remembered between calls. With three entries, going older gives
    // 2, 1, 0, then beeps and gives 0 again; going newer from 2 returns to -1 and an empty line.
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
