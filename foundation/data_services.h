#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

class QNetworkRequest;

namespace qv {

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
QString md5(const QByteArray& data);

enum class JSONKind { Array = 0, Dictionary = 1, String = 2 };

// The JSON value of the wanted kind in `data`. When the whole input is not such a value (a script
// that prints log lines around its answer), the text from the first opening to the last closing
// character of the kind is parsed instead, whatever it then holds. Errors have the domain "JSON".
Result<QVariant> JSONObjectOfType(JSONKind kind, const QByteArray& data);

// Sends the request and blocks the calling thread until it completes: the body, or the network
// error. The request's own transfer time-out is the only time limit. Any thread with or without a
// Qt event loop may call it.
Result<QByteArray> synchronousDataTask(const QNetworkRequest& request);

} // namespace qv
