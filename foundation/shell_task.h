#pragma once

#include <QByteArray>
#include <QFlags>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <optional>

namespace qv {

// What a finished child left behind. `status` is the child's exit status, or the signal number when a
// signal ended it; 255 when it never started. `timedOut` and `notStarted` say what happened without
// relying on those numbers, which a real program can return as well.
struct ShellTaskResult {
    int status = 0;
    QString output;          // decoded standard output (empty under RawOutput)
    QString errorOutput;     // decoded standard error (empty under RawOutput)
    QByteArray outputData;   // raw bytes (only under RawOutput)
    QByteArray errorData;
    bool timedOut = false;
    bool notStarted = false;
    bool cancelled = false;
};

// A child that keeps running beside the program (a tool's server): the ends of pipes to its standard
// input, output and error, close-on-exec on this side, and its id. It leads its own process group, listed
// with the tool groups (platform/tool_process_groups.h) until it is reaped.
struct ShellTaskServer {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int error = -1;
};

// Runs a child process and collects what it prints. The child leads its own process group, so a
// time-out or a cancellation ends everything it started. Class operations only.
class ShellTask {
public:
    enum class Option {
        Asynchronous = 1,      // return after the launch; the completion comes when the child has ended
        MainQueue = 2,         // deliver the completion on the main thread
        RawOutput = 4,         // hand out bytes instead of text
        KillWhenCancelled = 8, // waiting only: kill the child when the calling thread is cancelled
    };
    Q_DECLARE_FLAGS(Options, Option)

    using Environment = QMap<QString, QString>;
    using EnvironmentProvider = std::function<Environment()>;
    using Completion = std::function<void(const ShellTaskResult&)>;

    ShellTask() = delete;

    // The environment of shell commands; without a provider they get the program's own.
    static void setDefaultEnvironment(EnvironmentProvider provider);
    static EnvironmentProvider defaultEnvironment();

    // Runs `commandLine` with "/bin/bash -c". Only for the user's own command text: data belongs in
    // arguments or environment variables of executeTask().
    static void executeShellCommand(const QString& commandLine, double timeoutSeconds, Options options,
                                    Completion completion);
    // Waits and returns standard output when the exit status is 0, else an empty text.
    static QString executeShellCommand(const QString& commandLine, double timeoutSeconds);

    // The core. `environment` absent: the child inherits ours; its "PWD", when present, is the
    // working folder and must exist. `timeoutSeconds` <= 0 means none. `pid` receives the child's id
    // right after the launch.
    static void executeTask(const QString& launchPath, const QStringList& arguments,
                            const std::optional<Environment>& environment, const QByteArray& inputData,
                            pid_t* pid, double timeoutSeconds, Options options, Completion completion);

    // Starts a child that reads requests from its input for as long as the caller keeps it; nullopt, with
    // the reason in `error`, when it could not be started. The caller reads, writes, ends and reaps it.
    static std::optional<ShellTaskServer> launchServer(const QString& launchPath, const QStringList& arguments,
                            const std::optional<Environment>& environment, QString* error);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ShellTask::Options)

} // namespace qv
