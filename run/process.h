#pragma once

#include "foundation/shell_task.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace qv {

class Process;

// Receives what a Process reports. The two reading callbacks come on the process's own thread (or on the
// thread that calls readWaitingOutput()) while the Process holds its lock: they must not call writeData(),
// stop() or pid() of that Process. The other
// reports come on the main thread. A delegate stops its Process before it goes away; reports due on the
// main thread to a delegate that has gone are dropped.
class ProcessDelegate {
public:
    ProcessDelegate();
    virtual ~ProcessDelegate();
    ProcessDelegate(const ProcessDelegate&) = delete;
    ProcessDelegate& operator=(const ProcessDelegate&) = delete;

    // Bytes from the terminal (with standard error in the merged mode); may be empty.
    virtual void processDidReadData(Process& process, const QByteArray& data) = 0;
    // Bytes from the standard-error pipe or the extra standard-error file.
    virtual void processDidReadStderrData(Process& process, const QByteArray& data) = 0;
    // The child ended: 0-255 its exit code, 256 + n ended by signal n, -1 not started or failed.
    virtual void processDidExit(Process& process, int status, float cpuSeconds, std::uint64_t maxMemory) { }
    // Sent to the former delegate after stop(), once the child has been reaped.
    virtual void processDidStop(Process& process, float cpuSeconds, std::uint64_t maxMemory) { }
    // Standard error of a run without a terminal; return false to have it delivered as output instead.
    virtual bool processDidReadStderrDataOfShellTask(Process& process, const QByteArray& data) { return false; }
    // Asked on the process thread, with the Process's lock held, before it waits for more output: true
    // holds reading back (the child then blocks on its full terminal) until it answers false again.
    virtual bool processShouldPauseReading(Process& process) { return false; }

private:
    friend class Process;
    std::shared_ptr<int> m_alive;
};

// Runs one child program on a pseudo-terminal and reports its output, its end, its CPU time and its peak
// memory. The child leads a new session and process group; stopping hangs up the group and kills
// whatever is left of it a second later. Create with Process::create(); the object stays alive while its
// thread or a queued report needs it.
class Process : public std::enable_shared_from_this<Process> {
public:
    enum Option {
        NoTerminal = 1, // run through ShellTask, without terminal or thread; report when the task ends
        MergedStderr = 2, // standard error goes to the terminal with standard output
    };

    using Environment = ShellTask::Environment;

    static std::shared_ptr<Process> create(const QString& executablePath, const QStringList& arguments,
        const Environment& environment, int columns, int rows,
        QStringConverter::Encoding encoding = QStringConverter::Utf8, const QString& extraStderrPath = {},
        int options = 0);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Given to the child as its descriptor 3 (after standard error). The Process owns it from here on and
    // closes it once the child has been started. Call before start().
    void setInheritedDescriptor(int fd);

    // Starts the child; called once.
    void start(ProcessDelegate* delegate);
    // Queues input for the child's terminal; any thread.
    void writeData(const QByteArray& data);
    // A reader paused by its delegate asks again now rather than at its next poll; any thread.
    void resumeReading();
    // Ends the child and silences the delegate; any thread; idempotent.
    void stop();
    // Hands the delegate, on the calling thread, what the terminal and the error pipes hold now (at most
    // WaitingOutputLimit bytes): a run that ends by another's word, such as a debugger that saw its program
    // end, keeps what the program wrote last before stop() closes them, however far behind the process's
    // thread is. Nothing once stopped.
    void readWaitingOutput();
    static constexpr qsizetype WaitingOutputLimit = 256 * 1024;

    // The leader of the run's process group and session: the spawner the program is forked from, when
    // it is installed.
    pid_t pid() const;
    // Kills the child's process group and every descendant that left it, while the child is alive and
    // not yet reaped; nothing otherwise. Any thread.
    void killProcessTree();
    // Sends SIGINT to the child's only child process, through a pidfd of a process that is still the
    // child's child when it is signalled. False when the child has no child or several, or is gone.
    bool interruptSoleChild();
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    QStringConverter::Encoding encoding() const { return m_encoding; }
    bool isStopped() const;

    // How long after the hang-up the rest of the group is killed.
    static constexpr int KillDelayMilliseconds = 1000;
    // Another delay for this process (before stop()); a stop still ends as soon as the group has gone.
    void setKillDelay(int milliseconds) { m_killDelayMs = milliseconds; }
    // How long after the kill the group is killed again and its orphans handed to us are reaped, and
    // how long it is killed again when its orphans go elsewhere.
    static constexpr int OrphanReapMilliseconds = 1000;
    static constexpr int OrphanKillMilliseconds = 100;
    // How often a paused reader asks its delegate again.
    static constexpr int PausedPollMilliseconds = 5;

private:
    struct Launch;
    struct WeakDelegate {
        ProcessDelegate* delegate = nullptr;
        std::weak_ptr<int> alive;
        ProcessDelegate* get() const { return alive.expired() ? nullptr : delegate; }
    };

    Process() = default;
    void runThread();
    void startWithoutTerminal();
    bool launch(Launch& launch);
    void readSpawnReport(int timeoutMs);
    void watch();
    void finish(int status, float cpuSeconds, std::uint64_t maxMemory);
    void reportFailure();
    bool readFrom(int fd, bool isStderr, qsizetype* count = nullptr);
    bool writePending();
    void drainAfterExit();
    void closeDescriptors();
    void wake();

    mutable QMutex m_lock;
    ProcessDelegate* m_delegate = nullptr; // cleared by stop()
    WeakDelegate m_reportTo; // the delegate, as seen from the main thread
    bool m_stopped = false;
    bool m_reaped = false;
    pid_t m_pid = -1; // the child: the spawning process when there is one, else the program
    pid_t m_programPid = 0; // the program, when a spawning process forked it
    int m_reportFd = -1; // what the spawning process tells of the program
    QByteArray m_spawnReport; // read from m_reportFd (the running thread's alone)
    struct ProgramEnd {
        int status; // as wait(2) gives it
        std::uint64_t peak; // bytes
    };
    std::optional<ProgramEnd> m_programEnd;
    int m_stdoutFd = -1;
    bool m_stdoutHungUp = false; // the terminal has no other holder; kept open until the child is reaped
    int m_stderrFd = -1;
    int m_stderrExtraFd = -1;
    int m_wakeWriteFd = -1;
    int m_wakeReadFd = -1;
    int m_pidFd = -1;
    int m_inheritedFd = -1;
    QByteArray m_writeData;
    qint64 m_stopTimeMs = 0;
    std::atomic<int> m_killDelayMs { KillDelayMilliseconds };

    QString m_path;
    QStringList m_arguments;
    Environment m_environment;
    int m_columns = 0;
    int m_rows = 0;
    QStringConverter::Encoding m_encoding = QStringConverter::Utf8;
    QString m_extraStderrPath;
    int m_options = 0;
};

} // namespace qv
