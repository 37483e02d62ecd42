#pragma once

#include <QDateTime>
#include <QString>

namespace qv {

// What a debug run's adapter script did wrong, and the debugger output that debugging processed: shown
// from the debugger pane and offered by the debugger-failed alert. Reset when debugging begins and kept
// after it stops. Main thread.
class DebuggerLog {
public:
    // Empties the log, clears the error flag and takes now as the launch date.
    void reset();
    // Appends the text on a line of its own: a line break goes before it unless the log already ends
    // with one (so the first entry after a reset starts with an empty line), and after it unless it ends
    // with one.
    void append(const QString& text);
    // The same with "Error: " in front (unless the text starts with it); sets hasErrors().
    void appendError(const QString& text);

    const QString& text() const { return m_text; }
    bool hasErrors() const { return m_hasErrors; }
    QDateTime launchDate() const { return m_launchDate; }

private:
    QString m_text;
    bool m_hasErrors = false;
    QDateTime m_launchDate;
};

} // namespace qv
