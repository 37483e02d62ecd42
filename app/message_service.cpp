/*
 * Builds https requests to one service whose address is read from the settings on each call, so a
 * changed setting counts at once. requestUrl() gives the address, request() adds the timeout and
 * any TLS configuration, and network() supplies the manager to send it with.
 */
#include "app/message_service.h"

#include "platform/user_defaults.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>

namespace qv {

MessageService::MessageService(UserDefaults& defaults)
    : m_defaults(defaults)
{
}

MessageService::~MessageService() = default;

std::optional<QUrl> MessageService::requestUrl(const QList<std::pair<QString, QString>>& query) const
{
    QUrl url(m_defaults.stringForKey(UrlKey));
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // A path of /base becomes /base/api.php and an empty path /api.php; a query stored in the
    // setting is replaced below.
    url.setPath(path + QStringLiteral("api.php"));
    QUrlQuery items;
    for (const auto& [key, value] : query)
        items.addQueryItem(key, value);
    url.setQuery(items);
    return url;
}

QString MessageService::hostName() const
{
    return QUrl(m_defaults.stringForKey(UrlKey)).host();
}

QNetworkRequest MessageService::request(const QUrl& url, int timeoutMs) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);
    return request;
}

QNetworkAccessManager& MessageService::network()
{
    // Made on first use, on the thread that uses it (the main thread).
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

} // namespace qv
