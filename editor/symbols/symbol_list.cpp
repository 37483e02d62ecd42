#include "editor/symbols/symbol_list.h"

#include "editor/symbols/symbol_levels.h"
#include "platform/background_thread.h"
#include "platform/main_thread_task_queue.h"
#include "platform/user_defaults.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <algorithm>
#include <atomic>

namespace qv {

namespace {

const QString IncludesAnnotationsKey = QStringLiteral("SymbolListIncludesEditorAnnotations");

bool overlaps(Range record, Range lines)
{
    if (record.length == 0)
        return lines.contains(record.location);
    return record.intersects(lines);
}

// Whether a new record with the range `added` goes before a kept one with `kept` in the list's order: the
// kept one does not order before it, so among equal ones the new record comes first.
bool goesBefore(Range added, Range kept)
{
    return !(kept.location < added.location || (kept.location == added.location && kept.length > added.length));
}

} // namespace

struct SymbolList::Build {
    SymbolScanRequest request;
    bool annotationsFlag = false;
    std::function<void()> completion;
    // Written by the scan thread, read on the GUI thread after the completion was posted.
    SymbolScanResult result;
    bool scanned = false;
    // A later build was asked for: this one is dropped, and its scan stops where it is.
    std::atomic<bool> superseded = false;
};

struct SymbolList::DeferredBuild {
    QPointer<ScopedTextStorage> storage;
    QList<QVariantMap> grammarSupport;
    QList<SymbolListAnnotation> annotations;
    std::function<void()> completion;
};

SymbolList::SymbolList(QObject* parent)
    : QObject(parent)
    , m_popUp(new SymbolPopUpList)
{
}

SymbolList::~SymbolList()
{
    // Waits for a running merge, whose result then finds no list.
    m_mergeThread.reset();
    if (m_popUp && !m_popUp->parent())
        delete m_popUp;
}

void SymbolList::invalidateAffectedRange(Range range, Index delta)
{
    accumulateInvalidation(m_invalidAffectedRange, m_invalidDelta, range, delta);
}

void SymbolList::invalidateAnnotations()
{
    m_invalidAnnotations = true;
}

void SymbolList::accumulateInvalidation(Range& pending, Index& delta, Range range, Index change)
{
    if (!pending.isValid()) {
        pending = range;
        delta = change;
        return;
    }
    const Index start = pending.location;
    const Index currentEnd = pending.end() + delta;
    // An end inside [start, currentEnd] lies in the pending range already.
    const auto carried = [&](Index position) {
        if (position < start)
            return position;
        if (position >= currentEnd)
            return position - delta;
        return start;
    };
    const Index a = carried(range.location);
    const Index b = carried(range.end());
    const Index newStart = std::min({ start, a, b });
    const Index newEnd = std::max({ pending.end(), a, b });
    pending = Range(newStart, newEnd - newStart);
    delta += change;
}

Range SymbolList::carryRange(Range range, Range replaced, Index change)
{
    if (!range.isValid())
        return range;
    const Index u = range.location;
    const Index w = range.end();
    const Index d = replaced.location;
    const Index e = replaced.end();
    if (range.length == 0 && u == d)
        return range;
    if (u < d) {
        if (w <= d)
            return range;
        if (w < e)
            return Range(u, d - u);
        // w > e, or w == e with a non-empty replaced range (w == e == d was handled above).
        return Range(u, w + change - u);
    }
    if (u == d) {
        if (w <= e)
            return Range::invalid();
        // Text inserted at a symbol's start is kept only by rescanned lines, which a kept symbol never
        // overlaps: the inserted lines stand before it, so it moves.
        if (replaced.length == 0)
            return Range(u + change, range.length);
        return Range(u, w + change - u);
    }
    if (u < e)
        return w > e ? Range(e + change, w - e) : Range::invalid();
    return Range(u + change, range.length);
}

void SymbolList::mergeSymbols(QList<SymbolRecord>& records, const SymbolScanResult& result, Range pending, Index delta)
{
    const bool hasLocation = pending.isValid();
    const Range oldLines = hasLocation
        ? Range(result.affected.location, std::max<Index>(result.affected.length - delta, 0))
        : Range::invalid();
    // The kept records are copied in runs, once each, and moved with the change; the new records (sorted
    // already) go before the first kept record that does not order before them. The list may be shared
    // with the installed one, so it is only read.
    const QList<SymbolRecord>& old = std::as_const(records);
    const QList<SymbolRecord>& added = result.records;
    QList<SymbolRecord> merged;
    merged.reserve(old.size() + added.size());
    qsizetype next = 0;
    // The new records that go before a kept record with the range `before` (all that are left for none).
    const auto addNew = [&](const Range* before) {
        for (; next < added.size() && (!before || goesBefore(added[next].scopeRange, *before)); ++next)
            merged.append(added[next]);
    };
    // The run of kept records from runStart, with their carried ranges.
    qsizetype runStart = 0;
    std::vector<Range> runRanges;
    const auto copyRun = [&](qsizetype end) {
        if (end > runStart) {
            const qsizetype at = merged.size();
            merged.append(old.cbegin() + runStart, old.cbegin() + end);
            SymbolRecord* copied = merged.data() + at;
            for (size_t k = 0; k < runRanges.size(); ++k)
                copied[k].scopeRange = runRanges[k];
        }
        runRanges.clear();
    };
    for (qsizetype i = 0; i < old.size(); ++i) {
        const SymbolRecord& record = old[i];
        const bool dropped = record.isAnnotation || (hasLocation && overlaps(record.scopeRange, oldLines));
        Range carried = Range::invalid();
        if (!dropped)
            carried = hasLocation ? carryRange(record.scopeRange, pending, delta) : record.scopeRange;
        if (!carried.isValid()) {
            copyRun(i);
            runStart = i + 1;
            continue;
        }
        if (next < added.size() && goesBefore(added[next].scopeRange, carried)) {
            copyRun(i);
            runStart = i;
            addNew(&carried);
        }
        runRanges.push_back(carried);
    }
    copyRun(old.size());
    addNew(nullptr);
    computeLevelsForSymbols(merged, result.textLength);
    records = std::move(merged);
}

void SymbolList::buildSymbols(ScopedTextStorage& storage, const QList<QVariantMap>& grammarSupport,
    const QList<SymbolListAnnotation>& annotations, std::function<void()> completion)
{
    if (!isInvalid())
        return;
    if (m_merging) {
        m_deferredBuild = std::make_unique<DeferredBuild>(
            DeferredBuild { &storage, grammarSupport, annotations, std::move(completion) });
        return;
    }
    auto build = std::make_shared<Build>();
    build->request.pending = m_invalidAffectedRange;
    build->request.delta = m_invalidDelta;
    build->request.grammarSupport = grammarSupport;
    if (UserDefaults::standard().boolForKey(IncludesAnnotationsKey))
        build->request.annotations = annotations;
    build->annotationsFlag = m_invalidAnnotations;
    build->completion = std::move(completion);
    // Builds asked for while the text waits for its scopes all start together once it has them, and only
    // the last can still be installed: the others would each scan the whole text for nothing.
    if (const std::shared_ptr<Build> previous = m_lastBuild.lock())
        previous->superseded = true;
    m_lastBuild = build;
    const QPointer<SymbolList> guard(this);
    storage.performThreadedScopesBlock(
        [build](const ImmutableScopedTextStorage& snapshot) {
            if (build->superseded)
                return;
            build->scanned = scanSymbols(snapshot, build->request, build->result,
                [&build] { return build->superseded || isCurrentThreadCancelled(); });
        },
        [guard, build](bool cancelled) {
            if (guard)
                guard->finishScan(build, cancelled);
        });
}

void SymbolList::finishScan(const std::shared_ptr<Build>& build, bool cancelled)
{
    if (cancelled || !build->scanned || build->superseded)
        return;
    // A later edit widened the pending range: the rebuild it scheduled covers both changes.
    if (m_invalidAffectedRange != build->request.pending || m_invalidDelta != build->request.delta)
        return;
    m_invalidAffectedRange = Range::invalid();
    m_invalidDelta = 0;
    if (m_invalidAnnotations == build->annotationsFlag)
        m_invalidAnnotations = false;
    if (!m_symbols) {
        QList<SymbolRecord> records = std::move(build->result.records);
        computeLevelsForSymbols(records, build->result.textLength);
        install(std::move(records), build->completion);
        return;
    }
    m_merging = true;
    const QPointer<SymbolList> guard(this);
    m_mergeThread = std::make_unique<BackgroundThread>(
        QStringLiteral("Symbol merge"), [records = *m_symbols, build, guard]() mutable {
            SymbolList::mergeSymbols(records, build->result, build->request.pending, build->request.delta);
            MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Default,
                [guard, records = std::move(records), build]() mutable {
                    if (!guard)
                        return;
                    guard->m_merging = false;
                    guard->install(std::move(records), build->completion);
                });
        });
}

void SymbolList::install(QList<SymbolRecord> records, const std::function<void()>& completion)
{
    m_symbols = std::move(records);
    if (m_popUp)
        m_popUp->setSymbols(m_symbols);
    if (completion)
        completion();
    if (m_deferredBuild && !m_merging) {
        const std::unique_ptr<DeferredBuild> deferred = std::move(m_deferredBuild);
        if (deferred->storage)
            buildSymbols(*deferred->storage, deferred->grammarSupport, deferred->annotations, deferred->completion);
    }
}

Index SymbolList::symbolIndexAtLocation(Index location, bool enforceInsideSymbolRange) const
{
    if (!m_symbols)
        return NotFound;
    // The records stand in the order of their starts, which are their extents' starts: the walk in order
    // that stops at the first record starting after the location answers with the last record before it
    // that qualifies, found here from the end of that stretch, without passing the symbols before it.
    const QList<SymbolRecord>& records = *m_symbols;
    const auto after = std::upper_bound(records.cbegin(), records.cend(), location,
        [](Index at, const SymbolRecord& record) { return at < record.scopeRange.location; });
    for (auto it = after; it != records.cbegin();) {
        --it;
        if (it->isAnnotation || it->range.location > location)
            continue;
        if (enforceInsideSymbolRange || it->range.contains(location))
            return it - records.cbegin();
    }
    return NotFound;
}

Range SymbolList::rangeForSymbolIndex(Index index, bool* isAnnotation) const
{
    const Index count = m_symbols ? m_symbols->size() : 0;
    if (index < 0 || index >= count)
        throw RangeException(index, count);
    const SymbolRecord& record = (*m_symbols)[index];
    if (isAnnotation)
        *isAnnotation = record.isAnnotation;
    return record.range;
}

QString SymbolList::titleForSymbolIndex(Index index) const
{
    const qsizetype count = m_symbols ? m_symbols->size() : 0;
    if (index < 0 || index >= count)
        return QString();
    // A separator's item has no title.
    const QString& title = (*m_symbols)[index].title;
    return title == QLatin1String("-") ? QString() : title;
}

QList<SymbolMenuItem> SymbolList::menuItems() const
{
    if (!m_symbols)
        return { SymbolMenuItem::placeholder(LoadingSymbolsTitle) };
    if (m_symbols->isEmpty())
        return { SymbolMenuItem::placeholder(NoSymbolsTitle) };
    return makeSymbolMenuItems(*m_symbols);
}

} // namespace qv
