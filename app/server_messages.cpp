/*
 * Talks to the message service about two things: a message to show the user and whether this build
 * is a beta. Each request is answered in its reply's finished handler, so callers do not wait. The
 * user defaults keep what must survive a restart: the ids already shown and the last beta answer
 * with its build. Within a run, m_betaCheck holds the answer and m_betaHandlers the callers still
 * waiting for it. The presenter, opener, clock and scheduler replace the built-in behaviour when
 * set.
 */
#include "app/server_messages.h"

#include "app/message_service.h"
#include "platform/user_defaults.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>

namespace qv {

namespace {

// The three keys belong together: the stored answer and first-seen date count only while the
// stored version equals the running one.
const QString LastVersionKey = QStringLiteral("LastBetaCheckVersion");
const QString LastCheckKey = QStringLiteral("LastBetaCheck");
const QString FirstSeenKey = QStringLiteral("LastBetaCheckVersionFirstSeenDate");
constexpr int MessageTimeoutMs = 30000;

int showMessage(const ServerMessages::Message& message)
{
    QMessageBox box;
    box.setText(message.title);
    box.setInformativeText(message.text);
    QList<QAbstractButton*> buttons;
    for (const QString& title : message.buttons)
        buttons.append(box.addButton(title, QMessageBox::AcceptRole));
    if (buttons.isEmpty())
        box.addButton(QMessageBox::Ok);
    box.exec();
    // Gives -1 when the clicked button is not one of the message's own, as with the fallback OK;
    // handleMessage then opens nothing.
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace

ServerMessages::ServerMessages(UserDefaults& defaults, MessageService& service, QString buildVersion, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_service(service)
    , m_version(std::move(buildVersion))
{
}

QDateTime ServerMessages::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// Without an address no request starts, and messageRequestFinished is not emitted.
void ServerMessages::requestMessage(qint64 launches)
{
    const std::optional<QUrl> url = m_service.requestUrl({ { QStringLiteral("action"), QStringLiteral("message") } });
    if (!url)
        return;
    QNetworkReply* reply = m_service.network().get(m_service.request(*url, MessageTimeoutMs));
    connect(reply, &QNetworkReply::finished, this, [this, reply, launches] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError) {
            const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
            if (answer.isObject())
                handleMessage(answer.object(), launches);
        }
        // Comes after handleMessage returns, so with the built-in box it is emitted once the user
        // has closed it.
        Q_EMIT messageRequestFinished();
    });
}

void ServerMessages::handleMessage(const QJsonObject& message, qint64 launches)
{
    // Marked as seen only once shown: a message waiting for more launches is shown when they come.
    const bool hasId = message.contains(QStringLiteral("id"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    // An id that is neither string nor number is wrapped in an array, since a JSON document holds
    // only an array or object at its top: true gives "[true]".
    const QString idText = id.isString() ? id.toString()
        : id.isDouble()                  ? QString::number(id.toDouble())
                        : QString::fromUtf8(QJsonDocument(QJsonArray { id }).toJson(QJsonDocument::Compact));
    const QString seenKey = QStringLiteral("MessageDisplayed %1").arg(idText);
    if (hasId && m_defaults.boolForKey(seenKey))
        return;
    const QString title = message.value(QStringLiteral("title")).toString();
    if (title.isEmpty())
        return;
    // A minimum of 5 holds the message back at 4 launches and lets it pass at 5.
    if (message.contains(QStringLiteral("min_launches"))
        && message.value(QStringLiteral("min_launches")).toInteger() > launches)
        return;

    Message shown { title, message.value(QStringLiteral("message")).toString(), {} };
    // Runs parallel to the link buttons at the front of shown.buttons. The dismiss button comes
    // last and has no entry: with one link and a dismiss button, choice 0 opens the link and
    // choice 1 is past the end.
    QList<QString> urls;
    for (const char* key : { "button1", "button2" }) {
        const QJsonObject button = message.value(QLatin1String(key)).toObject();
        const QString buttonTitle = button.value(QStringLiteral("title")).toString();
        if (!buttonTitle.isEmpty()) {
            shown.buttons.append(buttonTitle);
            urls.append(button.value(QStringLiteral("url")).toString());
        }
    }
    const QString dismiss = message.value(QStringLiteral("dismiss")).toString();
    if (!dismiss.isEmpty())
        shown.buttons.append(dismiss);
    // Recorded before presenting, because the box runs its own event loop: a second answer with
    // the same id arriving meanwhile is turned away above. A message without an id is never
    // recorded and can appear again.
    if (hasId)
        m_defaults.setBool(true, seenKey);

    const int chosen = m_presenter ? m_presenter(shown) : showMessage(shown);
    // Each link button opens its own address; only https addresses are opened.
    if (chosen < 0 || chosen >= urls.size())
        return;
    // Strict parsing rejects a malformed address instead of repairing it. A button without an
    // address has an empty one, which is invalid too.
    const QUrl url(urls[chosen], QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return;
    if (m_opener)
        m_opener(url);
    else
        QDesktopServices::openUrl(url);
}

void ServerMessages::checkIfIsBetaRelease(int timeoutMs, std::function<void(int)> handler)
{
    if (m_betaCheck && timeoutMs != 0) {
        handler(*m_betaCheck);
        return;
    }
    // An engaged list means a check is under way. Later callers join it and get the same answer,
    // and their own time-out is not used.
    if (m_betaHandlers) {
        m_betaHandlers->append(std::move(handler));
        return;
    }
    m_betaHandlers = QList<std::function<void(int)>> { std::move(handler) };
    const QVariant stored = m_defaults.objectForKey(LastCheckKey);
    const QDateTime firstSeen = m_defaults.objectForKey(FirstSeenKey).toDateTime();
    // A stored 0 is believed without asking only for this same build, first seen more than 604800
    // seconds ago: 8 days pass, 6 do not. isValid() is needed because a missing value would also
    // convert to 0. A stored beta answer is asked about again.
    if (m_defaults.stringForKey(LastVersionKey) == m_version && stored.isValid() && stored.toInt() == 0
        && firstSeen.isValid() && firstSeen.secsTo(now()) > TrustedAfterSeconds)
        m_betaCheck = 0;
    const std::optional<QUrl> url = m_service.requestUrl(
        { { QStringLiteral("action"), QStringLiteral("betacheck") }, { QStringLiteral("version"), m_version } });
    if (m_betaCheck || !url) {
        finishBetaCheck();
        return;
    }
    QNetworkReply* reply = m_service.network().get(m_service.request(*url, timeoutMs > 0 ? timeoutMs : 10000));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Connection and proxy errors have codes below ContentAccessDenied. An answer stored for
        // this build then stands in; without one, m_betaCheck stays empty, the callers get 0 and a
        // later call can ask again.
        if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
            if (m_defaults.stringForKey(LastVersionKey) == m_version && m_defaults.objectForKey(LastCheckKey).isValid())
                m_betaCheck = m_defaults.objectForKey(LastCheckKey).toInt();
            finishBetaCheck();
            return;
        }
        const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
        const QJsonValue beta = answer.object().value(QStringLiteral("beta"));
        m_betaCheck = beta.isDouble() ? beta.toInt() : 0;
        // A beta answer is dropped from memory after three days, so a program left running asks
        // again; a 0 is kept for the run. A custom scheduler must not run the action once this
        // object is gone.
        if (*m_betaCheck > 0) {
            auto forget = [this] { m_betaCheck.reset(); };
            if (m_scheduler)
                m_scheduler(BetaForgottenAfterMs, forget);
            else
                QTimer::singleShot(std::chrono::milliseconds(BetaForgottenAfterMs), this, forget);
        }
        // Must be read before the version is stored below, or it would always be false. The date
        // is written only for a new version, so the seven days count from the build's first
        // answer, not its latest.
        const bool newVersion = m_defaults.stringForKey(LastVersionKey) != m_version;
        m_defaults.setObject(m_version, LastVersionKey);
        m_defaults.setInteger(*m_betaCheck, LastCheckKey);
        if (newVersion)
            m_defaults.setObject(now(), FirstSeenKey);
        finishBetaCheck();
    });
}

// The list is taken out and reset before any handler runs, so a handler that calls
// checkIfIsBetaRelease again does not append to the list being walked.
void ServerMessages::finishBetaCheck()
{
    const QList<std::function<void(int)>> handlers = m_betaHandlers.value_or(QList<std::function<void(int)>> {});
    m_betaHandlers.reset();
    for (const std::function<void(int)>& handler : handlers)
        handler(m_betaCheck.value_or(0));
}

} // namespace qv
