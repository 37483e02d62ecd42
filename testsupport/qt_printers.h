#pragma once

// Readable gtest output for Qt values: a failed EXPECT_EQ shows the values, not their bytes.

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << "QByteArray(\"" << b.toHex(' ').toStdString() << "\")";
}

inline void PrintTo(const QVariant& v, std::ostream* os)
{
    QString text;
    QDebug(&text).nospace() << v;
    *os << text.toStdString();
}
