/*
 * Finds the lowest-ordered entry that a new annotation repeats without testing the whole set.
 * add() files an entry under its comparison message and, within that, by the start of its range;
 * moved() refiles one whose range changed; firstDuplicateOf() scans only the band of starts that
 * could meet the new range. All three get their key from messageForComparison, so they must go on
 * deriving it the same way.
 */
#include "diagnostics/annotation_duplicates.h"

#include "diagnostics/message_cleaning.h"

#include <algorithm>

namespace qv {

void AnnotationDuplicates::add(const AnnotationEntryPtr& entry, std::uint64_t order)
{
    const Range range = entry->annotation->range();
    if (!range.isValid())
        return; // a range that is not valid meets none
    Message& message = m_messages[messageForComparison(entry->annotation->plainString())];
    message.byStart.emplace(range.location, Candidate { entry, order });
    message.widest = std::max(message.widest, range.length);
}

void AnnotationDuplicates::moved(const AnnotationEntryPtr& entry, Range before)
{
    const auto found = m_messages.find(messageForComparison(entry->annotation->plainString()));
    if (found == m_messages.end())
        return;
    // The entry already carries its new range, so only `before` leads to its old slot. Several
    // entries may share that start, hence the match by pointer.
    auto [first, last] = found->byStart.equal_range(before.location);
    for (auto it = first; it != last; ++it) {
        if (it->second.entry == entry) {
            const Candidate candidate = it->second;
            found->byStart.erase(it);
            const Range range = entry->annotation->range();
            if (range.isValid()) {
                found->byStart.emplace(range.location, candidate);
                found->widest = std::max(found->widest, range.length);
            }
            return;
        }
    }
}

AnnotationEntryPtr AnnotationDuplicates::firstDuplicateOf(const EditorAnnotation& annotation) const
{
    const Range range = annotation.range();
    const auto found = m_messages.constFind(messageForComparison(annotation.plainString()));
    if (!range.isValid() || found == m_messages.cend())
        return nullptr;
    // A candidate meets the range only when it starts before the range's end and, being at most
    // `widest` long, no further than that before its start.
    const Index end = range.location + std::max<Index>(range.length, 1);
    const Candidate* best = nullptr;
    // With `widest` 5 and an empty range at 20, `end` is 21 and the starts 15 to 20 are scanned.
    for (auto it = found->byStart.lower_bound(range.location - found->widest), stop = found->byStart.lower_bound(end);
         it != stop; ++it) {
        const Candidate& candidate = it->second;
        // The scan runs by start, not by `order`, so it cannot stop at the first match.
        if ((!best || candidate.order < best->order) && m_test(*candidate.entry->annotation, annotation))
            best = &candidate;
    }
    return best ? best->entry : nullptr;
}

} // namespace qv
