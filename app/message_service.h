#pragma once

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qv {

class UserDefaults;

// The message service the program talks to for crash reports, messages and the beta check: an https
// address in the "MessageServiceURL" setting. There is none by default, and then nothing is sent.
class MessageService {
public:
    inline static const QString UrlKey = QStringLiteral("MessageServiceURL");

    explicit MessageService(UserDefaults& defaults);
    ~MessageService();

    // "api.php" on the service with the query; nothing when no https service is set.
    std::optional<QUrl> requestUrl(const QList<std::pair<QString, QString>>& query) const;
    QString hostName() const;
    QNetworkRequest request(const QUrl& url, int timeoutMs) const;
    QNetworkAccessManager& network();
    // Tests: the certificates to trust.
    void setSslConfiguration(const QSslConfiguration& configuration) { m_ssl = configuration; }

private:
    UserDefaults& m_defaults;
    std::optional<QSslConfiguration> m_ssl;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace qv
