#pragma once

#include "platform/error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// How a run ended, beyond the program's own 0-255 and 256 + signal.
enum class RunStatus : int {
    CompileFailed = 1000,
    CompileStopped = 1001,
    InvalidRunCommand = 1002,
    Stopped = 1003,
    TemporaryFileNotWritten = 1004,
    ProcessError = 1005,
    CompileSucceeded = 1006,
    Replaced = 2000,
};

// The shell command lines of a run: everything that reaches the shell is either the user's own command
// text or single-quoted here. Pure functions; the Runner starts the results with Process.
namespace RunCommand {

// Printed by the outer shell before the program starts; nothing before it is the program's output.
inline const QString OutputMarker = QStringLiteral("__qv_runner_output__:");

// A new run identifier, 16384-65535, from one counter for the whole program: two runs never share one
// (and so never share an input file name) until 49152 runs later.
quint64 nextRunId();

// The shell's own arguments before "-c": `configured` with "-l" added once when `loginShell` is set.
QStringList shellArguments(const QStringList& configured, bool loginShell);

// The compile step: arguments for the shell after its own ones ("-c", the command, "_", the flags).
QStringList compileArguments(const QString& shell, const QString& compileScript, const QStringList& flags);

// The run command text with each program argument appended single-quoted; nothing when it is blank.
std::optional<QString> commandWithArguments(const QString& command, const QStringList& arguments);

// The command wrapped so that a copy of all output reaches `pipeCommand` and `fifoPath` while the exit
// status stays the program's; the wrapper uses bash's PIPESTATUS, so it always runs under /bin/bash.
QString pipedCommand(const QString& command, const QString& fifoPath, const QString& pipeCommand);

// The outer command: print the marker, then replace the shell with `innerShell` running `command`.
QString markedCommand(const QString& innerShell, const QString& command);

// `command` reading its standard input from `inputPath`.
QString commandWithInput(const QString& command, const QString& inputPath);

// The debugger client's command from the server's: its first "debugger-server" becomes "debugger-client".
QString debuggerClientCommand(const QString& serverCommand);

// Writes the run's input into a new file in `folder` (which must be private), refusing to follow or reuse
// an existing name; mode 0600. Returns the file's path.
Result<QString> writeInputFile(const QString& folder, quint64 runId, const QByteArray& input);

} // namespace RunCommand
} // namespace qv
