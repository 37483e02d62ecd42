/*
 * Turns the results of a run into what the user reads: an outcome for a status number, texts for
 * exit status, time, memory and load, and a summary of annotation records. It also decides how a
 * link is opened. The functions keep no state between calls; summarize() relies on isErrorType()
 * and isWarningType() to sort the records.
 */
#include "documents/run_status_text.h"

#include "run/run_command.h"

#include <QObject>

#include <cmath>

namespace qv::RunStatusText {

namespace {

// An outcome that is shown, with its text and icon.
Outcome shownOutcome(const QString& text, int itemStatus, bool compileFollowUp = false)
{
    Outcome outcome;
    outcome.text = text;
    outcome.itemStatus = itemStatus;
    outcome.compileFollowUp = compileFollowUp;
    return outcome;
}

} // namespace

Outcome outcomeForStatus(int status)
{
    // One number carries both the RunStatus values and the exit status of the process, so the
    // named values are matched first and whatever remains is an ended run.
    switch (status) {
    case 0:
        return shownOutcome(QObject::tr("Run Succeeded"), Success);
    case int(RunStatus::CompileFailed):
        return shownOutcome(QObject::tr("Compile Error"), Error, true);
    case int(RunStatus::CompileStopped):
        return shownOutcome(QObject::tr("Compile Stopped"), Warning);
    case int(RunStatus::InvalidRunCommand):
        return shownOutcome(QObject::tr("Invalid Run Command"), Error);
    case int(RunStatus::Stopped):
        return shownOutcome(QObject::tr("Run Stopped"), Warning);
    case int(RunStatus::TemporaryFileNotWritten):
        return shownOutcome(QObject::tr("Unable to write temp file. Save and try again."), Error);
    case int(RunStatus::ProcessError):
        return shownOutcome(QObject::tr("Unknown Error (%1)").arg(status), Error);
    case int(RunStatus::CompileSucceeded):
        return shownOutcome(QObject::tr("Compile Succeeded"), Success, true);
    case int(RunStatus::Replaced): {
        Outcome replaced;
        // A replaced run reports nothing, so its outcome carries neither text nor icon.
        replaced.shown = false;
        return replaced;
    }
    case 2001:
        // An empty text with no icon of its own: the item keeps its icon and no notification follows.
        return shownOutcome(QString(), None);
    default: {
        Outcome ended = shownOutcome(QObject::tr("Run Ended"), Error);
        // Numbers below 257 are passed on unchanged, larger ones less 128: 3 stays 3, 256 stays
        // 256, and 265 becomes 137.
        ended.exitStatus = status < 257 ? status : status - 128;
        return ended;
    }
    }
}

QString exitStatusText(std::int64_t status)
{
    return QObject::tr("Exit Status %1").arg(status);
}

QString runTimeText(double seconds)
{
    QString text;
    if (seconds < 10) {
        text = QString::asprintf("%0.0f", seconds * 1000);
        // A four-digit count gets a space after its first digit: 1.234 s reads "1 234 ms", while
        // 0.25 s stays "250 ms".
        if (text.size() >= 4)
            text.insert(1, QLatin1Char(' '));
        text += QStringLiteral(" ms");
    } else {
        // The fraction is cut off, not rounded, and the hours are not padded: 3725.9 s gives 3725,
        // which reads "1:02:05", and 10 s reads "0:00:10".
        const auto whole = static_cast<std::int64_t>(seconds);
        const std::int64_t hours = whole / 3600;
        const std::int64_t minutes = whole / 60 % 60;
        const std::int64_t secs = whole % 60;
        text = QStringLiteral("%1:%2%3:%4%5")
                   .arg(hours)
                   .arg(minutes < 10 ? QStringLiteral("0") : QString())
                   .arg(minutes)
                   .arg(secs < 10 ? QStringLiteral("0") : QString())
                   .arg(secs);
    }
    return QObject::tr("Time ") + text;
}

QString memoryText(const QString& prefix, double bytes)
{
    // The units are decimal, and the limits are tested from the largest down: 2,500,000 bytes give
    // "2.5M" and 48,300 give "48K".
    if (bytes > 999'999'999)
        return prefix + QString::asprintf(" %0.1fG", bytes / 1e9);
    if (bytes > 999'999)
        return prefix + QString::asprintf(" %0.1fM", bytes / 1'000'000);
    return prefix + QString::asprintf(" %0.0fK", bytes / 1000);
}

QString cpuText(double load)
{
    // The load is a fraction and is not capped: 0.5 reads "CPU 50%" and 2.5 reads "CPU 250%".
    return QString::asprintf("CPU %0.0f%%", load * 100);
}

UrlHandling urlHandling(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A file URL that names a host is not taken as inside; it falls through to ShowOnly, as does a
    // web address without a host.
    if (scheme == QLatin1String("quorvel") || (url.isLocalFile() && url.host().isEmpty()))
        return UrlHandling::Inside;
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return UrlHandling::AskThenDesktop;
    return UrlHandling::ShowOnly;
}

bool isErrorType(int type)
{
    // Shares no number with isWarningType(), so a record is counted as one or the other.
    return type == 3 || type == 5;
}

bool isWarningType(int type)
{
    return type == 4 || type == 6;
}

namespace {
QString counted(qsizetype count, const QString& word)
{
    // The plural is a plain "s": 1 gives "1 Error", 2 gives "2 Errors".
    return QStringLiteral("%1 %2%3").arg(count).arg(word, count == 1 ? QString() : QStringLiteral("s"));
}
} // namespace

Summary summarize(const AnnotationRecords& records, const QString& documentIdentifier)
{
    Summary summary;
    qsizetype errors = 0, warnings = 0, issues = 0;
    qsizetype firstError = -1, firstWarning = -1;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const int type = records[i].type();
        if (isErrorType(type)) {
            ++errors;
            if (firstError < 0)
                firstError = i;
            // An index into the records, like primary, but only for an error of the given
            // document; firstError may belong to another one.
            if (summary.firstOwnError < 0 && records[i].document == documentIdentifier)
                summary.firstOwnError = i;
        } else if (isWarningType(type)) {
            ++warnings;
            if (firstWarning < 0)
                firstWarning = i;
        } else if (type != 8) {
            // Type 8 is left out of all three counts, so records of that type alone give an empty
            // text.
            ++issues;
        }
    }
    // Errors hide the other issues: 2 errors, 1 warning and 3 issues read "2 Errors, 1 Warning".
    if (errors > 0) {
        summary.text = counted(errors, QObject::tr("Error"));
        if (warnings > 0)
            summary.text += QStringLiteral(", ") + counted(warnings, QObject::tr("Warning"));
        summary.itemStatus = Error;
    } else if (issues > 0) {
        // Without errors, warnings are counted among the issues and only raise the icon: 2 issues
        // and 1 warning read "3 Issues" with the warning icon.
        summary.text = counted(issues + warnings, QObject::tr("Issue"));
        summary.itemStatus = warnings > 0 ? Warning : Notice;
    } else if (warnings > 0) {
        summary.text = counted(warnings, QObject::tr("Warning"));
        summary.itemStatus = Warning;
    }
    // The first error wins even when a warning precedes it; with neither, the first record of
    // whatever type is taken, and -1 means there are no records.
    summary.primary = firstError >= 0 ? firstError : firstWarning >= 0 ? firstWarning : (records.isEmpty() ? -1 : 0);
    return summary;
}

} // namespace qv::RunStatusText
