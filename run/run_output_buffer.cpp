/*
 * Decodes a run's two output streams into one ordered list of pieces and holds them until the
 * shell's marker has arrived. Appending decodes, merges and looks for the marker; taking hands
 * over the whole list and restarts the byte count that isFull compares. The public methods take
 * the lock themselves, while append's helper findMarker relies on its caller holding it.
 */
#include "run/run_output_buffer.h"

#include "run/run_command.h"

namespace qv {

RunOutputBuffer::RunOutputBuffer(QStringConverter::Encoding encoding)
    : m_stdoutDecoder(encoding)
    , m_stderrDecoder(encoding)
{
}

void RunOutputBuffer::appendStdout(const QByteArray& data)
{
    append(data, false);
}

void RunOutputBuffer::appendStderr(const QByteArray& data)
{
    append(data, true);
}

void RunOutputBuffer::append(const QByteArray& data, bool isStderr)
{
    QMutexLocker lock(&m_lock);
    m_heldBytes += data.size();
    const QString text = (isStderr ? m_stderrDecoder : m_stdoutDecoder).decode(data);
    // Nothing comes out when the bytes end inside a character; the decoder keeps them for the next
    // read.
    if (text.isEmpty())
        return;
    if (!m_pieces.isEmpty() && m_pieces.last().isStderr == isStderr)
        m_pieces.last().text += text;
    else
        m_pieces.append({ text, isStderr });
    // Looked for as it arrives, not when output is next taken: the reader's limits count from the
    // marker on, and a program that floods before the first look must meet them too.
    if (!isStderr)
        findMarker();
}

// Called with the lock held. Drops everything up to and including the marker once it has arrived.
bool RunOutputBuffer::findMarker()
{
    if (m_sawMarker)
        return true;
    const QString& marker = RunCommand::OutputMarker;
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        if (m_pieces[i].isStderr)
            continue;
        const qsizetype at = m_pieces[i].text.indexOf(marker);
        if (at < 0)
            continue;
        // With pieces "banner" (stderr) and "x<marker>hi" (stdout), the second becomes "hi" and
        // the first is removed, whatever its stream.
        m_pieces[i].text.remove(0, at + marker.size());
        m_pieces.remove(0, i);
        if (m_pieces.first().text.isEmpty())
            m_pieces.removeFirst();
        m_sawMarker = true;
        return true;
    }
    return false;
}

QList<OutputPiece> RunOutputBuffer::take()
{
    QMutexLocker lock(&m_lock);
    if (!findMarker())
        return {};
    m_heldBytes = 0;
    return std::exchange(m_pieces, {});
}

QList<OutputPiece> RunOutputBuffer::takeAtEnd()
{
    QMutexLocker lock(&m_lock);
    findMarker();
    m_heldBytes = 0;
    return std::exchange(m_pieces, {});
}

bool RunOutputBuffer::sawMarker() const
{
    QMutexLocker lock(&m_lock);
    return m_sawMarker;
}

qsizetype RunOutputBuffer::pendingLength() const
{
    QMutexLocker lock(&m_lock);
    qsizetype length = 0;
    for (const OutputPiece& piece : m_pieces)
        length += piece.text.size();
    return length;
}

void RunOutputBuffer::reset(QStringConverter::Encoding encoding)
{
    QMutexLocker lock(&m_lock);
    // New decoders, so that half a character left by the last run cannot spoil the next one's
    // first.
    m_stdoutDecoder = QStringDecoder(encoding);
    m_stderrDecoder = QStringDecoder(encoding);
    m_pieces.clear();
    m_heldBytes = 0;
    m_sawMarker = false;
}

bool RunOutputBuffer::isFull(qint64 limit) const
{
    QMutexLocker lock(&m_lock);
    return m_sawMarker && m_heldBytes >= limit;
}

// The marker stays seen, so output that arrives later is not held back.
void RunOutputBuffer::discard()
{
    QMutexLocker lock(&m_lock);
    m_pieces.clear();
    m_heldBytes = 0;
}

} // namespace qv
