#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

namespace qv::bench {

// The environment of the program started in a home of its own: its settings, data and runtime folders
// there (so that it hands nothing over to a program already running), on the offscreen platform without
// a display or session unless `keepDisplay` and there is a display to keep.
inline QProcessEnvironment programEnvironment(const QTemporaryDir& home, bool keepDisplay = false)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!keepDisplay || environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No display or session: the program's socket is the plain "quorvel.socket".
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID" })
            environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* folder : { "CONFIG", "DATA", "CACHE", "STATE" })
        environment.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
            home.filePath(QString::fromLatin1(folder).toLower()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    return environment;
}

// Starts the program and waits until it has ended well: the milliseconds from its start to the monotonic
// time (nanoseconds) it wrote after `marker` on its standard error; nothing when it did not end well or
// did not write it.
inline std::optional<double> startToMarker(
    const QString& program, const QStringList& arguments, const QProcessEnvironment& environment, const QString& marker)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    const qint64 started = QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs();
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    const QRegularExpression time(QRegularExpression::escape(marker) + QStringLiteral(" (\\d+)"));
    const QRegularExpressionMatch match = time.match(QString::fromUtf8(process.readAllStandardError()));
    if (!match.hasMatch())
        return std::nullopt;
    return double(match.captured(1).toLongLong() - started) / 1e6;
}

} // namespace qv::bench
