#pragma once

#include "completion/items/completion.h"

#include <QSet>
#include <QString>

#include <functional>

namespace qv {

// The candidate order of gathered lists: by string ignoring case, then literally (so only identical strings
// compare equal), and among identical strings the one with deleteEqualString first. <0, 0, >0.
int compareCandidates(const Completion& a, const Completion& b);
inline bool candidateLess(const CompletionPtr& a, const CompletionPtr& b) { return compareCandidates(*a, *b) < 0; }

// The comparator that makes candidates duplicates for a key ("string", "identifier" or any other key read
// through Completion::objectForKey). <0, 0, >0.
using DuplicateComparator = std::function<int(const CompletionPtr&, const CompletionPtr&)>;
DuplicateComparator duplicateComparatorForKey(const QString& key);

// What a delivery carries besides the list.
struct CompletionDelivery {
    QSet<QString> wordsCloseBy;
    QSet<QString> duplicateKeys;
    bool onlyRemoveDynamic = false;
    bool finished = false;
    // The range follows a member access ("." or "->"): words of the document give way to the members a
    // module offers.
    bool memberAccess = false;
};

// Settles a delivered list (in candidate order) before it reaches the main thread: drops the temporary
// intermediate candidates from a finished list, resolves dependencies (removing or marking candidates
// without a provider), removes duplicates by the delivery's keys, keeps one row per text and kind (a
// document's word gives way to a module's candidate of the same text) and marks the words close by. False,
// with the list unusable, when `isCancelled` answers true at one of its checks.
bool cleanDeliveredCompletions(
    CompletionList& completions, const CompletionDelivery& delivery, const std::function<bool()>& isCancelled = {});

} // namespace qv
