#pragma once

#include <QColor>
#include <QFile>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace qv::bench {

// The process's resident set in MiB, as the system counts it (/proc/self/status); 0 when unreadable.
inline double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// The reference's colouring: C keywords and comments of a line, a QSyntaxHighlighter on QPlainTextEdit.
class KeywordHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;
    QColor keywordColour = Qt::blue;

protected:
    void highlightBlock(const QString& line) override
    {
        QTextCharFormat keyword;
        keyword.setForeground(keywordColour);
        QTextCharFormat comment;
        comment.setForeground(Qt::darkGreen);
        for (const QString& word : { QStringLiteral("int"), QStringLiteral("if"), QStringLiteral("return"),
                 QStringLiteral("for"), QStringLiteral("static") }) {
            for (qsizetype at = line.indexOf(word); at >= 0; at = line.indexOf(word, at + word.size()))
                setFormat(int(at), int(word.size()), keyword);
        }
        if (const qsizetype at = line.indexOf(QLatin1String("/*")); at >= 0)
            setFormat(int(at), int(line.size() - at), comment);
    }
};

} // namespace qv::bench
