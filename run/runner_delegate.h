#pragma once

#include "platform/range.h"
#include "run/process.h"
#include "run/run_end.h"
#include "run/run_environment.h"

#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class LanguageController;
class LanguageDefinition;
class Runner;
class RunnerConsole;
class ScopedTextStorage;

// New console text handed to diagnostics: the part of the console not yet handed on. The receiver
// calls `doneEditingHandler` once it has processed `range`; a later edit over the range voids the
// hand-over (`console` becomes null).
struct ConsoleInfo {
    RunnerConsole* console = nullptr;
    Range range;
    Range editedRange;
    Index delta = 0;
    bool runtime = false; // the compile step of a run with a compile script is over
    bool compile = false; // the compile step of a run with a compile script produced the text
    std::function<void()> doneEditingHandler;
};

// What a run reads of its language, taken from the language definition and the language controller
// when the run asks for it.
class RunnerLanguage : public RunLanguage {
public:
    QStringConverter::Encoding outputEncoding = QStringConverter::Utf8; // "OutputEncoding"
    QString debugger; // "Debugger"
    bool compilerScript = false; // "CompilerScript"
    std::optional<QStringList> installer; // "Installer": the installer script's arguments
    QVariantMap errors; // "Errors": status keys to messages
    QString compileScriptPath; // Scripts/compile.sh of the language
    // The adapter script of the language's debugger; empty when the language cannot be debugged.
    QString debuggerScriptPath;
    QString directory;
    QString scripts;

    QString languageDirectory() const override { return directory; }
    QString scriptDirectory() const override { return scripts; }

    // What the language controller knows of the language; nothing for a null language.
    static std::optional<RunnerLanguage> fromDefinition(
        const std::shared_ptr<LanguageDefinition>& language, const LanguageController& controller);
    // The "OutputEncoding" number (the stored encoding constants); 0, absent or one that has no
    // converter here gives UTF-8.
    static QStringConverter::Encoding encodingForNumber(qint64 number);
};

// The console a runner shows its run in. Main thread.
class RunnerConsole {
public:
    virtual ~RunnerConsole() = default;

    virtual QString text() const = 0;
    virtual qsizetype length() const { return text().size(); }
    // The part of the text in the range (clipped to it).
    virtual QString substring(Range range) const { return text().mid(range.location, range.length); }
    virtual void clear() = 0;
    // Appends the text with the scopes; with `breakLine` it starts on a new line. `appendedLines`
    // receives the range of the lines the text touched.
    virtual void appendString(
        const QString& string, const QStringList& scopeNames, bool breakLine, Range* appendedLines = nullptr)
        = 0;
    virtual void deleteCharacters(Range range) = 0;
    // One editing group for the appends between them.
    virtual void beginEditing() { }
    virtual void endEditing() { }
    // The next text change is the program's, not the user's.
    virtual void setProgrammaticTextChange(bool programmatic) { }
    // A live-console run keeps its text changes out of sight.
    virtual void setHidesTextChanges(bool hides) { }
    virtual void beginRunning() { }
    virtual void endRunning() { }
    virtual void setTerminalForced(bool forced) { }
    virtual void forceTerminalMode() { }
    virtual void focusTextView() { }
    virtual void setDebuggerViewCollapsed(bool collapsed) { }
    // Shows the debugger and console views of the split again after a debug run hid one.
    virtual void unsuppressSplitViews() { }
    // Removes the links and scopes that diagnostics added to the text.
    virtual void removeDiagnostics() { }
    // The text with its scopes, where diagnostics colour and link what they read; null for none.
    virtual ScopedTextStorage* textStorage() const { return nullptr; }
};

// The document's debug controller, as the runner uses it. Main thread.
class RunnerDebugController {
public:
    virtual ~RunnerDebugController() = default;

    virtual void setDebugger(const QString& name) = 0;
    virtual QString debugger() const = 0;
    // Takes the client, not yet started, and starts debugging with it.
    virtual void beginDebugging(
        std::shared_ptr<Process> client, const Process::Environment& environment, const QString& filePath)
        = 0;
    virtual void stop() = 0;
    virtual bool didLaunch() const = 0;
    // Whether the program was launched in this debug run, also after debugging stopped.
    virtual bool didLaunchInRun() const { return didLaunch(); }
    // The debugger's own process, for statistics.
    virtual pid_t pid() const { return 0; }
    // A named option of the debugger's bundle: "input_using_environment",
    // "apply_termination_pattern_to_client", "ignore_first_n_child_process_statistics".
    virtual QVariant debuggerOption(const QString& name) const { return {}; }
    // QV_DEBUGGER_CLIENT_STDERR with the path of its private FIFO, made on first demand.
    virtual Process::Environment debuggerExtraEnvironment() { return {}; }
    virtual void clearAlternateDocument() { }
    virtual int outputLinesToSkip() const { return 0; }
    virtual void setOutputLinesToSkip(int lines) { }
    virtual QString terminationPattern() const { return {}; }
    virtual QString ignorePattern() const { return {}; }
    virtual void handleTerminationPatternOutput(const QString& line) { }
    virtual void showDebuggerLog() { }
    virtual void sendUserCommand(const QString& command) { }
    virtual QString historicalUserCommand(bool older) { return {}; }
};

// The owner of a runner: the document, or a linter that runs commands. Everything but saving has a
// default that stands for "not implemented". Main thread.
class RunnerDelegate {
public:
    virtual ~RunnerDelegate() = default;

    // Saves the file (quietly when `stealth`) and calls `completion` with its path, or an empty path
    // when it was not saved.
    virtual void saveForRunner(Runner& runner, bool stealth, std::function<void(const QString& path)> completion) = 0;

    virtual std::optional<RunnerLanguage> languageForRunner(Runner& runner) { return std::nullopt; }
    virtual bool shouldUseCompilerScriptForRunner(Runner& runner) { return false; }
    virtual QString compilerFlagsForRunner(Runner& runner) { return {}; }
    virtual QString runCommandForRunner(Runner& runner) { return {}; }
    virtual QString argumentsForRunner(Runner& runner) { return {}; }
    virtual std::optional<QString> inputStringForRunner(Runner& runner) { return std::nullopt; }
    virtual std::optional<QString> pipeCommandForRunner(Runner& runner) { return std::nullopt; }
    virtual void runnerWillExecuteRunCommand(Runner& runner) { }
    virtual void runnerWillUseEnvironment(Runner& runner, Process::Environment& environment) { }
    virtual void runnerWillUseTerminalSize(Runner& runner, int& columns, int& rows) { }
    virtual void runnerDidFinishRunning(Runner& runner, int status, const QString& consoleText) { }
    // Console text for diagnostics; only asked for when wantsConsoleOutput() is true.
    virtual bool wantsConsoleOutput() const { return false; }
    virtual void runnerDidProduceConsoleOutput(Runner& runner, const std::shared_ptr<ConsoleInfo>& info) { }

    // ---- What the runner asks of its document; a linter's delegate keeps the defaults.

    // Whether the delegate is a document (the installer runs only for one).
    virtual bool isDocument() const { return false; }
    // The document or one of its associated documents has a breakpoint.
    virtual bool hasBreakpoints() { return false; }
    virtual void clearBreakpoints() { }
    // "Compiling...", "Running...", "Starting Debugger..." in the editor bar.
    virtual void showRunProgress(const QString& text) { }
    // CPU (1.0 is one core) and memory of the last second; nothing shows no figures.
    virtual void displayStatistics(const std::optional<RunStatisticsSample>& sample) { }
    virtual void displayRunTime(double cpuSeconds, std::uint64_t maxMemory) { }
    // Whether the document's editor, or that of the debugger's alternate document, is in a window.
    virtual bool isEditorInWindow() { return true; }
    virtual bool isStopEnabled() { return true; }
    // The runner of the document whose console this one mirrors, if any.
    virtual Runner* mirroredConsoleRunner() { return nullptr; }
};

} // namespace qv
