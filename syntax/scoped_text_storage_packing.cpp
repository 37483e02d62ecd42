#include "syntax/scoped_text_storage.h"

#include "platform/freed_memory.h"
#include "platform/input_pause.h"
#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace qv {

namespace {

// How long the person's input and the storage's changes and attribute reads must have paused before a
// slice runs: packing is work for a pause.
constexpr int PackDelay = 1000;
// The chunks a slice looks at between checks of its time, and the time it may take.
constexpr std::size_t ChunksAtOnce = 8;
constexpr qint64 SliceMilliseconds = 4;
// A pass looks at each chunk once, and a chunk that no reader reached for this many passes in a row is
// packed: the chunks the keys of a person's editing read stay unpacked between the keys, and what is
// packed is what a pause of a few seconds left alone. Soon, since a large file's scopes take most of its
// memory while they are objects, and the first read of a packed chunk unpacks it in microseconds.
constexpr int UnreadPassesToPack = 2;
// Passes in a row that neither packed a chunk nor counted an unread look for one end the work until the
// next change or read; more of them when a copy for another thread shared chunks, which it lets go of
// when its reader is done.
constexpr int FruitlessPassesToStop = 3;
constexpr int SharedPassesToStop = 60;

} // namespace

void ScopedTextStorage::schedulePacking()
{
    if (length() < LargeTextLength || !QCoreApplication::instance() || !isMainThread())
        return;
    if (!m_packTimer) {
        m_packTimer = std::make_unique<QTimer>();
        m_packTimer->setSingleShot(true);
        QObject::connect(m_packTimer.get(), &QTimer::timeout, this, [this] { packScopesSlice(); });
    }
    m_fruitlessPackPasses = 0;
    m_sincePackingAsked.start();
    if (!m_packTimer->isActive())
        m_packTimer->start(PackDelay);
}

void ScopedTextStorage::packScopesSlice()
{
    if (length() < LargeTextLength)
        return;
    const qint64 quiet = std::min(millisecondsSinceInput(), m_sincePackingAsked.elapsed());
    // The text's last parse is let go of only here or by a later background pass, which may never come.
    const bool parsing = dropFinishedParseThreads() || (m_resolvesHolesInBackground && hasBackgroundWork())
        || std::any_of(m_scopesInfo.begin(), m_scopesInfo.end(), [](const ScopesInfoPtr& info) { return info->thread(); });
    if (quiet < PackDelay || parsing || m_editingCounter > 0) {
        m_packTimer->start(int(quiet < PackDelay ? PackDelay - quiet : PackDelay));
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (m_packKey < m_scopesInfo.size() && slice.elapsed() < SliceMilliseconds) {
        m_packChunk = m_scopesInfo[m_packKey]->scopes().packUnreadScopes(m_packChunk, ChunksAtOnce, UnreadPassesToPack,
                                                                                  m_packedThisPass);
        if (m_packChunk == 0)
            ++m_packKey;
    }
    if (m_packKey < m_scopesInfo.size()) {
        // The rest of the pass after the events that came meanwhile.
        m_packTimer->start(0);
        return;
    }
    m_packKey = 0;
    const Scopes::PackingTally pass = std::exchange(m_packedThisPass, {});
    if (pass.packed > 0)
        returnFreedMemorySoon();
    if (pass.packed > 0 || pass.counted > 0)
        m_fruitlessPackPasses = 0;
    else if (++m_fruitlessPackPasses >= (pass.shared > 0 ? SharedPassesToStop : FruitlessPassesToStop))
        return;
    m_packTimer->start(PackDelay);
}

} // namespace qv
