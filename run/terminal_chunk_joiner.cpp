#include "run/terminal_chunk_joiner.h"

#include "run/detail/terminal_sequence.h"
#include "run/terminal_output.h"

#include <algorithm>

namespace qv {

namespace {

// Length of an unfinished UTF-8 character at the end of `bytes` (0 to 3).
qsizetype incompleteCharacterLength(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const qsizetype needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

} // namespace

QString TerminalChunkJoiner::takeBytes(QByteArrayView bytes)
{
    m_pendingBytes.append(bytes.data(), bytes.size());
    const qsizetype tail = incompleteCharacterLength(m_pendingBytes);
    const QString text = QString::fromUtf8(m_pendingBytes.constData(), m_pendingBytes.size() - tail);
    m_pendingBytes.remove(0, m_pendingBytes.size() - tail);
    return take(text);
}

QString TerminalChunkJoiner::take(const QString& text)
{
    QString joined = m_pending.isEmpty() ? text : m_pending + text;
    const Index tail = detail::incompleteSequenceTailLength(joined, kMaxTerminalSequenceLength);
    m_pending = joined.right(tail);
    joined.chop(tail);
    return joined;
}

QString TerminalChunkJoiner::flush()
{
    // The start of a character that never finished shows as U+FFFD.
    QString rest = m_pending + QString::fromUtf8(m_pendingBytes);
    m_pendingBytes.clear();
    m_pending.clear();
    return rest;
}

void TerminalChunkJoiner::reset()
{
    m_pendingBytes.clear();
    m_pending.clear();
}

} // namespace qv
