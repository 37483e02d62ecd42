/*
 * Offers an MD5 helper, a lenient JSON reader and a blocking network request. The reader first
 * parses the whole input and, if that does not give the wanted kind, parses a piece cut out of it.
 * The request runs a local event loop until the reply finishes or a deadline passes. Failures of
 * the last two come back as an Error in the Result.
 */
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
#include <QTimer>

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
        // The count refuses input such as "1, 2", which is valid inside the brackets but is not
        // one value, and empty input, which gives an empty array.
        if (inner.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return wrapped.array().first();
    }
    // Reports the first attempt, whose offset counts from the start of the caller's bytes; in the
    // wrapped text it would be one too high.
    return Error { QStringLiteral("JSON"), int(error.error),
        QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset) };
}

} // namespace

Result<QVariant> JSONObjectOfType(JSONKind kind, const QByteArray& data)
{
    // Arrays and objects are complete documents to Qt's parser; a string needs the wrapping.
    const bool fragments = kind == JSONKind::String;
    Result<QJsonValue> whole = parse(data, fragments);
    if (whole && isKind(*whole, kind))
        return whole->toVariant();

    const char open = kind == JSONKind::Array ? '[' : kind == JSONKind::Dictionary ? '{' : '"';
    const char close = kind == JSONKind::Array ? ']' : kind == JSONKind::Dictionary ? '}' : '"';
    // For a dictionary, 'log {"a":1} done' is cut to '{"a":1}'. A valid document of another kind
    // gets here too: '[{"a":1}]' gives its inner object, while two objects in the array leave a
    // comma between them and fail to parse.
    const qsizetype start = data.indexOf(open);
    const qsizetype end = start < 0 ? -1 : data.lastIndexOf(close);
    // A string's two delimiters are the same character, so a lone quote gives start equal to end
    // and is refused here.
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
    // The limit bounds the whole call: Qt's transfer time-out restarts with every byte that arrives, so a
    // server sending a byte now and then would hold the caller for as long as it liked.
    const std::chrono::milliseconds limit
        = request.transferTimeout() > 0 ? std::chrono::milliseconds(request.transferTimeout()) : timeLimit;
    QNetworkRequest unlimited = request;
    // Zero turns off Qt's own timer, leaving the deadline below as the one limit.
    unlimited.setTransferTimeout(0);
    // Made in the calling thread and served by the local loop, so the thread needs no running
    // event loop of its own.
    QNetworkAccessManager manager;
    QEventLoop loop;
    QNetworkReply* reply = manager.sendCustomRequest(unlimited, method, body);
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        // Set before abort(), which ends the reply with a cancellation error and may emit finished
        // at once; the flag is what lets the result say time-out instead.
        timedOut = true;
        reply->abort();
        loop.quit();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not signal again, and the loop would then wait for
    // the deadline.
    if (!reply->isFinished()) {
        deadline.start(limit);
        // User input is held back, but timers and other events still run, so code on the calling
        // thread can be entered again during the call.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const auto error = reply->error();
    const QString message = reply->errorString();
    // A status such as 404 counts as a network error in Qt, so the body of such an answer is not
    // returned.
    const QByteArray answer = error == QNetworkReply::NoError && !timedOut ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (timedOut)
        return Error { QStringLiteral("URLSession"), int(QNetworkReply::TimeoutError),
            QStringLiteral("The request timed out after %1 ms.").arg(limit.count()) };
    if (error != QNetworkReply::NoError)
        return Error { QStringLiteral("URLSession"), int(error), message };
    return answer;
}

} // namespace qv
