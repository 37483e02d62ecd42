#include "foundation/data_services.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qv {

QString md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

namespace {

bool isKind(const QJsonValue& value, JSONKind kind)
{
    switch (kind) {
    case JSONKind::Array:
        return value.isArray();
    case JSONKind::Dictionary:
        return value.isObject();
    case JSONKind::String:
        return value.isString();
    }
    return false;
}

// Qt's document parser only takes arrays and objects; a bare value is parsed inside an array.
Result<QJsonValue> parse(const QByteArray& bytes, bool allowFragments)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError)
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    if (allowFragments) {
        QJsonParseError inner;
        QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &inner);
        if (inner.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return wrapped.array().first();
    }
    return Error { QStringLiteral("JSON"), int(error.error),
        QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset) };
}

} // namespace

Result<QVariant> JSONObjectOfType(JSONKind kind, const QByteArray& data)
{
    const bool fragments = kind == JSONKind::String;
    Result<QJsonValue> whole = parse(data, fragments);
    if (whole && isKind(*whole, kind))
        return whole->toVariant();

    const char open = kind == JSONKind::Array ? '[' : kind == JSONKind::Dictionary ? '{' : '"';
    const char close = kind == JSONKind::Array ? ']' : kind == JSONKind::Dictionary ? '}' : '"';
    const qsizetype start = data.indexOf(open);
    const qsizetype end = start < 0 ? -1 : data.lastIndexOf(close);
    if (start < 0 || end <= start)
        return Error { QStringLiteral("JSON"), 3840, QStringLiteral("No value.") };
    Result<QJsonValue> cut = parse(data.mid(start, end - start + 1), fragments);
    if (!cut)
        return cut.error();
    return cut->toVariant();
}

Result<QByteArray> synchronousDataTask(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body,
    std::chrono::milliseconds timeLimit)
{
    QNetworkAccessManager manager;
    QEventLoop loop;
    QNetworkRequest limited = request;
    if (limited.transferTimeout() <= 0)
        limited.setTransferTimeout(int(timeLimit.count()));
    QNetworkReply* reply = manager.sendCustomRequest(limited, method, body);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const QByteArray answer = reply->readAll();
    const auto error = reply->error();
    const QString message = reply->errorString();
    reply->deleteLater();
    if (error != QNetworkReply::NoError)
        return Error { QStringLiteral("URLSession"), int(error), message };
    return answer;
}

} // namespace qv
