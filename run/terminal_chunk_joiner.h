#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qv {

// Joins chunks of terminal output so that nothing is cut in two: the bytes of one UTF-8 character and a
// control sequence split across two chunks wait for the next chunk. What is held back is bounded (a
// few bytes, and at most one control sequence of the longest length the terminal processing reads), so
// a stream that never finishes its sequence still shows it, as text, once it grows past the bound.
// One joiner per output stream; main thread (or the one thread that owns the stream).
class TerminalChunkJoiner {
public:
    // Decodes the bytes (invalid UTF-8 becomes U+FFFD) and returns the text that is ready.
    QString takeBytes(QByteArrayView bytes);
    // Returns the held-back text followed by `text`, less a control sequence cut at its end.
    QString take(const QString& text);
    // Everything still held back, as text (the end of the stream).
    QString flush();
    bool hasPending() const { return !m_pending.isEmpty() || !m_pendingBytes.isEmpty(); }
    void reset();

private:
    QByteArray m_pendingBytes;
    QString m_pending;
};

} // namespace qv
