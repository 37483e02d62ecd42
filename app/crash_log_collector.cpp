/*
 * Looks for crash reports of this program, asks the user and uploads them to the message service.
 * A pass runs from findAndReportCrashLogs through find to the prompt, and from its upload button
 * to upload and requestBody. The defaults hold the state between passes: the user's remembered
 * answer and the list of paths already dealt with. Once uploading has been agreed to, a newly
 * saved report starts another pass after a delay.
 */
#include "app/crash_log_collector.h"

#include "app/message_service.h"
#include "foundation/crash_report.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace qv {

namespace {

// Names accepted besides those of the running bundle. They serve both as identifiers inside a
// report and as beginnings of its file name.
const QStringList FixedOwnNames = { QStringLiteral("Quorvel"), QStringLiteral("com.ostrel.Quorvel"),
    QStringLiteral("com.ostrel.Quorvel-vantor"), QStringLiteral("com.tamberine.Quorvel"), QStringLiteral("hedrix"),
    QStringLiteral("com.ostrel.Quorvel.hedrix"), QStringLiteral("framlex"),
    QStringLiteral("com.ostrel.Quorvel.framlex"), QStringLiteral("tracolin"),
    QStringLiteral("com.ostrel.Quorvel.tracolin"), QStringLiteral("sorbel"),
    QStringLiteral("com.ostrel.Quorvel.sorbel"), QStringLiteral("wendrak"),
    QStringLiteral("com.ostrel.Quorvel.wendrak") };

// The two titles are also compared with the stored answer in findAndReportCrashLogs, so rewording
// one means that an answer saved under the old wording is no longer recognised.
const QString UploadTitle = QStringLiteral("Upload Crash Reports");
const QString DeclineTitle = QStringLiteral("Don't Upload");
constexpr int UploadTimeoutMs = 10000;

// Joins names into the alternatives of a regular expression. Escaping matters because identifiers
// contain dots: a.b becomes a\.b and no longer matches "axb".
QString escapedAlternatives(const QStringList& names)
{
    QStringList escaped;
    for (const QString& name : names)
        escaped.append(QRegularExpression::escape(name));
    return escaped.join(QLatin1Char('|'));
}

} // namespace

CrashLogCollector::CrashLogCollector(UserDefaults& defaults, MessageService& service, Bundle bundle, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_service(service)
    , m_bundle(std::move(bundle))
{
}

CrashLogCollector::~CrashLogCollector() = default;

CrashLogCollector::Bundle CrashLogCollector::runningBundle()
{
    // The identifier as the program's own reports carry it; the name is the executable's, which
    // starts their file names.
    const QString domain = QCoreApplication::organizationDomain();
    const QString application = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    return { domain.isEmpty() ? application : domain + QLatin1Char('.') + application,
        QFileInfo(QCoreApplication::applicationFilePath()).fileName(), version, version };
}

QStringList CrashLogCollector::ownNames() const
{
    QStringList names;
    for (const QString& name : QStringList { m_bundle.identifier, m_bundle.name } + FixedOwnNames) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// Gives the beginnings by which find recognises a file as possibly ours: each own name and its
// part after the last dot, so x.y.Tool also yields Tool. Empty ones are dropped, since an empty
// prefix would match every file.
QStringList CrashLogCollector::filePrefixes() const
{
    QStringList prefixes;
    for (const QString& name : ownNames()) {
        for (const QString& prefix : { name, name.section(QLatin1Char('.'), -1) }) {
            if (!prefix.isEmpty() && !prefixes.contains(prefix))
                prefixes.append(prefix);
        }
    }
    return prefixes;
}

// Returns the text of matching reports by path. The list in reported is both input and output:
// paths in it are skipped, and files that cannot be read or turn out not to match are added so
// that later passes leave them alone. Matches are not added here; that waits for a finished
// upload.
QMap<QString, QString> CrashLogCollector::find(const QStringList& directories, QStringList& reported) const
{
    const QStringList names = ownNames();
    const QStringList prefixes = filePrefixes();
    QStringList candidates;
    for (const QString& directory : directories) {
        const QDir folder(directory);
        for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString path = folder.filePath(entry);
            const bool own = std::any_of(
                prefixes.begin(), prefixes.end(), [&](const QString& prefix) { return entry.startsWith(prefix); });
            if (own && !reported.contains(path) && !candidates.contains(path))
                candidates.append(path);
        }
    }
    // Descending order fixes which reports are taken when there are more than one pass allows:
    // those with the highest paths.
    std::sort(candidates.begin(), candidates.end(), std::greater<QString>());

    const QRegularExpression identifierTest(QStringLiteral("^Identifier:\\s+(%1)\\s*$").arg(escapedAlternatives(names)),
        QRegularExpression::MultilineOption);
    // The version must stand alone between characters that are neither digits nor dots. For 1.2,
    // "Version: 1.2 (7)" matches, while 11.2 and 1.2.3 do not. The closing character may be the
    // line break itself.
    const QRegularExpression versionTest(
        QStringLiteral("^Version:.*?[^\\d\\.](%1|%2)[^\\d\\.]")
            .arg(QRegularExpression::escape(m_bundle.version), QRegularExpression::escape(m_bundle.shortVersion)),
        QRegularExpression::MultilineOption);

    QMap<QString, QString> found;
    for (const QString& path : candidates) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            reported.append(path);
            continue;
        }
        // A UTF-8 character takes at most four bytes, so this reads enough for MaximumLength
        // characters without loading a huge file whole. The cut below then applies the exact
        // limit.
        QString text = QString::fromUtf8(file.read(qint64(MaximumLength) * 4));
        if (text.size() > MaximumLength)
            text.truncate(MaximumLength);
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
        const QString firstLine = lineEnd < 0 ? text : text.left(lineEnd + 1);
        const QJsonDocument header = QJsonDocument::fromJson(firstLine.toUtf8());
        // A plain-text report's first line does not parse as a JSON object, so it falls through to
        // the two expressions below.
        if (!firstLine.trimmed().isEmpty() && header.isObject()) {
            // The newer format: a JSON header line. Another program's is looked at again next time.
            const QString bundleId = header.object().value(QStringLiteral("bundleID")).toString();
            if (!bundleId.isEmpty() && names.contains(bundleId)) {
                found.insert(path, text);
                // Candidates beyond the cap are neither returned nor listed as reported, so a
                // later pass can still pick them up.
                if (found.size() >= MaximumReportsPerPass)
                    break;
            }
            continue;
        }
        if (identifierTest.match(text).hasMatch() && versionTest.match(text).hasMatch()) {
            found.insert(path, text);
            if (found.size() >= MaximumReportsPerPass)
                break;
        } else {
            reported.append(path);
        }
    }
    return found;
}

// The map is ordered by path, so the texts are sent in that order; the paths themselves are not
// part of the body.
QByteArray CrashLogCollector::requestBody(const QMap<QString, QString>& found) const
{
    QJsonArray crashes;
    for (const QString& text : found)
        crashes.append(text);
    const QJsonObject body { { QStringLiteral("bundleIdentifier"), m_bundle.identifier },
        { QStringLiteral("bundleVersion"), m_bundle.version }, { QStringLiteral("crashes"), crashes } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Runs one pass. It ends early on a remembered refusal, without a service address, or when nothing
// is found. Standard exceptions are logged and go no further, so a failed search does not disturb
// the caller.
void CrashLogCollector::findAndReportCrashLogs(const QStringList& directories, bool async)
{
    try {
        const QString choice = m_defaults.dictionaryForKey(SuppressedAlertsKey).value(ConsentToken).toString();
        if (choice == QLatin1String("Cancel") || choice == DeclineTitle)
            return;
        // Without a service there is nowhere to send reports: nothing is read or asked.
        if (!m_service.requestUrl({}))
            return;
        if (choice == UploadTitle)
            registerForCrashReportNotifications();

        QStringList reported = m_defaults.arrayForKey(ReportedCrashesKey).isEmpty()
            ? QStringList()
            : QVariant(m_defaults.arrayForKey(ReportedCrashesKey)).toStringList();
        // Reports deleted since are forgotten, so that the list does not grow for ever.
        reported.removeIf([](const QString& path) { return !QFileInfo::exists(path); });
        // The caller's folders come first, then the configured defaults, then the folder where the
        // program saves its own reports.
        const QStringList folders = !directories.isEmpty() ? directories
            : !m_defaultDirectories.isEmpty()              ? m_defaultDirectories
                                                           : QStringList { CrashReport::savedCrashReportDirectory() };
        const QMap<QString, QString> found = find(folders, reported);
        // Saved before the user is asked, so that files ruled out by find are not read again
        // whatever the answer. Found reports are missing from the list and come up again unless an
        // upload completes.
        m_defaults.setObject(reported, ReportedCrashesKey);
        if (found.isEmpty())
            return;

        AlertOptions options;
        options.message
            = QStringLiteral("Quorvel crash reports found. Would you like to upload these to help improve Quorvel?");
        // Reports can hold paths and, in exception reasons, pieces of documents: the text says so and
        // names the files so that they can be read first.
        QStringList files;
        for (auto it = found.keyBegin(); it != found.keyEnd(); ++it)
            files.append(QDir::toNativeSeparators(*it));
        options.informativeText
            = QStringLiteral("Your crash reports will be uploaded to %1. They can contain file paths and pieces of the "
                             "text you were editing. You can read them first:\n%2")
                  .arg(m_service.hostName(), files.join(QLatin1Char('\n')));
        options.suppressToken = ConsentToken;
        options.suppressChecked = false;
        options.style = AlertStyle::Informational;
        options.defaults = &m_defaults;
        // The lambda holds its own copies of the reports and the flag, because the choice may be
        // made after this method has returned.
        options.buttons = { { UploadTitle, [this, found, async] { upload(found, async); } }, { DeclineTitle, [] {} } };
        if (m_presenter)
            m_presenter(options);
        else
            Alert::quickMessage(options);
    } catch (const std::exception& e) {
        qCWarning(QuorvelLog) << "Caught exception when looking for crash reports:" << e.what();
    }
}

// Sends the texts as they were read for the prompt; the files are not opened again. Without an
// address it returns before anything is sent or registered.
void CrashLogCollector::upload(const QMap<QString, QString>& found, bool async)
{
    const std::optional<QUrl> url
        = m_service.requestUrl({ { QStringLiteral("action"), QStringLiteral("reportcrash") } });
    if (!url)
        return;
    QNetworkRequest request = m_service.request(*url, UploadTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = m_service.network().post(request, requestBody(found));
    const QStringList paths = found.keys();
    auto finish = [this, reply, paths] {
        reply->deleteLater();
        // Qt numbers connection and proxy errors below ContentAccessDenied. Those count as
        // failures and leave the reports to be offered again, while an error status from the
        // server itself still marks them as reported.
        if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
            qCWarning(QuorvelLog) << "Error: Unable to upload crash files." << reply->errorString();
            Q_EMIT uploadFinished(false);
            return;
        }
        // Read afresh, because the list may have changed while the request was under way.
        QStringList reported = QVariant(m_defaults.arrayForKey(ReportedCrashesKey)).toStringList();
        for (const QString& path : paths) {
            if (!reported.contains(path))
                reported.append(path);
        }
        m_defaults.setObject(reported, ReportedCrashesKey);
        Q_EMIT uploadFinished(true);
    };
    if (async) {
        connect(reply, &QNetworkReply::finished, this, finish);
    } else {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A fallback one second beyond the request's own timeout: 10000 + 1000 ms. It keeps the
        // blocking form from waiting for ever.
        QTimer::singleShot(UploadTimeoutMs + 1000, &loop, &QEventLoop::quit);
        // If the reply has finished already, its signal will not come again and the loop would run
        // until the timer.
        if (!reply->isFinished())
            loop.exec();
        // An aborted reply carries a cancellation error, so finish treats it as a failed upload.
        if (!reply->isFinished())
            reply->abort();
        finish();
    }
    // Reached in both modes; with async the reply may still be outstanding.
    registerForCrashReportNotifications();
}

// Watches for newly saved reports. The flag keeps a second call from adding another observer,
// which matters because both a remembered consent and an upload lead here.
void CrashLogCollector::registerForCrashReportNotifications()
{
    if (m_registered)
        return;
    m_registered = true;
    m_savedObserver = NotificationCenter::defaultCenter().addObserver(
        CrashReport::WasSavedNotification, nullptr, [this](const Notification&) {
            // A report may be saved on another thread. The call is then queued to this object's
            // thread, so the pending flag and the timer are used there alone.
            QMetaObject::invokeMethod(this, [this] {
                // Several reports saved within the delay share one pass.
                if (m_recollectionPending)
                    return;
                m_recollectionPending = true;
                auto pass = [this] {
                    // Cleared before the search, so that a report saved during the pass schedules
                    // another.
                    m_recollectionPending = false;
                    const QStringList own = m_defaultDirectories.isEmpty()
                        ? QStringList { CrashReport::savedCrashReportDirectory() }
                        : m_defaultDirectories;
                    findAndReportCrashLogs(own, true);
                };
                if (m_scheduler)
                    m_scheduler(RecollectionDelayMs, pass);
                else
                    QTimer::singleShot(RecollectionDelayMs, this, pass);
            });
        });
}

} // namespace qv
