#include "run/process.h"

#include "platform/file_name_encoding.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/tool_process_groups.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qv {

namespace {

constexpr int ReadChunk = 4096;
constexpr int WriteChunk = 1024;
// After the child's end, output still in flight is read until the descriptors stay quiet this long, so a
// background job that keeps the terminal open cannot hold back the exit report.
constexpr int DrainQuietMilliseconds = 20;
constexpr int DrainLimitMilliseconds = 2000;
// How long a start waits for the spawner to tell the program's process id (it forks at once).
constexpr int SpawnReportMilliseconds = 2000;

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file name's bytes that are not UTF-8 (held as escapes, see file_name_encoding.h) go out as they came
// in, whatever the encoding: the variables and arguments that name a file name that file.
QByteArray encodeValue(const QString& value, QStringConverter::Encoding encoding)
{
    if (encoding == QStringConverter::Utf8 || hasUndecodableBytes(value))
        return encodeFileName(value);
    QStringEncoder encoder(encoding);
    QByteArray bytes = encoder.encode(value);
    return bytes.isEmpty() && !value.isEmpty() ? value.toUtf8() : bytes;
}

QString standardizedPath(const QString& path)
{
    QString p = path;
    if (p == QLatin1String("~") || p.startsWith(QLatin1String("~/")))
        p = QDir::homePath() + p.mid(1);
    return p.contains(QLatin1Char('/')) ? QDir::cleanPath(p) : p;
}

// The program execvp would start: a name without a slash is looked up in the child's PATH. Done before
// forking, since the child may only make async-signal-safe calls.
QByteArray resolveProgram(const QByteArray& program, const QByteArray& pathVariable)
{
    if (program.contains('/') || program.isEmpty())
        return program;
    const QByteArray searchPath = pathVariable.isNull() ? QByteArray("/bin:/usr/bin") : pathVariable;
    for (const QByteArray& dir : searchPath.split(':')) {
        const QByteArray candidate = (dir.isEmpty() ? QByteArray(".") : dir) + '/' + program;
        struct stat st;
        if (::stat(candidate.constData(), &st) == 0 && S_ISREG(st.st_mode)
            && ::access(candidate.constData(), X_OK) == 0)
            return candidate;
    }
    return program;
}

void setNonBlocking(int fd, const char* what)
{
    if (fd < 0)
        return;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        qWarning().noquote()
            << QStringLiteral("Quorvel: fcntl(2) failed for %1, error: %2").arg(QLatin1String(what), errorText(errno));
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

termios terminalSettings()
{
    termios t {};
    t.c_iflag = BRKINT | ICRNL | IXON | IXANY | IMAXBEL | IUTF8;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | HUPCL | CREAD;
    t.c_lflag = ECHOKE | ECHOE | ECHOK | ECHO | ECHOCTL | ISIG | ICANON | IEXTEN;
    for (cc_t& c : t.c_cc)
        c = 0;
    t.c_cc[VEOF] = 0x04;
    t.c_cc[VEOL] = _POSIX_VDISABLE;
    t.c_cc[VEOL2] = _POSIX_VDISABLE;
    t.c_cc[VERASE] = 0x7f;
    t.c_cc[VWERASE] = 0x17;
    t.c_cc[VKILL] = 0x15;
    t.c_cc[VREPRINT] = 0x12;
    t.c_cc[VINTR] = 0x03;
    t.c_cc[VQUIT] = 0x1c;
    t.c_cc[VSUSP] = 0x1a;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    t.c_cc[VLNEXT] = _POSIX_VDISABLE;
    t.c_cc[VDISCARD] = _POSIX_VDISABLE;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    return t;
}

// The members of the group other than its leader that still run. A member that has ended and was
// handed to us is reaped here; the parents of others reap theirs.
std::vector<pid_t> runningMembersOfGroup(pid_t group)
{
    std::vector<pid_t> members;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return members;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = pid_t(std::strtol(entry->d_name, nullptr, 10));
        if (pid <= 0 || pid == group)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
        QFile stat(QString::fromLatin1(path));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        // After the name: state, parent, group.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() <= 2 || fields[2].toInt() != group)
            continue;
        if (fields[0] == "Z") {
            if (fields[1].toInt() == self)
                ::waitpid(pid, nullptr, WNOHANG);
            continue;
        }
        members.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

// Waits until no member of the group but its leader runs, or until the deadline; each member's pidfd
// ends the wait as it ends, so a group that goes at the hang-up is not held to the deadline.
void waitForGroupToEnd(pid_t group, qint64 deadlineMs)
{
    for (;;) {
        const std::vector<pid_t> members = runningMembersOfGroup(group);
        const qint64 left = deadlineMs - nowMs();
        if (members.empty() || left <= 0)
            return;
        std::vector<pollfd> fds;
        for (const pid_t pid : members) {
            const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
            if (fd >= 0)
                fds.push_back({ fd, POLLIN, 0 });
        }
        // A member that could not be opened (just gone, or unknown to pidfds) is looked for again soon.
        const int timeout = int(fds.size() == members.size() ? left : std::min<qint64>(left, 10));
        ::poll(fds.data(), nfds_t(fds.size()), timeout);
        for (const pollfd& p : fds)
            ::close(p.fd);
    }
}

// The process threads still running. A stopped program's thread outlives its Process's owner until the
// program's group has been killed and reaped, so the program's exit waits (bounded) for these threads:
// otherwise the group escapes the kill, and the threads run on while the rest of the program is torn
// down. Never destroyed: a thread that outlasts the wait still finds it.
struct ProcessThreads {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;

    static ProcessThreads& instance()
    {
        static auto* threads = new ProcessThreads;
        return *threads;
    }

    // Waits at the program's exit for the threads to end.
    struct ExitWait {
        ~ExitWait()
        {
            ProcessThreads& threads = instance();
            std::unique_lock locked(threads.lock);
            threads.idle.wait_for(locked, ExitWaitLimit, [&] { return threads.running == 0; });
        }
    };
    // Time for a stop just made to hang up, kill and reap the group, with room to spare.
    static constexpr std::chrono::milliseconds ExitWaitLimit { Process::KillDelayMilliseconds
        + Process::OrphanReapMilliseconds + 1000 };

    static void enter()
    {
        static ExitWait exitWait;
        ProcessThreads& threads = instance();
        std::lock_guard locked(threads.lock);
        ++threads.running;
    }

    // The thread's last touch of shared state: what it held is let go of before this.
    static void leave()
    {
        ProcessThreads& threads = instance();
        std::lock_guard locked(threads.lock);
        if (--threads.running == 0)
            threads.idle.notify_all();
    }
};

// Child side of the launch: only async-signal-safe calls from here to exec.
[[noreturn]] void execChild(const char* program, char* const* argv, char* const* shArgv, char* const* envp,
    const char* folder, int slave, int stderrFd, int inheritedFd, const char* spawner, char* const* spawnArgv,
    int reportFd)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl { };
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &dfl, nullptr);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(stderrFd >= 0 ? stderrFd : slave, STDERR_FILENO);
    // Out of the way of the slots it and the inherited descriptor take.
    if (spawner && reportFd >= 0 && reportFd < 5)
        reportFd = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 5);
    int firstToClose = 3;
    if (inheritedFd >= 0) {
        ::dup2(inheritedFd, 3);
        firstToClose = 4;
    }
    // The report goes to the descriptor after the inherited one, as the spawner's arguments say; the
    // spawner closes it in the program.
    const int reportSlot = firstToClose;
    if (spawner && reportFd >= 0) {
        ::dup2(reportFd, reportSlot);
        ::fcntl(reportSlot, F_SETFD, 0);
        ++firstToClose;
    }
    ::syscall(SYS_close_range, unsigned(firstToClose), ~0U, 0U);
    if (::chdir(folder) != 0) {
        // Start where we are; the program reports its own trouble with a missing folder.
    }
    if (spawner && reportFd >= 0) {
        ::execve(spawner, spawnArgv, envp);
        // Without the spawner the program is started here, with no report.
        ::close(reportSlot);
    }
    ::execve(program, argv, envp);
    if (errno == ENOEXEC)
        ::execve("/bin/sh", shArgv, envp);
    const int error = errno;
    static const char prefix[] = "Quorvel: execvp(3) failed, error: ";
    const char* text = ::strerrordesc_np(error);
    ssize_t ignored = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    if (text)
        ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    ::sleep(1);
    ::_exit(255);
}

// The small program a run's program is forked from, so that the peak memory reported is the program's
// own: Linux keeps a process's peak across exec, and the editor's child starts with the editor's.
const QByteArray& spawnerPath()
{
    static const QByteArray path = [] {
        const QString candidate
            = QDir::cleanPath(Paths::programFolder() + QStringLiteral("/../lib/quorvel/quorvel-spawn"));
        return ::access(QFile::encodeName(candidate).constData(), X_OK) == 0 ? QFile::encodeName(candidate)
                                                                            : QByteArray();
    }();
    return path;
}

} // namespace

ProcessDelegate::ProcessDelegate()
    : m_alive(std::make_shared<int>(0))
{
}

ProcessDelegate::~ProcessDelegate() = default;

struct Process::Launch {
    std::vector<QByteArray> argStorage;
    std::vector<char*> argv;
    std::vector<char*> shArgv;
    std::vector<QByteArray> envStorage;
    std::vector<char*> envp;
    QByteArray program;
    QByteArray folder;
    // The spawner's arguments: its path, the report descriptor's number, the program, then argv.
    QByteArray reportSlot;
    std::vector<char*> spawnArgv;
};

std::shared_ptr<Process> Process::create(const QString& executablePath, const QStringList& arguments,
    const Environment& environment, int columns, int rows, QStringConverter::Encoding encoding,
    const QString& extraStderrPath, int options)
{
    std::shared_ptr<Process> process(new Process);
    process->m_path = standardizedPath(executablePath);
    process->m_arguments = arguments;
    process->m_environment = environment;
    process->m_columns = columns;
    process->m_rows = rows;
    process->m_encoding = encoding;
    process->m_extraStderrPath = extraStderrPath;
    process->m_options = options;
    return process;
}

Process::~Process()
{
    closeFd(m_inheritedFd);
    closeFd(m_reportFd);
}

void Process::setInheritedDescriptor(int fd)
{
    QMutexLocker lock(&m_lock);
    closeFd(m_inheritedFd);
    m_inheritedFd = fd;
}

pid_t Process::pid() const
{
    QMutexLocker lock(&m_lock);
    return m_pid;
}

namespace {

// The children of every thread of the process, as /proc lists them.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& word : list.readAll().split(' ')) {
            bool ok = false;
            const pid_t child = pid_t(word.trimmed().toLong(&ok));
            if (ok && child > 0 && std::find(children.begin(), children.end(), child) == children.end())
                children.push_back(child);
        }
    }
    return children;
}

// The living descendants of a process, found through the children lists of its threads.
void collectDescendants(pid_t pid, std::vector<pid_t>& into)
{
    for (const pid_t child : childrenOf(pid)) {
        if (std::find(into.begin(), into.end(), child) == into.end()) {
            into.push_back(child);
            collectDescendants(child, into);
        }
    }
}

// The parent of a process as /proc says it; 0 when it cannot be read.
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.size() > 1 ? pid_t(fields[1].toLong()) : 0;
}

} // namespace

bool Process::interruptSoleChild()
{
    QMutexLocker lock(&m_lock);
    if (m_pid <= 0 || m_reaped)
        return false;
    const pid_t program = m_programPid > 0 ? m_programPid : m_pid;
    const std::vector<pid_t> children = childrenOf(program);
    if (children.size() != 1)
        return false;
    const int fd = int(::syscall(SYS_pidfd_open, children.front(), 0));
    if (fd < 0)
        return false;
    // The pid may have been reused since it was listed: the process the descriptor holds must still be
    // the child's own.
    const bool sent = parentOf(children.front()) == program && ::syscall(SYS_pidfd_send_signal, fd, SIGINT, nullptr, 0) == 0;
    ::close(fd);
    return sent;
}

void Process::killProcessTree()
{
    QMutexLocker lock(&m_lock);
    // While the child is unreaped its pid, and so its group, cannot name another process.
    if (m_pid <= 0 || m_reaped)
        return;
    std::vector<pid_t> descendants;
    collectDescendants(m_pid, descendants);
    ::kill(-m_pid, SIGKILL);
    for (const pid_t pid : descendants)
        ::kill(pid, SIGKILL);
}

bool Process::isStopped() const
{
    QMutexLocker lock(&m_lock);
    return m_stopped;
}

void Process::start(ProcessDelegate* delegate)
{
    {
        QMutexLocker lock(&m_lock);
        m_delegate = delegate;
        m_reportTo = { delegate, delegate ? std::weak_ptr<int>(delegate->m_alive) : std::weak_ptr<int>() };
    }
    if (m_options & NoTerminal) {
        startWithoutTerminal();
        return;
    }
    ProcessThreads::enter();
    std::thread([self = shared_from_this()]() mutable {
        self->runThread();
        self.reset();
        ProcessThreads::leave();
    }).detach();
}

void Process::startWithoutTerminal()
{
    Environment environment;
    for (char** e = environ; *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0)
            environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    if (!m_environment.contains(QStringLiteral("PWD")))
        environment.insert(QStringLiteral("PWD"), QDir::homePath());
    closeFd(m_inheritedFd);

    pid_t childPid = -1;
    std::weak_ptr<Process> weakSelf = weak_from_this();
    ShellTask::executeTask(m_path, m_arguments, environment, {}, &childPid, 0,
        ShellTask::Option::Asynchronous | ShellTask::Option::MainQueue | ShellTask::Option::RawOutput,
        [weakSelf](const ShellTaskResult& result) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            ProcessDelegate* delegate = nullptr;
            {
                QMutexLocker lock(&self->m_lock);
                self->m_reaped = true;
                if (!self->m_stopped)
                    delegate = self->m_reportTo.get();
            }
            if (!delegate)
                return;
            delegate->processDidReadData(*self, result.outputData);
            if (!result.errorData.isEmpty()) {
                if (self->m_options & MergedStderr)
                    delegate->processDidReadData(*self, result.errorData);
                else
                    delegate->processDidReadStderrDataOfShellTask(*self, result.errorData);
            }
            delegate->processDidExit(*self, result.notStarted ? -1 : result.status, 0, 0);
        });
    QMutexLocker lock(&m_lock);
    if (m_pid < 0)
        m_pid = childPid;
}

void Process::runThread()
{
    Launch launch;
    launch.argStorage.push_back(QFile::encodeName(m_path));
    for (const QString& argument : m_arguments)
        launch.argStorage.push_back(encodeValue(argument, m_encoding));

    QByteArray pathVariable = qgetenv("PATH");
    std::vector<QByteArray> names;
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        names.push_back(name + '=');
        launch.envStorage.push_back(name + '=' + encodeValue(it.value(), m_encoding));
        if (name == "PATH")
            pathVariable = encodeValue(it.value(), m_encoding);
    }
    // The child inherits the program's environment; the given entries replace or add to it.
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const QByteArray& prefix : names)
            if (std::strncmp(*e, prefix.constData(), size_t(prefix.size())) == 0) {
                replaced = true;
                break;
            }
        if (!replaced)
            launch.envStorage.emplace_back(*e);
    }
    launch.program = resolveProgram(launch.argStorage.front(), pathVariable);
    for (QByteArray& a : launch.argStorage)
        launch.argv.push_back(a.data());
    launch.argv.push_back(nullptr);
    static char sh[] = "/bin/sh";
    launch.shArgv.push_back(sh);
    launch.shArgv.push_back(launch.program.data());
    for (size_t i = 1; i + 1 < launch.argv.size(); ++i)
        launch.shArgv.push_back(launch.argv[i]);
    launch.shArgv.push_back(nullptr);
    for (QByteArray& e : launch.envStorage)
        launch.envp.push_back(e.data());
    launch.envp.push_back(nullptr);
    const QString pwd = m_environment.value(QStringLiteral("PWD"));
    launch.folder = encodeFileName(pwd.isEmpty() ? QDir::homePath() : pwd);
    if (!spawnerPath().isEmpty()) {
        // The report's descriptor comes after the inherited one (see execChild).
        launch.reportSlot = QByteArray::number(m_inheritedFd >= 0 ? 4 : 3);
        launch.spawnArgv.push_back(const_cast<char*>(spawnerPath().constData()));
        launch.spawnArgv.push_back(launch.reportSlot.data());
        launch.spawnArgv.push_back(launch.program.data());
        launch.spawnArgv.insert(launch.spawnArgv.end(), launch.argv.begin(), launch.argv.end());
    }

    if (!this->launch(launch))
        return;
    // Known once the spawner has forked it, at once after the start.
    readSpawnReport(SpawnReportMilliseconds);
    watch();
}

void Process::readSpawnReport(int timeoutMs)
{
    int fd;
    {
        QMutexLocker lock(&m_lock);
        fd = m_reportFd;
    }
    if (fd < 0)
        return;
    const qint64 until = nowMs() + timeoutMs;
    for (;;) {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            m_spawnReport.append(buffer, n);
            if (timeoutMs > 0 && m_spawnReport.contains('\n'))
                break;
            continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        const int left = int(until - nowMs());
        if (n < 0 && errno == EAGAIN) {
            if (left <= 0)
                break;
            pollfd p { fd, POLLIN, 0 };
            ::poll(&p, 1, left);
        }
    }
    bool ok = false;
    for (const QByteArray& line : m_spawnReport.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == "pid") {
            const pid_t program = pid_t(words[1].toLong(&ok));
            if (ok && program > 0) {
                QMutexLocker lock(&m_lock);
                m_programPid = program;
            }
        } else if (words.size() == 3 && words[0] == "exit") {
            bool statusOk = false, peakOk = false;
            const int status = words[1].toInt(&statusOk);
            const qulonglong peak = words[2].toULongLong(&peakOk);
            if (statusOk && peakOk)
                m_programEnd = ProgramEnd { status, std::uint64_t(peak) * 1024 };
        }
    }
}

bool Process::launch(Launch& launch)
{
    QMutexLocker lock(&m_lock);
    if (m_stopped) {
        // Stopped before it began: nothing ran, so only the stop report is due.
        closeFd(m_inheritedFd);
        lock.unlock();
        finish(0, 0, 0);
        return false;
    }
    int stderrPipe[2] = { -1, -1 };
    if (!(m_options & MergedStderr) && ::pipe2(stderrPipe, O_CLOEXEC) != 0)
        stderrPipe[0] = stderrPipe[1] = -1;
    if (!m_extraStderrPath.isEmpty())
        m_stderrExtraFd = ::open(QFile::encodeName(m_extraStderrPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int slave = -1;
    char slaveName[128];
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0
        && ::ptsname_r(master, slaveName, sizeof slaveName) == 0)
        slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    int wakePipe[2] = { -1, -1 };
    int reportPipe[2] = { -1, -1 };
    pid_t pid = -1;
    int error = 0;
    if (slave >= 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        const termios settings = terminalSettings();
        ::tcsetattr(slave, TCSANOW, &settings);
        if (m_columns != 0 || m_rows != 0) {
            winsize size {};
            size.ws_row = static_cast<unsigned short>(m_rows);
            size.ws_col = static_cast<unsigned short>(m_columns);
            ::ioctl(slave, TIOCSWINSZ, &size);
        }
        if (!launch.spawnArgv.empty() && ::pipe2(reportPipe, O_CLOEXEC) == 0) {
            launch.spawnArgv.push_back(nullptr);
        } else {
            reportPipe[0] = reportPipe[1] = -1;
        }
        pid = ::fork();
        if (pid == 0)
            execChild(launch.program.constData(), launch.argv.data(), launch.shArgv.data(), launch.envp.data(),
                launch.folder.constData(), slave, stderrPipe[1], m_inheritedFd,
                reportPipe[1] >= 0 ? launch.spawnArgv.front() : nullptr, launch.spawnArgv.data(), reportPipe[1]);
        if (pid < 0)
            error = errno;
    } else {
        error = errno;
    }
    closeFd(slave);
    closeFd(stderrPipe[1]);
    closeFd(m_inheritedFd);
    closeFd(reportPipe[1]);
    if (pid < 0) {
        closeFd(reportPipe[0]);
        qWarning().noquote() << QStringLiteral("Quorvel: forkpty(3) failed, error: %1").arg(errorText(error));
        closeFd(master);
        closeFd(stderrPipe[0]);
        closeFd(wakePipe[0]);
        closeFd(wakePipe[1]);
        closeFd(m_stderrExtraFd);
        lock.unlock();
        reportFailure();
        stop();
        return false;
    }
    m_pid = pid;
    m_reportFd = reportPipe[0];
    setNonBlocking(m_reportFd, "spawn report");
    m_stdoutFd = master;
    m_stderrFd = stderrPipe[0];
    m_wakeReadFd = wakePipe[0];
    m_wakeWriteFd = wakePipe[1];
    m_pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    setNonBlocking(m_stdoutFd, "stdout");
    setNonBlocking(m_stderrFd, "stderr");
    setNonBlocking(m_stderrExtraFd, "stderr (fifo)");
    return true;
}

void Process::watch()
{
    bool exited = false;
    bool killed = false;
    bool failed = false;
    for (;;) {
        std::vector<pollfd> fds;
        int timeout = -1;
        int stdoutFd, stderrFd, extraFd;
        bool stopped;
        {
            QMutexLocker lock(&m_lock);
            stopped = m_stopped;
            if (stopped)
                closeDescriptors();
            stdoutFd = m_stdoutFd;
            stderrFd = m_stderrFd;
            extraFd = m_stderrExtraFd;
            // A paused reader leaves the output in the terminal, so a flooding child blocks on it.
            const bool paused = !stopped && m_delegate && m_delegate->processShouldPauseReading(*this);
            fds.push_back({ m_wakeReadFd, POLLIN, 0 });
            if (m_pidFd >= 0 && !exited)
                fds.push_back({ m_pidFd, POLLIN, 0 });
            if (paused) {
                // Typed input still goes in: its echo then waits only behind what the terminal holds.
                if (stdoutFd >= 0 && !m_stdoutHungUp && !m_writeData.isEmpty())
                    fds.push_back({ stdoutFd, POLLOUT, 0 });
            } else {
                if (stdoutFd >= 0 && !m_stdoutHungUp)
                    fds.push_back({ stdoutFd, short(POLLIN | (m_writeData.isEmpty() ? 0 : POLLOUT)), 0 });
                if (stderrFd >= 0)
                    fds.push_back({ stderrFd, POLLIN, 0 });
                if (extraFd >= 0)
                    fds.push_back({ extraFd, POLLIN, 0 });
            }
            if (m_pidFd < 0)
                timeout = 50;
            if (paused)
                timeout = PausedPollMilliseconds;
            if (stopped && !killed)
                timeout = int(std::max<qint64>(0, m_stopTimeMs + m_killDelayMs - nowMs()));
            else if (stopped && exited)
                timeout = 0;
        }
        if (!exited && ::poll(fds.data(), nfds_t(fds.size()), timeout) < 0 && errno != EINTR) {
            failed = true;
            break;
        }
        siginfo_t info {};
        if (!exited && ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid)
            exited = true;

        if (stopped) {
            char drain[32];
            while (::read(m_wakeReadFd, drain, sizeof drain) > 0) { }
            // The leader stays unreaped until the group has been dealt with, so its id cannot be reused.
            if (!killed && nowMs() >= m_stopTimeMs + m_killDelayMs) {
                QMutexLocker lock(&m_lock);
                if (::kill(-m_pid, 0) == 0) {
                    ::kill(-m_pid, SIGKILL);
                    ::kill(m_pid, SIGKILL);
                }
                killed = true;
            }
            if (exited && (killed || runningMembersOfGroup(m_pid).empty()))
                break;
            if (exited && !killed) {
                // Others of the group are left: the leader waits unreaped while they end, or for the kill.
                waitForGroupToEnd(m_pid, m_stopTimeMs + m_killDelayMs);
            }
            continue;
        }
        if (exited) {
            {
                // A stop that came while polling may be what ended the leader; its group is then dealt
                // with as a stop's, not left running as a finished program's.
                QMutexLocker lock(&m_lock);
                if (m_stopped)
                    continue;
            }
            drainAfterExit();
            break;
        }

        char scratch[32];
        while (::read(m_wakeReadFd, scratch, sizeof scratch) > 0) { }
        bool error = false;
        for (const pollfd& p : fds) {
            if (!p.revents || p.fd == m_wakeReadFd || p.fd == m_pidFd)
                continue;
            QMutexLocker lock(&m_lock);
            if (m_stopped)
                break;
            if (p.fd == stdoutFd && (p.revents & POLLOUT) && !writePending())
                error = true;
            if ((p.events & POLLIN) && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
                if (!readFrom(p.fd, p.fd != stdoutFd))
                    error = true;
            }
        }
        if (error) {
            failed = true;
            break;
        }
    }

    if (failed) {
        ProcessDelegate* captured = nullptr;
        std::weak_ptr<int> alive;
        {
            // The delegate may go as soon as the lock is let go: its liveness token is the one taken at
            // the start, not read from the delegate.
            QMutexLocker lock(&m_lock);
            captured = m_delegate;
            if (captured)
                alive = m_reportTo.alive;
        }
        stop();
        runOnMainThread([self = shared_from_this(), captured, alive] {
            if (!alive.expired())
                captured->processDidExit(*self, -1, 0, 0);
        });
        {
            QMutexLocker lock(&m_lock);
            m_reportTo = {};
        }
        // Still reap the child so it does not linger.
        watch();
        return;
    }

    int status = 0;
    rusage usage {};
    pid_t reaped;
    {
        QMutexLocker lock(&m_lock);
        do
            reaped = ::wait4(m_pid, &status, 0, &usage);
        while (reaped < 0 && errno == EINTR);
        m_reaped = true;
    }
    if (reaped != m_pid) {
        qWarning().noquote() << QStringLiteral("Quorvel: wait4(2) failed with return code %1, error: %2 (%3)")
                                    .arg(reaped)
                                    .arg(errorText(errno))
                                    .arg(errno);
        finish(-1, 0, 0);
        return;
    }
    // A member forking while the group was killed can leave a child that never saw the signal, so the
    // kill is repeated while the group lasts. Members handed to us as orphans are reaped here; a
    // subreaper is handed each only when its own parent has died, so having no child of the group at
    // one moment does not mean none will come. Without that role, others reap what is left.
    if (killed) {
        int subreaper = 0;
        ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
        const qint64 until = nowMs() + (subreaper ? OrphanReapMilliseconds : OrphanKillMilliseconds);
        while (nowMs() < until && !(::kill(-m_pid, 0) != 0 && errno == ESRCH)) {
            ::kill(-m_pid, SIGKILL);
            while (::waitpid(-m_pid, nullptr, WNOHANG) > 0) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The spawner reports how the program ended and its peak: its own peak is the editor's.
    std::uint64_t peak = std::uint64_t(usage.ru_maxrss) * 1024;
    if (m_reportFd >= 0) {
        readSpawnReport(0);
        closeFd(m_reportFd);
        if (m_programEnd) {
            status = m_programEnd->status;
            peak = m_programEnd->peak;
        } else {
            peak = 0;
        }
    }
    int result = -1;
    if (WIFEXITED(status))
        result = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result = 256 + WTERMSIG(status);
    const float cpu = float(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + float(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000000.0f;
    finish(result, cpu, peak);
}

void Process::drainAfterExit()
{
    const qint64 limit = nowMs() + DrainLimitMilliseconds;
    while (nowMs() < limit) {
        std::vector<pollfd> fds;
        {
            QMutexLocker lock(&m_lock);
            if (m_stopped)
                return;
            for (int fd : { m_stdoutHungUp ? -1 : m_stdoutFd, m_stderrFd, m_stderrExtraFd })
                if (fd >= 0)
                    fds.push_back({ fd, POLLIN, 0 });
        }
        if (fds.empty() || ::poll(fds.data(), nfds_t(fds.size()), DrainQuietMilliseconds) <= 0)
            return;
        for (const pollfd& p : fds) {
            if (!p.revents)
                continue;
            QMutexLocker lock(&m_lock);
            if (m_stopped)
                return;
            readFrom(p.fd, p.fd != m_stdoutFd);
            if (p.fd == m_stderrExtraFd && (p.revents & POLLHUP))
                closeFd(m_stderrExtraFd);
        }
    }
}

// Called with the lock held. Returns false on a read error; the end of a stream closes its descriptor.
// `count`, when given, is set to the bytes read.
bool Process::readFrom(int fd, bool isStderr, qsizetype* count)
{
    char buffer[ReadChunk];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (count)
        *count = std::max<qsizetype>(n, 0);
    if (n > 0) {
        const QByteArray data(buffer, n);
        if (m_delegate) {
            if (isStderr)
                m_delegate->processDidReadStderrData(*this, data);
            else
                m_delegate->processDidReadData(*this, data);
        }
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n == 0 || errno == EIO) {
        if (fd == m_stderrExtraFd) {
            // The FIFO's writer went away; opening it afresh waits for the next one without busy polling.
            closeFd(m_stderrExtraFd);
            m_stderrExtraFd
                = ::open(QFile::encodeName(m_extraStderrPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else if (fd == m_stdoutFd) {
            // Every holder of the terminal closed it; the child may still be on its way out. Closing our
            // side now would hang the terminal up and send it SIGHUP, so the descriptor stays open, no
            // longer read, until the child has been reaped.
            m_stdoutHungUp = true;
        } else if (fd == m_stderrFd) {
            closeFd(m_stderrFd);
        }
        return true;
    }
    return false;
}

void Process::readWaitingOutput()
{
    QMutexLocker lock(&m_lock);
    if (m_stopped || !m_delegate)
        return;
    // The descriptors are non-blocking, and a read of the terminal first moves in what the kernel still
    // holds on its way from the other side: what the program wrote before now is read here.
    qsizetype left = WaitingOutputLimit;
    const auto drain = [&](const int& fd, bool isStderr) {
        qsizetype count = 0;
        while (fd >= 0 && left > 0 && !(fd == m_stdoutFd && m_stdoutHungUp) && readFrom(fd, isStderr, &count)
            && count > 0)
            left -= count;
    };
    drain(m_stdoutFd, false);
    drain(m_stderrFd, true);
    drain(m_stderrExtraFd, true);
}

// Called with the lock held.
bool Process::writePending()
{
    const ssize_t n
        = ::write(m_stdoutFd, m_writeData.constData(), size_t(std::min<qsizetype>(WriteChunk, m_writeData.size())));
    if (n > 0)
        m_writeData.remove(0, n);
    return n >= 0 || errno == EAGAIN || errno == EINTR;
}

void Process::writeData(const QByteArray& data)
{
    QMutexLocker lock(&m_lock);
    m_writeData.append(data);
    wake();
}

void Process::resumeReading()
{
    QMutexLocker lock(&m_lock);
    wake();
}

void Process::stop()
{
    QMutexLocker lock(&m_lock);
    if (m_stopped)
        return;
    m_stopped = true;
    m_delegate = nullptr;
    m_stopTimeMs = nowMs();
    if (m_pid <= 0 || m_reaped) {
        wake();
        return;
    }
    if (!(m_options & NoTerminal)) {
        ::kill(-m_pid, SIGHUP);
        ::kill(m_pid, SIGHUP);
        // A group stopped by job control would never see the hang-up.
        ::kill(-m_pid, SIGCONT);
        wake();
        return;
    }
    // The task's own thread reaps the child and tells us on the main thread later: its id is signalled
    // only while the task's group is listed, which ends as it is reaped.
    if (!ToolProcessGroups::signal(m_pid, SIGHUP))
        return;
    ToolProcessGroups::signal(m_pid, SIGCONT);
    const pid_t pid = m_pid;
    const qint64 deadline = m_stopTimeMs + m_killDelayMs;
    // The wait ends when the program and its group do: a group that goes at the hang-up holds nothing
    // until the deadline.
    const int exitFd = int(::syscall(SYS_pidfd_open, pid, 0));
    ProcessThreads::enter();
    std::thread([weakSelf = weak_from_this(), pid, deadline, exitFd]() mutable {
        if (exitFd >= 0) {
            pollfd exit { exitFd, POLLIN, 0 };
            while (::poll(&exit, 1, int(std::max<qint64>(0, deadline - nowMs()))) < 0 && errno == EINTR) { }
            ::close(exitFd);
            waitForGroupToEnd(pid, deadline);
        } else {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadline)));
        }
        if (auto self = weakSelf.lock()) {
            QMutexLocker lock(&self->m_lock);
            if (!self->m_reaped)
                ToolProcessGroups::signal(pid, SIGKILL);
        }
        weakSelf.reset();
        ProcessThreads::leave();
    }).detach();
    wake();
}

// Called with the lock held.
void Process::wake()
{
    if (m_wakeWriteFd >= 0) {
        const char zero = 0;
        ssize_t ignored = ::write(m_wakeWriteFd, &zero, 1);
        (void)ignored;
    }
}

// Called with the lock held.
void Process::closeDescriptors()
{
    closeFd(m_stdoutFd);
    closeFd(m_stderrFd);
    closeFd(m_stderrExtraFd);
}

void Process::reportFailure()
{
    runOnMainThread([self = shared_from_this()] {
        ProcessDelegate* delegate = nullptr;
        {
            QMutexLocker lock(&self->m_lock);
            delegate = self->m_reportTo.get();
            self->m_reportTo = {};
        }
        if (delegate)
            delegate->processDidExit(*self, -1, 0, 0);
    });
}

void Process::finish(int status, float cpuSeconds, std::uint64_t maxMemory)
{
    {
        QMutexLocker lock(&m_lock);
        closeDescriptors();
        closeFd(m_wakeWriteFd);
        closeFd(m_wakeReadFd);
        closeFd(m_pidFd);
    }
    runOnMainThread([self = shared_from_this(), status, cpuSeconds, maxMemory] {
        ProcessDelegate* delegate = nullptr;
        bool stopped = false;
        {
            QMutexLocker lock(&self->m_lock);
            delegate = self->m_reportTo.get();
            stopped = self->m_stopped;
            self->m_reportTo = {};
        }
        if (!delegate)
            return;
        if (stopped)
            delegate->processDidStop(*self, cpuSeconds, maxMemory);
        else
            delegate->processDidExit(*self, status, cpuSeconds, maxMemory);
    });
}

} // namespace qv
