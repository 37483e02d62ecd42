#pragma once

#include <QColor>
#include <QFile>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace qv::bench {

// A memory figure of the process's /proc/self/status ("VmRSS:", "VmHWM:", ...) in MiB; 0 when unreadable.
inline double statusMB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// The process's resident set in MiB, as the system counts it.
inline double residentMB()
{
    return statusMB("VmRSS:");
}

// The most the process has held resident since the last resetPeakResident() (or its start), in MiB: a
// peak between two samples counts too.
inline double peakResidentMB()
{
    return statusMB("VmHWM:");
}

// Starts the peak over at what the process holds now; false when the system does not allow it.
inline bool resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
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
