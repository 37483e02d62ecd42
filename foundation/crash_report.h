#pragma once

#include "platform/call_stack.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace qv {

// An exception that remembers the stack where it was made, so that a report written where it is
// caught shows where it came from.
class TracedException : public std::exception, public ThrowSite {
public:
    TracedException(QString name, QString reason);
    const char* what() const noexcept override { return m_what.constData(); }
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};

// Text reports of exceptions that guarded code caught, written to the CrashReports folder of the
// support folder. A report with the same information and stack is written once per run; at most five
// are written in any minute; the folder keeps the newest twenty. The user's home folder and name are
// masked in every line. Never throws; callable from any thread.
//
// Callers that catch log "Caught exception in <method>: <what>" and call
// saveCrashReportWithException(e, "<full method name>").
namespace CrashReport {

inline const QString WasSavedNotification = QStringLiteral("CrashReportWasSavedNotification");

bool saveCrashReportWithException(const std::exception& exception, const QString& catchInfo = {});
// `info` is used as it stands (no format expansion); empty gives "No error information available.".
bool saveCrashReportWithCallStackSymbols(const QStringList& callStackSymbols, const QString& info);
QString crashReportWithInfo(const QString& info, const QStringList& callStackSymbols);
// Writes the text, if the rate limit allows, and posts WasSavedNotification.
bool saveCrashReport(const QString& report);
QString savedCrashReportDirectory();
QString crashReportFilename();

// Tests: a clock in place of the real one, and a clean slate of what was reported and when.
void setClockForTesting(std::function<QDateTime()> clock);
void resetForTesting();

} // namespace CrashReport

} // namespace qv
