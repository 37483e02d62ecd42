#pragma once

#include <QFile>
#include <QString>

namespace qv {

// Whether a process of that id is still there; a zombie counts as gone, as it has ended.
inline bool processIsAlive(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = status.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

} // namespace qv
