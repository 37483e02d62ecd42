#pragma once

#include "platform/range.h"
#include "run/process.h"
#include "run/terminal_chunk_joiner.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFlags>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qv {

// Drives an interactive command-line debugger running on a pseudo-terminal without knowing its syntax.
// The output is applied to a transcript as a terminal would show it; the debugger's prompt, found by a
// regular expression, cuts the transcript into chunks, and the chunk that starts with the echo of a
// command written to the debugger is that command's answer. Commands wait in a queue and are written one
// line at a time when the status allows; what else happens (messages, prompt and status changes, the
// exit) is reported to hooks.
//
// Main thread: the drain runs every DrainIntervalMs on a timer of the creating thread, and as soon as
// output arrives after a quiet spell, and calls every hook and handler. The process's reader thread only
// appends bytes to the two buffers, each under its own lock. Patterns run under Oniguruma's retry limit,
// so a pattern from a bundle cannot hang a drain.
class PromptProcess : public QObject, public ProcessDelegate {
public:
    enum class Status { None = 0, Busy = 1, AtPrompt = 2 };

    enum class Option {
        SwapOutputStreams = 1, // standard output counts as standard error and the other way round
        // A prompt does not answer commands whose echo was not found; only a quiet debugger at a later
        // prompt does (see UnansweredCommandDelayMs).
        PromptKeepsCommandsWaiting = 2,
        WriteOnlyAtPrompt = 4, // commands are written only while the debugger is at its prompt
    };
    Q_DECLARE_FLAGS(Options, Option)

    enum class CommandOption {
        Cancellable = 1, // the cancel operations may drop it
        RetryOnce = 2, // written once more at a prompt when its echo was never seen
        ReplaceQueued = 4, // takes the place of an identical command that waits unsent
    };
    Q_DECLARE_FLAGS(CommandOptions, CommandOption)

    enum class HookKind {
        Exited = 0, // info: exit status
        IntermediateOutput = 1, // output: chunks that answer no command, joined
        OutputText = 2, // output: the changed part of the transcript
        Stderr = 3, // output: the changed part of the standard-error transcript
        Stdout = 4, // output: the decoded text as read, control sequences included
        PromptChanged = 5, // info: the new prompt text
        Message = 6, // output: the line that matched; info: the pattern's tag
        StatusChanged = 7, // info: the status (int)
        CommandQueued = 8, // output: the whole command text; info: its context
        WillWriteCommand = 9, // info: the bytes (QByteArray); a hook of this kind delivers them itself
    };
    enum class HookOption { Once = 1 };
    Q_DECLARE_FLAGS(HookOptions, HookOption)

    using HookHandler = std::function<void(const QString& output, const QVariant& info)>;
    using CommandHandler = std::function<void(const QString& answer)>;
    using HookId = quint64;
    // A pattern and the tag handed to Message hooks when it matches a line.
    using MessagePattern = std::pair<QString, QVariant>;

    static constexpr int DrainIntervalMs = 50;
    // Output that arrives after a quiet spell is drained at once; output that keeps coming at most this
    // often besides the timer.
    static constexpr int DrainSpacingMs = 5;
    // How long the debugger must sit quietly at its prompt, after its last output and our last line,
    // before the lines it has not answered count as read without an echo.
    static constexpr int UnansweredCommandDelayMs = 2000;
    static constexpr char KillLineCharacter = 0x15; // Ctrl-U

    // Takes the process, not yet started, and starts it with itself as the delegate.
    PromptProcess(std::shared_ptr<Process> process, Options options, const QString& promptPattern,
        const QList<MessagePattern>& messagePatterns, QObject* parent = nullptr);
    ~PromptProcess() override;

    // Whether a line of output is the echo of the command with some of what was typed shown as blanks,
    // as a line editor leaves it after redrawing the line around output that came meanwhile.
    static bool isBlankedEcho(QStringView line, const QString& command);

    // Every "$" that no odd number of backslashes escapes becomes "(|$)", so that a prompt also matches
    // with typed text after it.
    static QString processedPromptPattern(const QString& pattern);

    // Splits the text into lines (blank ones dropped) and queues each as a command; with a handler, it is
    // called once with the answers of all lines joined. Nothing happens for a text without a line.
    void sendCommand(const QString& text, CommandOptions options = {}, const QVariant& context = {},
        CommandHandler handler = {});

    HookId addHook(HookKind kind, HookOptions options, HookHandler handler);
    void removeHook(HookId id);

    // Cancellable commands given with this very text: unsent ones are dropped, sent ones lose their answer.
    void cancelCommand(const QString& text);
    void cancelAllCommands();
    void refireStatusChangedHooks();
    // Writes the text as UTF-8 straight to the debugger, outside the queue.
    void sendDirectInputChars(const QString& text);
    // Drains now, as the timer would.
    void flush();
    // Drops the queue and the hooks and stops the process.
    void stop();
    // Kills the debugger with its process group and the descendants that left the group.
    // SIGINT to the debugger's only child process (see Process::interruptSoleChild).
    bool interruptSoleChild() { return m_process && m_process->interruptSoleChild(); }
    void killProcessTree()
    {
        if (m_process)
            m_process->killProcessTree();
    }

    Status status() const { return m_status; }
    const QString& promptString() const { return m_promptString; }
    const QString& promptPattern() const { return m_promptPattern; }
    pid_t pid() const;
    QString outputLog() const { return m_out.text; }
    QString errorLog() const { return m_err.text; }
    // Commands that were neither answered nor dropped (for tests and the debugger pane).
    qsizetype queuedCommandCount() const { return qsizetype(m_queue.size()); }

    // ProcessDelegate
    void processDidReadData(Process& process, const QByteArray& data) override;
    void processDidReadStderrData(Process& process, const QByteArray& data) override;
    void processDidExit(Process& process, int status, float cpuSeconds, std::uint64_t maxMemory) override;

private:
    struct Command {
        CommandHandler handler;
        QString command; // one line, without its line feed
        QString publicCommand; // the whole text it was queued with
        CommandOptions options;
        QVariant context;
        bool sent = false;
        bool canceledAfterSent = false;
        bool didRetry = false;
        // The index of the first prompt at which the debugger can have read the line: the output between
        // that prompt and the next one is the first that can answer it.
        qsizetype readAtPrompt = 0;
    };
    using CommandPtr = std::shared_ptr<Command>;
    struct Hook {
        HookId id = 0;
        HookKind kind;
        HookOptions options;
        HookHandler handler;
        int disabled = 0;
    };
    using HookPtr = std::shared_ptr<Hook>;
    struct Stream {
        QMutex lock; // guards data
        QByteArray data;
        TerminalChunkJoiner joiner;
        QString text;
        Index cursor = 0;
    };

    void append(Stream& stream, const QByteArray& data);
    void drain();
    void drainSoon();
    void drainOnce();
    // Moves the stream's bytes into its transcript; the changed range, clipped to end at the cursor, or
    // an invalid range when nothing changed. `decoded` receives the text as read.
    Range applyNewData(Stream& stream, QString* decoded);
    QString decode(const QByteArray& bytes, Stream& stream) const;
    void dispatchMessages();
    void processPrompts(Range changed);
    QList<Range> findPrompts(Range changed) const;
    // Hands the output between the prompts `prompt` - 1 and `prompt` to the line read at the first of them.
    void takeChunk(Range chunk, qsizetype prompt, QList<Range>& unanswered);
    // A sent line that got no answer: written once more, or answered with the empty text.
    void giveUp(const CommandPtr& command);
    void giveUpUnansweredWhenIdle();
    bool hasUnansweredCommand() const;
    void writeQueuedCommands(Status newStatus);
    bool chunkMatchesCommand(Range chunk, const Command& command) const;
    // The command's echo at the start of the chunk, through the end of its line; empty when there is none.
    Range echoRange(Range chunk, const Command& command) const;
    void assignChunk(Range chunk, const CommandPtr& command);
    void fireIntermediateOutput(const QList<Range>& chunks);
    void queueCommand(const QString& line, const QString& publicText, CommandOptions options, const QVariant& context,
        CommandHandler handler);
    bool writeCommand(const CommandPtr& command, bool force);
    bool fireHook(HookKind kind, const QString& output, const QVariant& info);
    bool hasEnabledHook(HookKind kind) const;
    void setStatus(Status status);
    void removeFromQueue(const CommandPtr& command);

    std::shared_ptr<Process> m_process;
    Options m_options;
    QString m_promptPattern;
    QList<MessagePattern> m_messagePatterns;
    std::vector<qsizetype> m_messageProcessedLocations;
    std::vector<CommandPtr> m_queue;
    std::vector<HookPtr> m_hooks;
    HookId m_nextHookId = 1;
    Stream m_out;
    Stream m_err;
    qsizetype m_outProcessedLocation = 0;
    // Prompts found so far, the last of them and its text; whether the output ends with that prompt.
    qsizetype m_promptCount = 0;
    Range m_lastPrompt = Range::invalid();
    QString m_lastPromptText;
    bool m_atPrompt = false;
    bool m_wroteAtPrompt = false; // a line was written since the last prompt
    QElapsedTimer m_quietSince; // the last output or write
    Status m_status = Status::None;
    QString m_promptString;
    QTimer m_dataTimer;
    QTimer m_soonTimer; // the next drain of output that keeps coming (DrainSpacingMs)
    QElapsedTimer m_lastDrain;
    bool m_draining = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PromptProcess::Options)
Q_DECLARE_OPERATORS_FOR_FLAGS(PromptProcess::CommandOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(PromptProcess::HookOptions)

} // namespace qv
