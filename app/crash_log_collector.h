#pragma once

#include "controls/alert.h"
#include "platform/observer_token.h"

#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>

namespace qv {

class MessageService;
class UserDefaults;

// Finds the crash reports of this program (those it saved itself for exceptions it caught), asks
// once whether to upload them, and posts the new ones to the message service. A report that was
// uploaded, unreadable, or written by another program or build is remembered in "ReportedCrashes"
// and not read again. After the user agreed, a report saved later leads to another pass 300 s after.
// Main thread only.
class CrashLogCollector : public QObject {
    Q_OBJECT
public:
    inline static const QString ReportedCrashesKey = QStringLiteral("ReportedCrashes");
    inline static const QString ConsentToken = QStringLiteral("AllowReportCrashes");
    static constexpr int MaximumReportsPerPass = 5;
    static constexpr int MaximumLength = 1000000;
    static constexpr int RecollectionDelayMs = 300 * 1000;

    struct Bundle {
        QString identifier;
        QString name;
        QString version;
        QString shortVersion;
    };
    // Shows the consent alert (Alert::quickMessage by default).
    using Presenter = std::function<void(const AlertOptions&)>;
    // Runs the action once after the delay (a single-shot timer by default).
    using Scheduler = std::function<void(int delayMs, std::function<void()> action)>;

    CrashLogCollector(UserDefaults& defaults, MessageService& service, Bundle bundle, QObject* parent = nullptr);
    ~CrashLogCollector() override;

    // The running program's names and versions.
    static Bundle runningBundle();
    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }
    // The program's own crash-report folder unless set.
    void setDefaultDirectories(QStringList directories) { m_defaultDirectories = std::move(directories); }

    // One pass over the folders (none: the default ones). With async false an agreed upload waits for
    // its answer (at most the 10 s time-out).
    void findAndReportCrashLogs(const QStringList& directories = {}, bool async = false);
    void registerForCrashReportNotifications();

    // What a pass finds, without asking or sending: the reports by path; `reported` gains what is not
    // to be read again.
    QMap<QString, QString> find(const QStringList& directories, QStringList& reported) const;
    QStringList ownNames() const;
    QStringList filePrefixes() const;
    QByteArray requestBody(const QMap<QString, QString>& found) const;

Q_SIGNALS:
    // An upload ended (for tests and logs).
    void uploadFinished(bool succeeded);

private:
    void upload(const QMap<QString, QString>& found, bool async);

    UserDefaults& m_defaults;
    MessageService& m_service;
    Bundle m_bundle;
    Presenter m_presenter;
    Scheduler m_scheduler;
    QStringList m_defaultDirectories;
    ObserverToken m_savedObserver;
    bool m_registered = false;
    bool m_recollectionPending = false;
};

} // namespace qv
