#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace qv {

class MessageService;
class UserDefaults;

// The message service's two conversations: a message to show once per message id (asked at every
// launch but the first), and whether the running build is a beta (cached per build). Neither blocks
// or reports failures. Main thread only.
class ServerMessages : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString title;
        QString text;
        QStringList buttons; // in order: button1, button2, dismiss, as present
    };
    // Shows the message; answers the index of the button chosen.
    using Presenter = std::function<int(const Message&)>;
    using UrlOpener = std::function<void(const QUrl&)>;
    using Clock = std::function<QDateTime()>;
    using Scheduler = std::function<void(qint64 delayMs, std::function<void()> action)>;

    static constexpr qint64 TrustedAfterSeconds = 7 * 24 * 3600;
    static constexpr qint64 BetaForgottenAfterMs = qint64(3) * 24 * 3600 * 1000;

    ServerMessages(UserDefaults& defaults, MessageService& service, QString buildVersion, QObject* parent = nullptr);

    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    void setUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }

    // Asks for a message; its answer is judged against this launch count.
    void requestMessage(qint64 launches);
    // Shows the message when it passes the tests, at most once per "id".
    void handleMessage(const QJsonObject& message, qint64 launches);

    // Calls the handler (on the main thread, now or later) with the beta answer: 1 or more a beta,
    // 0 not or unknown. One request at a time; time-out 0 uses what is known without asking.
    void checkIfIsBetaRelease(int timeoutMs, std::function<void(int)> handler);
    std::optional<int> cachedBetaCheck() const { return m_betaCheck; }

Q_SIGNALS:
    // A message request ended, whatever its outcome.
    void messageRequestFinished();

private:
    void finishBetaCheck();
    QDateTime now() const;

    UserDefaults& m_defaults;
    MessageService& m_service;
    QString m_version;
    Presenter m_presenter;
    UrlOpener m_opener;
    Clock m_clock;
    Scheduler m_scheduler;
    std::optional<int> m_betaCheck;
    std::optional<QList<std::function<void(int)>>> m_betaHandlers;
};

} // namespace qv
