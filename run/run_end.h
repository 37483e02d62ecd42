#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace qv {

// A line the console shows when a run ends, with the scope it is shown with.
struct RunEndMessage {
    QString text;
    QString scopeName;
    friend bool operator==(const RunEndMessage&, const RunEndMessage&) = default;
};

// CPU use (1.0 is one core) and memory in bytes of a run's processes.
struct RunStatisticsSample {
    double cpu = 0;
    std::int64_t memory = 0;
};

// What the end and the statistics of a run mean for the console. Pure functions.
namespace RunEnd {

// "Terminated due to signal: KILLED (9)" for the statuses 257 to 287 (the system's signal description
// in capitals, cut before a ":"); nothing otherwise.
std::optional<RunEndMessage> signalMessage(int status);

// The language's "Errors" message for the status: the key made of the status in decimal, else the first
// key ">N" (status above N) or "<N" (status below N) with a positive N, in the table's order.
std::optional<RunEndMessage> errorsMessage(const QVariantMap& errors, int status);

// The statistics script's output: every line beginning with a number counts, the first `skip` of them
// are passed over; the first numbers add up to percent CPU, the second ones to KiB. Nothing when no line
// counted.
std::optional<RunStatisticsSample> parseStatistics(const QString& output, int skip);

// The statistics script in the shared-support folder: it prints "<cpu%> <rss KiB>" for every process of
// the run's session (the run's first process leads its own session).
QString statisticsScriptPath();

} // namespace RunEnd
} // namespace qv
