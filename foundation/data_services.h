#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <chrono>

class QNetworkRequest;

namespace qv {

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
QString md5(const QByteArray& data);

enum class JSONKind { Array = 0, Dictionary = 1, String = 2 };

// The JSON value of the wanted kind in `data`. When the whole input is not such a value (a script
// that prints log lines around its answer), the text from the first opening to the last closing
// character of the kind is parsed instead, whatever it then holds. Errors have the domain "JSON".
Result<QVariant> JSONObjectOfType(JSONKind kind, const QByteArray& data);

// How long a blocking request may take, from the start to the last byte, when the request sets no
// transfer time-out of its own (which then bounds the whole call the same way).
inline constexpr std::chrono::milliseconds DataTaskTimeLimit { 60'000 };

// Sends the request with the method ("GET", "POST", ...) and body, and blocks the calling thread until
// it completes: the body of the answer, or the network error; a call that passes its limit ends with
// QNetworkReply::TimeoutError. A request without its own transfer time-out gets `timeLimit`. Any thread with or without a Qt event loop may call it.
Result<QByteArray> synchronousDataTask(const QNetworkRequest& request, const QByteArray& method = "GET",
    const QByteArray& body = {}, std::chrono::milliseconds timeLimit = DataTaskTimeLimit);

} // namespace qv
