/*
 * Adapts a Runner to the link interface a console calls. Each call goes straight to the runner and
 * nothing is cached, so state queries give the runner's value at that moment; calls belong on the
 * main thread, like the runner's own.
 */
#pragma once

#include "run/console_links.h"
#include "run/runner.h"

namespace qv {

// The runner as its console uses it.
class RunnerConsoleLink : public ConsoleRunnerLink {
public:
    explicit RunnerConsoleLink(Runner& runner)
        : m_runner(runner)
    {
    }
    void sendInput(const QString& text) override { m_runner.sendInput(text); }
    void sendDebuggerCommand(const QString& command) override { m_runner.sendDebuggerCommand(command); }
    QString historicalDebuggerCommand(bool older) override { return m_runner.historicalDebuggerCommand(older); }
    bool isDebugging() const override { return m_runner.isDebugging(); }
    bool isRunning() const override { return m_runner.isRunning(); }
    void stop() override { m_runner.stop(); }
    // The runner's own appends change the text too, so this can re-enter the runner while it is
    // still showing output.
    void dispatchRunOutput(Range range, Index changeInLength) override
    {
        m_runner.dispatchRunOutput(range, changeInLength);
    }
    bool isLiveConsoleRun() const override { return m_runner.isLiveConsoleRun(); }
    bool lastRunWasLiveConsoleRun() const override { return m_runner.lastRunWasLiveConsoleRun(); }
    QStringConverter::Encoding encoding() const override { return m_runner.encoding(); }

private:
    // Not owned: the runner must outlive this link, since a reference cannot be cleared or
    // checked.
    Runner& m_runner;
};

} // namespace qv
