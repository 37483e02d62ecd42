#pragma once

// A copy of an edited storage's bytes, taken a slice at a time on another thread while the owner goes on
// editing. Internal to foundation/.

#include "foundation/detail/utf8_string_data.h"
#include "foundation/utf8_string.h"

#include <QByteArray>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace qv::detail {

// The text of a storage at the moment the copy was asked for. What is not copied yet is a list of runs
// of that old text, each at its current place in the storage: an edit first saves the old bytes it is
// about to overwrite and then moves the runs after it by its change in length. So the owner never waits
// for more than one slice, and pays for no more bytes than its edits replace.
//
// The owner changes the place or the value of its bytes only while holding `lock` (through
// UTF8StringData::OwnerLock); the reader copies a slice while holding it.
class PendingUTF8Copy {
public:
    PendingUTF8Copy(UTF8StringData& source, Index utf16Length);

    std::mutex lock;

    // ---- The owner's side, `lock` held ----
    bool finished() const { return m_finished; }
    // The bytes [from, from + count) of the source become `replacementLength` others.
    void beforeReplace(Index from, Index count, Index replacementLength);
    // The source storage goes away: the copy keeps its bytes, which nobody changes any more.
    void takeOver(UTF8StringData& source);

    // ---- The reader's side (takes `lock`) ----
    // Copies at most `maximumBytes` bytes more; false once the copy is complete.
    bool copySlice(Index maximumBytes);
    Index utf8Length() const { return m_utf8Length; }
    Index utf16Length() const { return m_utf16Length; }
    // The copy, once copySlice() has answered false.
    const UTF8String& result() const { return m_result; }

private:
    struct Run {
        Index oldStart; // in the text as it was
        Index length;
        Index currentStart; // in the source as it is now
    };
    // The source's bytes [from, from + count) as they are now, to `out`.
    void read(Index from, Index count, char* out) const;

    UTF8StringData* m_source;
    // The bytes and gap of a source that went away.
    QByteArray m_orphanBytes;
    Index m_orphanGapStart = 0;
    Index m_orphanGapLength = 0;

    const Index m_utf8Length;
    const Index m_utf16Length;
    std::deque<Run> m_runs;
    // Old bytes the owner saved before overwriting them: (old offset, bytes).
    std::vector<std::pair<Index, QByteArray>> m_saved;
    QByteArray m_copy; // the reader's
    UTF8String m_result;
    bool m_finished = false;
};

} // namespace qv::detail
