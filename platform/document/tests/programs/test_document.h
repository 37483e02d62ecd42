#pragma once

#include "platform/document/document_base.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace qv {

// A document whose contents are bytes.
class TextDocument : public DocumentBase {
public:
    QByteArray text;
    Result<void> readFromData(const QByteArray& data, const QString&) override
    {
        text = data;
        return {};
    }
    Result<QByteArray> dataOfType(const QString&) const override { return text; }
};

// Version i of what the document helper writes: "version <i>\n" and size letters drawn from seed and i,
// so that a reader can tell which version a file holds and check every byte of it.
inline QByteArray documentContents(int i, int size, quint32 seed)
{
    QByteArray data = "version " + QByteArray::number(i) + '\n';
    const qsizetype header = data.size();
    data.resize(header + size);
    std::uint64_t state = (std::uint64_t(seed) << 32) ^ std::uint64_t(i) ^ 0x9E3779B97F4A7C15ull;
    for (qsizetype k = header; k < data.size(); ++k) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[k] = char('a' + state % 26);
    }
    return data;
}

// The version a file's first line names, or -1.
inline int contentsVersion(const QByteArray& data)
{
    if (!data.startsWith("version "))
        return -1;
    bool ok = false;
    const int version = data.mid(8, data.indexOf('\n') - 8).toInt(&ok);
    return ok ? version : -1;
}

inline QVariantMap restorationState(int i, int size, quint32 seed)
{
    return { { QStringLiteral("version"), i },
        { QStringLiteral("text"), QString::fromLatin1(documentContents(i, size, seed)) } };
}

} // namespace qv
