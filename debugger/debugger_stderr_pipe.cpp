/*
 * Creates and removes a named pipe in a folder made just for it. create() records the two paths
 * only once both exist, so a failed call leaves the object empty and can be repeated; remove()
 * undoes the steps in reverse order and resets the paths.
 */
#include "debugger/debugger_stderr_pipe.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

Error pipeError(const QString& what)
{
    return Error { QStringLiteral("DebuggerStderrPipe"), errno, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)) };
}

} // namespace

Result<QString> DebuggerStderrPipe::create(const QString& parentFolder)
{
    if (!m_path.isEmpty())
        return Error { QStringLiteral("DebuggerStderrPipe"), EEXIST, QStringLiteral("The pipe exists already") };
    QByteArray folderTemplate = QFile::encodeName(parentFolder + QStringLiteral("/debugger.XXXXXX"));
    // mkdtemp replaces the XXXXXX in this buffer, which holds the real folder name from here on.
    if (!::mkdtemp(folderTemplate.data()))
        return pipeError(QStringLiteral("Cannot make a folder in ") + parentFolder);
    const QString folder = QFile::decodeName(folderTemplate);
    const QString path = folder + QLatin1Char('/') + FileName;
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) {
        // Built before rmdir, which could overwrite errno.
        const Error error = pipeError(QStringLiteral("Cannot make the pipe ") + path);
        ::rmdir(folderTemplate.constData());
        return error;
    }
    m_folder = folder;
    m_path = path;
    return path;
}

void DebuggerStderrPipe::remove()
{
    // The pipe goes first because rmdir removes only empty folders.
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    if (!m_folder.isEmpty())
        ::rmdir(QFile::encodeName(m_folder).constData());
    m_path.clear();
    m_folder.clear();
}

} // namespace qv
