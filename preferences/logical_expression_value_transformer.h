#pragma once

#include "platform/value_transformer.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace qv {

// A transformer that evaluates an expression of LogicalExpression with the value table "self" (the
// object that receives the binding), "value", "object" (the observed object) and "keyPath" (entries
// are present only when not nil). Forward only. A text that cannot be evaluated throws
// std::runtime_error "<class>: Could not parse logical expression: <expression>".
class LogicalExpressionValueTransformer : public ValueTransformer {
public:
    explicit LogicalExpressionValueTransformer(const QString& expression);

    QString expression() const { return m_expression; }
    QObject* selfObject() const { return m_selfObject; }
    void setSelfObject(QObject* object) { m_selfObject = object; }
    QObject* object() const { return m_object; }
    void setObject(QObject* object) { m_object = object; }
    QString keyPath() const { return m_keyPath; }
    void setKeyPath(const QString& keyPath) { m_keyPath = keyPath; }
    QVariantMap bindingOptions() const { return m_bindingOptions; }
    void setBindingOptions(const QVariantMap& options) { m_bindingOptions = options; }

    QVariant transformedValue(const QVariant& value) const override;

    // Makes every Bindings::bind() request whose key path holds ":" bind the part before it through an
    // expression transformer of the part after it (reversible when it holds "reverse:"). When the source
    // is the application object and the key path begins with "$self.", the receiver's value of the one
    // key after it becomes the source and the key path becomes empty. Call once at start-up.
    static void installBindingHook();

protected:
    virtual const char* className() const { return "LogicalExpressionValueTransformer"; }
    QVariantMap valueTable(const QVariant& value) const;
    QVariant evaluateOrThrow(const QString& expression, const QVariantMap& values) const;

    QString m_expression;

private:
    QPointer<QObject> m_selfObject;
    QPointer<QObject> m_object;
    QString m_keyPath;
    QVariantMap m_bindingOptions;
};

// The expression transformer with a second expression after "reverse:" for values flowing back; its
// value table adds "oldValue", the observed object's current value at the key path.
class ReversibleLogicalExpressionValueTransformer final : public LogicalExpressionValueTransformer {
public:
    // "$value == 2, reverse: $value ? 2 : 0": blanks, then commas, before "reverse:" separate the two.
    explicit ReversibleLogicalExpressionValueTransformer(const QString& text);

    QString reverseExpression() const { return m_reverseExpression; }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override;

protected:
    const char* className() const override { return "ReversibleLogicalExpressionValueTransformer"; }

private:
    QString m_reverseExpression;
};

} // namespace qv
