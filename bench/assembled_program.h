#pragma once

#include "bench/program_start.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace qv::bench {

// Writes the file whole; false when it could not be.
inline bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A field of /proc/PID/smaps_rollup or status ("Rss:", "Anonymous:", "VmHWM:") in MiB; nothing when
// unreadable.
inline std::optional<double> processMB(qint64 pid, const char* file, const QByteArray& field)
{
    QFile source(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : source.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024;
    return std::nullopt;
}

// A program a benchmark drives from outside (bench/assembled_program/program_driver.cpp): the assembled
// program, started as a user's start starts it in a throw-away home, or the QPlainTextEdit reference, in
// a process of its own. Commands go one a line to its input and answer one line each; keys are timed
// inside it, from the key handed to the window system to the paint that shows it; its memory is read
// from /proc, as the system counts it. On a display (DISPLAY set) it runs there, otherwise offscreen.
class AssembledProgram {
public:
    enum class Kind { Program, PlainTextEdit };

    // Whether the build has the driver (it is built with the end-to-end tests).
    static bool built() { return !driverPath().isEmpty(); }

    explicit AssembledProgram(Kind kind)
    {
        QProcessEnvironment environment = programEnvironment(m_home, true);
        // On a display the program runs there, as a user's does, whatever platform this program uses.
        if (!environment.value(QStringLiteral("DISPLAY")).isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        if (!built()) {
            m_error = QStringLiteral("the program driver was not built");
            return;
        }
        m_process.start(driverPath(),
            kind == Kind::Program ? QStringList { QStringLiteral("--gtest_filter=ProgramDriver.*") }
                                  : QStringList { QStringLiteral("--plain") });
        m_ready = m_process.waitForStarted(60000) && answer(120000) == QLatin1String("ready");
        if (!m_ready)
            m_error = QStringLiteral("the driven program did not start");
    }
    ~AssembledProgram()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    AssembledProgram(const AssembledProgram&) = delete;
    AssembledProgram& operator=(const AssembledProgram&) = delete;

    // Whether it started and said it is ready; the last error otherwise.
    bool ready() const { return m_ready; }
    const QString& error() const { return m_error; }
    qint64 pid() const { return m_process.processId(); }

    // Sends one command and answers its reply (without the "qv-driver " mark); empty when the program
    // ended or did not answer in time, or the reply was an error (error() has it).
    QString command(const QString& line, int timeoutMs = 120000)
    {
        if (!m_ready)
            return {};
        m_process.write(line.toUtf8() + '\n');
        const QString reply = answer(timeoutMs);
        if (reply.startsWith(QLatin1String("error ")) || reply.isEmpty()) {
            m_error = reply.isEmpty() ? QString(QStringLiteral("no answer to: ") + line)
                                      : QString(line + QStringLiteral(": ") + reply.mid(6));
            return {};
        }
        return reply;
    }
    bool ok(const QString& line, int timeoutMs = 120000) { return command(line, timeoutMs) == QLatin1String("ok"); }
    // Opens the file and lets the program settle in its event loop for two seconds.
    bool openAndSettle(const QString& path) { return ok(QStringLiteral("open ") + path) && ok(QStringLiteral("serve 2000")); }

    // Each key's milliseconds from key to the end of the paint that shows it, the keys in the driver's
    // notation ("a", "{", "Backspace"); with `turns`, also to the end of the event loop's turn that painted
    // it. Empty when the command failed. A key no paint showed in five seconds counts as 5000 ms, so that a
    // lost paint shows in the figures.
    std::vector<double> keys(const QStringList& tokens, std::vector<double>* turns = nullptr)
    {
        const QString reply = command(QStringLiteral("keys ") + tokens.join(u' '), 60000 + 6000 * int(tokens.size()));
        if (!reply.startsWith(QLatin1String("ms ")))
            return {};
        std::vector<double> times;
        std::vector<double>* into = &times;
        for (const QString& figure : reply.mid(3).split(u' ', Qt::SkipEmptyParts)) {
            if (figure == QLatin1String("turn")) {
                into = turns;
                if (!into)
                    break;
                continue;
            }
            into->push_back(figure.toDouble() < 0 ? 5000 : figure.toDouble());
        }
        return times;
    }

    // Its resident set and anonymous memory, in MiB; 0 when unreadable.
    double residentMB() const { return processMB(pid(), "smaps_rollup", "Rss:").value_or(0); }
    double anonymousMB() const { return processMB(pid(), "smaps_rollup", "Anonymous:").value_or(0); }

    // The CPU time its main (GUI) thread has used so far, in milliseconds, as the scheduler counts it;
    // nothing when unreadable.
    std::optional<double> mainThreadCpuMs() const
    {
        QFile source(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid()));
        if (!source.open(QIODevice::ReadOnly))
            return std::nullopt;
        bool ok = false;
        const double ns = source.readAll().split(' ').first().toDouble(&ok);
        return ok ? std::optional<double>(ns / 1e6) : std::nullopt;
    }

private:
    static QString driverPath()
    {
#ifdef QV_PROGRAM_DRIVER_PATH
        return QStringLiteral(QV_PROGRAM_DRIVER_PATH);
#else
        return {};
#endif
    }

    QString answer(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("qv-driver "))
                    return QString::fromUtf8(line.mid(10));
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || m_process.state() != QProcess::Running || !m_process.waitForReadyRead(int(left)))
                return {};
        }
    }

    QTemporaryDir m_home;
    QProcess m_process;
    bool m_ready = false;
    QString m_error;
};

} // namespace qv::bench
