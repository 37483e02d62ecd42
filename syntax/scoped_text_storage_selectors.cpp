// Selector queries on the storage: the cache of long answers, the evaluation that decides how much to
// re-parse, answers for text that would be typed (and for carets), and the scopes of one name.

#include "foundation/bounded_cache.h"
#include "foundation/copyable_cache.h"
#include "foundation/thread_safe_object.h"
#include "platform/main_thread.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QMutex>

#include <unordered_set>

namespace qv {

namespace {

// Shorter ranges are always evaluated.
constexpr Index CachedQueryMinimumLength = 1025;
constexpr qsizetype InsertionCacheCapacity = 64;

// The answers a repeated selector gave, and the text positions they cover in full.
struct CachedSelectorAnswer {
    QMutex lock;
    RangeArray covered;
    ScopeSelectorResult result;
};

// Per selector: the range of its last long query, or, once the selector is known to be asked repeatedly,
// its cached answers.
struct SelectorCacheEntry {
    Range remembered = Range::invalid();
    std::shared_ptr<CachedSelectorAnswer> answer;
};

// Selectors asked twice over overlapping long ranges, by any storage. Selectors are interned and live for
// the process, so their addresses identify them.
ThreadSafeObject<std::unordered_set<const ScopeSelector*>>& repeatedSelectors()
{
    static ThreadSafeObject<std::unordered_set<const ScopeSelector*>> selectors;
    return selectors;
}

bool isRepeatedSelector(const ScopeSelector* selector)
{
    auto& repeated = repeatedSelectors();
    std::lock_guard lock(repeated);
    return repeated.object().contains(selector);
}

void markRepeatedSelector(const ScopeSelector* selector)
{
    auto& repeated = repeatedSelectors();
    std::lock_guard lock(repeated);
    repeated.object().insert(selector);
}

// The part of the result over range, at its own positions.
ScopeSelectorResult subresult(const ScopeSelectorResult& result, Range range)
{
    ScopeSelectorResult part;
    part.unionResult(&result, range);
    return part;
}

// E moved by an edit that changed the length by delta: never below 0, the largest position on overflow.
Index movedLocation(Index location, Index delta)
{
    if (delta > 0 && location > NotFound - delta)
        return NotFound;
    return std::max<Index>(0, location + delta);
}

const QString& caretInsertionString()
{
    static const QString a = QStringLiteral("a");
    return a;
}

// Over no scopes at all a selector matches only through a negation of everything ("-comment"); whether it
// does depends on the program alone, not on the range.
bool matchesWithoutScopes(const ScopeSelector& selector)
{
    static const Scopes none;
    const std::optional<ScopeSelectorResult> result = none.applyScopeSelector(selector, { 0, 1 });
    return result && !result->isEmpty();
}

} // namespace

struct ScopedTextStorage::SelectorCaches {
    CopyableCache<const ScopeSelector*, SelectorCacheEntry> selectors;
    BoundedCache<QString, std::shared_ptr<ScopedTextStorage>> insertions { InsertionCacheCapacity };
};

ScopedTextStorage::SelectorCaches& ScopedTextStorage::selectorCaches() const
{
    std::lock_guard locker(m_lock);
    if (!m_selectorCaches)
        m_selectorCaches = std::make_shared<SelectorCaches>();
    return *m_selectorCaches;
}

void ScopedTextStorage::clearSelectorCaches()
{
    std::lock_guard locker(m_lock);
    if (!m_selectorCaches)
        return;
    m_selectorCaches->selectors.removeAllObjects();
    m_selectorCaches->insertions.clear();
}

std::shared_ptr<StorageChangeMark> ScopedTextStorage::makeChangeMark() const
{
    auto mark = std::make_shared<StorageChangeMark>();
    std::erase_if(m_changeMarks, [](const std::weak_ptr<StorageChangeMark>& m) { return m.expired(); });
    m_changeMarks.push_back(mark);
    return mark;
}

void ScopedTextStorage::lowerChangeMarks(Index location)
{
    location = std::max<Index>(location, 0);
    for (const std::weak_ptr<StorageChangeMark>& m : m_changeMarks)
        if (const std::shared_ptr<StorageChangeMark> mark = m.lock())
            mark->lowest = std::min(mark->lowest, location);
}

// ---- Queries ----

std::optional<ScopeSelectorResult> ScopedTextStorage::applyScopeSelector(
    const ScopeSelector& selector, Range range, Index ensure) const
{
    // Cache look-up, for long ranges only.
    bool cacheable = false;
    if (range.length >= CachedQueryMinimumLength && !selector.hypotheticalInsertionString()) {
        if (const std::optional<SelectorCacheEntry> entry = selectorCaches().selectors.object(&selector)) {
            if (entry->remembered.isValid() && intersectionRange(entry->remembered, range).length > 0)
                markRepeatedSelector(&selector);
            if (entry->answer) {
                QMutexLocker locker(&entry->answer->lock);
                if (entry->answer->covered.containsAllIndexesInRange(range))
                    return subresult(entry->answer->result, range);
            }
        }
        cacheable = range.end() <= ensure;
    }

    std::optional<ScopeSelectorResult> answer;
    if (selector.key().isEmpty()) {
        for (const QString& key : m_scopesKeys) {
            const std::optional<ScopeSelectorResult> keyed
                = applyScopeSelector(*selector.scopeSelectorWithKey(key), range, ensure);
            if (!answer)
                answer = keyed;
            else
                answer->unionResult(keyed ? &*keyed : nullptr);
        }
    } else if (range.length > 0) {
        const std::optional<QString>& insertion = selector.hypotheticalInsertionString();
        const bool present = insertion && range.end() <= length() && range.length == insertion->size()
            && m_string.toQString(range) == *insertion;
        answer = insertion && !present ? applyInsertionScopeSelector(selector, range, ensure)
                                       : evaluateScopeSelector(selector, range, ensure);
    } else {
        if (range.location < length() && !selector.hypotheticalInsertionString()) {
            answer = evaluateScopeSelector(selector, range, ensure);
            if (answer && !answer->containsRange(range))
                answer.reset();
        }
        if (!answer)
            answer = applyInsertionScopeSelector(selector, range, ensure);
    }

    if (cacheable)
        cacheScopeSelectorAnswer(selector, range, answer);
    return answer ? std::move(answer) : std::optional<ScopeSelectorResult>(ScopeSelectorResult());
}

const ScopesInfo* ScopedTextStorage::findScopesInfo(const QString& key) const
{
    for (const ScopesInfoPtr& info : m_scopesInfo)
        if (info->key() == key)
            return info.get();
    return nullptr;
}

bool ScopedTextStorage::selectorFindsNothing(const ScopeSelector& selector) const
{
    // A selector with an insertion text is answered by typing it into a copy, which may make scopes.
    if (selector.hypotheticalInsertionString())
        return false;
    const auto holdsNothing
        = [](const ScopesInfo* info) { return !info || (info->scopes().isEmpty() && info->holes().isEmpty()); };
    if (selector.key().isEmpty()) {
        if (!std::all_of(m_scopesInfo.begin(), m_scopesInfo.end(),
                [&](const ScopesInfoPtr& info) { return holdsNothing(info.get()); }))
            return false;
    } else if (!holdsNothing(findScopesInfo(selector.key()))) {
        return false;
    }
    return !matchesWithoutScopes(selector);
}

ScopeDescriptor ScopedTextStorage::firstScopeInRange(
    Range range, const ScopeSelector& selector, const DescriptorTest& test) const
{
    // The search asks about ever larger windows, each of them a full evaluation.
    if (range.length > 0 && selectorFindsNothing(selector))
        return {};
    return ScopesProtocol::firstScopeInRange(range, selector, test);
}

ScopeDescriptor ScopedTextStorage::lastScopeInRange(
    Range range, const ScopeSelector& selector, const DescriptorTest& test) const
{
    if (range.length > 0 && selectorFindsNothing(selector))
        return {};
    return ScopesProtocol::lastScopeInRange(range, selector, test);
}

void ScopedTextStorage::cacheScopeSelectorAnswer(
    const ScopeSelector& selector, Range range, const std::optional<ScopeSelectorResult>& answer) const
{
    SelectorCaches& caches = selectorCaches();
    if (!isRepeatedSelector(&selector)) {
        caches.selectors.setObject({ range, nullptr }, &selector);
        return;
    }
    // Scopes that run into unparsed text are never served from the cache.
    Index covered = range.length;
    const Index hole = selector.key().isEmpty() ? firstHoleLocation() : firstHoleLocationForKey(selector.key());
    if (answer && !answer->isEmpty() && hole != NotFound) {
        Index limit = range.end();
        for (const ScopeDescriptor& descriptor : answer->objectsAtIndex(range.end() - 1)) {
            if (descriptor.range().end() >= hole)
                limit = std::min(limit, descriptor.range().location);
        }
        if (limit <= range.location)
            return;
        covered = std::min(covered, limit - range.location);
    }
    const Range coveredRange { range.location, covered };
    const std::optional<SelectorCacheEntry> entry = caches.selectors.object(&selector);
    if (entry && entry->answer) {
        QMutexLocker locker(&entry->answer->lock);
        entry->answer->covered = entry->answer->covered.unionRange(coveredRange);
        // Only the covered part: what lies beyond it may still change when the hole is parsed.
        entry->answer->result.unionResult(answer ? &*answer : nullptr, coveredRange);
        return;
    }
    auto cached = std::make_shared<CachedSelectorAnswer>();
    cached->covered = RangeArray { coveredRange };
    if (answer)
        cached->result = subresult(*answer, coveredRange);
    caches.selectors.setObject({ Range::invalid(), std::move(cached) }, &selector);
}

std::optional<ScopeSelectorResult> ScopedTextStorage::evaluateScopeSelector(
    const ScopeSelector& selector, Range range, Index ensure) const
{
    auto* self = const_cast<ScopedTextStorage*>(this);
    const ScopesInfoPtr info = m_scopesInfoForKey.value(selector.key());
    if (!info)
        return std::nullopt;
    const Index end = range.end();
    const Scopes& scopes = info->scopes();

    // A quick answer re-parses nothing inside the range: it stops at the first hole.
    const Index hole = firstHoleLocationWithScopesInfo(*info);
    if (ensure < end && hole != NotFound && (range.length == 0 ? hole == range.location : hole < end)) {
        if (range.location < hole)
            return scopes.applyScopeSelector(selector, { range.location, hole - range.location });
        return std::nullopt;
    }

    self->resolveHolesInRange(range, info.get());
    if (ensure == end || info->holes().isEmpty())
        return scopes.applyScopeSelector(selector, range);

    // Scopes reaching past the known text are completed by parsing ever further past their ends
    // (1, 8, 64, ... characters) instead of to the end of the text.
    std::optional<ScopeSelectorResult> answer = scopes.applyScopeSelector(selector, range);
    Index step = 1;
    Index maxEnd = end;
    while (maxEnd < ensure) {
        if (answer) {
            answer->enumerateObjectsInRange({ range.location, range.length + 1 },
                [&](const QList<ScopeDescriptor>& descriptors, const auto&, Range, Range, bool& stop) {
                    for (const ScopeDescriptor& descriptor : descriptors) {
                        if (descriptor.range().end() >= maxEnd)
                            maxEnd = std::max(maxEnd, movedLocation(descriptor.range().end(), step));
                    }
                    stop = maxEnd >= ensure;
                });
        }
        maxEnd = std::min(maxEnd, ensure);
        if (!self->resolveHolesInRange({ 0, maxEnd }, info.get()))
            break;
        answer = scopes.applyScopeSelector(selector, range);
        step *= 8;
    }
    return answer;
}

std::optional<ScopeSelectorResult> ScopedTextStorage::applyInsertionScopeSelector(
    const ScopeSelector& selector, Range range, Index ensure) const
{
    const std::optional<QString>& insertion = selector.hypotheticalInsertionString();
    const bool caret = !insertion;
    const QString& text = caret ? caretInsertionString() : *insertion;
    const Range inserted { range.location, text.size() };

    // A caret between two characters is only answered when one of them matches.
    if (caret && range.location > 0 && range.location < length()) {
        std::optional<ScopeSelectorResult> around
            = applyScopeSelector(selector, { range.location - 1, 2 }, std::min(ensure, range.location));
        if (!around || around->isEmpty())
            return around;
        if (!around->containsRange({ range.location - 1, 1 }) && !around->containsRange({ range.location, 1 }))
            return std::nullopt;
    }

    SelectorCaches& caches = selectorCaches();
    const auto cacheKey = [&](const QString& key) {
        return QStringLiteral("%1,%2,%3,%4").arg(text, key).arg(range.location).arg(range.length);
    };
    std::shared_ptr<ScopedTextStorage> copy = caches.insertions.object(cacheKey(selector.key())).value_or(nullptr);
    if (!copy) {
        QStringList keys = dependencyScopesForKey(selector.key());
        keys.append(selector.key());
        auto* self = const_cast<ScopedTextStorage*>(this);
        // The copy is edited at once, here: it takes a private copy of the text.
        copy = self->scopedTextStorageCopyFromRange(range, keys, false, CopiedText::Private);
        copy->replaceCharactersInRange(range, text);
        copy->resolveHolesInRange(inserted, nullptr);
        for (const QString& key : std::as_const(keys))
            caches.insertions.setObject(cacheKey(key), copy);
    }

    const ScopeSelector::Ptr plain = selector.scopeSelectorWithHypotheticalInsertionString(std::nullopt, false);
    std::optional<ScopeSelectorResult> answer
        = copy->applyScopeSelector(*plain, inserted, movedLocation(ensure, text.size() - range.length));
    if (!answer || !answer->containsRange(inserted))
        return std::nullopt;
    if (caret)
        return adjustedScopeSelectorResultToZeroLength(*answer, { range.location, 1 });
    if (selector.hypotheticalInsertionStringRequiresExactMatch()) {
        // Scopes that are more (or less) than the inserted text do not count; where one stood the answer
        // is cleared, at its overlap with the inserted text.
        std::vector<std::pair<ScopeDescriptor, Range>> inexact;
        answer->enumerateObjectsInRange(
            inserted, [&](const QList<ScopeDescriptor>& descriptors, const auto&, Range run, Range, bool&) {
                for (const ScopeDescriptor& descriptor : descriptors) {
                    if (descriptor.range() != inserted)
                        inexact.emplace_back(descriptor, run);
                }
            });
        for (const auto& [descriptor, run] : inexact) {
            answer->removeObject(descriptor, run);
            const Range overlap = intersectionRange(descriptor.range(), inserted);
            if (overlap.length > 0)
                answer->removeRange(overlap);
        }
    }
    return answer;
}

ScopeSelectorResult ScopedTextStorage::adjustedScopeSelectorResultToZeroLength(
    const ScopeSelectorResult& result, Range range)
{
    if (range.length == 0)
        return result;
    ScopeSelectorResult adjusted;
    result.enumerateMatches(range, [&](Range, const ScopeSelectorResult::Entries& entries) {
        for (const ScopeSelectorResult::Entry& entry : entries) {
            const Range scope = entry.descriptor.range();
            adjusted.addObject(
                ScopeDescriptor::scopeDescriptorWithName(entry.descriptor.name(),
                    { scope.location, std::max<Index>(0, scope.length - 1) }, entry.descriptor.ancestors()),
                { range.location, 0 }, entry.rank);
        }
    });
    return adjusted;
}

// ---- Scopes of one name ----

void ScopedTextStorage::enumerateScopesForKey(
    const QString& key, QStringView name, Range range, Index ensure, const Scopes::ScopeBlock& block) const
{
    auto* self = const_cast<ScopedTextStorage*>(this);
    const ScopesInfoPtr info = m_scopesInfoForKey.value(key);
    if (!info)
        return;
    if (ensure != 0)
        self->resolveHolesInRange({ 0, ensure }, info.get());
    const Scopes& scopes = info->scopes();
    if (!(range.end() < ensure && length() < ensure && !info->holes().isEmpty())) {
        scopes.enumerateScopes(name, range, block);
        return;
    }

    // Scopes that reach past what is parsed are left out until parsing further completes them.
    std::vector<std::pair<ScopePtr, Index>> collected;
    Index step = 1;
    Index maxEnd = range.end();
    for (;;) {
        collected.clear();
        scopes.enumerateScopes(name, range, [&](const ScopePtr& scope, Index index, bool& stop) {
            const Index scopeEnd = scope->range().end();
            if (scopeEnd > maxEnd || (scopeEnd == maxEnd && scope->isUnclosed())) {
                maxEnd = std::max(maxEnd, movedLocation(scopeEnd, step));
                stop = maxEnd >= ensure;
                return;
            }
            collected.emplace_back(scope, index);
        });
        maxEnd = std::min(maxEnd, ensure);
        if (!self->resolveHolesInRange({ 0, maxEnd }, info.get()))
            break;
        step *= 8;
    }
    bool stop = false;
    for (const auto& [scope, index] : collected) {
        block(scope, index, stop);
        if (stop)
            break;
    }
}

} // namespace qv
