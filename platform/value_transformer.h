#pragma once

#include <QString>
#include <QVariant>

#include <memory>

namespace qv {

// Turns a model value into what a bound view shows, and back where that makes sense. Transformers
// are registered by name so that bindings described as data can refer to them.
class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant reverseTransformedValue(const QVariant& value) const { return value; }

    // Thread-safe; a later registration under the same name replaces the earlier one.
    static void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer, const QString& name);
    static std::shared_ptr<const ValueTransformer> valueTransformerForName(const QString& name);
};

// A boolean turned into its opposite, both ways; nothing counts as false.
class NegateBooleanValueTransformer final : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override { return !value.toBool(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override { return !value.toBool(); }
};

} // namespace qv
