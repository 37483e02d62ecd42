#pragma once

#include "diagnostics/annotation_entry.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <map>

namespace qv {

// The entries a new annotation may be a duplicate of, found by message and place. A duplicate has the
// same message and a range that meets the new one's, so a new annotation is compared only with the
// entries of its own message that start near it, not with every entry of its document: a pass of
// thousands of results then costs in proportion to them. Of several duplicates, the first in the order
// the candidates were given (their `order`, ascending) is the answer. Main thread; made anew whenever
// the lists it was made from change other than through add() and moved().
class AnnotationDuplicates {
public:
    // The duplicate test; it must hold only for plain messages equal as findings are compared
    // (messageForComparison) and for ranges that meet, an empty range counting as one character.
    using Test = bool (*)(const EditorAnnotation& old, const EditorAnnotation& added);
    explicit AnnotationDuplicates(Test test)
        : m_test(test)
    {
    }

    void add(const AnnotationEntryPtr& entry, std::uint64_t order);
    // The entry's annotation was replaced (same message, another range): it is looked for where it is now.
    void moved(const AnnotationEntryPtr& entry, Range before);
    // The first candidate the annotation duplicates; null when none.
    AnnotationEntryPtr firstDuplicateOf(const EditorAnnotation& annotation) const;

private:
    struct Candidate {
        AnnotationEntryPtr entry;
        std::uint64_t order = 0;
    };
    struct Message {
        std::multimap<Index, Candidate> byStart;
        Index widest = 1; // the longest range among them, at least one character
    };
    Test m_test;
    QHash<QString, Message> m_messages;
};

} // namespace qv
