#pragma once

#include "platform/value_transformer.h"

#include <cstdint>

namespace qv {

// Compares a number with a fixed integer: equal, or greater than with `gt`; `negated` inverts the
// answer. An absent value counts as 0. Forward only.
class IntegerEqualityValueTransformer final : public ValueTransformer {
public:
    IntegerEqualityValueTransformer(std::int64_t integer, bool negated, bool gt)
        : m_integer(integer), m_negated(negated), m_gt(gt)
    {
    }
    QVariant transformedValue(const QVariant& value) const override;

    // Registers "IntegerEqualityValueTransformer%1", "...N%1", "...GT%1" and "...NGT%1" for 0 to 9.
    static void registerStandardTransformers();

private:
    std::int64_t m_integer;
    bool m_negated;
    bool m_gt;
};

} // namespace qv
