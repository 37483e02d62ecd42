#pragma once

#include "syntax/scopes_protocol.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

class ScopedTextStorage;

// A read-only snapshot of a scoped text storage for background threads. It answers the scopes protocol
// from a private copy of the storage, which it takes lazily when it is first queried: on the main thread
// at once, from another thread by asking the main thread (or, while the main thread waits for a parse
// thread, on its own thread under the storage's lock). A text edit gives a shared snapshot that has not
// copied yet its copy before the text changes, so a snapshot always shows the text as it was made.
//
// A copy that still has holes changes when it is queried, so such queries run under the snapshot's lock.
// On a cancelled thread queries answer at once: no match, no enumeration, no copy, and a blank string.
// Any thread.
class ImmutableScopedTextStorage : public ScopesProtocol {
public:
    // A snapshot of the live storage, unresolved; with a parse key only the keys it depends on are copied.
    ImmutableScopedTextStorage(ScopedTextStorage* storage, std::optional<QString> parseKey);
    // A snapshot resolved from the start with the given copy.
    explicit ImmutableScopedTextStorage(std::unique_ptr<ScopedTextStorage> copy);
    ~ImmutableScopedTextStorage() override;

    const TextString& string() const override;
    QStringList scopesKeys() const override;
    std::optional<ScopeSelectorResult> applyScopeSelector(
        const ScopeSelector& selector, Range range, Index ensureFullScopeRangesToLocation) const override;
    using ScopesProtocol::applyScopeSelector;
    void enumerateScopesForKey(const QString& key, QStringView name, Range range, Index ensureFullScopeRangesToLocation,
        const Scopes::ScopeBlock& block) const override;
    using ScopesProtocol::enumerateScopesForKey;
    // A mutable copy of the snapshot's storage; null on a cancelled thread.
    std::unique_ptr<ScopedTextStorage> mutableScopedTextStorageCopy() const;
    // Waits until the snapshot has its copy.
    void blockUntilValid() const;

    bool isResolved() const { return m_resolved; }
    const std::optional<QString>& parseKey() const { return m_parseKey; }

    // Main thread, from a text edit: takes the private copy now if the snapshot has not yet.
    void resolveBeforeEdit();
    // Main thread, from the live storage's destructor before any of its members goes: the snapshot no
    // longer reaches it. Taken under the snapshot's lock, which a thread holds from seeing the live storage
    // to its last use of it, so no thread is left between the two.
    void detachFromLive();

private:
    struct CopyRequest;
    // Makes sure the snapshot has its copy; true when the caller now holds the lock and must call
    // checkNeedsHolesResolved() when done.
    bool block() const;
    bool endBlock() const;
    bool lockIfCopyHasHoles() const;
    void checkNeedsHolesResolved() const;
    void adopt(std::unique_ptr<ScopedTextStorage> copy) const;
    // The copy takes its text (see ScopedTextStorage::scopedTextStorageCopyFromRange), the lock held.
    void takeText() const;
    static void runCopyRequest(CopyRequest& request);

    QPointer<ScopedTextStorage> m_live;
    std::optional<QString> m_parseKey;
    // Guards m_copy, m_resolved, m_storageNeedsHolesResolved, m_length and m_keys.
    mutable std::recursive_mutex m_lock;
    mutable std::unique_ptr<ScopedTextStorage> m_copy;
    mutable std::atomic<bool> m_resolved = false;
    mutable std::atomic<bool> m_storageNeedsHolesResolved = false;
    // The copy has yet to take its text: the first query takes it, on its own thread.
    mutable std::atomic<bool> m_textToTake = false;
    // The text's length and the keys, known on the main thread where the snapshot is made, so that other
    // threads need not read the live storage for them.
    mutable Index m_length = 0;
    mutable QStringList m_keys;
    // What a cancelled thread reads as the text (see string()).
    mutable std::unique_ptr<const TextString> m_blank;
};

} // namespace qv
