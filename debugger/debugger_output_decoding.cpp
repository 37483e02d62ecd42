#include "debugger/debugger_output_decoding.h"

#include <QStringDecoder>

namespace qv {

namespace {

// Whether the bytes hold at least one complete, well-formed multi-byte UTF-8 sequence.
bool hasMultiByteUtf8Sequence(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char lead = data[i];
        int continuation = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            continuation = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            continuation = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            continuation = 3;
        else
            continue;
        if (i + continuation >= size)
            return false;
        bool ok = true;
        for (int k = 1; k <= continuation; ++k)
            ok = ok && (data[i + k] & 0xC0) == 0x80;
        if (ok)
            return true;
    }
    return false;
}

} // namespace

QString decodeDebuggerOutput(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError() || hasMultiByteUtf8Sequence(bytes))
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace qv
