/*
 * Turns a caught exception or a bare call stack into a text report and stores it as a file.
 * saveCrashReportWithException works out a description and a stack,
 * saveCrashReportWithCallStackSymbols drops repeats, crashReportWithInfo builds and masks the
 * text, and saveCrashReport applies the rate limit, prunes the folder, writes the file and posts
 * the notification. What was reported, when, and the clock in use live in one process-wide State
 * whose parts have separate mutexes. A step that fails or declines gives false, or an empty text
 * that saveCrashReport turns into false.
 */
#include "foundation/crash_report.h"

#include "foundation/data_services.h"
#include "foundation/string_lines.h"
#include "platform/call_stack.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>
#include <QUuid>

#include <cstdlib>
#include <cxxabi.h>
#include <deque>
#include <link.h>
#include <typeinfo>
#include <unistd.h>

namespace qv {

namespace {

constexpr int MaxReportsPerMinute = 5;
constexpr int KeptReports = 20;

// The locks are separate so that looking up a repeat does not wait for the rate limit. The one
// nesting is savesMutex, then clockMutex, because saveCrashReport calls now() while it holds the
// first; taking them the other way round could deadlock.
struct State {
    QMutex reportedMutex; // guards reported
    QSet<QString> reported;
    QMutex savesMutex; // guards saves
    std::deque<QDateTime> saves;
    QMutex clockMutex; // guards clock
    std::function<QDateTime()> clock;
};

// Made on first use, so reports work even during static initialisation. Its address also serves as
// the sender of WasSavedNotification.
State& state()
{
    static State s;
    return s;
}

// The replacement clock runs with clockMutex held, so it must not call now() or
// setClockForTesting: the mutex is not recursive and the thread would block itself.
QDateTime now()
{
    State& s = state();
    QMutexLocker lock(&s.clockMutex);
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

// Read from the kernel's link rather than from QCoreApplication, so it needs no application
// object.
QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString processName()
{
    return QFileInfo(executablePath()).fileName();
}

// Domain and name joined by a dot: "example.org" and "viewer" give "example.org.viewer". Without a
// domain the name stands alone.
QString bundleIdentifier()
{
    const QString domain = QCoreApplication::organizationDomain();
    const QString name
        = QCoreApplication::applicationName().isEmpty() ? processName() : QCoreApplication::applicationName();
    return domain.isEmpty() ? name : domain + QLatin1Char('.') + name;
}

// The home folder and the user's name must not leave the machine in a report.
QString masked(QString text)
{
    // The home folder goes first because its path usually contains the user's name: with the name
    // replaced earlier, "/data/ann" would have become "/data/USER" and the folder would no longer
    // be found. A home of "/" is left alone, since replacing it would rewrite every slash in the
    // report.
    const QString home = QDir::homePath();
    if (home.size() > 1)
        text.replace(home, QStringLiteral("/home/USER"));
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    // Whole words only, so that a user called "al" does not change "also" or "signal". The name is
    // escaped because it may hold characters that mean something in a pattern, such as a dot.
    if (!user.isEmpty() && user != QLatin1String("USER"))
        text.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(user))),
            QStringLiteral("USER"));
    return text;
}

// The address at which the main program was loaded, in hexadecimal; "0x0" when no entry matches.
QString loadAddress()
{
    struct Search {
        QByteArray path;
        quintptr address = 0;
    } search { QFile::encodeName(executablePath()), 0 };
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            // The main program is the first object, listed with an empty name.
            const bool isMain = !info->dlpi_name || !*info->dlpi_name || s->path == info->dlpi_name;
            if (isMain) {
                s->address = info->dlpi_addr;
                // A non-zero result ends the walk, so the libraries that follow cannot overwrite
                // the address.
                return 1;
            }
            return 0;
        },
        &search);
    return QStringLiteral("0x") + QString::number(search.address, 16);
}

// A random identifier made once per installation; never derived from the machine.
QString anonymousIdentifier()
{
    // The initialiser runs once per process, and threads arriving meanwhile wait for it, so two of
    // them cannot write different identifiers.
    static QString identifier = [] {
        const QString path = Paths::supportFolder() + QStringLiteral("/AnonymousIdentifier");
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.read(64).trimmed();
        // Covers a missing, unreadable or blank file. If the new value cannot be saved, it still
        // serves for this run and the next run makes another.
        if (bytes.isEmpty()) {
            bytes = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            QSaveFile out(path);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(bytes);
                out.commit();
            }
        }
        // Hashing brings whatever the file holds to 32 digits, which the cuts of 8, 4, 4, 4 and 12
        // use up exactly.
        const QString hex = md5(bytes).toUpper();
        return QStringLiteral("%1-%2-%3-%4-%5")
            .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12));
    }();
    return identifier;
}

// The key with its colon is padded to 23 columns so that the values line up: "Path: " has 6
// characters and gets 17 blanks. A longer key is not cut.
QString headerLine(const QString& key, const QString& value)
{
    return QString(key + QStringLiteral(": ")).leftJustified(23) + singleLineString(value) + QLatin1Char('\n');
}

// Puts the bundle identifier in place of the program's name in the image column, and the load
// address in place of the name where it stands as the symbol. Lines of other images do not match
// the pattern and stay as they are.
QStringList rewrittenStack(QStringList lines, const QString& address)
{
    // Deep recursion can give huge stacks, so the middle is dropped: of 1200 lines, the first 400
    // and the last 100 remain.
    if (lines.size() > 500)
        lines = lines.mid(0, 400) + lines.mid(lines.size() - 100);
    // The group does not capture, so the image name stays capture 1 and the symbol capture 2 in
    // the pattern below.
    const QString names
        = QStringLiteral("(?:%1|%2)")
              .arg(QRegularExpression::escape(processName()), QRegularExpression::escape(bundleIdentifier()));
    const QRegularExpression pattern(QStringLiteral("^\\d+\\s+(%1)\\s+0x[0-9a-f]+\\s+(\\b%1\\b)?").arg(names));
    const QString identifier = bundleIdentifier();
    for (QString& line : lines) {
        const QRegularExpressionMatch m = pattern.match(line);
        if (!m.hasMatch())
            continue;
        // The later capture is replaced first: changing the image name before it would shift the
        // line and make the offset of capture 2 wrong.
        if (m.capturedLength(2) > 0 && !address.isEmpty())
            line.replace(m.capturedStart(2), m.capturedLength(2), address);
        const qsizetype imageLength = m.capturedLength(1);
        line.replace(m.capturedStart(1), imageLength, identifier);
        // Keep the columns: take back blanks after the longer name while there are two of them.
        qsizetype removed = 0;
        const qsizetype after = m.capturedStart(1) + identifier.size();
        // With a name 6 characters longer, 9 blanks after it shrink to 3, while 3 blanks shrink to
        // 1: the columns then shift, but the fields stay apart.
        while (identifier.size() - imageLength > removed && line.mid(after, 2) == QLatin1String("  ")) {
            line.remove(after, 1);
            ++removed;
        }
    }
    return lines;
}

} // namespace

TracedException::TracedException(QString name, QString reason)
    : m_name(std::move(name))
    , m_reason(std::move(reason))
{
    // Kept as a member because what() hands out a pointer into these bytes, which must live as
    // long as the exception.
    m_what = (m_name + QStringLiteral(": ") + m_reason).toUtf8();
}

namespace CrashReport {

QString savedCrashReportDirectory()
{
    return Paths::supportFolder() + QStringLiteral("/CrashReports");
}

// The time runs from year to second with fixed widths, so for one process name alphabetical order
// is also order of age. The pruning in saveCrashReport depends on this.
QString crashReportFilename()
{
    return QStringLiteral("%1_%2.crash").arg(processName(), now().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
}

QString crashReportWithInfo(const QString& info, const QStringList& callStackSymbols)
{
    try {
        const QString path = executablePath();
        const QString address = loadAddress();
        const QString shortVersion = QCoreApplication::applicationVersion();
        QString text;
        text += headerLine(QStringLiteral("Process"), QStringLiteral("%1 [%2]").arg(processName()).arg(::getpid()));
        text += headerLine(QStringLiteral("Path"), path);
        text += headerLine(QStringLiteral("Identifier"), bundleIdentifier());
        if (!shortVersion.isEmpty())
            text += headerLine(QStringLiteral("Version"), shortVersion);
        text += headerLine(QStringLiteral("Code Type"), QSysInfo::currentCpuArchitecture());
        text += QLatin1Char('\n');
        text += headerLine(QStringLiteral("Date/Time"), now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz t")));
        text += headerLine(
            QStringLiteral("OS Version"), QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion());
        text += headerLine(QStringLiteral("Anonymous UUID"), anonymousIdentifier());
        if (!info.isEmpty())
            text += QStringLiteral("\nApplication Specific Information:\n") + info + QStringLiteral("\n\n");
        if (!callStackSymbols.isEmpty()) {
            text += QStringLiteral("\nThread 0 Crashed:\n");
            for (const QString& line : rewrittenStack(callStackSymbols, address))
                text += line + QLatin1Char('\n');
            text += QLatin1Char('\n');
        }
        text += QStringLiteral("Binary Images:\n");
        // The four values are filled in by a single call, so a percent sign in the path is not
        // taken for a placeholder.
        text += QStringLiteral("\t\t\t\t%1 -        %1 +%2 (%3) <00000000-0000-0000-0000-000000000000> %4\n")
                    .arg(address, bundleIdentifier(), shortVersion, path);
        // Masking comes last and covers the whole text, including the info and the stack. Text
        // added after this point would go out unmasked.
        return masked(text);
    } catch (const std::exception& e) {
        qCWarning(QuorvelLog, "Caught CrashReport exception: %s", e.what());
        return {};
    }
}

bool saveCrashReport(const QString& report)
{
    if (report.isEmpty())
        return false;
    State& s = state();
    {
        QMutexLocker lock(&s.savesMutex);
        const QDateTime time = now();
        // Drops times more than 60 seconds old, so the limit applies to a sliding minute: after
        // five saves within ten seconds, the sixth waits until the first is over a minute old.
        while (!s.saves.empty() && s.saves.front() < time.addSecs(-60))
            s.saves.pop_front();
        if (s.saves.size() >= MaxReportsPerMinute)
            return false;
        // The slot is taken before anything is written, so a save that fails later still counts
        // towards the limit.
        s.saves.push_back(time);
    }
    const QString folder = savedCrashReportDirectory();
    QDir dir(folder);
    if (dir.exists()) {
        QStringList names
            = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // Names are sorted, so the front holds the oldest: with 23 entries the first 3 go. The
        // list shrinks even when a deletion fails, so the loop ends.
        while (names.size() > KeptReports) {
            const QString victim = dir.filePath(names.takeFirst());
            // QFile::remove does not delete folders, so an entry that is one is removed with its
            // contents.
            if (!QFile::remove(victim))
                QDir(victim).removeRecursively();
        }
    } else if (!QDir().mkpath(folder)) {
        return false;
    }
    QString name = crashReportFilename();
    // File names resolve to seconds, so a second report within the same second gets a random
    // number instead of replacing the first.
    if (dir.exists(name))
        name = QFileInfo(name).completeBaseName()
            + QStringLiteral("-%1.crash").arg(QRandomGenerator::global()->generate());
    // QSaveFile puts the file in place at commit(), so a failed write leaves no half report under
    // the final name.
    QSaveFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(report.toUtf8()) < 0 || !file.commit()) {
        qCWarning(QuorvelLog, "Could not write crash report %s: %s", qPrintable(file.fileName()),
            qPrintable(file.errorString()));
        return false;
    }
    // Posted with no lock of State held, so an observer may save a report itself without a
    // deadlock.
    NotificationCenter::defaultCenter().post(
        WasSavedNotification, &state(), { { QStringLiteral("path"), dir.filePath(name) } });
    return true;
}

bool saveCrashReportWithCallStackSymbols(const QStringList& callStackSymbols, const QString& info)
{
    try {
        const QString text = info.isEmpty() ? QStringLiteral("No error information available.") : info;
        // Built from the information and the stack, without the time, so that the same failure
        // later in the run gives the same key.
        const QString key = text + QLatin1Char('\n') + callStackSymbols.join(QLatin1Char('\n'));
        State& s = state();
        {
            QMutexLocker lock(&s.reportedMutex);
            if (s.reported.contains(key))
                return false;
            // Checked and stored under one lock, so of two threads with the same failure one goes
            // on. The key stays even if the save is then refused or fails, and the report is not
            // tried again in this run.
            s.reported.insert(key);
        }
        return saveCrashReport(crashReportWithInfo(text, callStackSymbols));
    } catch (const std::exception& e) {
        qCWarning(QuorvelLog, "Caught CrashReport exception: %s", e.what());
        return false;
    }
}

bool saveCrashReportWithException(const std::exception& exception, const QString& catchInfo)
{
    QString info;
    QStringList stack;
    if (const auto* traced = dynamic_cast<const TracedException*>(&exception)) {
        info = traced->name() + QStringLiteral(": ") + traced->reason();
    } else {
        const auto* site = dynamic_cast<const ThrowSite*>(&exception);
        // A throw site may name the standard type it stands for, which reads better than its own.
        // Otherwise typeid on the reference gives the exception's dynamic type.
        const std::type_info& type = site && site->standardType() ? *site->standardType() : typeid(exception);
        int status = 0;
        // Makes "St16invalid_argument" into "std::invalid_argument"; on failure the raw name is
        // used. The buffer comes from malloc, hence std::free, which accepts null.
        char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        info = QString::fromLatin1(status == 0 && readable ? readable : type.name()) + QStringLiteral(": ")
            + QString::fromUtf8(exception.what());
        std::free(readable);
    }
    // The project's exceptions carry the stack where they were thrown; for others the catcher's is all
    // there is.
    if (const auto* site = dynamic_cast<const ThrowSite*>(&exception))
        stack = site->callStack();
    else
        stack = captureCallStack(1);
    // This becomes part of the key for repeats, so the same exception caught in two places gives
    // two reports.
    if (!catchInfo.isEmpty())
        info += QStringLiteral("\nCaught in: ") + catchInfo;
    return saveCrashReportWithCallStackSymbols(stack, info);
}

// An empty function brings back the real clock.
void setClockForTesting(std::function<QDateTime()> clock)
{
    State& s = state();
    QMutexLocker lock(&s.clockMutex);
    s.clock = std::move(clock);
}

// The locks are taken one after the other, not nested. The clock set for testing stays in place.
void resetForTesting()
{
    State& s = state();
    {
        QMutexLocker lock(&s.reportedMutex);
        s.reported.clear();
    }
    QMutexLocker lock(&s.savesMutex);
    s.saves.clear();
}

} // namespace CrashReport

} // namespace qv
