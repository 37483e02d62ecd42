// Scope selector monitors: installation, widening by edits and invalidations, and firing over a snapshot.

#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

namespace {

// What one firing computes on the background thread.
struct MonitorEvaluation {
    ScopeSelectorResult result;
    ScopeSelectorMonitor::Values values;
    // Stays unset without CompareWithPrevious, which makes the block run regardless. Set but empty
    // means that nothing differs, and the block is skipped.
    std::optional<RangeArray> changed;
};

// The range cut to the text: a location beyond the end becomes the end.
Range clippedToLength(Range range, Index length)
{
    // Subtracting the location from the length first avoids adding location and length. In a text
    // of 10, {12, 3} becomes {10, 0}.
    const Index location = std::min(range.location, length);
    return { location, std::min(range.length, length - location) };
}

} // namespace

ScopedTextStorage::ScopeSelectorMonitorPtr ScopedTextStorage::installScopeSelectorMonitor(
    ScopeSelector::Ptr selector, quint64 options, ScopeSelectorMonitor::Block block)
{
    auto monitor = std::make_shared<ScopeSelectorMonitor>(std::move(selector), options, std::move(block));
    m_monitors.append(monitor);
    // The first firing covers the whole text: {0, 0} plus the text's length.
    monitor->m_delta = length();
    const QString& key = monitor->m_selector->key();
    const Index hole = key.isEmpty() ? NotFound : firstHoleLocationForKey(key);
    // Without a hole the key is parsed as far as it goes, so the first firing can start now.
    // Otherwise it stays pending until fireMonitorsWhenParsed finds no hole left.
    if (hole == NotFound) {
        fireMonitor(monitor);
    } else if (hole > 0) {
        // In a text of 100 with the first hole at 40, the pending range becomes {40, 0} and the
        // delta 60, which fireMonitor adds up to {40, 60}.
        monitor->m_changedRange = { hole, 0 };
        monitor->m_delta -= hole;
    }
    return monitor;
}

void ScopedTextStorage::removeScopeSelectorMonitor(const ScopeSelectorMonitorPtr& monitor)
{
    m_monitors.removeAll(monitor);
}

void ScopedTextStorage::fireMonitor(const ScopeSelectorMonitorPtr& monitor)
{
    if (!monitor->m_changedRange.isValid())
        return;
    // The pending length is stored without the delta of the edits since: {10, 5} with a delta of 3
    // is evaluated as {10, 8}.
    const Range range { monitor->m_changedRange.location, monitor->m_changedRange.length + monitor->m_delta };
    // The previous values are shifted for the compared copy only: previous itself takes the shift when the
    // firing completes, so that a cancelled firing does not shift it twice.
    ScopeSelectorMonitor::Values shifted = monitor->m_previous;
    if (monitor->m_delta != 0 && monitor->m_changedCharRange.isValid())
        shifted.shiftValuesStartingAtIndex(monitor->m_changedCharRange.location, monitor->m_delta);
    // A deletion can outweigh the stored length, so it is held at 0: length 4 with delta -6 gives
    // an empty range and not -2.
    const Range typed = monitor->m_changedCharRange.isValid() ? Range { monitor->m_changedCharRange.location,
        std::max<Index>(0, monitor->m_changedCharRange.length + monitor->m_delta) }
                                                              : Range::invalid();

    auto evaluation = std::make_shared<MonitorEvaluation>();
    // Selector and options are copied out so that the background block does not read the monitor,
    // which edits may widen meanwhile.
    const ScopeSelector::Ptr selector = monitor->m_selector;
    const quint64 options = monitor->m_options;
    performThreadedScopesBlock(
        [evaluation, selector, options, range, shifted, typed](const ImmutableScopedTextStorage& snapshot) {
            evaluation->result = snapshot.applyScopeSelector(*selector, range).value_or(ScopeSelectorResult());
            if (!(options & ScopeSelectorMonitor::CompareWithPrevious))
                return;
            evaluation->values = ScopeSelectorMonitor::valuesForResult(
                evaluation->result, range, options & ScopeSelectorMonitor::CompareMatchOnly);
            RangeArray changed = evaluation->values.inequalRangesWithRunArray(shifted, range);
            if ((options & ScopeSelectorMonitor::ExcludeEditedText) && typed.isValid())
                changed = changed.minusRanges(RangeArray { typed });
            evaluation->changed = std::move(changed);
        },
        [this, evaluation, monitor, range, shifted](bool cancelled) {
            // Pending range, delta and previous values are left alone here, so the next firing
            // covers the same stretch again.
            if (cancelled)
                return;
            // The length is read anew, and the ranges are cut to the text as it is at completion.
            const Index textLength = length();
            const Range evaluated = clippedToLength(range, textLength);
            std::optional<RangeArray> changed;
            if (evaluation->changed)
                changed = evaluation->changed->validRangeArray(textLength, false);
            if (monitor->m_block && (!changed || !changed->isEmpty()))
                monitor->m_block(*monitor, evaluation->result, evaluated, changed);
            monitor->m_previous = shifted;
            // The evaluated stretch is emptied before it is refilled, or places where the selector
            // no longer matches would keep their old values.
            monitor->m_previous.removeRange(evaluated);
            evaluation->values.enumerateValuesInRange(
                evaluated, [&monitor](const QVariant& value, Range run, Range, bool&) {
                    if (run.length > 0 && value.isValid())
                        monitor->m_previous.setValue(value, run);
                });
            // Marks the monitor as having nothing pending, so fireMonitor returns early until an
            // edit or invalidation widens it again.
            monitor->m_changedRange = Range::invalid();
            monitor->m_changedCharRange = Range::invalid();
            monitor->m_delta = 0;
        });
}

void ScopedTextStorage::widenMonitorsForEdit(Range lines, Range replaced, Index delta)
{
    for (const ScopeSelectorMonitorPtr& monitor : std::as_const(m_monitors)) {
        // With no range pending, a leftover delta must not count.
        const Index pending = monitor->m_changedRange.isValid() ? monitor->m_delta : 0;
        monitor->m_changedRange = mergePendingRange(monitor->m_changedRange, pending, lines);
        monitor->m_changedCharRange = mergePendingRange(monitor->m_changedCharRange, pending, replaced);
        // The new delta is added last because both merges need the delta as it stood before this
        // edit. Pending 2 and an edit of -3 leave -1.
        monitor->m_delta = pending + delta;
    }
}

void ScopedTextStorage::widenMonitorsForInvalidation(const QString& key, Range range)
{
    for (const ScopeSelectorMonitorPtr& monitor : std::as_const(m_monitors)) {
        if (monitor->m_selector->key() != key)
            continue;
        if (!monitor->m_changedRange.isValid()) {
            monitor->m_changedRange = range;
            monitor->m_delta = 0;
        } else {
            // An invalidation changes no characters, so the delta and the typed range stay as the
            // edits left them.
            monitor->m_changedRange = mergePendingRange(monitor->m_changedRange, monitor->m_delta, range);
        }
    }
}

void ScopedTextStorage::fireMonitorsWhenParsed()
{
    // One remaining hole holds back all monitors, whichever key they watch.
    if (m_monitors.isEmpty() || firstHoleLocation() != NotFound)
        return;
    // The loop runs over a copy, so installing or removing a monitor during a firing can't disturb
    // it.
    const QList<ScopeSelectorMonitorPtr> monitors = m_monitors;
    for (const ScopeSelectorMonitorPtr& monitor : monitors)
        fireMonitor(monitor);
}

} // namespace qv
