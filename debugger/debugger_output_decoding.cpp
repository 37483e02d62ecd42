#include "debugger/debugger_output_decoding.h"

#include <QStringDecoder>

namespace qv {

namespace {

// The length of the well-formed UTF-8 sequence of two or more bytes at `i`, or 0. Well-formed as the
// decoder takes it: no overlong form, no surrogate, nothing above U+10FFFF.
int multiByteSequenceLength(const unsigned char* data, qsizetype size, qsizetype i)
{
    const unsigned char lead = data[i];
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > size || data[i + 1] < low || data[i + 1] > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if ((data[i + k] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// Whether the bytes read better as Latin-1 than as UTF-8: more of their non-ASCII bytes stand outside a
// well-formed UTF-8 sequence than there are such sequences.
bool readsAsLatin1(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype sequences = 0, strays = 0;
    for (qsizetype i = 0; i < size;) {
        if (data[i] < 0x80) {
            ++i;
        } else if (const int length = multiByteSequenceLength(data, size, i)) {
            ++sequences;
            i += length;
        } else {
            ++strays;
            ++i;
        }
    }
    return strays > sequences;
}

} // namespace

QString decodeDebuggerOutput(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError() || !readsAsLatin1(bytes))
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace qv
