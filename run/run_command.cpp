/*
 * Composes the shell text for compiling, running, piping and debugging, and stores a run's input
 * on disk. The command builders take text and return text, so their results can be nested: a
 * wrapper quotes the whole inner command as one word for the next shell to unwrap. Apart from the
 * run id counter they keep no state.
 */
#include "run/run_command.h"

#include "foundation/shell_words.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv::RunCommand {

namespace {

constexpr quint64 FirstRunId = 0x4000;
constexpr quint64 RunIdCount = 0xC000;

// Empty text becomes '' and so still counts as an argument.
QString quoted(const QString& text)
{
    return QLatin1Char('\'') + stringByEscapingSingleQuotesInShellCommand(text) + QLatin1Char('\'');
}

} // namespace

quint64 nextRunId()
{
    // The random start makes it unlikely that two program instances hand out the same ids. A
    // counter value of 49151 gives 65535, and 49152 wraps back to 16384.
    static std::atomic<quint64> counter { QRandomGenerator::global()->bounded(quint64(RunIdCount)) };
    return FirstRunId + counter.fetch_add(1) % RunIdCount;
}

QStringList shellArguments(const QStringList& configured, bool loginShell)
{
    QStringList arguments = configured;
    if (loginShell && !arguments.contains(QStringLiteral("-l")))
        arguments.append(QStringLiteral("-l"));
    return arguments;
}

QStringList compileArguments(const QString& shell, const QString& compileScript, const QStringList& flags)
{
    const QString command = QStringLiteral("echo -n ") + quoted(OutputMarker) + QLatin1Char(';') + quoted(shell)
        + QLatin1Char(' ') + quoted(compileScript) + QStringLiteral(" \"${@}\"");
    // After "-c" and the command, the shell assigns the next argument to $0. The "_" fills that
    // place; without it the first flag would be missing from "${@}".
    return QStringList { QStringLiteral("-c"), command, QStringLiteral("_") } + flags;
}

std::optional<QString> commandWithArguments(const QString& command, const QStringList& arguments)
{
    if (command.trimmed().isEmpty())
        return std::nullopt;
    QString text = command;
    for (const QString& argument : arguments)
        text += QLatin1Char(' ') + quoted(argument);
    return text;
}

QString pipedCommand(const QString& command, const QString& fifoPath, const QString& pipeCommand)
{
    // The newline before "}" keeps a trailing comment in the command from swallowing the brace.
    // PIPESTATUS[0] is the status of the braced group; without it the wrapper would report that of
    // the last pipe stage. The pipe command is inserted as shell text, unquoted, so it may have
    // arguments of its own.
    const QString inner = QStringLiteral("{ ") + command + QStringLiteral("\n} 2>&1 | tee ") + quoted(fifoPath)
        + QStringLiteral(" | ") + pipeCommand + QStringLiteral("; exit \"${PIPESTATUS[0]}\"");
    return QStringLiteral("exec /bin/bash -c ") + quoted(inner);
}

QString markedCommand(const QString& innerShell, const QString& command)
{
    // With exec the inner shell takes over the process instead of running as a child of the outer
    // one.
    return QStringLiteral("echo -n ") + quoted(OutputMarker) + QStringLiteral("; exec ") + quoted(innerShell)
        + QStringLiteral(" -c ") + quoted(command);
}

QString commandWithInput(const QString& command, const QString& inputPath)
{
    return command + QStringLiteral(" < ") + quoted(inputPath);
}

QString debuggerClientCommand(const QString& serverCommand)
{
    QString client = serverCommand;
    const qsizetype at = client.indexOf(QStringLiteral("debugger-server"));
    if (at >= 0)
        client.replace(at, int(std::strlen("debugger-server")), QStringLiteral("debugger-client"));
    return client;
}

Result<QString> writeInputFile(const QString& folder, quint64 runId, const QByteArray& input)
{
    const QString path = folder + QStringLiteral("/qv_input_") + QString::number(runId) + QStringLiteral(".txt");
    const QByteArray name = QFile::encodeName(path);
    // A file left by an earlier run of this id is ours (the folder is private): replace it, never follow it.
    ::unlink(name.constData());
    // O_EXCL makes the open fail if the name reappears after the unlink, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error { QStringLiteral("RunCommand"), errno, QString::fromLocal8Bit(std::strerror(errno)) };
    qsizetype written = 0;
    while (written < input.size()) {
        // One write may take only part of the data, so the loop continues from the count reached;
        // empty input leaves an empty file.
        const ssize_t n = ::write(fd, input.constData() + written, size_t(input.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, because close and unlink may overwrite errno.
            const int error = errno;
            ::close(fd);
            ::unlink(name.constData());
            return Error { QStringLiteral("RunCommand"), error, QString::fromLocal8Bit(std::strerror(error)) };
        }
        written += n;
    }
    // Closing can report a delayed write error, so the path is returned only after it succeeds.
    if (::close(fd) != 0)
        return Error { QStringLiteral("RunCommand"), errno, QString::fromLocal8Bit(std::strerror(errno)) };
    return path;
}

} // namespace qv::RunCommand
