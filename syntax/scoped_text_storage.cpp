/*
 * Holds editable text together with layers of attributes, one layer per scopes key plus extra
 * attributes and paragraph styles, and tells observers and a delegate what each edit changed.
 * Edits go through edited, which merges them into a pending character range, attribute range and
 * length change; when the outermost editing group ends, processEditing posts the notifications and
 * reports those ranges to the delegate. Attributes that were composed before the group are
 * compared with new ones, so an attribute change can lead to a redraw instead of a new layout.
 * Parse threads use the storage and its delegate, so they are joined before either goes away.
 */
#include "syntax/scoped_text_storage.h"

#include "foundation/crash_report.h"
#include "platform/freed_memory.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage_delegate.h"
#include "syntax/scopes_parser.h"

#include <QFontDatabase>
#include <QTimer>
#include <QThreadPool>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

// The storage's layers refuse zero-length runs.
AttributesRunArray makeLayer()
{
    AttributesRunArray layer;
    layer.setAllowsZeroLengthRanges(false);
    return layer;
}

// Frees the keys' records, their scopes with them, on a pool thread when this is the main thread and one of
// them has many scopes: the millions of scopes of a large text would hold the window for a moment when its
// document closes. Scope references are counted atomically and the pools take blocks back from any thread.
void releaseScopesInfos(QList<ScopesInfoPtr> infos)
{
    constexpr Index FreeElsewhere = 4096;
    const bool large = std::any_of(
        infos.cbegin(), infos.cend(), [](const ScopesInfoPtr& info) { return info->scopes().count() >= FreeElsewhere; });
    // Returning here lets the list, taken by value, drop its references on the calling thread.
    // Callers move their references in, because one kept behind could become the last and bring
    // the cost back to the main thread.
    if (!large || !isMainThread())
        return;
    startOnThreadPool(*backgroundPool(), [released = std::move(infos)]() mutable { released.clear(); });
}

} // namespace

ScopedTextStorage::ScopedTextStorage(QObject* parent)
    : TextStorage(parent)
    , m_extraAttributes(makeLayer())
    , m_cachedAttributes(makeLayer())
    , m_paragraphStyleAttributes(makeLayer())
    , m_font(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
{
    m_font.setPointSizeF(13.0);
    // These lists run in parallel, and the two fixed layers stay at their end: with n keys, the
    // key layers have indexes 0 to n - 1, the extra attributes n and the paragraph styles n + 1.
    // The fixed layers have no priorities table of their own, hence the two empty entries.
    m_attributes = { &m_extraAttributes, &m_paragraphStyleAttributes };
    m_attributesKeysAndPriorities = { {}, {} };
}

ScopedTextStorage::~ScopedTextStorage()
{
    // First, while every member is whole: threads holding a snapshot of this storage (the word index,
    // completion jobs, cancelled blocks) find it gone from then on instead of reaching a dying one.
    detachSnapshots();
    // A large text's scopes, attributes and layout go with it (its scopes on a worker thread): the pages
    // they free are given back to the system, as a closed file's memory should be.
    if (length() >= LargeTextLength)
        returnFreedMemorySoon();
    // Threads that read this storage or call its delegate end before it goes.
    cancelThreadedScopesBlocks();
    endParseThreads();
    m_retiredBlocks.clear();
    // The list holds plain pointers into the records' own attribute layers, so it is emptied
    // before the records are let go.
    m_attributes.clear();
    m_scopesInfoForKey.clear();
    // With the map already cleared, the exchanged list carries this storage's remaining references
    // to the records, and the member is left empty while they are freed.
    releaseScopesInfos(std::exchange(m_scopesInfo, {}));
}

// ---- Keys ----

void ScopedTextStorage::addScopesForKey(const QString& key, const std::optional<QString>& grammarName,
    const QHash<QString, int>& attributeKeysAndPriorities, qint64 options,
    const QList<ScopesDependencyPtr>& dependencies)
{
    {
        // removeScopesForKey takes m_lock again on the same thread, so the lock has to be a
        // recursive one.
        std::lock_guard locker(m_lock);
        // Adding a key that exists replaces its record. The removal also strips dependencies on
        // the key from the other records, so the loop over them further down finds only
        // dependencies noted while the key was absent.
        removeScopesForKey(key);

        auto info = std::make_shared<ScopesInfo>(key, grammarName.value_or(ScopeName::unnamedMatchName()->text()));
        info->setScopesAttributesKeysAndPriorities(attributeKeysAndPriorities);
        info->setOptions(options);
        QList<ScopesDependencyPtr> sorted = dependencies;
        // Dependencies of mode 0 come first, and the stable sort keeps the given order within both
        // groups: modes 1, 0, 2, 0 become 0, 0, 1, 2.
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const ScopesDependencyPtr& a, const ScopesDependencyPtr& b) { return a->mode == 0 && b->mode != 0; });
        info->setDependencies(sorted);

        // The record is handed over by pointer because it is not in the map yet, so a lookup by
        // key would not find it.
        invalidateScopesInRange({ 0, length() }, 0, info.get());

        m_scopesInfoForKey.insert(key, info);
        m_scopesKeys.append(key);
        m_scopesInfo.append(info);
        // The count is taken after the append, so n - 1 is the new key's own index. The first key
        // gives n = 1 and goes in at 0, pushing the two fixed layers to 1 and 2; the second goes
        // in at 1, still ahead of them.
        const qsizetype n = m_scopesKeys.size();
        m_attributes.insert(n - 1, &info->scopesAttributes());
        m_attributesKeysAndPriorities.insert(n - 1, info->scopesAttributesKeysAndPriorities());
        forgetCompositions();

        dropSnapshot();
        clearSelectorCaches();

        // Keys may be added in either order. This loop links the new record to those it depends on
        // that are already here; the next one finds earlier records that were waiting for this
        // key. The contains checks keep a key from being listed twice.
        for (const ScopesDependencyPtr& dependency : dependencies) {
            const ScopesInfoPtr dependedOn = m_scopesInfoForKey.value(dependency->selector->key());
            if (dependedOn && !dependedOn->dependentScopes().contains(key))
                dependedOn->dependentScopes().append(key);
        }
        for (const ScopesInfoPtr& other : std::as_const(m_scopesInfo)) {
            if (other == info)
                continue;
            for (const ScopesDependencyPtr& dependency : other->dependencies()) {
                if (dependency->selector->key() == key && !info->dependentScopes().contains(other->key()))
                    info->dependentScopes().append(other->key());
            }
        }
        updateScopesAttributeNamesVariable();
    }
    // Called once the lock's block has ended, since with no group open this runs processEditing at
    // once, with its observers and delegate. On an empty text it does nothing.
    edited(EditedAttributes, { 0, length() }, 0);
}

void ScopedTextStorage::removeScopesForKey(const QString& key)
{
    std::lock_guard locker(m_lock);
    ScopesInfoPtr info = m_scopesInfoForKey.value(key);
    if (!info)
        return;
    // An unknown key has already returned above, so there is a record here, and its thread is told
    // to stop before the record leaves the lists.
    info->cancelThread();
    // One index serves all four parallel lists, so it is looked up before the first of them
    // changes. Removing from one list alone would pair later keys with the wrong layers and
    // priorities.
    const qsizetype i = m_scopesKeys.indexOf(key);
    m_scopesInfoForKey.remove(key);
    m_scopesKeys.removeAt(i);
    m_scopesInfo.removeAt(i);
    m_attributes.removeAt(i);
    m_attributesKeysAndPriorities.removeAt(i);
    forgetCompositions();
    dropSnapshot();
    clearSelectorCaches();
    lowerChangeMarks(0);

    // Links are undone in both directions: the records this one depended on forget it as a
    // dependent, and the records that depended on it lose those dependencies.
    for (const ScopesDependencyPtr& dependency : info->dependencies()) {
        if (const ScopesInfoPtr dependedOn = m_scopesInfoForKey.value(dependency->selector->key()))
            dependedOn->dependentScopes().removeAll(key);
    }
    for (const ScopesInfoPtr& other : std::as_const(m_scopesInfo)) {
        QList<ScopesDependencyPtr> kept = other->dependencies();
        kept.removeIf([&key](const ScopesDependencyPtr& d) { return d->selector->key() == key; });
        if (kept.size() != other->dependencies().size())
            other->setDependencies(kept);
    }
    updateScopesAttributeNamesVariable();
    invalidateScopesInRange({ 0, length() }, 0, info.get());
    QList<ScopesInfoPtr> released;
    // The local reference is moved into the list, not copied, so that the scopes of a large record
    // can be freed on the pool thread and not when this method returns.
    released.append(std::move(info));
    releaseScopesInfos(std::move(released));
}

void ScopedTextStorage::removeAllScopesKeys()
{
    // A copy is walked because each removal takes its key out of m_scopesKeys.
    const QStringList keys = m_scopesKeys;
    for (const QString& key : keys)
        removeScopesForKey(key);
}

QHash<QString, QHash<QString, int>> ScopedTextStorage::scopesKeysAndAttributes() const
{
    QHash<QString, QHash<QString, int>> result;
    for (const ScopesInfoPtr& info : m_scopesInfo)
        result.insert(info->key(), info->scopesAttributesKeysAndPriorities());
    return result;
}

void ScopedTextStorage::invalidateScopesForKey(const QString& key, Range range)
{
    // A key without a record is ignored. The text has not changed here, so the change in length
    // passed on is 0.
    if (const ScopesInfoPtr info = m_scopesInfoForKey.value(key))
        invalidateScopesInRange(range, 0, info.get());
}

void ScopedTextStorage::updateScopesAttributeNamesVariable()
{
    // Rebuilt from nothing, because several keys may supply the same attribute name: taking out
    // only a removed key's names would lose those another key still uses.
    m_scopesAttributeNames.clear();
    for (const ScopesInfoPtr& info : std::as_const(m_scopesInfo)) {
        for (auto it = info->scopesAttributesKeysAndPriorities().begin();
             it != info->scopesAttributesKeysAndPriorities().end(); ++it)
            m_scopesAttributeNames.insert(it.key());
    }
}

// ---- Text ----

char16_t ScopedTextStorage::characterAtIndex(Index index) const
{
    // An index outside the text gives 0 and no exception, so a caller cannot tell it from a null
    // character in the text.
    if (index < 0 || index >= m_string.length())
        return 0;
    char16_t c = 0;
    m_string.getCharacters(&c, { index, 1 });
    return c;
}

void ScopedTextStorage::replaceCharactersInRange(Range range, const QString& string)
{
    // The delegate can refuse the edit before anything has changed. It is asked ahead of the range
    // check, so it may be given a range that does not fit the text.
    if (m_delegate && !m_delegate->scopedTextStorageShouldReplaceCharactersInRange(*this, range, string))
        return;
    // A snapshot still reading this storage takes its copy now, before the text changes.
    if (const std::shared_ptr<ImmutableScopedTextStorage> snapshot = m_immutableCopy.lock())
        snapshot->resolveBeforeEdit();
    checkRange(range, length());
    // Replacing {10, 3} with five characters gives a delta of 2. The line range below is worked
    // out on the old text, so both ranges are in positions from before the edit until the delta is
    // applied.
    const Index delta = string.size() - range.length;
    const Range lines = ScopesParser::shared()->lineRangeForEdit(m_string, range);

    beginEditing();
    // This has to come before the cached attributes are cleared, since it may copy them for the
    // comparison made when the group ends.
    willEditAttributesInRange(lines);
    ++m_characterEditCount;
    m_sinceCharacterEdit.start();
    // The longer of the old and new lengths is kept, so a pure deletion still leaves a range with
    // some extent: deleting three characters at 10 records {10, 3}.
    m_lastCharacterEdit = { range.location, std::max<Index>(range.length, string.size()) };
    m_textForReaders.reset();
    m_string.replaceCharactersInRange(range, QStringView(string));
    // Cached attributes and paragraph styles are dropped for the whole lines touched, while extra
    // attributes are kept and only moved. With lines {0, 20}, range {10, 3} and delta 2, extra
    // attributes from 13 on move to 15, and the other two layers move from 20 on to 22.
    m_cachedAttributes.removeRange(lines);
    m_paragraphStyleAttributes.removeRange(lines);
    if (delta != 0) {
        m_extraAttributes.shiftValuesStartingAtIndex(range.end(), delta);
        m_cachedAttributes.shiftValuesStartingAtIndex(lines.end(), delta);
        m_paragraphStyleAttributes.shiftValuesStartingAtIndex(lines.end(), delta);
    }
    widenMonitorsForEdit(lines, range, delta);
    clearSelectorCaches();
    // The character edit is given in old positions with its delta, then the attribute edit in new
    // ones, with the lines' length already adjusted. Both fall in the group opened above, so they
    // are processed together or left to an outer group.
    edited(EditedCharacters, range, delta);
    edited(EditedAttributes, { lines.location, lines.length + delta }, 0);
    invalidateScopesInRange(range, delta, nullptr);
    endEditing();
}

// ---- Editing group ----

void ScopedTextStorage::edited(int editedMask, Range range, Index changeInLength)
{
    // The range describes the text before the edit, but the check is made against the current
    // length, so the text must be changed before this is called. For {10, 3} with a change of 2,
    // the text must now reach at least 15.
    const Index newLength = std::max<Index>(0, range.length + changeInLength);
    const Index textLength = length();
    if (range.location < 0 || textLength < range.location || textLength < newLength
        || textLength < range.location + newLength)
        throw RangeException(Range { range.location, newLength }, textLength);
    if (range.length == 0 && changeInLength == 0)
        return;

    // Outside a group, the edit opens one of its own and is processed before this returns. While
    // processEditing runs none is opened, and the edit is merged into the pending ranges without
    // starting a second round.
    const bool openGroup = m_editingCounter == 0 && !m_callingProcessEditing;
    if (openGroup)
        beginEditing();
    m_didReallyBeginEditing = true;
    m_ensureScopesAttributesSuccessiveCallsCount = 0;

    if (editedMask & EditedCharacters) {
        // An invalid range marks the first character edit of the record, so the proxy is installed
        // once however many edits follow; processEditing takes it out again.
        if (!m_editedCharRange.isValid())
            installStringProxy(this, StringProxySelector::CharacterAtIndex);
        // Both ranges are merged using the delta from before this edit, which is why the new
        // change is added only afterwards. The copy of the old attributes is shifted as well, so
        // that it can still be read at current text positions.
        m_editedAttrsRange = mergePendingRange(m_editedAttrsRange, m_editedDelta, range);
        m_editedCharRange = mergePendingRange(m_editedCharRange, m_editedDelta, range);
        m_editedDelta += changeInLength;
        if (m_preEditedCachedAttributes)
            m_preEditedCachedAttributes->shiftValuesStartingAtIndex(range.end(), changeInLength);
    } else if (editedMask & EditedAttributes) {
        m_editedAttrsRange = mergePendingRange(m_editedAttrsRange, m_editedDelta, range);
    }
    if (openGroup)
        endEditing();
}

Range ScopedTextStorage::editedRange() const
{
    // When neither range is valid this returns the invalid attribute range, so callers have to
    // test the result, as processEditing does.
    if (!m_editedCharRange.isValid())
        return m_editedAttrsRange;
    if (!m_editedAttrsRange.isValid())
        return m_editedCharRange;
    return unionRange(m_editedCharRange, m_editedAttrsRange);
}

int ScopedTextStorage::editedMask() const
{
    return (m_editedAttrsRange.isValid() ? EditedAttributes : 0) | (m_editedCharRange.isValid() ? EditedCharacters : 0);
}

void ScopedTextStorage::beginEditing()
{
    ++m_editingCounter;
}

void ScopedTextStorage::endEditing()
{
    // An end without a matching begin is ignored, which also lets the unwinding loops below count
    // down to 0.
    if (m_editingCounter == 0)
        return;
    // Processing happens while the counter is still 1. Groups that observers open and close
    // meanwhile go from 2 back to 1, and the m_callingProcessEditing flag keeps them from
    // processing again.
    if (m_editingCounter == 1 && shouldProcessEditingInEndEditing()) {
        processEditing();
        if (!m_callingProcessEditing)
            m_didReallyBeginEditing = false;
    }
    --m_editingCounter;
}

bool ScopedTextStorage::shouldProcessEditingInEndEditing() const
{
    if (m_callingProcessEditing || m_editingCounter == 0)
        return false;
    return m_editedCharRange.isValid() || m_editedAttrsRange.isValid();
}

bool ScopedTextStorage::performIntermediateProcessEditing()
{
    if (!shouldProcessEditingInEndEditing())
        return false;
    // Only the outermost end processes, so the whole nesting is unwound and then rebuilt. At depth
    // 3 the counter goes 3, 2, 1, is processed there, reaches 0 and is brought back to 3 for the
    // callers' own ends.
    const quint64 depth = m_editingCounter;
    while (m_editingCounter > 0)
        endEditing();
    while (m_editingCounter < depth)
        beginEditing();
    return true;
}

void ScopedTextStorage::performNonEditingBlock(const std::function<void()>& block)
{
    // Unlike performIntermediateProcessEditing, this unwinds even when nothing is pending, so the
    // block runs with the counter at 0 and edits it makes outside a group of its own are processed
    // straight away.
    const quint64 depth = m_editingCounter;
    while (m_editingCounter > 0)
        endEditing();
    block();
    while (m_editingCounter < depth)
        beginEditing();
}

void ScopedTextStorage::willEditAttributesInRange(Range)
{
    // The old attributes are copied at most once a group, before its first change. If edited was
    // called first the flag is already set and no copy is made, so the attribute changes are
    // reported wholesale.
    if (m_didReallyBeginEditing)
        return;
    m_didReallyBeginEditing = true;
    // The delegate chooses the stretch worth comparing later. Without a delegate, or with an empty
    // or invalid answer, no copy is kept.
    const Range range
        = m_delegate ? m_delegate->rangeForMinimizingEditedRangesForScopedTextStorage(*this) : Range { 0, 0 };
    if (!range.isValid() || range.length == 0)
        m_preEditedCachedAttributes.reset();
    else if (range.length == length())
        m_preEditedCachedAttributes = m_cachedAttributes;
    else
        // The copy keeps text positions, so it is read at the same positions as the cache.
        m_preEditedCachedAttributes = m_cachedAttributes.subarrayWithRange(range);
}

void ScopedTextStorage::processEditing()
{
    if (m_callingProcessEditing)
        return;
    m_callingProcessEditing = true;
    schedulePacking();
    const bool hadCharacterEdit = m_editedCharRange.isValid();
    if (hadCharacterEdit)
        removeStringProxy(this, StringProxySelector::CharacterAtIndex);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(TextStorageWillProcessEditingNotification, static_cast<QObject*>(this));

    // Pending ranges hold lengths from before the change; adding the delta turns them into ranges
    // of the current text, so {10, 3} with a delta of 2 becomes {10, 5}. The delta is then
    // cleared, so that edits made by later observers are counted separately and added to the total
    // below.
    const Index d0 = m_editedDelta;
    if (hadCharacterEdit) {
        m_editedCharRange.length += d0;
        if (m_editedAttrsRange.isValid())
            m_editedAttrsRange.length += d0;
        m_editedDelta = 0;
    }
    // Fonts are fixed between the two notifications, so observers of the second one see the
    // attributes after the fix.
    const Range fixRange = editedRange();
    if (!m_attributesDisabled && fixRange.isValid() && fixRange.length > 0)
        fixFontAttributeInRange(fixRange);

    center.post(TextStorageDidProcessEditingNotification, static_cast<QObject*>(this));

    // The record is copied out and cleared before the delegate is called, so the delegate gets
    // these ranges as arguments and editedRange no longer returns them.
    const Range charRange = m_editedCharRange;
    const Range attrsRange = m_editedAttrsRange;
    const Index change = d0 + m_editedDelta;
    m_editedCharRange = Range::invalid();
    m_editedAttrsRange = Range::invalid();
    m_editedDelta = 0;

    if (m_delegate) {
        if (charRange.isValid())
            m_delegate->processEditingForScopedTextStorage(*this, charRange, charRange, change);
        if (attrsRange.isValid()) {
            // An attribute range within the character range needs no report of its own. With
            // characters {10, 5}, attributes {12, 3} are skipped but {0, 22} are reported. An
            // empty attribute range counts as inside only strictly between the two ends.
            const bool inside = charRange.isValid()
                && (attrsRange.length == 0
                        ? charRange.location < attrsRange.location && attrsRange.location < charRange.end()
                        : charRange.contains(attrsRange));
            if (!inside)
                reportAttributeChanges(charRange, attrsRange);
        }
        // Whatever was recorded during the delegate's calls is discarded here, so attribute edits
        // made from inside them do not cause another round of reports.
        m_preEditedCachedAttributes.reset();
        m_editedCharRange = Range::invalid();
        m_editedAttrsRange = Range::invalid();
        m_editedDelta = 0;
    }
    m_callingProcessEditing = false;
}

// Reports the attribute record: stretches whose composed attributes existed before the group are
// composed again and compared, so that only what changed is redrawn or laid out; the rest wholesale.
void ScopedTextStorage::reportAttributeChanges(Range charRange, Range attrsRange)
{
    // Covered grows to span every piece that had old attributes, while runs lists the stretches
    // without the gaps. Pieces {0, 4} with attributes, {4, 3} without and {7, 5} with give runs
    // {0, 4} and {7, 5} and a covered range of {0, 12}.
    Range covered = Range::invalid();
    if (m_preEditedCachedAttributes && attrsRange.length > 0) {
        const Index end = std::min(attrsRange.end(), length());
        Index stretchStart = NotFound;
        QVarLengthArray<Range, 8> runs;
        m_preEditedCachedAttributes->enumerateValuesInRange(
            { attrsRange.location, std::max<Index>(0, end - attrsRange.location) },
            [&](const std::shared_ptr<const Attributes>& value, Range piece, Range, bool&) {
                if (piece.length == 0)
                    return;
                if (value) {
                    if (stretchStart == NotFound)
                        stretchStart = piece.location;
                    covered = covered.isValid() ? unionRange(covered, piece) : piece;
                } else if (stretchStart != NotFound) {
                    runs.append({ stretchStart, piece.location - stretchStart });
                    stretchStart = NotFound;
                }
            });
        // A stretch still open when the walk ends has no gap to close it, so it is closed at the
        // end of the covered range.
        if (stretchStart != NotFound && stretchStart < covered.end())
            runs.append({ stretchStart, covered.end() - stretchStart });
        // The edit may have cleared the cache here. Without composing these runs again, the
        // comparison would find an old value and no new one, and report it all as a layout change.
        for (Range run : std::as_const(runs))
            generateCachedAttributesInRange(run);
        if (covered.isValid()) {
            RangeArray displayRanges;
            RangeArray layoutRanges;
            getDifferingAttributeRanges(
                &displayRanges, &layoutRanges, covered, *m_preEditedCachedAttributes, m_cachedAttributes);
            // A range equal to the character range is skipped in both loops, since processEditing
            // has already reported it. Display changes only ask for a redraw; layout changes go
            // through the delegate's processing with no character range and no change in length.
            for (Range r : displayRanges) {
                if (r != charRange)
                    m_delegate->scopedTextStorageSetNeedsDisplayInRange(*this, r);
            }
            for (Range r : layoutRanges) {
                if (r != charRange)
                    m_delegate->processEditingForScopedTextStorage(*this, Range::invalid(), r, 0);
            }
            m_preEditedCachedAttributes.reset();
        }
    }
    // The parts of the attribute range before and after the covered one have nothing to be
    // compared with and are reported whole. For attributes {0, 20} and covered {5, 10} these are
    // {0, 5} and {15, 5}; with nothing covered, the entire range is reported here.
    if (!covered.isValid() || attrsRange.location < covered.location) {
        const Index end = covered.isValid() ? std::min(covered.location, attrsRange.end()) : attrsRange.end();
        m_delegate->processEditingForScopedTextStorage(
            *this, Range::invalid(), { attrsRange.location, end - attrsRange.location }, 0);
    }
    if (covered.isValid() && covered.end() < attrsRange.end())
        m_delegate->processEditingForScopedTextStorage(
            *this, Range::invalid(), { covered.end(), attrsRange.end() - covered.end() }, 0);
}

bool ScopedTextStorage::isLayoutAttributeName(const QString& name)
{
    // Changes to attributes outside this set lead only to a redraw, so one that affects the size
    // or position of glyphs has to be listed here.
    static const QSet<QString> names { FontAttributeName, ParagraphStyleAttributeName, LigatureAttributeName,
        KernAttributeName, AttachmentAttributeName, ExpansionAttributeName, WritingDirectionAttributeName,
        VerticalGlyphFormAttributeName, MarkedClauseSegmentAttributeName, GlyphInfoAttributeName };
    return names.contains(name);
}

namespace {

// Whether going from a to b changes an attribute that layout depends on.
bool differInLayoutAttribute(const Attributes& a, const Attributes& b)
{
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (ScopedTextStorage::isLayoutAttributeName(it.key())) {
            const auto other = b.find(it.key());
            if (other == b.end() || other.value() != it.value())
                return true;
        }
    }
    if (b.size() > a.size()) {
        for (auto it = b.begin(); it != b.end(); ++it) {
            if (ScopedTextStorage::isLayoutAttributeName(it.key()) && !a.contains(it.key()))
                return true;
        }
    }
    return false;
}

} // namespace

void ScopedTextStorage::getDifferingAttributeRanges(RangeArray* displayRanges, RangeArray* layoutRanges, Range range,
    const AttributesRunArray& runArray1, const AttributesRunArray& runArray2)
{
    RangeArray display;
    RangeArray layout;
    runArray1.enumerateValuesInRange(range, [&](const std::shared_ptr<const Attributes>& o1, Range r1, Range, bool&) {
        if (r1.length == 0)
            return;
        // The second array's runs are walked within each run of the first and cut to their
        // overlap: {0, 10} against {0, 4} and {4, 10} is compared as {0, 4} and {4, 6}. Attributes
        // are compared by content, not by pointer; a value on one side only counts as a layout
        // change.
        Index position = r1.location;
        while (position < r1.end()) {
            Range r2;
            const std::shared_ptr<const Attributes>& o2 = runArray2.valueAtIndex(position, &r2);
            const Range t = intersectionRange(r1, r2);
            if (o1 && o2) {
                if (*o1 != *o2)
                    (differInLayoutAttribute(*o1, *o2) ? layout : display).append(t);
            } else if (o1 || o2) {
                layout.append(t);
            }
            position = t.end();
        }
    });
    // Either output may be null when the caller does not want it. Otherwise its earlier contents
    // are replaced, not added to.
    if (displayRanges)
        *displayRanges = display.coalesceRanges();
    if (layoutRanges)
        *layoutRanges = layout.coalesceRanges();
}

// ---- Housekeeping ----

void ScopedTextStorage::installStringProxy(QObject* target, StringProxySelector selector)
{
    m_string.addTarget(target, selector);
}

void ScopedTextStorage::removeStringProxy(QObject* target, StringProxySelector selector)
{
    m_string.removeTarget(target, selector);
}

void ScopedTextStorage::performBlock(const std::function<void()>& block)
{
    // An exception derived from std::exception stops here after being logged and saved, and what
    // the block did before throwing stays done. Other types pass through to the caller.
    try {
        block();
    } catch (const std::exception& e) {
        qCWarning(QuorvelLog).noquote() << QStringLiteral("Caught exception in %1: %2")
                                               .arg(QStringLiteral("performBlock:"), QString::fromUtf8(e.what()));
        CrashReport::saveCrashReportWithException(e, QStringLiteral("-[ScopedTextStorage performBlock:]"));
    }
}

QString ScopedTextStorage::description() const
{
    // From 256 characters on, the first 255 and an ellipsis are shown; a shorter text is shown
    // whole.
    QString text = m_string.length() >= 256 ? m_string.toQString({ 0, 255 }) + QChar(0x2026) : m_string.toQString();
    QString keys;
    for (const ScopesInfoPtr& info : m_scopesInfo) {
        QStringList holes;
        for (const ScopesHole& hole : info->holes())
            holes.append(hole.description());
        keys += QStringLiteral("{\n\tholes = (%1);\n\tkey = %2;\n\tscopes = ((Scopes *)%3);\n}")
                    .arg(holes.join(QStringLiteral(", ")), info->key())
                    .arg(quintptr(&info->scopes()), 0, 16);
    }
    // Text and keys are filled in by a single arg call, so a percent sign followed by a digit in
    // the text is not taken for a place marker.
    return QStringLiteral("<%1 %2> {\n\tlength: %3\n\tstring: %4\n\tscopesInfo:\n\t%5\n}")
        .arg(QString::fromUtf8(metaObject()->className()))
        .arg(quintptr(this), 0, 16)
        .arg(m_string.length())
        .arg(text, keys);
}

void ScopedTextStorage::setDelegate(ScopedTextStorageDelegate* delegate)
{
    if (delegate == m_delegate)
        return;
    // A running parse holds the old delegate to colour its text with.
    const bool hadParses = !m_parseThreads.empty();
    // The threads are joined before the pointer changes, so none is still using the old delegate
    // when this returns. Whether there were parses is noted first because this call empties their
    // list; the work is queued again only if there is a new delegate.
    endParseThreads();
    m_delegate = delegate;
    if (hadParses && delegate)
        queueBackgroundResolution();
}

void ScopedTextStorage::endParseThreads()
{
    // All threads are told to stop before the first join, so they wind down side by side and the
    // wait is about that of the slowest one, not the sum.
    for (const ScopesInfoPtr& info : std::as_const(m_scopesInfo))
        info->cancelThread();
    for (const std::shared_ptr<ScopesParseThread>& parse : m_parseThreads)
        parse->thread.cancel();
    for (const std::shared_ptr<ScopesParseThread>& parse : m_parseThreads)
        parse->thread.join();
    m_parseThreads.clear();
}

void ScopedTextStorage::prepareForDealloc()
{
    cancelThreadedScopesBlocks();
    endParseThreads();
    // A list of its own is walked while managers are being removed. Each manager is detached and
    // then deleted, so pointers to them held elsewhere are no longer valid after this call.
    const QList<LayoutManager*> managers = layoutManagers();
    for (LayoutManager* manager : managers) {
        removeLayoutManager(manager);
        delete manager;
    }
}

bool ScopedTextStorage::mainThreadIsBlocked() const
{
    // The flag shares m_lock with the key lists, so a thread asking for it waits while another
    // adds or removes a key.
    std::lock_guard locker(m_lock);
    return m_mainThreadIsBlocked;
}

void ScopedTextStorage::setMainThreadIsBlocked(bool blocked)
{
    std::lock_guard locker(m_lock);
    m_mainThreadIsBlocked = blocked;
}

} // namespace qv
