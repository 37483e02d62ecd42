#pragma once

#include "diagnostics/linter.h"

#include <QPointer>
#include <QProcess>

namespace qv {

// Stands in a document's running set for an outside process that is already running (an output parser
// script), so that cancelling the document's linters ends it. The process belongs to whoever started it
// and delivers the result; this linter never calls its completion handler.
//
// The process is signalled only through its QProcess, which knows whether the child has been reaped: a
// bare process id may belong to an unrelated program by then.
class PidLinter : public Linter {
public:
    explicit PidLinter(QProcess* process = nullptr);

    void setProcess(QProcess* process) { m_process = process; }
    // The child's id while it runs; 0 when there is none (never started, ended, or cancelled).
    qint64 pid() const;

    void lintDocument(LintableDocument& document, CompletionHandler completion) override;
    // Asks the child to end (SIGTERM) and lets go of it, so a second cancel does nothing.
    void cancelLint() override;

private:
    QPointer<QProcess> m_process;
};

} // namespace qv
