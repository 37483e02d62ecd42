#pragma once

#include "documents/annotation_record.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace qv {

// What the run status item and the info items of a document's editor bar say. Pure functions.
namespace RunStatusText {

// The icons of the run status item.
enum ItemStatus : int { None = 0, Spinning = 1, Success = 2, Error = 3, Warning = 4, Notice = 5, Paused = 6 };

// How a run status code is shown: its text and icon, and the exit status for an abnormal end.
struct Outcome {
    bool shown = true; // false: nothing is finished (a run replaced by a new one)
    QString text;
    int itemStatus = None;
    std::optional<std::int64_t> exitStatus;
    bool compileFollowUp = false; // the compile step's outcome (1000 and 1006)
};
Outcome outcomeForStatus(int status);

// "Exit Status 3".
QString exitStatusText(std::int64_t status);
// "Time 12 ms", "Time 1 500 ms", "Time 0:00:12".
QString runTimeText(double seconds);
// "Peak Memory 1000K" with the prefix "Peak Memory"; bytes above 999,999 in M, above 999,999,999 in G.
QString memoryText(const QString& prefix, double bytes);
// "CPU 25%" for a load of 0.253.
QString cpuText(double load);

// The counts of a list of diagnostics: "1 Error, 2 Warnings" and the icon.
struct Summary {
    QString text;
    int itemStatus = None; // None: keep the given status
    qsizetype primary = -1; // the record whose place a click opens
    qsizetype firstOwnError = -1; // the first error of the document itself
};
Summary summarize(const AnnotationRecords& records, const QString& documentIdentifier);

// How a diagnostics link (made from tool output) is opened: the program's own "quorvel:" links and files
// inside the program; web links by the desktop after the user agrees; anything else is only shown.
enum class UrlHandling { Inside, AskThenDesktop, ShowOnly };
UrlHandling urlHandling(const QUrl& url);

// Whether an annotation type counts as an error or a warning.
bool isErrorType(int type);
bool isWarningType(int type);

} // namespace RunStatusText
} // namespace qv
