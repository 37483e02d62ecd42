#include "syntax/scope.h"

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
    Private() = default;
    Private(const Private& other)
        : QSharedData()
        , mutationPolicy(other.mutationPolicy)
        , rootScopeRank(other.rootScopeRank)
        , pattern(other.pattern)
        , subpatterns(other.subpatterns)
        , captures(other.captures)
        , userInfo(other.userInfo ? std::make_unique<const QVariant>(*other.userInfo) : nullptr)
    {
    }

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
    return locks[(quintptr(scope) * 0x9E3779B97F4A7C15ull) >> 56];
}

// Ranges whose location or length does not fit in 32 bits, by scope: a scope's length field holds
// WideRange instead. Only ever seen with texts of billions of characters.
constexpr std::uint32_t WideRange = 0xFFFFFFFF;
struct WideRanges {
    std::mutex mutex;
    std::unordered_map<const Scope*, Range> ranges;
};
WideRanges& wideRanges()
{
    static auto* ranges = new WideRanges; // never destroyed: scopes may go after static destruction
    return *ranges;
}

detail::SlabPool& scopePool()
{
    static auto* pool = new detail::SlabPool(sizeof(Scope)); // never destroyed: scopes may outlive statics
    return *pool;
}

std::uint32_t appliedIndex(std::uint64_t lastEdit)
{
    return std::uint32_t(lastEdit);
}
std::uint32_t discardBound(std::uint64_t lastEdit)
{
    return std::uint32_t(lastEdit >> 32);
}

QString ancestorsSummary(const ScopeNameList& ancestors)
{
    QStringList texts;
    for (const ScopeName* a : ancestors)
        texts << a->text();
    return QStringLiteral("A:%1[%2]").arg(ancestors.size()).arg(qHash(texts.join(u' ')) % 10000, 0, 16);
}

} // namespace

// Every field counts (see the header): a scope is one 48-byte pool block.
static_assert(sizeof(Scope) <= 48);

Scope::Scope(const detail::InternedScopePath* path, Range range)
    : m_path(path)
{
    storeRangeLocked(range); // nobody else can see the scope yet
}

Scope::~Scope()
{
    if (m_length == WideRange) {
        WideRanges& wide = wideRanges();
        std::lock_guard lock(wide.mutex);
        wide.ranges.erase(this);
    }
}

void* Scope::operator new(std::size_t size)
{
    Q_ASSERT(size == sizeof(Scope));
    return scopePool().allocate();
}

void Scope::operator delete(void* scope) noexcept
{
    scopePool().deallocate(scope);
}

Range Scope::storedRangeLocked() const
{
    if (m_length != WideRange) [[likely]]
        return {Index(m_location), Index(m_length)};
    WideRanges& wide = wideRanges();
    std::lock_guard lock(wide.mutex);
    return wide.ranges.at(this);
}

void Scope::storeRangeLocked(Range range) const
{
    const auto fits = [](Index value) { return value >= 0 && value < Index(WideRange); };
    const bool wasWide = m_length == WideRange;
    if (fits(range.location) && fits(range.length)) [[likely]] {
        m_location = std::uint32_t(range.location);
        m_length = std::uint32_t(range.length);
        if (!wasWide) [[likely]]
            return;
        WideRanges& wide = wideRanges();
        std::lock_guard lock(wide.mutex);
        wide.ranges.erase(this);
        return;
    }
    m_length = WideRange;
    WideRanges& wide = wideRanges();
    std::lock_guard lock(wide.mutex);
    wide.ranges[this] = range;
}

ScopePtr Scope::makeScope(const detail::InternedScopePath* path, Range range)
{
    return ScopePtr(new Scope(path, range));
}

ScopePtr Scope::scopeWithName(const ScopeName* name, Range range, const ScopeNameList& ancestors)
{
    return makeScope(detail::InternedScopePath::pathWithName(name, ancestors), range);
}

ScopePtr Scope::manualScopeWithName(QStringView name, Range range, std::uint16_t policy)
{
    auto scope = scopeWithName(ScopeName::scopeNameWithString(name), range, {});
    scope->setMutationPolicy(policy);
    scope->m_flags |= ManualScope;
    return scope;
}

ScopePtr Scope::copy() const
{
    ScopePtr scope = makeScope(path(), range());
    scope->m_extra = m_extra;
    scope->m_gAnchorLocation = m_gAnchorLocation;
    scope->m_flags = m_flags;
    return scope;
}

Range Scope::catchUpLocked() const
{
    Range range = storedRangeLocked();
    if (!m_editedRangeInfo)
        return range;
    const std::uint64_t applied = appliedIndex(m_lastEdit);
    const std::uint64_t count = m_editedRangeInfo->editedRangeCount();
    // A discard bound beyond the log's end stops at the end: entries not yet written are never read.
    const std::uint64_t bound = discardBound(m_lastEdit);
    const std::uint64_t end = bound ? std::min<std::uint64_t>(bound, count) : count;
    if (applied < end) {
        range.location = m_editedRangeInfo->applyEntries(range.location, applied, end);
        storeRangeLocked(range);
        m_lastEdit = (m_lastEdit & ~std::uint64_t(0xFFFFFFFF)) | std::uint32_t(end);
    }
    return range;
}

Range Scope::range() const
{
    QMutexLocker lock(&rangeLockOf(this));
    return catchUpLocked();
}

void Scope::setRange(Range range)
{
    QMutexLocker lock(&rangeLockOf(this));
    storeRangeLocked(range);
}

Scope::RangeState Scope::rangeState(bool lockEditedRangeInfo) const
{
    QMutexLocker lock(&rangeLockOf(this));
    RangeState state;
    if (!m_editedRangeInfo) {
        state.range = storedRangeLocked();
        return state;
    }
    if (lockEditedRangeInfo)
        m_editedRangeInfo->lock();
    state.range = catchUpLocked();
    state.editedRangeInfo = m_editedRangeInfo.get();
    state.appliedEdits = appliedIndex(m_lastEdit);
    return state;
}

void Scope::setEditedRangeInfo(ScopesEditedRangeInfoPtr info)
{
    QMutexLocker lock(&rangeLockOf(this));
    catchUpLocked();
    m_editedRangeInfo = std::move(info);
    m_lastEdit = m_editedRangeInfo ? m_editedRangeInfo->editedRangeCount() : 0;
}

std::uint64_t Scope::lastEdit() const
{
    QMutexLocker lock(&rangeLockOf(this));
    return m_lastEdit;
}

void Scope::setLastEdit(std::uint64_t lastEdit)
{
    QMutexLocker lock(&rangeLockOf(this));
    m_lastEdit = lastEdit;
}

void Scope::setDiscardedEdit(std::uint32_t index)
{
    QMutexLocker lock(&rangeLockOf(this));
    m_lastEdit |= std::uint64_t(index) << 32;
}

void Scope::setName(const ScopeName* name)
{
    m_path.store(detail::InternedScopePath::pathWithName(name, ancestors()), std::memory_order_release);
}

void Scope::setAncestors(const ScopeNameList& ancestors)
{
    const Index before = depth();
    m_path.store(detail::InternedScopePath::pathWithName(name(), ancestors), std::memory_order_release);
    if (m_editedRangeInfo && ancestors.size() != before)
        m_editedRangeInfo->noteDepthChange();
}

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

bool Scope::scopeNameMatchesScopePrefix(QStringView name, QStringView prefix)
{
    if (!name.startsWith(prefix))
        return false;
    return name.size() == prefix.size() || name[prefix.size()] == u'.' || prefix.endsWith(u'.');
}

bool Scope::scopeStringMatchesSelector(std::string_view scopePath, std::string_view selector, std::uint16_t* rank)
{
    return matchSimpleSelector(scopePath, selector, rank);
}

Scope::Private& Scope::extra()
{
    if (!m_extra)
        m_extra = new Private;
    else
        m_extra.detach();
    return *m_extra;
}

void Scope::shareRuleStateOf(const Scope& source)
{
    m_extra = source.m_extra;
}

std::shared_ptr<GrammarPattern> Scope::pattern() const
{
    return m_extra ? m_extra->pattern : nullptr;
}
void Scope::setPattern(std::shared_ptr<GrammarPattern> pattern)
{
    if (pattern || m_extra)
        extra().pattern = std::move(pattern);
}
std::shared_ptr<GrammarPatternArray> Scope::subpatterns() const
{
    return m_extra ? m_extra->subpatterns : nullptr;
}
void Scope::setSubpatterns(std::shared_ptr<GrammarPatternArray> patterns)
{
    if (patterns || m_extra)
        extra().subpatterns = std::move(patterns);
}
std::shared_ptr<GrammarPatternArray> Scope::containedPatterns() const
{
    return m_extra && m_extra->pattern ? m_extra->pattern->containedPatterns() : nullptr;
}
std::shared_ptr<const StringCaptures> Scope::captures() const
{
    return m_extra ? m_extra->captures : nullptr;
}
void Scope::setCaptures(std::shared_ptr<const StringCaptures> captures)
{
    if (captures || m_extra)
        extra().captures = std::move(captures);
}
std::uint16_t Scope::rootScopeRank() const
{
    return m_extra ? m_extra->rootScopeRank : 0;
}
void Scope::setRootScopeRank(std::uint16_t rank)
{
    if (rank || m_extra)
        extra().rootScopeRank = rank;
}
std::uint16_t Scope::mutationPolicy() const
{
    return m_extra ? m_extra->mutationPolicy : 0;
}
void Scope::setMutationPolicy(std::uint16_t policy)
{
    if (policy || m_extra)
        extra().mutationPolicy = policy;
}
QVariant Scope::userInfo() const
{
    return m_extra && m_extra->userInfo ? *m_extra->userInfo : QVariant();
}
void Scope::setUserInfo(const QVariant& userInfo)
{
    if (userInfo.isValid() || m_extra)
        extra().userInfo = userInfo.isValid() ? std::make_unique<const QVariant>(userInfo) : nullptr;
}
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
    const Range theirs = other.range();
    if (auto c = mine.location <=> theirs.location; c != 0)
        return c;
    return theirs.length <=> mine.length;
}

bool Scope::isEqualToScope(const Scope& other) const
{
    if (this == &other)
        return true;
    // Name and ancestry are interned together: equal pairs are one record.
    if (m_flags != other.m_flags || path() != other.path() || range() != other.range())
        return false;
    const auto mySub = subpatterns(), theirSub = other.subpatterns();
    if (mySub != theirSub && (!mySub || !theirSub || !mySub->isEqualToGrammarPatternArray(*theirSub)))
        return false;
    const auto myPattern = pattern(), theirPattern = other.pattern();
    const std::optional<QString> myMatch = myPattern ? myPattern->match() : std::nullopt;
    const std::optional<QString> theirMatch = theirPattern ? theirPattern->match() : std::nullopt;
    if (myMatch != theirMatch)
        return false;
    if (gAnchorLocation() != other.gAnchorLocation() || rootScopeRank() != other.rootScopeRank()
        || mutationPolicy() != other.mutationPolicy())
        return false;
    const auto myCaptures = captures(), theirCaptures = other.captures();
    return myCaptures == theirCaptures || (myCaptures && theirCaptures && *myCaptures == *theirCaptures);
}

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
