#pragma once

#include "foundation/mutable_utf8_string.h"

#include <memory>
#include <mutex>
#include <optional>

namespace qv {

namespace detail {
class PendingUTF8Copy;
}

// The text of a string at one moment, to be read whole on another thread (an autosave writes it).
//
// Sharing a large edited text with such a reader would make the next edit copy all of it on the editing
// thread. So a large MutableUTF8String that nobody else holds is not shared: the reader copies it, a slice
// at a time, while the string goes on being edited, and each edit first saves the old bytes it
// overwrites. The editing thread waits for at most one slice and copies no more than its edits replace.
// Any other text is simply shared.
//
// The snapshot may be handed to any thread; text() is called on one thread at a time.
class UTF8StringSnapshot {
public:
    // Texts shorter than this are shared: their copy is cheap wherever it happens.
    static constexpr Index DeferredCopyThreshold = 1 << 20;
    static constexpr Index SliceBytes = 256 << 10;

    UTF8StringSnapshot() = default;
    explicit UTF8StringSnapshot(const UTF8String& text)
        : m_text(text)
    {
    }
    // Takes the text of `text` as it is now; it is copied from `deferFrom` bytes on.
    explicit UTF8StringSnapshot(const MutableUTF8String& text, Index deferFrom = DeferredCopyThreshold);

    Index length() const;
    Index utf8Length() const;
    // The text as it was taken, copying what is left of it on the calling thread.
    UTF8String text() const;
    // Copies at most `maximumBytes` more; false once the text is complete (then text() copies nothing).
    bool copySlice(Index maximumBytes = SliceBytes) const;

private:
    UTF8String m_text;
    std::shared_ptr<detail::PendingUTF8Copy> m_copy;
};

// A snapshot that any number of readers on other threads share: the first to ask for the text copies it,
// whatever its size, the others wait for that copy and read it too.
class SharedUTF8StringSnapshot {
public:
    explicit SharedUTF8StringSnapshot(const MutableUTF8String& text)
        : m_snapshot(text, 0)
        , m_length(text.length())
    {
    }
    Index length() const { return m_length; }
    // Any thread.
    const UTF8String& text() const
    {
        std::lock_guard guard(m_lock);
        if (!m_text)
            m_text = m_snapshot.text();
        return *m_text;
    }

private:
    const UTF8StringSnapshot m_snapshot;
    const Index m_length;
    mutable std::mutex m_lock;
    mutable std::optional<UTF8String> m_text;
};

} // namespace qv
