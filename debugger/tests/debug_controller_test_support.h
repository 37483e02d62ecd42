/*
 * Gives tests a debug controller that runs a real bash script in place of a debugger. The fixture
 * joins a runner to a console that records its output and to a delegate that answers from plain
 * fields, then gives the runner a controller that looks its script up by name. A test writes the
 * script first, then calls it through the controller or starts a debug run, and reads the result
 * from the recorded lines, the finish statuses or the log.
 */
#pragma once

#include "debugger/debug_controller.h"
#include "run/runner.h"
#include "run/runner_delegate.h"
#include "testsupport/wait_until.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::test {

// A console that keeps what it is given.
class RecordingConsole : public RunnerConsole {
public:
    QString text() const override { return m_text; }
    void clear() override { m_text.clear(); }
    void appendString(const QString& string, const QStringList& scopes, bool breakLine, Range*) override
    {
        // The break only ever separates texts: "a" followed by "b" gives "a\nb", while an empty
        // console or one that already ends in a newline gets none.
        if (breakLine && !m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n')))
            m_text += QLatin1Char('\n');
        m_text += string;
        // Scopes and text are kept as one entry per call, without the added break; clear() leaves
        // these entries in place.
        lines.append(scopes.join(QLatin1Char(' ')) + QLatin1Char('|') + string);
    }
    void deleteCharacters(Range range) override { m_text.remove(range.location, range.length); }

    QString m_text;
    QStringList lines;
};

// Answers from its public fields and completes a save before returning, so path and language must
// be set before a run starts.
class RunDelegate : public RunnerDelegate {
public:
    void saveForRunner(Runner&, bool, std::function<void(const QString&)> completion) override { completion(path); }
    std::optional<RunnerLanguage> languageForRunner(Runner&) override { return language; }
    QString runCommandForRunner(Runner&) override { return QStringLiteral("true"); }
    bool isDocument() const override { return true; }
    bool hasBreakpoints() override { return true; }
    void runnerDidFinishRunning(Runner&, int status, const QString&) override { finishes.append(status); }

    QString path;
    RunnerLanguage language;
    QList<int> finishes;
};

// A debugger named "fake" whose adapter script the test writes, on a runner with a recording console.
class DebugControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_runner.setConsole(&m_console);
        m_runner.setDelegate(&m_delegate);
        // The lookup reads m_scriptPath when it is called, so a script written after SetUp is
        // still found.
        m_controller = new DebugController(m_runner, [this](const QString& name) {
            return name == QStringLiteral("fake") ? m_scriptPath : QString();
        });
        m_runner.setDebugController(m_controller);
        m_controller->setDebugger(QStringLiteral("fake"));
    }
    void writeScript(const QByteArray& body)
    {
        m_scriptPath = m_folder.filePath(QStringLiteral("debugger.sh"));
        QFile file(m_scriptPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/bash\n" + body + "\n");
    }
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Starts a debug run of `program` (a file in the test's folder) with the script written.
    void debug(const QString& program = QStringLiteral("program.c"))
    {
        m_delegate.path = m_folder.filePath(program);
        m_delegate.language.debugger = QStringLiteral("fake");
        m_delegate.language.debuggerScriptPath = m_scriptPath;
        m_runner.run(Runner::DebugMode);
    }
    DebuggerScript& script() { return m_controller->script(); }
    std::string log() const { return m_controller->debuggerLog().text().toStdString(); }

    QTemporaryDir m_folder;
    QString m_scriptPath;
    RecordingConsole m_console;
    RunDelegate m_delegate;
    // Declared after the console and the delegate it points to, so it is destroyed before them.
    Runner m_runner;
    DebugController* m_controller = nullptr;
};

} // namespace qv::test
