/*
 * Answers whether a number equals, or exceeds, a fixed integer, and registers forty named
 * instances, four for each digit from 0 to 9.
 */
#include "foundation/integer_equality_value_transformer.h"

#include <memory>

namespace qv {

QVariant IntegerEqualityValueTransformer::transformedValue(const QVariant& value) const
{
    // A valid value that cannot be converted also becomes 0, since toLongLong returns 0 on
    // failure.
    const std::int64_t v = value.isValid() ? value.toLongLong() : 0;
    const bool answer = m_gt ? v > m_integer : v == m_integer;
    // Comparing two bools with != flips the answer when negated: with integer 2, gt and negated
    // set, 3 gives true != true, so false.
    return QVariant(answer != m_negated);
}

void IntegerEqualityValueTransformer::registerStandardTransformers()
{
    for (int i = 0; i <= 9; ++i) {
        const QString n = QString::number(i);
        setValueTransformer(std::make_shared<IntegerEqualityValueTransformer>(i, false, false),
                            QStringLiteral("IntegerEqualityValueTransformer") + n);
        setValueTransformer(std::make_shared<IntegerEqualityValueTransformer>(i, true, false),
                            QStringLiteral("IntegerEqualityValueTransformerN") + n);
        setValueTransformer(std::make_shared<IntegerEqualityValueTransformer>(i, false, true),
                            QStringLiteral("IntegerEqualityValueTransformerGT") + n);
        setValueTransformer(std::make_shared<IntegerEqualityValueTransformer>(i, true, true),
                            QStringLiteral("IntegerEqualityValueTransformerNGT") + n);
    }
}

} // namespace qv
