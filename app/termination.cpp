/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary quit and does the last cleanup. The handler
 * only writes a byte to a pipe; a notifier on the read end drains it in the event loop and queues
 * the quit. The handlers have to be installed before the connection is made, since connecting does
 * nothing without the pipe or the application object. Bytes written in between wait in the pipe.
 */
#include "app/termination.h"

#include "app/unexpected_quit_check.h"
#include "platform/log.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qv {

namespace {

// Read end, then write end; -1 means not created yet, which both functions below test on the read
// end.
int signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void Termination::installSignalHandlers()
{
    if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaction(signal, &action, nullptr);
}

void Termination::connectSignalsToApplication()
{
    if (signalPipe[0] < 0 || !QCoreApplication::instance())
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        // The read end does not block, so the loop stops once the pipe is empty, and several
        // signals lead to one quit.
        while (read(signalPipe[0], buffer, sizeof buffer) > 0) { }
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
    });
}

bool Termination::removePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test below.
    if (lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        qCWarning(QuorvelLog).noquote() << QStringLiteral("Could not remove temporary directory. Error: %1")
                                               .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The mask keeps the set-id and sticky bits, so mode 01700 is refused just as 0755 is.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Left %1 alone: it is not a private folder of this user").arg(path);
        return false;
    }
    std::error_code error;
    // remove_all does not follow symbolic links: a link inside is removed, not what it points to.
    std::filesystem::remove_all(std::filesystem::path(native.toStdString()), error);
    if (error) {
        qCWarning(QuorvelLog).noquote() << QStringLiteral("Could not remove temporary directory. Error: %1")
                                               .arg(QString::fromStdString(error.message()));
        return false;
    }
    return true;
}

void Termination::applicationWillTerminate(UserDefaults& defaults, const QString& temporaryFolder, bool freshFolder)
{
    // Launch 10 removes the folder, launch 11 keeps it unless it is fresh.
    if (freshFolder || defaults.integerForKey(QStringLiteral("launches")) % 5 == 0)
        removePrivateFolder(temporaryFolder);
    defaults.setInteger(0, UnexpectedQuitCheck::CountKey);
    if (const Result<void> written = defaults.synchronize(); !written)
        qCWarning(QuorvelLog).noquote() << written.error().message;
}

} // namespace qv
