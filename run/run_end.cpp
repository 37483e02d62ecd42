/*
 * Interprets what a run leaves behind: its status number becomes a console message, and the text
 * of the statistics script becomes one summed sample. The functions keep no state between calls
 * and return an empty optional when the input does not concern them, which lets a caller try one
 * message source after another.
 */
#include "run/run_end.h"

#include "platform/paths.h"

#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <cstring>

namespace qv::RunEnd {

std::optional<RunEndMessage> signalMessage(int status)
{
    // Status 265 gives signal 9. A program's own 0 to 255 fall below 1, as does 256, and the
    // RunStatus values lie far above 31.
    const int signal = status - 256;
    if (signal < 1 || signal > 31)
        return std::nullopt;
    const char* description = ::strsignal(signal);
    QString name = description ? QString::fromLocal8Bit(description) : QString::number(signal);
    // Some systems append the number, as in "Killed: 9"; the cut avoids showing it twice.
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        name.truncate(colon);
    return RunEndMessage { QStringLiteral("Terminated due to signal: %1 (%2)\n").arg(name.toUpper()).arg(signal),
        QStringLiteral("console.error.signal.termination.") + QString::number(signal) };
}

std::optional<RunEndMessage> errorsMessage(const QVariantMap& errors, int status)
{
    auto message = [status](const QVariant& text) {
        return RunEndMessage { text.toString(),
            QStringLiteral("console.error.language-configuration.") + QString::number(status) };
    };
    const QString exact = QString::number(status);
    if (errors.contains(exact))
        return message(errors.value(exact));
    // The map iterates in text order, not by number: "<" keys come before ">" keys, and ">1"
    // before ">10". Status 12 therefore gets the text of ">1" when both exist.
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        const QString& key = it.key();
        if (key.size() < 2 || (key[0] != QLatin1Char('>') && key[0] != QLatin1Char('<')))
            continue;
        bool ok = false;
        const int bound = key.mid(1).toInt(&ok);
        if (!ok || bound <= 0)
            continue;
        if ((key[0] == QLatin1Char('>') && status > bound) || (key[0] == QLatin1Char('<') && status < bound))
            return message(it.value());
    }
    return std::nullopt;
}

std::optional<RunStatisticsSample> parseStatistics(const QString& output, int skip)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)(?:\\s+([0-9]+(?:\\.[0-9]+)?))?"));
    RunStatisticsSample sample;
    double memoryKiB = 0;
    int counted = 0;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = number.match(line);
        if (!match.hasMatch())
            continue;
        // Only lines that begin with a number use up the skip count, so a heading line does not.
        if (skip > 0) {
            --skip;
            continue;
        }
        ++counted;
        sample.cpu += match.captured(1).toDouble();
        // A line without a second number still counts and adds to the CPU sum only.
        if (match.hasCaptured(2))
            memoryKiB += match.captured(2).toDouble();
    }
    if (counted == 0)
        return std::nullopt;
    // Percentages become cores: lines of 150.0 and 50.0 add up to 200 and give 2.0.
    sample.cpu /= 100.0;
    sample.memory = std::int64_t(memoryKiB * 1000);
    return sample;
}

QString statisticsScriptPath()
{
    return Paths::sharedSupportFolder() + QStringLiteral("/stats.sh");
}

} // namespace qv::RunEnd
