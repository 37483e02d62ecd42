/*
 * Copies a large text a slice at a time while its owner goes on editing it. The runs list the
 * stretches not yet copied, each with its place in the old text and its place in the current one.
 * copySlice takes bytes from the first run; beforeReplace must be called before the bytes change,
 * since it saves what the edit overwrites and shifts or splits the runs. takeOver lets the copy
 * finish without the owner. Once no run is left, the saved pieces are laid over the copy and the
 * result is made. beforeReplace and takeOver take no lock of their own.
 */
#include "foundation/utf8_string_snapshot.h"

#include "foundation/detail/pending_utf8_copy.h"
#include "platform/large_buffer.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace detail {

PendingUTF8Copy::PendingUTF8Copy(UTF8StringData& source, Index utf16Length)
    : m_source(&source)
    , m_utf8Length(source.utf8Length())
    , m_utf16Length(utf16Length)
{
    if (m_utf8Length > 0)
        m_runs.push_back({ 0, m_utf8Length, 0 });
}

void PendingUTF8Copy::read(Index from, Index count, char* out) const
{
    const char* bytes = m_source ? m_source->bytes.constData() : m_orphanBytes.constData();
    const Index gapStart = m_source ? m_source->gapStart : m_orphanGapStart;
    const Index gapLength = m_source ? m_source->gapLength : m_orphanGapLength;
    // Offsets count text bytes without the gap, so a read may straddle it. With from 4, count 6,
    // gapStart 7 and gapLength 100, three bytes come from offset 4 and three from offset 107.
    const Index beforeGap = std::clamp<Index>(gapStart - from, 0, count);
    if (beforeGap > 0)
        std::memcpy(out, bytes + from, std::size_t(beforeGap));
    if (count > beforeGap)
        std::memcpy(out + beforeGap, bytes + from + beforeGap + gapLength, std::size_t(count - beforeGap));
}

void PendingUTF8Copy::beforeReplace(Index from, Index count, Index replacementLength)
{
    const Index end = from + count;
    const Index delta = replacementLength - count;
    std::size_t i = 0;
    while (i < m_runs.size()) {
        Run& run = m_runs[i];
        const Index runEnd = run.currentStart + run.length;
        if (runEnd <= from) {
            ++i;
            continue;
        }
        if (run.currentStart >= end) {
            run.currentStart += delta;
            ++i;
            continue;
        }
        // The edit begins or ends inside the run: what it overwrites is saved, what follows it moves.
        const Index savedStart = std::max(run.currentStart, from);
        const Index savedEnd = std::min(runEnd, end);
        if (savedEnd > savedStart) {
            QByteArray saved(savedEnd - savedStart, Qt::Uninitialized);
            read(savedStart, saved.size(), saved.data());
            m_saved.emplace_back(run.oldStart + (savedStart - run.currentStart), std::move(saved));
        }
        // A run of 10 bytes at 0, edited at 3 with 2 bytes replaced by 5, keeps its first 3 bytes,
        // saves old bytes 3 and 4, and leaves a run of 5 with old start 5 and current start 8. A
        // length of zero or less means that nothing follows the edit.
        const Run after { run.oldStart + (end - run.currentStart), runEnd - end, end + delta };
        if (run.currentStart < from) {
            run.length = from - run.currentStart;
            ++i;
            // The new run already has its shifted position, so the index steps past it; visiting
            // it again would shift it twice.
            if (after.length > 0)
                m_runs.insert(m_runs.begin() + std::ptrdiff_t(i++), after);
        } else if (after.length > 0) {
            run = after;
            ++i;
        } else {
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
        }
    }
}

void PendingUTF8Copy::takeOver(UTF8StringData& source)
{
    m_orphanBytes = source.bytes; // shared with any other copy under way; nobody changes them now
    // The runs still hold positions in the current text, so the gap must be kept along with the
    // bytes.
    m_orphanGapStart = source.gapStart;
    m_orphanGapLength = source.gapLength;
    m_source = nullptr;
}

bool PendingUTF8Copy::copySlice(Index maximumBytes)
{
    if (m_finished)
        return false;
    if (m_copy.isNull() && m_utf8Length > 0) {
        // Its pages are faulted in here, outside the lock, so that a slice holds the owner up only for
        // the copy itself.
        m_copy = uninitializedLargeBytes(m_utf8Length);
        char* p = m_copy.data();
        for (Index i = 0; i < m_utf8Length; i += 4096)
            p[i] = 0;
    }
    std::unique_lock guard(lock);
    if (m_runs.empty()) {
        // The saved pieces and the copied runs together cover the old text, so the order in which
        // they arrived does not matter.
        for (const auto& [at, bytes] : m_saved)
            std::memcpy(m_copy.data() + at, bytes.constData(), std::size_t(bytes.size()));
        m_saved.clear();
        m_finished = true;
        m_source = nullptr;
        // Moved to a local so that, if this is the last holder, the large storage is freed after
        // the unlock.
        QByteArray orphan = std::move(m_orphanBytes);
        guard.unlock();
        m_result = UTF8String::fromUtf8(std::move(m_copy), m_utf16Length);
        return false;
    }
    Run& run = m_runs.front();
    // At least one byte is copied even for a limit of zero, or the loop in text() would never end.
    const Index count = std::min(run.length, std::max<Index>(maximumBytes, 1));
    read(run.currentStart, count, m_copy.data() + run.oldStart);
    run.oldStart += count;
    run.currentStart += count;
    run.length -= count;
    if (run.length == 0)
        m_runs.pop_front();
    // True even when that was the last run: the next call finds no runs, builds the result and
    // returns false.
    return true;
}

} // namespace detail

UTF8StringSnapshot::UTF8StringSnapshot(const MutableUTF8String& text, Index deferFrom)
{
    detail::UTF8StringData* data = text.d.data();
    // Storage that others hold is copied by the next edit anyway; bytes that are not the storage's own
    // (raw data, or shared as a QByteArray) could change or go with their owner.
    const bool defer = text.utf8Length() > 0 && text.utf8Length() >= deferFrom && data->ref.loadAcquire() == 1
        && data->bytes.isDetached();
    if (!defer) {
        m_text = text;
        return;
    }
    m_copy = std::make_shared<detail::PendingUTF8Copy>(*data, text.length());
    data->pendingCopies.push_back(m_copy);
}

Index UTF8StringSnapshot::length() const
{
    return m_copy ? m_copy->utf16Length() : m_text.length();
}

Index UTF8StringSnapshot::utf8Length() const
{
    return m_copy ? m_copy->utf8Length() : m_text.utf8Length();
}

bool UTF8StringSnapshot::copySlice(Index maximumBytes) const
{
    return m_copy && m_copy->copySlice(maximumBytes);
}

UTF8String UTF8StringSnapshot::text() const
{
    if (!m_copy)
        return m_text;
    while (m_copy->copySlice(SliceBytes)) {
    }
    return m_copy->result();
}

} // namespace qv
