#pragma once

#include "foundation/ranked_run_array.h"
#include "platform/range.h"
#include "syntax/scope_descriptor.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

class ValuedRangeList;

// The answer to a scope-selector query: for each stretch of text, which scopes the selector matched there
// and how well. Each run of positions holds (descriptor, rank) entries, highest rank first; a descriptor
// added where it is already present keeps the higher of its two ranks (ties keep the existing entry).
// Zero-length entries (the result of evaluating at a point) are kept apart from the runs, as zero-length
// values of the run array. A position matches when its run holds at least one entry.
//
// The set operations change the receiver within the given range only (the whole text by default). The
// evaluator calls union, intersection and difference on the left operand with the right operand as
// argument, and the child and exclusive intersections on the right operand with the left one.
// A plain value: built and read on one thread at a time.
class ScopeSelectorResult : public RankedRunArray<ScopeDescriptor> {
    using Base = RankedRunArray<ScopeDescriptor>;

public:
    using Rank = std::uint16_t;
    struct Entry {
        ScopeDescriptor descriptor;
        Rank rank = 0;
    };
    using Entries = std::vector<Entry>;

    static constexpr Range WholeText{0, NotFound};

    // -- Building --

    void addObject(const ScopeDescriptor& descriptor, Range range, Rank rank);
    // Clears the range (a zero-length range clears the zero-length entries at its location).
    void removeRange(Range range);
    void removeAllValues();
    // Runs plus zero-length locations that hold entries; 0 means empty.
    std::size_t count() const;
    bool isEmpty() const;
    // The distinct descriptors held, in order of first appearance.
    std::vector<ScopeDescriptor> allObjects() const;
    // The matched runs within the range (clipped to it), in order, and the zero-length entries at
    // locations inside it (or at its location, for a zero-length range).
    void enumerateMatches(Range range, const std::function<void(Range, const Entries&)>& block) const;

    // -- Set operations --

    // Adds the other's matches. A null other changes nothing.
    void unionResult(const ScopeSelectorResult* other, Range range = WholeText);
    // Keeps the receiver's matches where the other matches too, adding the other's descriptors there.
    // A null other empties the receiver.
    void intersectResult(const ScopeSelectorResult* other, Range range = WholeText);
    // Clears the receiver where the other matches. A null other changes nothing.
    void minusResult(const ScopeSelectorResult* other, Range range = WholeText);
    // Keeps the receiver only where the other's innermost match is one of the receiver's descriptors.
    // A null other empties the receiver.
    void exclusiveIntersectResult(const ScopeSelectorResult* other, Range range = WholeText);
    // Keeps those of the receiver's descriptors that contain, by name path and depth, a descriptor of the
    // other, each over its own extent within the range.
    void childIntersectResult(const ScopeSelectorResult* other, Range range = WholeText);
    // A new result matching where the receiver does not, with the whole-text descriptor "!u" at rank 1.
    ScopeSelectorResult invertedResultFromRange(Range range = WholeText) const;

    // -- Reading --

    // The matched stretches, adjacent runs joined.
    QList<Range> ranges() const;
    // The first and last matched stretch; Range::invalid() when none.
    Range firstRange() const;
    Range lastRange() const;
    // The top rank and descriptor of the first and last matched run; 0 and null when none.
    Rank firstRank() const;
    Rank lastRank() const;
    ScopeDescriptor firstScope() const;
    ScopeDescriptor lastScope() const;
    // A list as long as the range holding each matched run's top rank, counted from the range's start;
    // `matched` (when given) receives each matched run's descriptors, once per run.
    ValuedRangeList valuedRangeListFromRange(Range range, std::vector<ScopeDescriptor>* matched = nullptr) const;

    // "{0, 5} source(3585) text(1); {7, 0} x(2)"
    QString toDebugString() const;

private:
    // A run or zero-length location that holds entries, for the readers.
    struct Stretch {
        Range range;
        Entries entries;
    };

    static Entries entriesOf(const EntriesPtr& entries);
    std::vector<Stretch> stretches(Range range = WholeText) const;
};

} // namespace qv
