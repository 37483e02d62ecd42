#pragma once

#include "platform/range.h"
#include "syntax/detail/interned_scope_path.h"
#include "syntax/detail/slab_pool.h"
#include "syntax/grammar_pattern.h"

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace qv {

class Scope;
class ScopeName;
class ScopesEditedRangeInfo;
namespace detail {
class PackedScopes;
}
using ScopesEditedRangeInfoPtr = QExplicitlySharedDataPointer<ScopesEditedRangeInfo>;

// Shared ownership of a scope, with the interface of std::shared_ptr that the code uses. The count lives
// in the scope itself: a large file has well over a million scopes, and a separate count block with two
// pointers per array slot costs more than the scope's own fields. For the same reason the scope is named
// by its 32-bit handle in the pool's arena rather than by a pointer (a pointer under the address sanitizer,
// whose blocks have no handles).
class ScopePtr {
public:
    using element_type = Scope;

    constexpr ScopePtr() noexcept = default;
    constexpr ScopePtr(std::nullptr_t) noexcept { }
    ScopePtr(const ScopePtr& other) noexcept : m_scope(other.m_scope) { retain(); }
    ScopePtr(ScopePtr&& other) noexcept : m_scope(std::exchange(other.m_scope, Stored())) { }
    ScopePtr& operator=(const ScopePtr& other) noexcept
    {
        ScopePtr(other).swap(*this);
        return *this;
    }
    ScopePtr& operator=(ScopePtr&& other) noexcept
    {
        ScopePtr(std::move(other)).swap(*this);
        return *this;
    }
    ~ScopePtr() { release(); }

    Scope* get() const noexcept { return resolve(m_scope); }
    Scope& operator*() const noexcept { return *get(); }
    Scope* operator->() const noexcept { return get(); }
    explicit operator bool() const noexcept { return m_scope != Stored(); }
    void reset() noexcept { ScopePtr().swap(*this); }
    void swap(ScopePtr& other) noexcept { std::swap(m_scope, other.m_scope); }
    long use_count() const noexcept;

    friend bool operator==(const ScopePtr& a, const ScopePtr& b) noexcept { return a.m_scope == b.m_scope; }
    friend bool operator==(const ScopePtr& a, std::nullptr_t) noexcept { return !a; }
    // In address order, as pointers would be: handles grow with the address.
    friend std::strong_ordering operator<=>(const ScopePtr& a, const ScopePtr& b) noexcept
    {
        return std::compare_three_way()(a.m_scope, b.m_scope);
    }

private:
    friend class Scope;
#ifdef QV_SLAB_POOL_USES_HEAP
    using Stored = Scope*;
    static Scope* resolve(Stored scope) noexcept { return scope; }
    static Stored store(Scope* scope) noexcept { return scope; }
#else
    using Stored = std::uint32_t;
    static Scope* resolve(Stored handle) noexcept { return static_cast<Scope*>(detail::SlabPool::arenaBlock(handle)); }
    static Stored store(Scope* scope) noexcept { return detail::SlabPool::arenaHandle(scope); }
#endif
    // Takes over the reference a new scope is made with.
    explicit ScopePtr(Scope* adopted) noexcept : m_scope(store(adopted)) { }
    inline void retain() const noexcept;
    inline void release() noexcept;

    Stored m_scope = Stored();
};

// Names of enclosing scopes, outermost first (ScopeNameList): the scopes that have the same name and
// ancestry share one interned record of both.

// One named region of a text: a grammar rule's match or begin/end region, or a manual scope that a client
// added (a token, a lint mark, console output). It knows its name, its range (UTF-16 units), the names of
// its enclosing scopes and, for grammar scopes, the rule state a later incremental parse resumes with.
//
// The range follows later edits lazily: a scope in a collection shares the collection's edit log and
// applies the entries it has not yet applied whenever its range is read. Scopes are shared between a
// collection and its copies for background readers, so reading the range is thread-safe; the other
// setters are used while the scope is built, before it is shared.
class Scope {
    struct Private;

public:
    // Creation: grammar scopes by the parser, manual scopes by clients.
    static ScopePtr scopeWithName(const ScopeName* name, Range range, const ScopeNameList& ancestors);
    // The same with the name and ancestry already interned (see InternedScopePath::childWithName).
    static ScopePtr scopeWithPath(const detail::InternedScopePath* path, Range range) { return makeScope(path, range); }
    // The same following a log from its current end, as setEditedRangeInfo would make it; made for a
    // collection's new element (Scopes::addScopeWithPath), before anything else can see it.
    static ScopePtr scopeWithPathInLog(
        const detail::InternedScopePath* path, Range range, const ScopesEditedRangeInfoPtr& log);
    // A manual scope: the name is interned (empty text for a null string), no ancestors.
    static ScopePtr manualScopeWithName(QStringView name, Range range, std::uint16_t policy);
    // A detached copy: the current range (pending edits applied), the same name, ancestors, cached path,
    // rule state and flags; no edit log.
    ScopePtr copy() const;

    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();
    // Scopes come from a pool of equal blocks (no heap header each); any thread may free one.
    static void* operator new(std::size_t size);
    static void operator delete(void* scope) noexcept;
    // Deletes the scope whose last reference went: out of line, which keeps the releases that inline it
    // small, and keeps the compiler from taking an arena handle's block for a pointer into a static.
    static void destroy(Scope* scope) noexcept;

    const ScopeName* name() const { return path()->name(); }
    void setName(const ScopeName* name);

    // -- Range and the edit log --

    // The range brought up to date with the edit log.
    Range range() const;
    // Stores the range as it stands, without touching the applied-entry index.
    void setRange(Range range);

    struct RangeState {
        Range range;
        ScopesEditedRangeInfo* editedRangeInfo = nullptr; // null when the scope has no log
        std::uint32_t appliedEdits = 0; // the index of the first entry not applied
    };
    // Brings the range up to date and reports it with the log and the applied index. With
    // lockEditedRangeInfo (and a log), the log's lock is taken after the scope's own lock and is left
    // held: the caller unlocks it.
    RangeState rangeState(bool lockEditedRangeInfo) const;

    ScopesEditedRangeInfoPtr editedRangeInfo() const;
    // Applies the old log's pending entries, then follows the new log from its current end: entries made
    // before the scope joined never apply to it.
    void setEditedRangeInfo(const ScopesEditedRangeInfoPtr& info);
    // The first log entry not yet applied.
    std::uint32_t lastEdit() const;
    void setLastEdit(std::uint32_t lastEdit);
    // Makes the scope ignore entry `index` and every later one (0: no bound).
    void setDiscardedEdit(std::uint32_t index);

    // -- Names and paths --

    // The list stays valid for the life of the process, whatever later happens to the scope.
    const ScopeNameList& ancestors() const { return path()->ancestors(); }
    void setAncestors(const ScopeNameList& ancestors);
    // The scope path: the ancestors' names that do not begin with "!", then the scope's own name, joined
    // by single spaces (UTF-8). Shared by every scope with the same name and ancestry.
    QByteArray selectorString() const { return path()->selectorString(); }
    // Equal for scopes of the same name and ancestry, for the life of the process, and for no others: a
    // key for answers that depend only on the scope path.
    const void* pathKey() const { return path(); }
    // The scope path of a name under the given ancestors.
    static QByteArray scopePath(const ScopeName* name, const ScopeNameList& ancestors);
    Index depth() const { return ancestors().size(); }
    // The depth less the ancestors that are the unnamed-match name "!u".
    Index depthExcludingUnnamedMatchName() const { return path()->depthExcludingUnnamedMatchName(); }

    bool matchesScopePrefix(QStringView prefix) const;
    // True when the name equals the prefix, or begins with it followed by ".", or begins with a prefix
    // that ends with ".".
    static bool scopeNameMatchesScopePrefix(QStringView name, QStringView prefix);
    // Whether the scope path matches the simple selector, and with which rank (0 when it does not).
    static bool scopeStringMatchesSelector(
        std::string_view scopePath, std::string_view selector, std::uint16_t* rank = nullptr);

    // -- Rule state (grammar scopes) and client data (manual scopes) --

    std::shared_ptr<GrammarPattern> pattern() const;
    void setPattern(std::shared_ptr<GrammarPattern> pattern);
    std::shared_ptr<GrammarPatternArray> subpatterns() const;
    void setSubpatterns(std::shared_ptr<GrammarPatternArray> patterns);
    // The contained rules of the rule that opened the scope.
    std::shared_ptr<GrammarPatternArray> containedPatterns() const;
    // The texts the begin match of a grammar scope captured.
    std::shared_ptr<const StringCaptures> captures() const;
    void setCaptures(std::shared_ptr<const StringCaptures> captures);
    // Takes the source's rule state, captured texts and client data as they stand, sharing them.
    void shareRuleStateOf(const Scope& source);
    QVariant userInfo() const;
    void setUserInfo(const QVariant& userInfo);
    // Non-zero for the root scope of a grammar.
    std::uint16_t rootScopeRank() const;
    void setRootScopeRank(std::uint16_t rank);
    // Where "\G" matches inside the scope; NoAnchor when nowhere.
    static constexpr std::uint16_t NoAnchor = 0xFFFF;
    std::uint16_t gAnchorLocation() const;
    void setGAnchorLocation(std::uint16_t location);

    std::uint16_t mutationPolicy() const;
    void setMutationPolicy(std::uint16_t policy);

    bool isManualScope() const { return flags() & ManualScope; }
    bool isUnclosed() const { return flags() & Unclosed; }
    void setUnclosed(bool on) { setFlag(Unclosed, on); }
    bool endMatchIsStartOfLine() const { return flags() & EndMatchIsStartOfLine; }
    void setEndMatchIsStartOfLine(bool on) { setFlag(EndMatchIsStartOfLine, on); }
    bool isWord() const { return flags() & IsWord; }
    void setIsWord(bool on) { setFlag(IsWord, on); }

    // -- Comparison and description --

    // Sort numbers of the names, then current locations, then depth.
    static std::weak_ordering sortOrder(const Scope& a, const Scope& b);
    static std::weak_ordering depthOrder(const Scope& a, const Scope& b);
    // Current location; then the longer first; then depth; then the names' texts.
    static std::weak_ordering descriptionOrder(const Scope& a, const Scope& b);
    // The receiver's stored range (pending edits not applied) against the other's current range:
    // location ascending, the longer first on equal locations.
    std::weak_ordering compareRanges(const Scope& other) const;
    bool isEqualToScope(const Scope& other) const;

    QString description() const;
    QString fullDescription() const;

private:
    friend class ScopePtr;
    friend class detail::PackedScopes;
    // ManualScope to IsWord describe the scope and go with its copies. The discard bits say whether a
    // discard bound stops the scope following the log (see setDiscardedEdit): DiscardAtApplied, nothing
    // more applies; DiscardAside, a bound beyond the applied entries is kept aside (rare). They change
    // only under the range lock.
    enum Flag : std::uint8_t {
        ManualScope = 1,
        Unclosed = 2,
        EndMatchIsStartOfLine = 4,
        IsWord = 8,
        DiscardAtApplied = 16,
        DiscardAside = 32,
    };
    static constexpr std::uint8_t CopiedFlags = ManualScope | Unclosed | EndMatchIsStartOfLine | IsWord;
    static constexpr int FlagBits = 8;

    Scope(const detail::InternedScopePath* path, Range range);
    static ScopePtr makeScope(const detail::InternedScopePath* path, Range range);
    const detail::InternedScopePath* path() const
    {
        return detail::InternedScopePath::fromHandle(m_pathAndFlags.load(std::memory_order_acquire) >> FlagBits);
    }
    void setPath(const detail::InternedScopePath* path);
    std::uint8_t flags() const { return std::uint8_t(m_pathAndFlags.load(std::memory_order_acquire)); }
    void setFlag(Flag flag, bool on)
    {
        if (on)
            m_pathAndFlags.fetch_or(flag, std::memory_order_acq_rel);
        else
            m_pathAndFlags.fetch_and(~std::uint32_t(flag), std::memory_order_acq_rel);
    }
    Range catchUpLocked() const;
    // catchUpLocked's rarer cases, for a scope behind the log's `count` entries: a discard bound, a range
    // kept aside.
    Range catchUpPendingLocked(Range range, const ScopesEditedRangeInfo& log, std::uint64_t count) const;
    ScopesEditedRangeInfo* logLocked() const;
    std::uint32_t discardBoundLocked() const;
    // Sets the discard bits (0, DiscardAtApplied or DiscardAside with the bound kept aside).
    void setDiscardLocked(std::uint8_t discard, std::uint32_t asideBound) const;
    // Gives up the reference to a log that a handle stood for.
    static void releaseLog(std::uint32_t handle);
    Range storedRangeLocked() const;
    void storeRangeLocked(Range range) const;
    const Private* extraRecord() const;
    Private& extra();
    // Holds the record of the handle (0: none) instead of the present one.
    void setExtra(std::uint32_t handle);
    static void retainExtra(std::uint32_t handle, int times = 1);
    static void releaseExtra(std::uint32_t handle);

    // The fields a packed scope keeps (see PackedScopes).
    struct PackedFields {
        std::uint32_t pathAndFlags = 0;
        std::uint32_t location = 0;
        std::uint32_t length = 0;
        std::uint32_t extra = 0;
    };
    // Brings the range up to date and gives the fields, when the scope follows the log (none for null) to
    // its `count` entries with no discard bound and its range is of 32-bit parts; false otherwise.
    bool packedFields(const ScopesEditedRangeInfo* log, std::uint64_t count, PackedFields& fields) const;
    // A scope of the fields that follows the log from the entry `appliedEdits` on. It holds no reference
    // to the log or the rule state record yet: the caller adds them before anything else can see it.
    static ScopePtr unpacked(const PackedFields& fields, ScopesEditedRangeInfo* log, std::uint32_t appliedEdits);
    explicit Scope(const PackedFields& fields);

    // A large file has well over a million scopes, so every field counts: the range lock is one of a
    // shared set of locks (see scope.cpp), the range is kept in 32-bit halves (a range that does not fit
    // is kept aside), records are named by 32-bit handles rather than pointers, and state only some
    // scopes have (rule state, \G anchor, root rank, mutation policy, client data) is in the extra record,
    // which scopes share.
    //
    // The interned path's handle above the flags, in one word: name and ancestors change only on the
    // owner's thread while copies may be read elsewhere, and an atomic handle of an immutable record
    // keeps readers safe without a lock.
    std::atomic<std::uint32_t> m_pathAndFlags;
    mutable std::uint32_t m_location = 0; // m_location and m_length: the range, under the range lock
    mutable std::uint32_t m_length = 0;
    // The edit log (a handle holding a reference to it; 0: none) and the first entry not yet applied,
    // both under the range lock.
    std::uint32_t m_log = 0;
    mutable std::uint32_t m_appliedEdits = 0;
    // The extra record's handle, holding a reference to it (0: none): made on first need, shared with
    // other scopes and copied before a change while shared.
    std::uint32_t m_extra = 0;
    mutable std::atomic<std::uint32_t> m_references{1}; // see ScopePtr
};

inline void ScopePtr::retain() const noexcept
{
    if (Scope* scope = get())
        scope->m_references.fetch_add(1, std::memory_order_relaxed);
}

inline void ScopePtr::release() noexcept
{
    Scope* scope = get();
    if (scope && scope->m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Scope::destroy(scope);
}

inline long ScopePtr::use_count() const noexcept
{
    const Scope* scope = get();
    return scope ? long(scope->m_references.load(std::memory_order_relaxed)) : 0;
}

inline std::size_t qHash(const ScopePtr& scope, std::size_t seed = 0) noexcept
{
    return ::qHash(scope.get(), seed);
}

} // namespace qv

template<>
struct std::hash<qv::ScopePtr> {
    std::size_t operator()(const qv::ScopePtr& scope) const noexcept { return std::hash<qv::Scope*>()(scope.get()); }
};

// A scope pointer is a plain handle: collections of scopes move them with memmove when they insert or
// remove in the middle, which matters for the half-million-element arrays of large files.
Q_DECLARE_TYPEINFO(qv::ScopePtr, Q_RELOCATABLE_TYPE);
