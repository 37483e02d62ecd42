#pragma once

#include "foundation/primitive_run_array.h"
#include "foundation/range_array.h"
#include "platform/range.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"

#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

// Watches where a selector matches in a scoped text storage (the spelling checker uses it). The storage
// widens the monitor's changed range as the text is edited and as the selector's key is invalidated, and
// each time the whole text has been re-parsed it evaluates the selector over that range on a background
// thread and calls the block on the main thread.
class ScopeSelectorMonitor {
public:
    enum Option : quint64 {
        // The block gets the ranges whose values changed since the last firing, and only when there are any.
        CompareWithPrevious = 1,
        // Compared values are only whether the selector matches, not which scope names it matches.
        CompareMatchOnly = 4,
        // The text typed by the edits is left out of the changed ranges.
        ExcludeEditedText = 8,
    };
    // (monitor, answer over the evaluated range, evaluated range, changed ranges: nullopt without
    // CompareWithPrevious); ranges are clipped to the text.
    using Block = std::function<void(ScopeSelectorMonitor& monitor, const ScopeSelectorResult& result, Range range,
        const std::optional<RangeArray>& changed)>;
    // Per run of text, what the last completed firing computed: 1 or 0 with CompareMatchOnly, else the
    // names of the matched scopes in order.
    using Values = PrimitiveRunArray<QVariant>;

    ScopeSelectorMonitor(ScopeSelector::Ptr selector, quint64 options, Block block)
        : m_selector(std::move(selector))
        , m_options(options)
        , m_block(std::move(block))
    {
    }

    const ScopeSelector::Ptr& selector() const { return m_selector; }
    quint64 options() const { return m_options; }
    bool hasOption(Option option) const { return (m_options & option) != 0; }
    const Block& block() const { return m_block; }
    const Values& previous() const { return m_previous; }

    // The text to evaluate at the next firing, stored without the pending delta; invalid when idle.
    Range changedRange() const { return m_changedRange; }
    // The text replaced since the last completed firing, stored the same way.
    Range changedCharRange() const { return m_changedCharRange; }
    // The sum of the changes in length of those edits.
    Index delta() const { return m_delta; }

    // The values of one evaluation, per run of `range` of the answer.
    static Values valuesForResult(const ScopeSelectorResult& result, Range range, bool matchOnly);

private:
    friend class ScopedTextStorage;

    ScopeSelector::Ptr m_selector;
    quint64 m_options = 0;
    Block m_block;
    Values m_previous;
    Range m_changedRange { 0, 0 };
    Range m_changedCharRange { 0, 0 };
    Index m_delta = 0;
};

} // namespace qv
