/*
 * Keeps each scope, a named and nested range of text, in one small pool block and moves whatever
 * few scopes need out of it. The name and ancestors are one interned path handle sharing a word
 * with the flags, the rule state is a copy-on-write record reached by handle, and very large
 * ranges and pending discard bounds sit in side tables keyed by the scope's address. A scope can
 * follow an edit log: its stored range is right as of m_appliedEdits, and reading it applies the
 * later entries and stores the result. Functions ending in Locked need the scope's range lock
 * held, or a scope no other thread can see yet.
 */
#include "syntax/scope.h"

#include "syntax/detail/handle_table.h"
#include "syntax/detail/slab_pool.h"
#include "syntax/scope_name.h"
#include "syntax/scopes_edited_range_info.h"
#include "syntax/simple_selector_matcher.h"

#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>

namespace qv {

// Shared between scopes and never changed while shared (the setters copy it first): a parse gives its
// regions only a few hundred distinct rule states, and a copy of a scope keeps its original's.
struct Scope::Private : QSharedData {
    Private() : handle(records().insert(this)) { }
    // The copy gets its own handle and starts with a reference count of zero, whatever the
    // original's count; setExtra then takes the first reference. The patterns and captures stay
    // shared, while userInfo has a single owner and is cloned.
    Private(const Private& other)
        : QSharedData()
        , handle(records().insert(this))
        , gAnchorLocation(other.gAnchorLocation)
        , mutationPolicy(other.mutationPolicy)
        , rootScopeRank(other.rootScopeRank)
        , pattern(other.pattern)
        , subpatterns(other.subpatterns)
        , captures(other.captures)
        , userInfo(other.userInfo ? std::make_unique<const QVariant>(*other.userInfo) : nullptr)
    {
    }
    ~Private() { records().remove(handle); }

    static detail::HandleTable<Private>& records()
    {
        static auto* table = new detail::HandleTable<Private>; // never destroyed, like scopes
        return *table;
    }

    const std::uint32_t handle;
    // These defaults equal what the getters answer for a scope without a record, so creating a
    // record changes nothing a reader sees.
    std::uint16_t gAnchorLocation = NoAnchor;
    std::uint16_t mutationPolicy = 0;
    std::uint16_t rootScopeRank = 0;
    std::shared_ptr<GrammarPattern> pattern;
    std::shared_ptr<GrammarPatternArray> subpatterns;
    std::shared_ptr<const StringCaptures> captures;
    std::unique_ptr<const QVariant> userInfo; // manual scopes only: kept out of line to keep this part small
};

namespace {

// The range locks. A lock of its own would cost every scope 8 bytes; the range is held only for a few
// additions, so scopes share a fixed set, picked by address. No code holds two of them at once (a range
// lock is only ever followed by an edit log's lock), so sharing cannot deadlock.
QBasicMutex& rangeLockOf(const Scope* scope)
{
    static QBasicMutex locks[256];
    // The multiplication mixes the address into the high bits and the shift by 56 keeps the top 8,
    // giving 0 to 255 for the 256 locks. The array size and the shift must change together.
    return locks[(quintptr(scope) * 0x9E3779B97F4A7C15ull) >> 56];
}

// Values that few scopes have, kept aside by scope rather than in a field of every scope.
template <typename Value> struct AsideValues {
    std::mutex mutex;
    std::unordered_map<const Scope*, Value> values;

    static AsideValues& shared()
    {
        static auto* aside = new AsideValues; // never destroyed: scopes may go after static destruction
        return *aside;
    }
    // Throws when the scope has no entry, so call it only when the scope's length marker or flag
    // says there is one. The value is returned as a copy because the lock ends here.
    Value at(const Scope* scope)
    {
        std::lock_guard lock(mutex);
        return values.at(scope);
    }
    void set(const Scope* scope, Value value)
    {
        std::lock_guard lock(mutex);
        values[scope] = value;
    }
    // Has to happen before the scope's block is freed: the key is an address, and a later scope at
    // the same address would find the old value.
    void erase(const Scope* scope)
    {
        std::lock_guard lock(mutex);
        values.erase(scope);
    }
};

// Ranges whose location or length does not fit in 32 bits: a scope's length field holds WideRange
// instead. Only ever seen with texts of billions of characters.
constexpr std::uint32_t WideRange = 0xFFFFFFFF;
using WideRanges = AsideValues<Range>;
// Discard bounds beyond the entries a scope has applied.
struct DiscardBound {
    // Log entries from this index on do not move the scope.
    std::uint32_t index;
};
using DiscardBounds = AsideValues<DiscardBound>;

detail::SlabPool& scopePool()
{
    // Never destroyed: scopes may outlive statics. In the arena, so that a ScopePtr is a 32-bit handle.
    static auto* pool = new detail::SlabPool(sizeof(Scope), alignof(Scope), detail::SlabPool::Placement::Arena);
    return *pool;
}

// Gives a short form for descriptions: the number of ancestors and a hash below 10000 in hex.
// Different ancestors can give the same hash, so it is of use for reading only.
QString ancestorsSummary(const ScopeNameList& ancestors)
{
    QStringList texts;
    for (const ScopeName* a : ancestors)
        texts << a->text();
    return QStringLiteral("A:%1[%2]").arg(ancestors.size()).arg(qHash(texts.join(u' ')) % 10000, 0, 16);
}

} // namespace

// Every field counts (see the header): a scope is one 28-byte pool block.
static_assert(sizeof(Scope) <= 28 && alignof(Scope) == 4);
#ifndef QV_SLAB_POOL_USES_HEAP
static_assert(sizeof(ScopePtr) == 4 && alignof(Scope) >= detail::SlabPool::ArenaUnit);
#endif
// The path handle and 8 flag bits share one 32-bit word; setPath keeps the flags with the mask
// 0xFF, which rests on the same split.
static_assert(detail::InternedScopePath::HandleBits + 8 <= 32);

Scope::Scope(const detail::InternedScopePath* path, Range range)
    : m_pathAndFlags(path->handle() << FlagBits)
{
    storeRangeLocked(range); // nobody else can see the scope yet
}

// Takes over the record handle in the fields without counting a reference. The destructor gives
// one back, so the caller must have counted it already.
Scope::Scope(const PackedFields& fields)
    : m_pathAndFlags(fields.pathAndFlags), m_location(fields.location), m_length(fields.length), m_extra(fields.extra)
{
}

// Removes the side entries under this address, then gives back the two counted references, the
// log's and the rule state record's.
Scope::~Scope()
{
    if (m_length == WideRange)
        WideRanges::shared().erase(this);
    if (flags() & DiscardAside)
        DiscardBounds::shared().erase(this);
    releaseLog(m_log);
    setExtra(0);
}

void* Scope::operator new(std::size_t size)
{
    // The pool's blocks all have the size of Scope, so a larger derived class could not be
    // allocated here.
    Q_ASSERT(size == sizeof(Scope));
    return scopePool().allocate();
}

void Scope::operator delete(void* scope) noexcept
{
    scopePool().deallocate(scope);
}

void Scope::destroy(Scope* scope) noexcept
{
    delete scope;
}

// When the length holds the marker, m_location is stale and both parts come from the side table.
Range Scope::storedRangeLocked() const
{
    if (m_length != WideRange) [[likely]]
        return {Index(m_location), Index(m_length)};
    return WideRanges::shared().at(this);
}

// Const because reads store the range they have caught up. Each part fits from 0 to 0xFFFFFFFE;
// 0xFFFFFFFF is the marker itself, so a length of 4294967295, like a negative location, sends the
// whole range to the side table.
void Scope::storeRangeLocked(Range range) const
{
    const auto fits = [](Index value) { return value >= 0 && value < Index(WideRange); };
    // Read before m_length is overwritten; afterwards nothing would tell that a side entry has to
    // be erased.
    const bool wasWide = m_length == WideRange;
    if (fits(range.location) && fits(range.length)) [[likely]] {
        m_location = std::uint32_t(range.location);
        m_length = std::uint32_t(range.length);
        if (wasWide) [[unlikely]]
            WideRanges::shared().erase(this);
        return;
    }
    m_length = WideRange;
    WideRanges::shared().set(this, range);
}

ScopePtr Scope::makeScope(const detail::InternedScopePath* path, Range range)
{
    return ScopePtr(new Scope(path, range));
}

ScopePtr Scope::scopeWithPathInLog(
    const detail::InternedScopePath* path, Range range, const ScopesEditedRangeInfoPtr& log)
{
    ScopePtr scope = makeScope(path, range);
    if (log) {
        // Nobody else can see the scope yet: no range lock, no entries of an earlier log to apply.
        log->ref.ref(); // the reference the handle stands for
        scope->m_log = log->handle();
        // The given range must already reflect every entry in the log. With 12 entries the scope
        // starts at 12, and entry 12, the next one written, is the first to move it.
        scope->m_appliedEdits = std::uint32_t(log->editedRangeCount());
    }
    return scope;
}

ScopePtr Scope::scopeWithName(const ScopeName* name, Range range, const ScopeNameList& ancestors)
{
    return makeScope(detail::InternedScopePath::pathWithName(name, ancestors), range);
}

ScopePtr Scope::manualScopeWithName(QStringView name, Range range, std::uint16_t policy)
{
    auto scope = scopeWithName(ScopeName::scopeNameWithString(name), range, {});
    scope->setMutationPolicy(policy);
    scope->setFlag(ManualScope, true);
    return scope;
}

// The copy follows no log: it keeps the range as it is now, and later edits do not move it. It
// shares the rule state record until a setter on either scope needs one of its own.
ScopePtr Scope::copy() const
{
    ScopePtr scope = makeScope(path(), range());
    scope->setExtra(m_extra);
    scope->m_pathAndFlags.fetch_or(flags() & CopiedFlags, std::memory_order_relaxed);
    return scope;
}

ScopesEditedRangeInfo* Scope::logLocked() const
{
    return ScopesEditedRangeInfo::fromHandle(m_log);
}

// Zero stands for no bound, so callers test the discard flags before they use the result.
std::uint32_t Scope::discardBoundLocked() const
{
    const std::uint8_t f = flags();
    if (f & DiscardAtApplied)
        return m_appliedEdits;
    if (f & DiscardAside)
        return DiscardBounds::shared().at(this).index;
    return 0;
}

// Brings the range up to the end of the log and returns it. With 3 entries applied and 5 in the
// log, entries 3 and 4 are run over the location, and m_appliedEdits becomes 5 so that they are
// not applied twice.
Range Scope::catchUpLocked() const
{
    // Most reads find the scope up to date: that path stays free of calls.
    const Range range = m_length != WideRange ? Range{Index(m_location), Index(m_length)} : storedRangeLocked();
    if (!m_log)
        return range;
    const ScopesEditedRangeInfo* log = ScopesEditedRangeInfo::fromHandle(m_log);
    const std::uint64_t count = log->editedRangeCount();
    if (m_appliedEdits >= count)
        return range;
    // Behind the log, with no discard bound and a location that keeps fitting: only the location changes.
    if (!(flags() & (DiscardAtApplied | DiscardAside)) && m_length != WideRange) [[likely]] {
        // Nothing is stored until the result is known to fit. If it does not, the call at the end
        // starts again from the same range and the same entry.
        const Index location = log->applyEntries(range.location, m_appliedEdits, count);
        if (location >= 0 && location < Index(WideRange)) [[likely]] {
            m_location = std::uint32_t(location);
            m_appliedEdits = std::uint32_t(count);
            return {location, range.length};
        }
    }
    return catchUpPendingLocked(range, *log, count);
}

// Handles the rarer cases: a discard bound, or a location that needs the side table.
Range Scope::catchUpPendingLocked(Range range, const ScopesEditedRangeInfo& log, std::uint64_t count) const
{
    const std::uint64_t applied = m_appliedEdits;
    // A discard bound beyond the log's end stops at the end: entries not yet written are never read.
    const bool bounded = flags() & (DiscardAtApplied | DiscardAside);
    // With 4 entries applied, a bound of 7 and 6 in the log, the end is 6 and the bound stays
    // pending. Once the log has 9, the end is 7 and entries 7 and 8 are left out.
    const std::uint64_t end = bounded ? std::min<std::uint64_t>(discardBoundLocked(), count) : count;
    if (applied < end) {
        range.location = log.applyEntries(range.location, applied, end);
        storeRangeLocked(range);
        m_appliedEdits = std::uint32_t(end);
        // The bound has been reached, so a flag alone now says that nothing more applies and the
        // side entry can go. From here on applied equals the bound and the range stays put.
        if ((flags() & DiscardAside) && discardBoundLocked() <= m_appliedEdits)
            setDiscardLocked(DiscardAtApplied, 0);
    }
    return range;
}

Range Scope::range() const
{
    QMutexLocker lock(&rangeLockOf(this));
    return catchUpLocked();
}

// The new range counts as one made after the entries applied so far; entries still pending move it
// at the next read.
void Scope::setRange(Range range)
{
    QMutexLocker lock(&rangeLockOf(this));
    storeRangeLocked(range);
}

// With lockEditedRangeInfo set, a scope that has a log returns with that log still locked, and the
// caller has to unlock it. A scope without a log locks nothing.
Scope::RangeState Scope::rangeState(bool lockEditedRangeInfo) const
{
    QMutexLocker lock(&rangeLockOf(this));
    RangeState state;
    ScopesEditedRangeInfo* log = logLocked();
    if (!log) {
        state.range = storedRangeLocked();
        return state;
    }
    // Locked before catching up, so that the range and appliedEdits returned belong together with
    // the log as the caller then sees it.
    if (lockEditedRangeInfo)
        log->lock();
    state.range = catchUpLocked();
    state.editedRangeInfo = log;
    state.appliedEdits = m_appliedEdits;
    return state;
}

// The reference is counted while the range lock is held; otherwise setEditedRangeInfo on another
// thread could release the log between reading the handle and counting.
ScopesEditedRangeInfoPtr Scope::editedRangeInfo() const
{
    QMutexLocker lock(&rangeLockOf(this));
    return ScopesEditedRangeInfoPtr(logLocked());
}

void Scope::setEditedRangeInfo(const ScopesEditedRangeInfoPtr& info)
{
    if (info)
        info->ref.ref(); // the reference the handle stands for
    std::uint32_t previous;
    {
        QMutexLocker lock(&rangeLockOf(this));
        // Must come before the log is replaced: pending entries of the old log would otherwise
        // never reach the range.
        catchUpLocked();
        previous = std::exchange(m_log, info ? info->handle() : 0);
        m_appliedEdits = info ? std::uint32_t(info->editedRangeCount()) : 0;
        // A discard bound is an index into the old log and means nothing in the new one.
        setDiscardLocked(0, 0);
    }
    // Done after the range lock is let go, since dropping the last reference deletes the log.
    // Setting the same log again is fine, as the new reference was counted first.
    releaseLog(previous);
}

void Scope::releaseLog(std::uint32_t handle)
{
    ScopesEditedRangeInfo* log = ScopesEditedRangeInfo::fromHandle(handle);
    if (log && !log->ref.deref())
        delete log;
}

std::uint32_t Scope::lastEdit() const
{
    QMutexLocker lock(&rangeLockOf(this));
    return m_appliedEdits;
}

// Moves only the marker, not the range. For a scope without a discard bound, a higher value skips
// the entries between and a lower one applies them again.
void Scope::setLastEdit(std::uint32_t lastEdit)
{
    QMutexLocker lock(&rangeLockOf(this));
    m_appliedEdits = lastEdit;
}

// Makes the scope ignore log entries from index on; zero is taken as no bound. Entries already
// applied are not undone: with 5 applied, an index of 3 or 5 freezes the range as it is, while 8
// is kept aside until the scope gets there. A later call can only lower the bound.
void Scope::setDiscardedEdit(std::uint32_t index)
{
    if (index == 0)
        return;
    QMutexLocker lock(&rangeLockOf(this));
    if ((flags() & (DiscardAtApplied | DiscardAside)) && discardBoundLocked() <= index)
        return; // an earlier bound holds
    if (index <= m_appliedEdits)
        setDiscardLocked(DiscardAtApplied, 0);
    else
        setDiscardLocked(DiscardAside, index);
}

// Called from const reads too, when a pending bound is reached, hence the const_cast below.
void Scope::setDiscardLocked(std::uint8_t discard, std::uint32_t asideBound) const
{
    const std::uint8_t was = flags() & (DiscardAtApplied | DiscardAside);
    // Two aside states are not treated as equal, because the bound itself may differ and has to be
    // rewritten.
    if (was == discard && !(discard & DiscardAside))
        return;
    auto* self = const_cast<Scope*>(this);
    if (was & DiscardAside)
        DiscardBounds::shared().erase(this);
    if (discard & DiscardAside)
        DiscardBounds::shared().set(this, {asideBound});
    if (was != discard) {
        self->setFlag(DiscardAtApplied, discard & DiscardAtApplied);
        self->setFlag(DiscardAside, discard & DiscardAside);
    }
}

// Replaces the path bits and keeps the low 8 flag bits. Another thread may change a flag in
// between; the exchange then fails, reloads word and tries again with the new flags, so no flag
// change is lost.
void Scope::setPath(const detail::InternedScopePath* path)
{
    std::uint32_t word = m_pathAndFlags.load(std::memory_order_relaxed);
    while (!m_pathAndFlags.compare_exchange_weak(word, (path->handle() << FlagBits) | (word & 0xFF),
                                                std::memory_order_acq_rel))
        ;
}

// Name and ancestors are interned as one path, so changing either means looking up a new path with
// the other kept.
void Scope::setName(const ScopeName* name)
{
    setPath(detail::InternedScopePath::pathWithName(name, ancestors()));
}

void Scope::setAncestors(const ScopeNameList& ancestors)
{
    // Taken before setPath, to compare with the old depth. The log is told only when the depth
    // really changes.
    const Index before = depth();
    setPath(detail::InternedScopePath::pathWithName(name(), ancestors));
    if (ancestors.size() == before)
        return;
    QMutexLocker lock(&rangeLockOf(this));
    if (ScopesEditedRangeInfo* log = logLocked())
        log->noteDepthChange();
}

// Joins the names from the outermost in, with single spaces, and leaves out special ancestors.
// Ancestors "source.js" and "string" with the name "escape" give "source.js string escape". The
// name itself is added even when special.
QByteArray Scope::scopePath(const ScopeName* name, const ScopeNameList& ancestors)
{
    QByteArray path;
    for (const ScopeName* ancestor : ancestors) {
        if (ancestor->isSpecial())
            continue;
        path.append(ancestor->utf8().data(), qsizetype(ancestor->utf8().size()));
        path.append(' ');
    }
    path.append(name->utf8().data(), qsizetype(name->utf8().size()));
    return path;
}

bool Scope::matchesScopePrefix(QStringView prefix) const
{
    return scopeNameMatchesScopePrefix(name()->text(), prefix);
}

// Matches whole dot-separated parts: "string" matches "string" and "string.quoted" but not
// "strings", and "string." matches "string.quoted".
bool Scope::scopeNameMatchesScopePrefix(QStringView name, QStringView prefix)
{
    if (!name.startsWith(prefix))
        return false;
    // The size test comes first and keeps the index in range: past it, the name is longer than the
    // prefix.
    return name.size() == prefix.size() || name[prefix.size()] == u'.' || prefix.endsWith(u'.');
}

bool Scope::scopeStringMatchesSelector(std::string_view scopePath, std::string_view selector, std::uint16_t* rank)
{
    return matchSimpleSelector(scopePath, selector, rank);
}

// The pointer is good only while this scope still holds its reference to the record.
const Scope::Private* Scope::extraRecord() const
{
    return Private::records().at(m_extra);
}

void Scope::setExtra(std::uint32_t handle)
{
    if (handle == m_extra)
        return;
    // A newly made record arrives with a count of zero; this makes the scope its first owner.
    retainExtra(handle);
    releaseExtra(std::exchange(m_extra, handle));
}

void Scope::retainExtra(std::uint32_t handle, int times)
{
    if (Private* record = Private::records().at(handle))
        record->ref.fetchAndAddRelaxed(times);
}

// The last reference deletes the record, whose destructor frees the handle.
void Scope::releaseExtra(std::uint32_t handle)
{
    Private* record = Private::records().at(handle);
    if (record && !record->ref.deref())
        delete record;
}

// Reduces the scope to four words for compact storage, or returns false when they cannot hold it
// all. No reference to the record is counted here; whoever keeps the fields has to use
// retainExtra.
bool Scope::packedFields(const ScopesEditedRangeInfo* log, std::uint64_t count, PackedFields& fields) const
{
    QMutexLocker lock(&rangeLockOf(this));
    // The fields have no room for a different log, a discard bound or a side-table range.
    if (logLocked() != log || (flags() & (DiscardAtApplied | DiscardAside)) || m_length == WideRange)
        return false;
    catchUpLocked();
    // The fields do not carry the number of applied entries, so it must be exactly the caller's
    // count. A log that has grown since makes this fail.
    if (log && m_appliedEdits != count)
        return false;
    fields = {m_pathAndFlags.load(std::memory_order_relaxed), m_location, m_length, m_extra};
    return true;
}

// Takes over references instead of counting them: the caller must already have counted one for the
// log and one for the record, as the destructor gives back both.
ScopePtr Scope::unpacked(const PackedFields& fields, ScopesEditedRangeInfo* log, std::uint32_t appliedEdits)
{
    // Nobody else can see the scope yet: no range lock. A packed range is of 32-bit parts.
    auto* scope = new Scope(fields);
    if (log) {
        scope->m_log = log->handle();
        scope->m_appliedEdits = appliedEdits;
    }
    return ScopePtr(scope);
}

// Gives a record that may be written to. A count of 1 means this scope is the sole owner and
// writes in place; otherwise it gets a clone, or a fresh record if it had none, so other scopes
// keep the old values.
Scope::Private& Scope::extra()
{
    Private* record = Private::records().at(m_extra);
    if (record && record->ref.loadRelaxed() == 1)
        return *record;
    Private* made = record ? new Private(*record) : new Private;
    setExtra(made->handle);
    return *made;
}

// Shares the whole record, including the policy and user info, not only the patterns. A later
// setter on either scope splits them.
void Scope::shareRuleStateOf(const Scope& source)
{
    setExtra(source.m_extra);
}

std::uint16_t Scope::gAnchorLocation() const
{
    const Private* e = extraRecord();
    return e ? e->gAnchorLocation : NoAnchor;
}
void Scope::setGAnchorLocation(std::uint16_t location)
{
    // A default value on a scope without a record is already what the getter answers, so no record
    // is made for it. The other setters do the same.
    if (location != NoAnchor || m_extra)
        extra().gAnchorLocation = location;
}
std::shared_ptr<GrammarPattern> Scope::pattern() const
{
    const Private* e = extraRecord();
    return e ? e->pattern : nullptr;
}
void Scope::setPattern(std::shared_ptr<GrammarPattern> pattern)
{
    if (pattern || m_extra)
        extra().pattern = std::move(pattern);
}
std::shared_ptr<GrammarPatternArray> Scope::subpatterns() const
{
    const Private* e = extraRecord();
    return e ? e->subpatterns : nullptr;
}
void Scope::setSubpatterns(std::shared_ptr<GrammarPatternArray> patterns)
{
    if (patterns || m_extra)
        extra().subpatterns = std::move(patterns);
}
// Not stored in the scope: asked of its pattern each time, and null without one.
std::shared_ptr<GrammarPatternArray> Scope::containedPatterns() const
{
    const Private* e = extraRecord();
    return e && e->pattern ? e->pattern->containedPatterns() : nullptr;
}
std::shared_ptr<const StringCaptures> Scope::captures() const
{
    const Private* e = extraRecord();
    return e ? e->captures : nullptr;
}
void Scope::setCaptures(std::shared_ptr<const StringCaptures> captures)
{
    if (captures || m_extra)
        extra().captures = std::move(captures);
}
std::uint16_t Scope::rootScopeRank() const
{
    const Private* e = extraRecord();
    return e ? e->rootScopeRank : 0;
}
void Scope::setRootScopeRank(std::uint16_t rank)
{
    if (rank || m_extra)
        extra().rootScopeRank = rank;
}
std::uint16_t Scope::mutationPolicy() const
{
    const Private* e = extraRecord();
    return e ? e->mutationPolicy : 0;
}
void Scope::setMutationPolicy(std::uint16_t policy)
{
    if (policy || m_extra)
        extra().mutationPolicy = policy;
}
QVariant Scope::userInfo() const
{
    const Private* e = extraRecord();
    return e && e->userInfo ? *e->userInfo : QVariant();
}
void Scope::setUserInfo(const QVariant& userInfo)
{
    // An invalid value clears what was set before.
    if (userInfo.isValid() || m_extra)
        extra().userInfo = userInfo.isValid() ? std::make_unique<const QVariant>(userInfo) : nullptr;
}
// Orders by the name's sort number, then location, then depth, so an outer scope comes before an
// inner one of the same name and start. Lengths are not compared.
std::weak_ordering Scope::sortOrder(const Scope& a, const Scope& b)
{
    if (auto c = a.name()->sortNumber() <=> b.name()->sortNumber(); c != 0)
        return c;
    if (auto c = a.range().location <=> b.range().location; c != 0)
        return c;
    return a.depth() <=> b.depth();
}

std::weak_ordering Scope::depthOrder(const Scope& a, const Scope& b)
{
    return a.depth() <=> b.depth();
}

std::weak_ordering Scope::descriptionOrder(const Scope& a, const Scope& b)
{
    const Range ra = a.range(), rb = b.range();
    if (auto c = ra.location <=> rb.location; c != 0)
        return c;
    // The operands are swapped so that the longer range comes first: {0, 20} before {0, 5}, the
    // enclosing scope before what it holds.
    if (auto c = rb.length <=> ra.length; c != 0)
        return c;
    if (auto c = a.depth() <=> b.depth(); c != 0)
        return c;
    const int byName = a.name()->text().compare(b.name()->text());
    return byName < 0 ? std::weak_ordering::less
        : byName > 0  ? std::weak_ordering::greater
                      : std::weak_ordering::equivalent;
}

std::weak_ordering Scope::compareRanges(const Scope& other) const
{
    Range mine;
    {
        QMutexLocker lock(&rangeLockOf(this));
        mine = storedRangeLocked();
    }
    // The first lock is released by now. Both scopes may map to the same lock, which is not
    // recursive, so taking it twice would block forever.
    const Range theirs = other.range();
    if (auto c = mine.location <=> theirs.location; c != 0)
        return c;
    // Swapped as well: at the same start, a length of 9 sorts before a length of 3.
    return theirs.length <=> mine.length;
}

// Compares the cheap fields first and contents last. User info does not take part, so scopes that
// differ only there are equal.
bool Scope::isEqualToScope(const Scope& other) const
{
    if (this == &other)
        return true;
    // Name and ancestry are interned together: equal pairs are one record.
    if ((flags() & CopiedFlags) != (other.flags() & CopiedFlags) || path() != other.path() || range() != other.range())
        return false;
    const auto mySub = subpatterns(), theirSub = other.subpatterns();
    if (mySub != theirSub && (!mySub || !theirSub || !mySub->isEqualToGrammarPatternArray(*theirSub)))
        return false;
    const auto myPattern = pattern(), theirPattern = other.pattern();
    // Patterns count as equal when their match texts are. A scope without a pattern therefore
    // equals one whose pattern has no match text.
    const std::optional<QString> myMatch = myPattern ? myPattern->match() : std::nullopt;
    const std::optional<QString> theirMatch = theirPattern ? theirPattern->match() : std::nullopt;
    if (myMatch != theirMatch)
        return false;
    if (gAnchorLocation() != other.gAnchorLocation() || rootScopeRank() != other.rootScopeRank()
        || mutationPolicy() != other.mutationPolicy())
        return false;
    const auto myCaptures = captures(), theirCaptures = other.captures();
    // The same object, or none on both sides, settles it; otherwise both must exist and have equal
    // contents.
    return myCaptures == theirCaptures || (myCaptures && theirCaptures && *myCaptures == *theirCaptures);
}

// One line for logs, indented by two spaces for each ancestor so that a list of scopes reads as a
// tree. The parts added further down appear only where they apply.
QString Scope::description() const
{
    const Range r = range();
    QString text = QStringLiteral("<Scope %1> %2{%3-%4} %5 %6")
                       .arg(quintptr(this), 0, 16)
                       .arg(QString(2 * ancestors().size(), u' '))
                       .arg(r.location)
                       .arg(r.end())
                       .arg(name()->text(), ancestorsSummary(ancestors()));
    if (isUnclosed())
        text += QStringLiteral(" UNCLOSED");
    if (endMatchIsStartOfLine())
        text += QStringLiteral(" LINESTART");
    if (gAnchorLocation() != NoAnchor)
        text += QStringLiteral(" {\\G:%1}").arg(gAnchorLocation());
    if (rootScopeRank())
        text += QStringLiteral(" {R:%1}").arg(rootScopeRank());
    if (isManualScope())
        text += QStringLiteral(" POLICY: %1").arg(mutationPolicy());
    if (const auto contained = containedPatterns(); contained && contained->size())
        text += QStringLiteral(" {CP:%1}").arg(contained->size());
    if (const auto caps = captures(); caps && !caps->isEmpty()) {
        QStringList keys = caps->keys();
        text += QStringLiteral(" C:%1[%2]}").arg(caps->size()).arg(qHash(keys.join(u',')) % 10000, 0, 16);
    }
    return text;
}

QString Scope::fullDescription() const
{
    QStringList ancestorNames;
    for (const ScopeName* a : ancestors())
        ancestorNames << a->text();
    const auto p = pattern();
    const auto sub = subpatterns();
    const auto contained = containedPatterns();
    const auto caps = captures();
    // Each arg call fills the lowest markers left, so the calls must keep the order of the
    // template; the one with three texts takes %2 to %4. Missing objects print as 0 or (null).
    return QStringLiteral("<Scope %1>{\n\tname: %2\n\trange: %3\n\tancestors: (%4)\n\tpattern: %5\n\tidentifier: %6\n"
                          "\tsubpatterns: %7\n\tisUnclosed: %8\n\tendMatchIsStartOfLine: %9\n\tgAnchorLocation: %10\n"
                          "\trootScopeRank: %11\n\tmutationPolicy: %12\n\tcontainedPatterns: %13\n\tcaptures: %14\n}")
        .arg(quintptr(this), 0, 16)
        .arg(name()->text(), range().toString(), ancestorNames.join(QStringLiteral(", ")))
        .arg(quintptr(p.get()), 0, 16)
        .arg(p && p->identifier() ? *p->identifier() : QStringLiteral("(null)"))
        .arg(sub ? sub->size() : 0)
        .arg(int(isUnclosed()))
        .arg(int(endMatchIsStartOfLine()))
        .arg(gAnchorLocation())
        .arg(rootScopeRank())
        .arg(mutationPolicy())
        .arg(contained ? contained->size() : 0)
        .arg(caps ? caps->size() : 0);
}

} // namespace qv
