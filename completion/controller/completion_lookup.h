#pragma once

#include "completion/items/completion.h"
#include "completion/modules/completion_module.h"
#include "platform/range.h"

#include <QString>

#include <limits>
#include <optional>

namespace qv {

class ScopesProtocol;

// What the lookup of candidates in a context's entries is asked for.
struct CompletionLookup {
    std::optional<QString> target;
    QString word;
    QString preWord;
    bool exactMatch = false;
    std::optional<QString> kind;
    Range completionRange = Range::invalid();
    qsizetype limit = std::numeric_limits<qsizetype>::max();
    // One of the controller's modules is the word module: word candidates never duplicate others.
    bool hasWordModule = false;
};

// The candidates that the context's entries file under the target (copies; the entries keep their own
// items), with the groups the target includes one level further away. A target already on the lookup's
// path is skipped, so includes that form a cycle end. Entries must have been processed.
CompletionList completionsWithTarget(
    const CompletionLookup& lookup, const ScopesProtocol& scopes, CompletionContext& context);

// Whether the last match of a pattern from data in the text between `from` and `to` ends exactly at `to`
// (an empty stretch when `to` is not after `from`). A pattern that does not compile fails; searches run
// under the matcher's retry limit.
bool precedingTextMatches(const QString& pattern, const ScopesProtocol& scopes, Index from, Index to);

// Fills placeholder values into each candidate and builds its display text and identifier.
void processCompletions(const CompletionList& completions, const std::optional<QStringList>& placeholders,
    const std::optional<QStringList>& itemPlaceholders);

} // namespace qv
