#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringDecoder>

namespace qv {

// A stretch of a run's output for the console: its text and the stream it came from.
struct OutputPiece {
    QString text;
    bool isStderr = false;

    // The console scope the text is shown with.
    QString scopeName() const { return isStderr ? QStringLiteral("console.stderr") : QStringLiteral("console.stdout"); }
    friend bool operator==(const OutputPiece&, const OutputPiece&) = default;
};

// Output of a run between the process thread that receives it and the main thread that shows it. Each
// stream has its own decoder, so a character split across two reads decodes whole; pieces keep their
// arrival order, and consecutive pieces of one stream merge. Nothing before the shell's output marker is
// the program's: it is held back until the marker is seen, and handed out only at the run's end when the
// marker never came (a shell that failed to start shows its error that way).
class RunOutputBuffer {
public:
    explicit RunOutputBuffer(QStringConverter::Encoding encoding = QStringConverter::Utf8);

    // Any thread.
    void appendStdout(const QByteArray& data);
    void appendStderr(const QByteArray& data);

    // What can be shown now; empty while the marker has not been seen.
    QList<OutputPiece> take();
    // Everything left, with what never reached the marker.
    QList<OutputPiece> takeAtEnd();

    bool sawMarker() const;
    // Characters held, shown or not yet.
    qsizetype pendingLength() const;
    // Whether the bytes received since output was last taken reach `limit`, once the marker has been
    // seen (before it only the shell speaks, and it says little).
    bool isFull(qint64 limit) const;
    // Drops everything held and forgets the marker; `encoding` for the next run.
    void reset(QStringConverter::Encoding encoding);
    // Drops everything held (output the user chose not to see).
    void discard();

private:
    void append(const QByteArray& data, bool isStderr);
    bool findMarker();

    mutable QMutex m_lock;
    QStringDecoder m_stdoutDecoder;
    QStringDecoder m_stderrDecoder;
    QList<OutputPiece> m_pieces;
    qint64 m_heldBytes = 0;
    bool m_sawMarker = false;
};

} // namespace qv
