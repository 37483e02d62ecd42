#pragma once

#include "platform/error.h"

#include <QString>

namespace qv {

// The named pipe through which a debug run's processes hand their standard error to the run
// (QV_DEBUGGER_CLIENT_STDERR). It lives in a folder of its own, made with mkdtemp (mode 0700) inside a
// private parent folder, and is made with mode 0600, so that no other user can read what the debugger
// prints there or write lines into the run's output. remove() (and the destructor) take both away.
class DebuggerStderrPipe {
public:
    DebuggerStderrPipe() = default;
    ~DebuggerStderrPipe() { remove(); }
    DebuggerStderrPipe(const DebuggerStderrPipe&) = delete;
    DebuggerStderrPipe& operator=(const DebuggerStderrPipe&) = delete;

    // Makes the folder and the pipe inside `parentFolder`; answers the pipe's path. Fails when a pipe
    // already exists.
    Result<QString> create(const QString& parentFolder);
    void remove();
    // Empty while there is none.
    const QString& path() const { return m_path; }

    static inline const QString FileName = QStringLiteral("stderr");

private:
    QString m_folder;
    QString m_path;
};

} // namespace qv
